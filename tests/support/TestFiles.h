#pragma once
// Small helpers the table tests share: a field's text without its padding,
// a count taken from the environment, and the hidden names of a folder.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

// A character field as the table holds it, padded with spaces on the right.
inline std::string Trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// A number from the environment, so a long run can be asked for by hand.
inline unsigned EnvNumber(const char *name, unsigned otherwise)
{
    const char *text = std::getenv(name);
    return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : otherwise;
}

// The names of the hidden files in the folder, one after another.
inline std::string HiddenFiles(const std::filesystem::path &dir)
{
    std::string names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("."))
            names += entry.path().filename().string() + " ";
    return names;
}

} // namespace testsupport
