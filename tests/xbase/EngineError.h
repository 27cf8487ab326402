#pragma once
// Catching what the table engine raises in its tests.
#include <functional>
#include <string>

#include "xbase/Common.h"

// Runs f and returns the engine error's message ("" when nothing was raised);
// an encryption error's message is marked "encryption: ".
inline std::string ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EXBaseEncryption &e) {
        return std::string("encryption: ") + e.what();
    } catch (const EXBaseError &e) {
        return e.what();
    }
    return "";
}

inline bool StartsWith(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}
