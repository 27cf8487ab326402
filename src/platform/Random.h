#pragma once
// The program's one pseudo-random source. Single-threaded like the rest of the
// program: every caller shares one state, which a test may fix with SetSeed,
// or hold to a fixed seed for a whole run with FixSeed.
#include <cstdint>

namespace platform {

// Uniform double in [0, 1).
double Random();
// Uniform integer in [0, n); 0 when n <= 0.
std::int32_t RandomInt(std::int32_t n);
// Reseed from the high-resolution clock: two calls in one second differ.
// In the fixed-seed mode it leaves the state alone, so the sequence goes on.
void Randomize();
// Fixed seed, for repeatable runs and tests.
void SetSeed(std::uint64_t seed);

// Fixed-seed mode, for tests and benchmarks: seeds the source, and every
// later Randomize keeps the sequence instead of reseeding from the clock, so
// that whatever reseeds on its own (network initialisation and training)
// repeats exactly from run to run. FreeSeed ends the mode and reseeds from
// the clock.
void FixSeed(std::uint64_t seed);
void FreeSeed();
bool SeedFixed();

} // namespace platform
