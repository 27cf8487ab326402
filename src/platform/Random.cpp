/*
 * Holds one xoshiro256** generator in a function-local static, seeded with a constant so runs
 * repeat until something reseeds it. Random and RandomInt draw from it; Randomize, SetSeed,
 * FixSeed and FreeSeed reseed it. A second static flag makes Randomize do nothing while a fixed
 * seed is in force, so FixSeed must come before the code whose Randomize calls it should hold.
 */
#include "platform/Random.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {

// xoshiro256** seeded through splitmix64: fast, 2^256 period, good in all bits.
struct Xoshiro {
    std::uint64_t s[4];

    static std::uint64_t SplitMix(std::uint64_t &x)
    {
        std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    void Seed(std::uint64_t seed)
    {
        // Spreads the one 64-bit seed over all four state words through successive splitmix64
        // outputs.
        for (auto &w : s)
            w = SplitMix(seed);
    }
    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t Next()
    {
        const std::uint64_t result = Rotl(s[1] * 5, 7) * 9;
        const std::uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = Rotl(s[3], 45);
        return result;
    }
};

Xoshiro &State()
{
    static Xoshiro g = [] {
        Xoshiro x{};
        x.Seed(0x5EED5EED12345678ull);
        return x;
    }();
    return g;
}

bool &Fixed()
{
    static bool fixed = false;
    return fixed;
}

} // namespace

double Random()
{
    // 53 random bits scaled into [0, 1).
    return static_cast<double>(State().Next() >> 11) * 0x1.0p-53;
}

std::int32_t RandomInt(std::int32_t n)
{
    if (n <= 0)
        return 0;
    // Lemire's multiply-shift with rejection: unbiased for every n.
    const std::uint64_t range = static_cast<std::uint64_t>(n);
    // Only the top 32 bits of the draw are used, so m's high half lies in [0, n).
    std::uint64_t x = State().Next() >> 32;
    std::uint64_t m = x * range;
    std::uint32_t low = static_cast<std::uint32_t>(m);
    if (low < range) {
        // threshold is 2^32 mod n, and redrawing while low is below it leaves each result equally
        // likely. For example, with n = 3 it is 1, so only low == 0 is redrawn.
        const std::uint32_t threshold = static_cast<std::uint32_t>(-static_cast<std::uint32_t>(range) % range);
        while (low < threshold) {
            x = State().Next() >> 32;
            m = x * range;
            low = static_cast<std::uint32_t>(m);
        }
    }
    return static_cast<std::int32_t>(m >> 32);
}

void Randomize()
{
    if (Fixed())
        return;
    static std::atomic<std::uint64_t> counter{0};
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    // The counter times an odd constant keeps two reseeds apart even when the clock returns the
    // same count.
    State().Seed(static_cast<std::uint64_t>(now) ^ (++counter * 0xD1B54A32D192ED03ull));
}

void SetSeed(std::uint64_t seed)
{
    State().Seed(seed);
}

void FixSeed(std::uint64_t seed)
{
    State().Seed(seed);
    Fixed() = true;
}

void FreeSeed()
{
    Fixed() = false;
    Randomize();
}

bool SeedFixed()
{
    return Fixed();
}

} // namespace platform
