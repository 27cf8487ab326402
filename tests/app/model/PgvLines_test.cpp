#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <regex>

#include "app/model/PgvBase.h"
#include "app/model/PgvCommonLine.h"
#include "components/MemoryData.h"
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

// The data line as the format describes it, walked a character at a time
// (fields split at ";", the first at its dots, text after a third dot
// dropped, a ball text made by the first character of its field): the
// reading both readers are held against. None when the line must fail.
std::optional<TDrawRecord> ReadAsDescribed(std::string_view line, std::size_t ballFields)
{
    std::string date[3], year, draw;
    std::vector<std::optional<std::string>> balls;
    std::size_t field = 0, dots = 0;
    for (const char c : line) {
        if (c == ';') {
            ++field;
        } else if (field == 0) {
            if (c == '.')
                ++dots;
            else if (dots < 3)
                date[dots] += c;
        } else if (field == 1) {
            year += c;
        } else if (field == 2) {
            draw += c;
        } else {
            if (balls.size() < field - 2)
                balls.resize(field - 2);
            balls[field - 3] = balls[field - 3].value_or("") + c;
        }
    }
    // Optional sign, then digits, within 32 bits.
    const auto number = [](const std::string &text) -> std::optional<std::int32_t> {
        std::size_t i = text.size() > 1 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
        if (i == text.size())
            return std::nullopt;
        long long v = 0;
        for (std::size_t k = i; k < text.size(); ++k) {
            if (text[k] < '0' || text[k] > '9' || v > 1LL << 32)
                return std::nullopt;
            v = v * 10 + (text[k] - '0');
        }
        v = text[0] == '-' ? -v : v;
        if (v < INT32_MIN || v > INT32_MAX)
            return std::nullopt;
        return static_cast<std::int32_t>(v);
    };
    const auto d = number(date[0]), m = number(date[1]), y = number(date[2]);
    TDateTime day = 0;
    if (!d || !m || !y || !TryEncodeDate(*y, *m, *d, day) || balls.size() > ballFields)
        return std::nullopt;
    TDrawRecord rec{static_cast<std::int32_t>(day), number(year), number(draw), {}};
    if (!rec.Year || !rec.Draw)
        return std::nullopt;
    for (const auto &ball : balls) {
        if (ball && !number(*ball))
            return std::nullopt;
        rec.Balls.push_back(ball ? number(*ball) : std::nullopt);
    }
    return rec;
}

// Random lines near the common form (digit runs of any length, empty and
// stray fields, wrong separators, other characters, long lines), read by
// the reader and by its quick reader of common lines, alone and where they
// stand in a text: the quick reader takes a good share of them and gets
// what the description gets; the reader fails exactly where it fails.
TEST(PgvLineTest, ReadersAgreeWithTheDescribedReading)
{
    const unsigned seed = 20240613;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>('0' + pick(10));
        return s;
    };
    // A field: mostly 1 to 4 digits, at times empty, long, signed or odd.
    const auto field = [&]() -> std::string {
        switch (pick(160)) {
        case 0: return "";
        case 1: return digits(5 + pick(4));
        case 2: return digits(9);
        case 3: return digits(10 + pick(3));
        case 4: return "+" + digits(1 + pick(2));
        case 5: return "-" + digits(1 + pick(2));
        case 6: return digits(1) + " ";
        case 7: return "x";
        case 8: return "\xC0" + digits(1);
        case 9: return "0" + digits(1 + pick(2));
        default: return std::to_string(1 + pick(pick(3) == 0 ? 2100 : 49));
        }
    };
    const auto separator = [&](char usual) { return pick(60) == 0 ? (usual == '.' ? ';' : '.') : usual; };
    const std::size_t games[] = {0, 1, 6, 7, 20, 60, 252};
    std::size_t quick = 0, total = 0;
    for (const std::size_t ballFields : games) {
        TPgvCommonLine common(ballFields); // one for every line: its year is kept from line to line
        std::vector<std::optional<std::int32_t>> values(FirstBallField + ballFields);
        // The same lines read straight into records of a draw table.
        TPgvCommonLine straight(ballFields);
        TExMemoryData table;
        TGameState game;
        game.NumberOfBalls1 = static_cast<std::int32_t>(ballFields);
        game.NumberOfBalls2 = 0;
        SetupTableFields(table, game);
        TMemoryLoader loader(table);
        ASSERT_TRUE(loader.Ready());
        for (int n = 0; n < 3000; ++n, ++total) {
            // A date part now and then empty or odd.
            const auto part = [&](int usual) { return pick(20) == 0 ? (pick(3) == 0 ? "" : field()) : std::to_string(usual); };
            std::string line = part(1 + pick(31)) + separator('.') + part(1 + pick(12)) + separator('.') +
                               part(1990 + pick(40));
            if (pick(50) == 0)
                line += "." + field();
            const int fields = 2 + pick(static_cast<int>(ballFields) + 4);
            for (int f = 0; f < fields; ++f)
                line += separator(';') + field();
            SCOPED_TRACE(line);
            const auto expected = ReadAsDescribed(line, ballFields);
            try {
                EXPECT_EQ(ParsePgvDataLine(line, static_cast<std::int32_t>(ballFields)), expected);
            } catch (const EPgvError &) {
                EXPECT_FALSE(expected);
            }
            // Where it stands: before a line end and the next line, or at
            // the end of the text.
            const char *ends[] = {"\r\n7.7.2007;1;1", "\n", "\r", ""};
            const std::string text = line + ends[pick(4)];
            std::size_t balls = 0;
            const char *stop = common.Read(text.data(), text.data() + text.size(), values.data(), balls);
            const int records = table.RecordCount();
            EXPECT_EQ(straight.Read(text.data(), text.data() + text.size(), loader), stop);
            ASSERT_EQ(table.RecordCount(), records + (stop ? 1 : 0));
            if (stop) {
                table.Last();
                TDrawRecord record = ReadDrawRecord(table);
                TDrawRecord want = *expected;
                want.Balls.resize(ballFields);
                EXPECT_EQ(record, want);
            }
            // Every line of the common form is taken: digit runs of 1 to 9
            // (balls 0 to 9) with the date's dots, a real date, no more
            // balls than fields, shorter than the longest line taken.
            static const std::regex form("(\\d{1,9}\\.){2}\\d{1,9}(;\\d{1,9}){2}(;\\d{0,9})*");
            EXPECT_EQ(stop != nullptr, expected && line.size() < TPgvCommonLine::MaxLength && std::regex_match(line, form));
            if (!stop)
                continue;
            ++quick;
            ASSERT_TRUE(expected);
            EXPECT_EQ(stop, text.data() + line.size());
            const TDrawRecord got{values[DrawDateField], values[DrawYearField], values[DrawNumberField],
                                  {values.begin() + FirstBallField, values.begin() + FirstBallField + static_cast<long>(balls)}};
            EXPECT_EQ(got, *expected);
            for (std::size_t k = balls; k < ballFields; ++k)
                EXPECT_FALSE(values[FirstBallField + k]) << k;
        }
    }
    EXPECT_GT(quick, total / 4);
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
