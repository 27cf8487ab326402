#pragma once
// Guards for the process-wide settings a test may change: each puts back on
// leaving what it found, so no test sees another's setting whatever order
// the tests run in.
#include <cstdint>

#include "platform/Locale.h"
#include "platform/Random.h"

namespace testsupport {

// The decimal separator of numbers written to INI files.
class SeparatorGuard {
public:
    explicit SeparatorGuard(char sep) : old_(platform::DecimalSeparator()) { platform::SetDecimalSeparator(sep); }
    ~SeparatorGuard() { platform::SetDecimalSeparator(old_); }
    SeparatorGuard(const SeparatorGuard &) = delete;
    SeparatorGuard &operator=(const SeparatorGuard &) = delete;

private:
    char old_;
};

// The random source in its fixed-seed mode: weights, pattern order and
// everything drawn from it repeat exactly from run to run.
class FixedSeed {
public:
    explicit FixedSeed(std::uint64_t seed) { platform::FixSeed(seed); }
    ~FixedSeed() { platform::FreeSeed(); }
    FixedSeed(const FixedSeed &) = delete;
    FixedSeed &operator=(const FixedSeed &) = delete;
};

} // namespace testsupport
