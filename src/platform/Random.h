#pragma once
// The program's one pseudo-random source. Single-threaded like the rest of the
// program: every caller shares one state, which a test may fix with SetSeed.
#include <cstdint>

namespace platform {

// Uniform double in [0, 1).
double Random();
// Uniform integer in [0, n); 0 when n <= 0.
std::int32_t RandomInt(std::int32_t n);
// Reseed from the high-resolution clock: two calls in one second differ.
void Randomize();
// Fixed seed, for repeatable runs and tests.
void SetSeed(std::uint64_t seed);

} // namespace platform
