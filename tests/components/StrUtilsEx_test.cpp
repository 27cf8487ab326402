/*
 * Table-driven checks of the string helpers: numbered word lookup with its 1-based position,
 * search-and-replace, stepwise field extraction, character-set membership and character repeats.
 * Each failing case prints its input, so the broken row can be found.
 */
#include <gtest/gtest.h>

#include "components/StrUtilsEx.h"

namespace {

TEST(StrUtilsEx, WordsBetweenDelimiters)
{
    const TCharSet blank = CharSet(" ");
    // Positions are 1-based and 0 means no such word: in "a  b c" the second word starts at index
    // 4, after "a" and two blanks. A run of delimiters counts as one gap, and an n of 0 or past
    // the last word gives 0 and an empty word.
    struct Case { const char *text; int n; int pos; const char *word; } cases[] = {
        {"a  b c", 1, 1, "a"},   {"a  b c", 2, 4, "b"},   {"a  b c", 3, 6, "c"},
        {"a  b c", 4, 0, ""},    {"a  b c", 0, 0, ""},    {"  lead", 1, 3, "lead"},
        {"trail  ", 2, 0, ""},   {"", 1, 0, ""},          {"   ", 1, 0, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WordPosition(c.n, c.text, blank), c.pos) << "'" << c.text << "' " << c.n;
        EXPECT_EQ(ExtractWord(c.n, c.text, blank), c.word) << "'" << c.text << "' " << c.n;
    }
    EXPECT_EQ(ExtractWord(3, "10,20;;30", CharSet(",;")), "30");
}

TEST(StrUtilsEx, ReplaceStr)
{
    // Replacement scans left to right without overlapping matches, so "aaaa" with "aa" finds two
    // matches and gives "bb".
    struct Case { const char *text, *search, *replace, *want; } cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},   // the inserted text is not searched again
        {"abcabc", "bc", "", "aa"},
        {"abc", "", "x", "abc"},        // empty search: unchanged, no endless loop
        {"abc", "abcd", "x", "abc"},
        {"", "a", "b", ""},
        {"aaaa", "aa", "b", "bb"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReplaceStr(c.text, c.search, c.replace), c.want) << c.text << "/" << c.search;
}

TEST(StrUtilsEx, ExtractSubstrWalksThroughFields)
{
    const std::string text = "10,20,,30";
    const TCharSet comma = CharSet(",");
    // pos is 1-based and is moved past the delimiter that ends each field: after "10" it points at
    // index 4, the "2". After the last field it sits at length plus one, 10.
    int pos = 1;
    EXPECT_EQ(ExtractSubstr(text, pos, comma), "10");
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(ExtractSubstr(text, pos, comma), "20");
    EXPECT_EQ(ExtractSubstr(text, pos, comma), "");
    EXPECT_EQ(ExtractSubstr(text, pos, comma), "30");
    EXPECT_EQ(pos, 10);
    EXPECT_EQ(ExtractSubstr(text, pos, comma), ""); // past the end stays there
    EXPECT_EQ(pos, 10);
}

TEST(StrUtilsEx, CharSetsAndRepeats)
{
    EXPECT_TRUE(AllCharsInSet("", CharSet("")));
    EXPECT_TRUE(AllCharsInSet("0110", CharSet("01")));
    EXPECT_FALSE(AllCharsInSet("0120", CharSet("01")));
    EXPECT_TRUE(AllCharsInSet("\xE0\xFF", CharSet("\xFF\xE0"))); // bytes above 127
    EXPECT_EQ(MakeStr('*', 3), "***");
    EXPECT_EQ(MakeStr('*', 0), "");
    EXPECT_EQ(MakeStr('*', -2), "");
}

} // namespace
