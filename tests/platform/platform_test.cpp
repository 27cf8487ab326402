/*
 * Checks the platform helpers one area at a time. These are the seeded random generator and its
 * fixed-seed mode, half-to-even rounding with clamping, and the process-messages hook. They also
 * include conversion between UTF-8 and the CP1251 and CP866 code pages, covering malformed input
 * and case mapping, and trimming with a caller-chosen blank test. The random tests reseed before
 * they draw, because the generator's state carries over from one call to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Events.h"
#include "platform/Random.h"
#include "platform/Rounding.h"
#include "platform/Trim.h"

TEST(Random, RangesAndFixedSeedRepeat)
{
    // The same seed must give the same 1000 values, each in [0, 1).
    platform::SetSeed(42);
    std::vector<double> first;
    for (int i = 0; i < 1000; ++i) {
        const double r = platform::Random();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        first.push_back(r);
    }
    platform::SetSeed(42);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(first[i], platform::Random());

    std::vector<int> counts(7, 0);
    for (int i = 0; i < 70000; ++i) {
        const int v = platform::RandomInt(7);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 7);
        ++counts[v];
    }
    // 70000 draws over 7 values average 10000 each; the margin of 600 leaves room for random
    // spread.
    for (int c : counts)
        EXPECT_NEAR(c, 10000, 600);
    // A bound of zero or below gives 0 rather than failing.
    EXPECT_EQ(platform::RandomInt(0), 0);
    EXPECT_EQ(platform::RandomInt(-3), 0);
}

TEST(Random, ReseedsInOneSecondDiffer)
{
    // Two reseeds made back to back must still start different sequences.
    platform::Randomize();
    const double a = platform::Random();
    platform::Randomize();
    const double b = platform::Random();
    EXPECT_NE(a, b);
}

TEST(Random, FixedSeedModeOutlastsReseeds)
{
    // Reseeds from the clock leave a fixed seed's sequence alone until the
    // mode ends.
    platform::SetSeed(7);
    const double first = platform::Random(), second = platform::Random();
    // FixSeed restarts the seed-7 sequence, so the next value is first again, and the following
    // Randomize lets it go on to second.
    platform::FixSeed(7);
    EXPECT_TRUE(platform::SeedFixed());
    EXPECT_EQ(platform::Random(), first);
    platform::Randomize();
    EXPECT_EQ(platform::Random(), second);
    platform::FreeSeed();
    EXPECT_FALSE(platform::SeedFixed());
    // Once the mode is freed, a clock reseed after SetSeed(7) moves away from the seed-7 sequence.
    platform::SetSeed(7);
    platform::Randomize();
    EXPECT_NE(platform::Random(), first);
}

TEST(Rounding, HalvesToEven)
{
    const struct { double in, out; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, -0.0}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3}};
    for (auto c : cases)
        EXPECT_EQ(platform::RoundHalfEven(c.in), c.out) << c.in;
    // Input beyond the 64-bit range is clamped to INT64_MAX, and NaN gives 0.
    EXPECT_EQ(platform::RoundToInt(1e300), INT64_MAX);
    EXPECT_EQ(platform::RoundToInt(std::nan("")), 0);
}

TEST(Events, HookIsCalledWhenSet)
{
    int calls = 0;
    platform::ProcessMessages();
    platform::SetProcessMessagesHook([&] { ++calls; });
    platform::ProcessMessages();
    platform::ProcessMessages();
    platform::SetProcessMessagesHook(nullptr);
    platform::ProcessMessages();
    // Only the two calls made while the hook was set count; the calls before setting it and after
    // clearing it call nothing.
    EXPECT_EQ(calls, 2);
}

TEST(CodePage, RoundTripsAndTranslatesBetweenPages)
{
    const std::string utf8 = "Прогноз ёЁ №";
    const std::string cp1251 = platform::FromUtf8(utf8);
    EXPECT_EQ(cp1251, std::string("\xCF\xF0\xEE\xE3\xED\xEE\xE7 \xB8\xA8 \xB9"));
    EXPECT_EQ(platform::ToUtf8(cp1251), utf8);
    // Recoding into CP866 and reading back as CP866 must give the same UTF-8, so both pages must
    // hold every character of this text.
    const std::string oem = platform::Recode(cp1251, platform::CodePage::Cp1251, platform::CodePage::Cp866);
    EXPECT_EQ(platform::ToUtf8(oem, platform::CodePage::Cp866), utf8);
    // A character CP1251 does not have becomes '?'.
    EXPECT_EQ(platform::FromUtf8("a\xE2\x82\xACz", platform::CodePage::Cp866), "a?z");
}

TEST(CodePage, MalformedUtf8BecomesQuestionMarks)
{
    const struct {
        const char *utf8, *cp1251;
    } cases[] = {
        {"a\x80z", "a?z"},                  // a byte that begins no character
        {"a\xD0zb", "a?zb"},                // a lead byte not continued: the rest is read again
        {"\xD0\x9F\xF8x", "\xCF?x"},       // a good character, then a bad byte
        {"a\xD0", "a?"},                    // cut short by the end
        {"\xE2\x82", "?"},                  // a three-byte character cut short
        {"\xF0\x9F\x98\x80!", "?!"},        // well formed but not in the code page
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::FromUtf8(c.utf8), c.cp1251) << c.utf8;

    platform::Utf8Char ch;
    // Reading starts at offset 1, past the x, where two bytes form one character.
    ASSERT_EQ(platform::ReadUtf8("x\xD0\x9F", 1, ch), platform::Utf8Read::Ok);
    EXPECT_EQ(ch.Code, U'\u041F');
    EXPECT_EQ(ch.Length, 2u);
}

TEST(CodePage, CaseMappingFollowsUnicodeLetters)
{
    // The pairs as Unicode has them, for every letter the code page holds.
    const auto upper = [](char32_t u) -> char32_t {
        // Latin and U+0430 to U+044F lowercase letters sit 0x20 above their capitals, U+0450 to
        // U+045F sit 0x50 above theirs, and U+0491 pairs with U+0490.
        if ((u >= U'a' && u <= U'z') || (u >= 0x0430 && u <= 0x044F))
            return u - 0x20;
        if (u >= 0x0450 && u <= 0x045F)
            return u - 0x50;
        return u == 0x0491 ? 0x0490 : u;
    };
    using platform::CodePage;
    int pairs = 0;
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char32_t u = platform::ByteToUnicode(static_cast<unsigned char>(b), CodePage::Cp1251);
        // A byte with no Unicode character maps to U+FFFD and must stay as it is; otherwise the
        // expected capital is the Unicode capital taken back into the code page.
        const int expected = u == 0xFFFD ? b : platform::UnicodeToByte(upper(u), CodePage::Cp1251);
        // A negative result would mean the capital is missing from the code page.
        ASSERT_GE(expected, 0) << b;
        EXPECT_EQ(static_cast<unsigned char>(platform::AnsiUpperChar(c)), expected) << b;
        if (expected != b) {
            ++pairs;
            EXPECT_EQ(platform::AnsiLowerChar(static_cast<char>(expected)), c) << b;
        } else if (platform::AnsiLowerChar(c) != c) {
            EXPECT_EQ(platform::AnsiUpperChar(platform::AnsiLowerChar(c)), c) << b;
        } else {
            EXPECT_EQ(platform::AnsiLowerChar(c), c) << b; // no letter, or one without a pair
        }
    }
    // 26 Latin pairs, 32 from U+0430 to U+044F, and 15 from the other ranges the lambda maps.
    EXPECT_EQ(pairs, 26 + 32 + 15);
    EXPECT_EQ(platform::AnsiUpperCase(platform::Cp1251("Ёлка, ґанок, їжак: 1-2")),
              platform::Cp1251("ЁЛКА, ҐАНОК, ЇЖАК: 1-2"));
    EXPECT_EQ(platform::AnsiLowerCase(platform::Cp1251("ЁЛКА, ҐАНОК, ЇЖАК: 1-2")),
              platform::Cp1251("ёлка, ґанок, їжак: 1-2"));
}

TEST(Trim, CutsOnlyWhatTheCallerCountsAsBlank)
{
    using platform::IsCodeUpTo32;
    using platform::IsSpaceOrTab;
    struct Case {
        std::string_view text;
        platform::BlankTest blank;
        std::string_view left, right, both;
    };
    // IsSpace cuts only spaces, IsSpaceOrTab also cuts tabs, and IsCodeUpTo32 cuts any byte up to
    // 32 but neither 0x7F nor 0xA0. Blank-only or empty text trims to empty.
    const Case cases[] = {
        {"  a b  ", platform::IsSpace, "a b  ", "  a b", "a b"},
        {"\t a \t", platform::IsSpace, "\t a \t", "\t a \t", "\t a \t"},
        {"\t a \t", IsSpaceOrTab, "a \t", "\t a", "a"},
        {"\r\n\x01 a\x1F \x7F", IsSpaceOrTab, "\r\n\x01 a\x1F \x7F", "\r\n\x01 a\x1F \x7F", "\r\n\x01 a\x1F \x7F"},
        {"\r\n\x01 a\x1F !", IsCodeUpTo32, "a\x1F !", "\r\n\x01 a\x1F !", "a\x1F !"},
        {"\xA0" "a\xA0", IsCodeUpTo32, "\xA0" "a\xA0", "\xA0" "a\xA0", "\xA0" "a\xA0"}, // no-break space is no blank
        {"   ", platform::IsSpace, "", "", ""},
        {"", IsSpaceOrTab, "", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(platform::TrimLeft(c.text, c.blank), c.left) << c.text;
        EXPECT_EQ(platform::TrimRight(c.text, c.blank), c.right) << c.text;
        EXPECT_EQ(platform::Trim(c.text, c.blank), c.both) << c.text;
    }
    EXPECT_EQ(platform::Trim(" x\t"), "x\t"); // spaces only by default
}
