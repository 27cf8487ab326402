#include <gtest/gtest.h>

#include "app/model/PgvBase.h"
#include "components/DateUtils.h"

namespace {

using Balls = std::vector<std::optional<std::int32_t>>;

std::int32_t Day(int y, int m, int d)
{
    return static_cast<std::int32_t>(EncodeDate(y, m, d));
}

TEST(PgvLineTest, ReadsDataLines)
{
    struct Case {
        const char *line;
        TDrawRecord expected;
    } cases[] = {
        {"5.1.2004;2004;1;3;17;22;30;41;45", {Day(2004, 1, 5), 2004, 1, {3, 17, 22, 30, 41, 45}}},
        // A trailing ";" adds no ball; leading zeros are only zeros.
        {"05.01.2004;2004;001;03;17;22;30;41;45;", {Day(2004, 1, 5), 2004, 1, {3, 17, 22, 30, 41, 45}}},
        // Fewer balls than fields; an empty field between two is an empty ball.
        {"29.2.2004;2004;9;1;;5", {Day(2004, 2, 29), 2004, 9, Balls{1, std::nullopt, 5}}},
        {"1.1.2005;2005;1;;;", {Day(2005, 1, 1), 2005, 1, {}}},
        {"1.1.2005.junk;-1;+2", {Day(2005, 1, 1), -1, 2, {}}},
        // More trailing empty fields than ball fields add nothing.
        {"2.1.2005;2005;2;4;;;;;;;;;", {Day(2005, 1, 2), 2005, 2, {4}}},
        {"3.1.2005;2005;3;;;;;;6", {Day(2005, 1, 3), 2005, 3,
                                    Balls{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 6}}},
        {"4.1.2005;2005;999999999;2147483647", {Day(2005, 1, 4), 2005, 999999999, {2147483647}}},
    };
    // Each line read alone and into the room of the lines before it.
    TDrawRecord reused;
    for (const auto &c : cases) {
        EXPECT_EQ(ParsePgvDataLine(c.line, 6), c.expected) << c.line;
        ParsePgvDataLine(c.line, 6, reused);
        EXPECT_EQ(reused, c.expected) << c.line;
    }
}

TEST(PgvLineTest, RefusesBadLines)
{
    const char *bad[] = {
        "",                                 // empty line: empty day
        "31.2.2004;2004;1;1",               // no such date
        "5.13.2004;2004;1;1",               // no such month
        "5.1;2004;1;1",                     // no year in the date
        "5.1.2004;;1;1",                    // empty year
        "5.1.2004;2004;6x;1",               // draw number with junk
        "5.1.2004;2004;1;1;2;3;4;5;6;7",    // more balls than fields
        "5.1.2004;2004;1; 3",               // spaces belong to the field
        "5.1.2004;2004;1;3;x;5",
        "5.1.2004;99999999999;1;3",
        "5.1.2004;2004;1;;;;;;;7",          // an empty ball counts: 7 balls
        "5.1.2004;2004;1;2147483648",
    };
    for (const char *line : bad)
        EXPECT_THROW(ParsePgvDataLine(line, 6), EPgvError) << line;
    EXPECT_THROW(ParsePgvDataLine("5.1.2004;2004;1;3", 0), EPgvError);
}

TEST(PgvLineTest, WritesNormalisedLinesAndRefusesDrawsTheReaderWouldRefuse)
{
    TDrawRecord d{Day(2004, 1, 5), 2004, 1, Balls{3, std::nullopt, 22, std::nullopt}};
    EXPECT_EQ(FormatPgvDataLine(d), "5.1.2004;2004;1;3;;22;");
    // What is written reads back as it was.
    EXPECT_EQ(ParsePgvDataLine(FormatPgvDataLine(d), 6).Balls, (Balls{3, std::nullopt, 22}));
    EXPECT_EQ(FormatPgvDataLine({Day(2010, 12, 31), 2010, 104, {}}), "31.12.2010;2010;104");

    for (TDrawRecord missing : {TDrawRecord{std::nullopt, 2004, 1, {1}},
                                TDrawRecord{Day(2004, 1, 5), std::nullopt, 1, {1}},
                                TDrawRecord{Day(2004, 1, 5), 2004, std::nullopt, {1}}})
        EXPECT_THROW(FormatPgvDataLine(missing), EPgvError);
}

TEST(PgvLineTest, SortsRawLinesIntoBlocks)
{
    TKeyNames keys;
    const std::vector<std::string> raw = {
        "junk before",
        "[Options Start]",
        "[GameName=x]",
        "[Options End]",
        "junk between",
        "  [game data start] (lower case, with text around)",
        "5.1.2004;2004;1;1",
        "[Game Data End]",
        "junk after",
        "[Game Data Start]",
        "6.1.2004;2004;2;1",
    };
    std::vector<std::string> options;
    std::vector<std::size_t> data;
    EXPECT_TRUE(SplitPgvLines(raw, keys, options, data));
    EXPECT_EQ(options, (std::vector<std::string>{"[GameName=x]"}));
    EXPECT_EQ(data, (std::vector<std::size_t>{6, 10})); // where the data lines stand
    EXPECT_EQ(raw[data[0]], "5.1.2004;2004;1;1");
    EXPECT_EQ(raw[data[1]], "6.1.2004;2004;2;1");

    // Without the data start marker there are no data lines; without
    // "Options Start" no description.
    EXPECT_FALSE(SplitPgvLines({"[GameName=x]", "5.1.2004;2004;1;1"}, keys, options, data));
    EXPECT_TRUE(options.empty());
    EXPECT_TRUE(data.empty());
}

TEST(PgvLineTest, JoinsLinesWithCrLf)
{
    EXPECT_EQ(JoinPgvText({"a", "", "b"}), "a\r\n\r\nb\r\n");
    EXPECT_EQ(JoinPgvText({}), "");
}

} // namespace
