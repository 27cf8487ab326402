/*
 * Checks the dataset text helpers and variant comparison. It covers day numbers and their
 * decoding, and date and number formatting and parsing under the current short date format and
 * decimal separator. It also covers case folding and ordering of CP1251 text, and equality between
 * variants of different kinds. The date test puts the earlier short date format back at its end,
 * because the setting outlives the test.
 */
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Locale.h"
#include "platform/dataset/AnsiText.h"
#include "platform/dataset/Variant.h"
#include "support/Guards.h"

using platform::Variant;

TEST(DataSetText, DateNumbers)
{
    struct Case { int y, m, d, number; };
    // Day numbers count from 1899-12-30 as 0, so 1899-12-31 is 1 and 1900-01-01 is 2; days before
    // that go negative, down to -693593 for 1-1-1.
    const Case cases[] = {{1899, 12, 30, 0}, {1900, 1, 1, 2}, {2004, 1, 5, 37991},
                          {2000, 2, 29, 36585}, {1899, 12, 29, -1}, {1, 1, 1, -693593}};
    for (const Case &c : cases) {
        EXPECT_EQ(platform::DateNumber(c.y, c.m, c.d), c.number) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        // The time of day does not move the date (before 1899 the fraction counts away from zero).
        platform::DecodeDateNumber(c.number >= 0 ? c.number + 0.75 : c.number - 0.75, y, m, d);
        // Packing year, month and day as yyyymmdd lets one comparison report the whole date; for
        // 2004-01-05 both sides give 20040105.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
    EXPECT_FALSE(platform::IsValidDate(2004, 2, 30));
    EXPECT_TRUE(platform::IsValidDate(2004, 2, 29));
    // 1900 divides by 100 but not by 400, so it has no 29 February.
    EXPECT_FALSE(platform::IsValidDate(1900, 2, 29));
    // The fraction .5 is half a day, shown as 12:00:00; a whole number prints the date alone.
    EXPECT_EQ(platform::FormatDateTime(37991.5), "05.01.2004 12:00:00");
    EXPECT_EQ(platform::FormatDateTime(37991), "05.01.2004");

    // Dates follow the short date format the program's language sets, and
    // read back from it (and still from "d.m.yyyy").
    const std::string before = platform::ShortDateFormat();
    const struct {
        const char *format, *shown;
    } formats[] = {{"dd/MM/yyyy", "05/01/2004"}, {"M/d/yy", "1/5/04"}, {"yyyy-MM-dd", "2004-01-05"},
                   {"dd.mm.yyyy", "05.01.2004"}, {"nonsense", "05.01.2004"}};
    for (const auto &f : formats) {
        platform::SetShortDateFormat(f.format);
        EXPECT_EQ(platform::FormatDate(37991), f.shown) << f.format;
        for (const char *text : {f.shown, "5.1.2004"}) {
            double v = 0;
            EXPECT_TRUE(platform::ParseDateTime(text, v)) << f.format << " " << text;
            EXPECT_EQ(v, 37991) << f.format << " " << text;
        }
    }
    // Restores the format read before the loop, since the setting stays in force for later tests.
    platform::SetShortDateFormat(before);
}

TEST(DataSetText, ParsingDatesAndNumbers)
{
    struct Case { const char *text; bool ok; double value; };
    const Case dates[] = {{"5.1.2004", true, 37991}, {"05.01.2004 12:00", true, 37991.5},
                          {"31.2.2004", false, 0}, {"5.1", false, 0}, {"x", false, 0},
                          {"6:00", true, 0.25}, {"25:00", false, 0}};
    for (const Case &c : dates) {
        double v = -1;
        EXPECT_EQ(platform::ParseDateTime(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    {
        // While this guard lives the decimal separator is a comma: FormatFloat writes it, and
        // ParseFloat takes either separator but only one of them.
        testsupport::SeparatorGuard comma(',');
        EXPECT_EQ(platform::FormatFloat(2.5), "2,5");
        double d = 0;
        EXPECT_TRUE(platform::ParseFloat("2,25", d));
        EXPECT_DOUBLE_EQ(d, 2.25);
        EXPECT_TRUE(platform::ParseFloat("2.25", d));
        EXPECT_FALSE(platform::ParseFloat("2.2.5", d));
    }
    long long i = 0;
    // Surrounding spaces are allowed, trailing letters are not.
    EXPECT_TRUE(platform::ParseInteger(" -42 ", i));
    EXPECT_EQ(i, -42);
    EXPECT_FALSE(platform::ParseInteger("4x", i));
}

TEST(DataSetText, CaseAndOrderOfCp1251Text)
{
    const std::string lowerYo = "\xB8", upperYo = "\xA8";          // ё Ё
    const std::string ye = "\xE5", zhe = "\xE6";                   // е ж
    EXPECT_EQ(platform::AnsiUpperCase("abc\xE0\xFF" + lowerYo), "ABC\xC0\xDF" + upperYo);
    // The third argument makes the comparison ignore case.
    EXPECT_EQ(platform::AnsiCompare("Sat", "SAT", true), 0);
    EXPECT_NE(platform::AnsiCompare("Sat", "SAT", false), 0);
    // By byte value alone \xB8 would come before \xE5, so these checks hold only if the comparison
    // orders by letter rather than by raw byte.
    EXPECT_LT(platform::AnsiCompare(ye, lowerYo, false), 0); // е < ё < ж
    EXPECT_LT(platform::AnsiCompare(lowerYo, zhe, false), 0);
    // A prefix sorts before the longer string that starts with it.
    EXPECT_LT(platform::AnsiCompare("Sat", "Saturday", false), 0);
}

TEST(DataSetVariant, EqualityAsVariants)
{
    struct Case { Variant a, b; bool equal; };
    // Numbers match across integer, double and numeric text, while text matches case-sensitively;
    // Null equals only Null, a date equals its day number, true equals 1, and lists match element
    // by element and must be the same length.
    const Case cases[] = {
        {Variant(5), Variant(5.0), true},
        {Variant(5), Variant("5"), true},
        {Variant(5), Variant("5x"), false},
        {Variant("abc"), Variant("ABC"), false},
        {Variant::Null(), Variant::Null(), true},
        {Variant::Null(), Variant(0), false},
        {Variant::DateTime(37991), Variant(37991), true},
        {Variant(true), Variant(1), true},
        {Variant(std::vector<Variant>{1, "a"}), Variant(std::vector<Variant>{1.0, "a"}), true},
        {Variant(std::vector<Variant>{1, "a"}), Variant(std::vector<Variant>{1}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::VariantEquals(c.a, c.b), c.equal) << c.a.AsString() << " / " << c.b.AsString();
}
