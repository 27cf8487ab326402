// Field values: stored forms of every field type (text and binary), typed and
// display access, number formatting and overflow, lookups and their errors,
// blank records, deletion marks, memos and search records.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "platform/Locale.h"
#include "xbase/interop/TableMaker.h"
#include "xbase/Dates.h"
#include "xbase/Encryption.h"
#include "xbase/Fields.h"
#include "xbase/Common.h"
#include "xbase/NumberText.h"

using namespace tablemaker;

namespace {

std::string ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EXBaseEncryption &e) {
        return std::string("encryption: ") + e.what();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "";
}

template <class T>
std::string LE(T v)
{
    std::string s(sizeof(T), '\0');
    std::memcpy(s.data(), &v, sizeof(T));
    return s;
}

// Sets the process's decimal separator for one test.
struct DecimalComma {
    char old = platform::DecimalSeparator();
    DecimalComma() { platform::SetDecimalSeparator(','); }
    ~DecimalComma() { platform::SetDecimalSeparator(old); }
};

// Julian day of a calendar date.
std::int32_t Jd(int y, int m, int d)
{
    return static_cast<std::int32_t>(xbEncodeDate(y, m, d)) + 2415019;
}

// A dBase III table with memo and one field of every text-stored type.
const std::vector<Field> kTextFields = {
    {"NAME", 'C', 5},  {"LONGTEXT", 'C', 300}, {"NUM1", 'N', 6, 2}, {"INT5", 'N', 5, 0},
    {"FLT", 'F', 8, 3}, {"DDATE", 'D', 8},     {"OK", 'L', 1},      {"NOTE", 'M', 10},
    {"PIC", 'B', 10},  {"OLE", 'G', 10},
};

struct TextTable {
    TempDir dir{"fld"};
    std::unique_ptr<XBO_dBaseFld> t;
    explicit TextTable(std::uint8_t version = 0x83, const std::vector<Field> &fields = kTextFields)
    {
        WriteFile(dir / "T.DBF", TableBytes(version, fields, {}));
        WriteFile(dir / "T.DBT", EmptyDbt3("T"));
        t = std::make_unique<XBO_dBaseFld>((dir / "T.DBF").string(), "", true, false);
        t->BlankRecord();
        t->AppendRec();
        t->GetRec(1);
    }
};

} // namespace

TEST(FieldValues, TextTypesWriteReadBackAndStoredBytes)
{
    TextTable tt;
    XBO_dBaseFld &t = *tt.t;
    struct Case {
        const char *field;
        std::string put;       // through StringPut
        std::string stored;    // the field's bytes afterwards
        std::string shown;     // StringGet
    };
    const std::vector<Case> cases = {
        {"NAME", "AB", "AB   ", "AB"},
        {"NAME", "ABCDEFG", "ABCDE", "ABCDE"},   // text is cut to the field
        {"LONGTEXT", "Z", "Z" + std::string(299, ' '), "Z"},
        {"NUM1", "1.5", "  1.50", "1.50"},
        {"NUM1", "-0.125", " -0.13", "-0.13"},
        {"NUM1", "", "  0.00", "0.00"},
        {"INT5", "-12", "  -12", "-12"},
        {"FLT", "2.5", "     2.5", "2.5"},        // 'F' text goes in as it is
        {"DDATE", "20260115", "20260115", "15.01.2026"},
        {"DDATE", "", "        ", ""},
        {"OK", "y", "T", "T"},
        {"OK", "0", "F", "F"},
        {"OK", "5", "T", "T"},
        {"OK", "n", "F", "F"},
        {"OK", "", "F", "F"},
        {"NOTE", "12", "        12", "---MEMO---"},
        {"NOTE", "0", "         0", "---memo---"},
        {"PIC", "3", "         3", "--BINARY--"},
        {"PIC", "", "          ", "--binary--"},
        {"OLE", "7", "         7", "-GENERAL--"},
        {"OLE", "0", "         0", "-general--"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- '" + c.put + "'");
        ASSERT_TRUE(t.StringPutN(c.field, c.put));
        t.PutRec(1);
        t.GetRec(1);
        EXPECT_EQ(t.FieldGetN(c.field), c.stored);
        EXPECT_EQ(t.StringGetN(c.field), c.shown);
    }

    // Typed access to the same fields.
    t.NumberPutN("NUM1", 12.345);
    t.DatePutN("DDATE", Jd(2024, 2, 29));
    t.LogicPutN("OK", true);
    t.PutRec(1);
    t.GetRec(1);
    EXPECT_DOUBLE_EQ(t.NumberGetN("NUM1"), 12.35);
    EXPECT_EQ(t.DateGetN("DDATE"), Jd(2024, 2, 29));
    EXPECT_EQ(t.FieldGetN("DDATE"), "20240229");
    EXPECT_TRUE(t.LogicGetN("OK"));
    EXPECT_EQ(t.FieldGetN("OK"), "T");
    t.DatePutN("DDATE", 0);
    EXPECT_EQ(t.FieldGetN("DDATE"), "        ");
    EXPECT_EQ(t.DateGetN("DDATE"), 0);

    // Raw puts: left-aligned for 'C', 'D' and 'L', right-aligned for the rest.
    t.FieldPutN("NAME", "AB");
    t.FieldPutN("INT5", "AB");
    EXPECT_EQ(t.FieldGetN("NAME"), "AB   ");
    EXPECT_EQ(t.FieldGetN("INT5"), "   AB");
}

TEST(FieldValues, NumberFormattingRoundsHalvesAwayFromZeroOnDecimalDigits)
{
    struct Case {
        double value;
        int decimals;
        const char *text;
    };
    const Case cases[] = {
        {2.675, 2, "2.68"},   {-2.675, 2, "-2.68"}, {1.005, 2, "1.01"},     {0.125, 2, "0.13"},
        {0.5, 0, "1"},        {2.5, 0, "3"},        {-2.5, 0, "-3"},        {999.995, 2, "1000.00"},
        {-0.001, 2, "0.00"},  {0.0, 0, "0"},        {123.456, 0, "123"},    {1e15, 0, "1000000000000000"},
        {1.5e-7, 8, "0.00000015"}, {12, 3, "12.000"},
        // Every digit a wide field holds is kept: the value as written.
        {123456789012.1234, 4, "123456789012.1234"}, {12345678901234.56, 2, "12345678901234.56"},
        {-98765432109.8765, 4, "-98765432109.8765"}, {0.1 + 0.2, 17, "0.30000000000000004"},
        {9007199254740991.0, 0, "9007199254740991"}, {1152921504606846976.0, 0, "1152921504606847000"},
        {-0.0, 2, "0.00"},    {5e-324, 3, "0.000"},   {9.5, 0, "10"},          {1e22, 1, "10000000000000000000000.0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(xbFormatFixed(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
    EXPECT_EQ(xbFormatFixed(std::nan(""), 2), "");
    EXPECT_EQ(xbFormatFixed(1e308, 255).size(), 309u + 1 + 255);

    // Against the rule written out on a decimal string: the shortest fixed
    // text that reads back as the value, rounded half away from zero. Values
    // of few decimals (the ones a field holds) with halves and carries among
    // them, and doubles of any bits.
    const auto byRule = [](double value, int decimals) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
        const std::string text(buf, r.ptr);
        const size_t e = text.find('e');
        std::string digits = text.substr(0, 1) + (e > 1 ? text.substr(2, e - 2) : "");
        const int exponent = std::stoi(text.substr(e + 1));
        if (exponent < 0)
            digits.insert(0, static_cast<size_t>(-exponent), '0');
        size_t whole = static_cast<size_t>(std::max(exponent, 0)) + 1;
        if (digits.size() < whole)
            digits.resize(whole, '0');
        const size_t keep = whole + static_cast<size_t>(decimals);
        const bool up = digits.size() > keep && digits[keep] >= '5';
        digits.resize(keep, '0');
        for (size_t i = keep; up; --i) {
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                ++whole;
                break;
            }
            if (digits[i - 1] == '9') {
                digits[i - 1] = '0';
            } else {
                ++digits[i - 1];
                break;
            }
        }
        while (whole > 1 && digits[0] == '0') {
            digits.erase(0, 1);
            --whole;
        }
        std::string out = std::signbit(value) && digits.find_first_not_of('0') != std::string::npos ? "-" : "";
        out += digits.substr(0, whole);
        if (decimals > 0)
            out += '.' + digits.substr(whole);
        return out;
    };
    const unsigned seed = std::random_device{}();
    std::mt19937_64 draw(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int i = 0; i < 200000; ++i) {
        const int decimals = static_cast<int>(draw() % 9);
        double value;
        switch (i % 4) {
        case 0:   // n / 10^k, k up to 10, n up to 2^53
            value = static_cast<double>(draw() >> (11 + draw() % 50)) /
                    std::pow(10.0, static_cast<double>(draw() % 11));
            break;
        case 1:   // a half at the last decimal kept, or just beside it
            value = (static_cast<double>(draw() % 100000000) + 0.5) / std::pow(10.0, decimals) +
                    static_cast<double>(static_cast<int>(draw() % 3) - 1) * 1e-12;
            break;
        case 2: {   // any bits
            const std::uint64_t bits = draw();
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value) || std::fabs(value) > 1e30)
                value = 0.1 * static_cast<double>(bits % 1000003);
            break;
        }
        default:   // tiny and huge
            value = std::ldexp(static_cast<double>(draw() % 1000000 + 1), static_cast<int>(draw() % 160) - 100);
            break;
        }
        if (draw() % 2)
            value = -value;
        ASSERT_EQ(xbFormatFixed(value, decimals), byRule(value, decimals)) << value << " with " << decimals;
    }

    // Reading, as text and from a field: the short path (up to 15 digits)
    // and the general one agree with the C library's correctly rounded
    // conversion.
    TextTable field(0x03, {{"WIDE", 'N', 32, 0}});
    std::mt19937_64 rng(2024);
    for (int i = 0; i < 20000; ++i) {
        std::string text = i % 3 == 0 ? "-" : "";
        const int whole = static_cast<int>(rng() % 19), fraction = static_cast<int>(rng() % 12);
        for (int k = 0; k < whole; ++k)
            text += static_cast<char>('0' + rng() % 10);
        if (fraction)
            text += "." ;
        for (int k = 0; k < fraction; ++k)
            text += static_cast<char>('0' + rng() % 10);
        if (whole + fraction == 0)
            text += "0";
        double got = 0;
        ASSERT_TRUE(xbParseNumber("  " + text + " ", got)) << text;
        EXPECT_EQ(got, std::strtod(text.c_str(), nullptr)) << text;
        field.t->FieldPut(1, text);
        EXPECT_EQ(field.t->NumberGet(1), got) << text;
    }

    // The engine writes and reads '.' whatever the locale's separator is.
    DecimalComma comma;
    TextTable tt;
    tt.t->StringPutN("NUM1", "3.25");
    EXPECT_EQ(tt.t->FieldGetN("NUM1"), "  3.25");
    EXPECT_DOUBLE_EQ(tt.t->NumberGetN("NUM1"), 3.25);
    EXPECT_NE(ErrorOf([&] { tt.t->StringPutN("NUM1", "3,25"); }), "");
}

// The in-place reader of field digits, eight bytes at a time where it can,
// against the rule written out plainly: blanks around an optional '-',
// digits and at most one '.', 1 to 15 digits; anything else is left to the
// long way (false).
TEST(FieldValues, FieldDigitsReadInPlaceFollowTheRule)
{
    const auto plain = [](std::string_view text, double &value) {
        size_t b = text.find_first_not_of(' ');
        if (b == std::string_view::npos) {
            value = 0.0;
            return true;
        }
        text = text.substr(b, text.find_last_not_of(' ') - b + 1);
        const size_t from = text[0] == '-' ? 1 : 0;
        int digits = 0, dots = 0;
        for (size_t i = from; i < text.size(); ++i) {
            if (text[i] >= '0' && text[i] <= '9')
                ++digits;
            else if (text[i] == '.' && dots++ == 0)
                continue;
            else
                return false;
        }
        if (digits < 1 || digits > 15)
            return false;
        value = std::strtod(std::string(text).c_str(), nullptr);
        return true;
    };
    const std::vector<std::string> fixed = {
        "        ", "       5", "      -5", "     -0.", "      .5", "       .", "      -.", "-1234567",
        "12345678", "1234567.", ".1234567", "-.123456", "  12  34", "   1.2.3", "  12    ", "     1-2",
        "     +12", "    1e5 ", "    12\x1A", "         123", "        -123", "  1       123", "0000000000000001",
        "   000000000001", "       99999999", "      123456789", "    -12345678.9", "\t      1", "      1\t",
    };
    std::mt19937_64 rng(1208);
    const char alphabet[] = "          0123456789-.x";
    std::vector<std::string> texts = fixed;
    for (int i = 0; i < 60000; ++i) {
        const size_t width = 1 + rng() % 20;
        std::string text(width, ' ');
        // Mostly right-aligned numbers, some characters anywhere.
        const size_t used = 1 + rng() % width;
        for (size_t k = width - used; k < width; ++k)
            text[k] = static_cast<char>('0' + rng() % 10);
        if (rng() % 3 == 0)
            text[width - used] = '-';
        if (rng() % 3 == 0)
            text[width - 1 - rng() % used] = '.';
        if (rng() % 5 == 0)
            text[rng() % width] = alphabet[rng() % (sizeof alphabet - 1)];
        texts.push_back(text);
    }
    for (const std::string &text : texts) {
        double want = -7, got = -7;
        const bool ok = plain(text, want);
        ASSERT_EQ(xbReadFieldNumber(text.data(), text.data() + text.size(), got), ok) << "[" << text << "]";
        if (ok) {
            ASSERT_EQ(got, want) << "[" << text << "]";
            ASSERT_EQ(std::signbit(got), std::signbit(want)) << "[" << text << "]";
        }
    }
}

TEST(FieldValues, NumbersThatDoNotFitRaiseAndLeaveTheField)
{
    TextTable tt;
    XBO_dBaseFld &t = *tt.t;
    t.StringPutN("NUM1", "7");
    t.StringPutN("INT5", "42");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *field;
        std::function<void()> put;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"NUM1", [&] { t.NumberPutN("NUM1", 1234.5); }, "Number too large to fit in field - NUM1 - 1234.50"},
        {"NUM1", [&] { t.StringPutN("NUM1", "-999.99"); }, "Number too large to fit in field - NUM1 - -999.99"},
        {"NUM1", [&] { t.NumberPutN("NUM1", inf); }, "Number too large to fit in field - NUM1 - inf"},
        {"INT5", [&] { t.NumberPutN("INT5", 123456); }, "Number too large to fit in field - INT5 - 123456"},
        // A numeric text longer than the field is not cut to another number.
        {"INT5", [&] { t.FieldPutN("INT5", "123456"); }, "Number too large to fit in field - INT5 - 123456"},
        {"FLT", [&] { t.StringPutN("FLT", "1.2345678"); }, "Number too large to fit in field - FLT - 1.2345678"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const std::string before = t.FieldGetN(c.field);
        EXPECT_EQ(ErrorOf(c.put), c.message);
        EXPECT_EQ(t.FieldGetN(c.field), before);
    }
    // Wide enough: a space and the number.
    TextTable wide(0x03, {{"NUM1", 'N', 8, 2}, {"N194", 'N', 19, 4}, {"N202", 'N', 20, 2}});
    wide.t->NumberPutN("NUM1", 1234.5);
    EXPECT_EQ(wide.t->FieldGetN("NUM1"), " 1234.50");
    // Wide fields keep every digit and read back the same double.
    wide.t->NumberPutN("N194", 123456789012.1234);
    wide.t->NumberPutN("N202", 12345678901234.56);
    EXPECT_EQ(wide.t->FieldGetN("N194"), "  123456789012.1234");
    EXPECT_EQ(wide.t->FieldGetN("N202"), "   12345678901234.56");
    EXPECT_EQ(wide.t->NumberGetN("N194"), 123456789012.1234);
    EXPECT_EQ(wide.t->NumberGetN("N202"), 12345678901234.56);
    EXPECT_EQ(ErrorOf([&] { wide.t->NumberPutN("N202", 123456789012345678.0); }),
              "Number too large to fit in field - N202 - 123456789012345680.00");
}

TEST(FieldValues, BinaryFieldsOfVersion30)
{
    TempDir dir("fld");
    const std::vector<Field> fields = {{"DBL", 'B', 8},  {"CNT", 'I', 4}, {"PRICE", 'Y', 8}, {"STAMP", 'T', 8},
                                       {"NOTE", 'M', 4}, {"OLE", 'G', 4}, {"NUM1", 'N', 5, 1},
                                       {"_NULLFLAGS", '0', 2}};
    WriteFile(dir / "V.DBF", TableBytes(0x30, fields, {}));
    XBO_dBaseFld t((dir / "V.DBF").string(), "", true, false);
    // Blank: every binary field holds the number 0 (for 'T' that is the day
    // 1721425), the text number a formatted 0, and no null flag is set. The
    // second blank comes from the first one's copy.
    const std::string blank =
        " " + std::string(20, '\0') + LE<std::int32_t>(1721425) + std::string(12, '\0') + "  0.0" + std::string(2, '\0');
    for (int round = 0; round < 2; ++round) {
        std::memset(t.Record(), 'x', static_cast<size_t>(t.RecordLength()));
        t.BlankRecord();
        EXPECT_EQ(std::string(t.Record(), static_cast<size_t>(t.RecordLength())), blank);
    }

    struct Case {
        const char *field;
        double put;
        std::string stored;
        double back;
    };
    const std::int32_t day = Jd(2026, 3, 1);
    const double stamp = (static_cast<double>(day) - 1721425) * 86400000.0 + 3723004;   // 01:02:03.004
    const std::vector<Case> cases = {
        {"DBL", 2.5, LE(2.5), 2.5},
        {"DBL", -1e300, LE(-1e300), -1e300},
        {"CNT", -5, LE<std::int32_t>(-5), -5},
        {"CNT", 3.9, LE<std::int32_t>(3), 3},          // truncated toward zero
        {"CNT", -3.9, LE<std::int32_t>(-3), -3},
        {"CNT", 2147483647, LE<std::int32_t>(2147483647), 2147483647},
        {"PRICE", 12.5, LE<std::int64_t>(125000), 12.5},
        // Negative currency keeps its sign in the high half; rounded, not cut.
        {"PRICE", -1.23456, LE<std::int64_t>(-12346), -1.2346},
        {"PRICE", 0.00005, LE<std::int64_t>(1), 0.0001},
        {"PRICE", 500000000.0, LE<std::int64_t>(5000000000000), 500000000.0},   // beyond 32 bits
        {"STAMP", stamp, LE<std::int32_t>(day) + LE<std::int32_t>(3723004), stamp},
        {"NOTE", 17, LE<std::int32_t>(17), 17},
        {"OLE", 0, LE<std::int32_t>(0), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + std::to_string(c.put));
        ASSERT_TRUE(t.NumberPutN(c.field, c.put));
        EXPECT_EQ(t.FieldGetN(c.field), c.stored);
        EXPECT_DOUBLE_EQ(t.NumberGetN(c.field), c.back);
    }
    EXPECT_EQ(t.StringGetN("NOTE"), "---MEMO---");
    EXPECT_EQ(t.StringGetN("OLE"), "-general--");
    EXPECT_EQ(t.MemoOf(1), nullptr);   // a 'B' of this version is a double

    // Spaces, as other writers leave blank fields, and a date-time of eight
    // zero bytes: blank, the platform's date 0.
    t.FieldPutN("CNT", "    ");
    t.FieldPutN("STAMP", std::string(8, ' '));
    EXPECT_EQ(t.NumberGetN("CNT"), 0);
    EXPECT_DOUBLE_EQ(t.NumberGetN("STAMP"), (2415019.0 - 1721425) * 86400000.0);
    t.FieldPutN("STAMP", std::string(8, '\0'));
    EXPECT_DOUBLE_EQ(t.NumberGetN("STAMP"), (2415019.0 - 1721425) * 86400000.0);

    // Values the field cannot hold raise and leave the bytes as they were.
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const std::pair<const char *, double> bad[] = {
        {"CNT", 2147483648.0}, {"CNT", -2147483649.0}, {"CNT", nan},   {"CNT", inf}, {"NOTE", 1e12},
        {"PRICE", 1e15},       {"PRICE", -1e15},       {"PRICE", nan}, {"STAMP", 1e30}, {"STAMP", nan},
    };
    t.NumberPutN("CNT", 9);
    t.NumberPutN("PRICE", 1);
    for (const auto &[field, value] : bad) {
        SCOPED_TRACE(std::string(field) + " <- " + std::to_string(value));
        const std::string before = t.FieldGetN(field);
        const char *name = field;
        const double number = value;
        EXPECT_EQ(ErrorOf([&] { t.NumberPutN(name, number); }).rfind("Number too large to fit in field - ", 0), 0u);
        EXPECT_EQ(t.FieldGetN(field), before);
    }
}

TEST(FieldValues, LookupAndTypeErrors)
{
    TextTable tt;
    XBO_dBaseFld &t = *tt.t;
    const std::string file = t.FileName();
    EXPECT_EQ(t.FieldNumber("num1"), 3);
    EXPECT_EQ(t.FieldNumber("NUM1  "), 3);
    EXPECT_EQ(t.FieldNumber("longtext"), 2);
    EXPECT_EQ(t.FieldNumber("NUM"), 0);
    EXPECT_EQ(t.FieldNumber("LONGTEXTLONGTEXT"), 0);
    EXPECT_EQ(t.FieldNumber(""), 0);
    EXPECT_EQ(t.FieldDescriptor("ddate")->FieldNo, 6);
    EXPECT_EQ(t.CurrentDescriptor()->FieldName(), "DDATE");
    EXPECT_EQ(t.FieldLength(2), 300);
    EXPECT_EQ(t.FieldDecimals(2), 0);
    EXPECT_EQ(t.FieldDecimals(3), 2);
    EXPECT_EQ(t.FieldOffset(3), 306);
    EXPECT_EQ(t.FieldType(8), 'M');
    EXPECT_EQ(t.FieldHook("FIND", "X", nullptr), -1);

    t.FieldPutN("NAME", "abc");
    t.FieldPutN("DDATE", "2026xx01");
    const std::vector<std::pair<std::function<void()>, std::string>> errors = {
        {[&] { t.FieldDescriptor("NOPE"); }, "dBase field name is invalid - " + file + "->NOPE"},
        {[&] { t.NumberGetN("NOPE"); }, "dBase field name is invalid - " + file + "->NOPE"},
        {[&] { t.DateGetN("NUM1"); }, "dBase field is of incorrect type - NUM1"},
        {[&] { t.LogicGetN("NAME"); }, "dBase field is of incorrect type - NAME"},
        {[&] { t.NumberPutN("DDATE", 1); }, "dBase field is of incorrect type - DDATE"},
        {[&] { t.NumberPut(1, 1); }, "dBase field is of incorrect type - "},
        {[&] { t.LogicPut(1, true); }, "dBase field is of incorrect type - "},
        {[&] { t.DatePutN("DDATE", -1); }, "dBase field is of incorrect type - "},
        {[&] { t.StringPutN("NUM1", "abc"); }, "dBase field is of incorrect type - "},
        {[&] { t.StringPutN("OK", "?"); }, "dBase field is of incorrect type - "},
        {[&] { t.NumberGet(1); }, "dBase field is of incorrect type - Invalid number in field T->NAME (abc)"},
        {[&] { t.DateGet(6); }, "dBase field is of incorrect type - Invalid date in field T->DDATE (2026xx01)"},
        {[&] { t.StringGet(6); }, "dBase field is of incorrect type - Invalid date in field T->DDATE (2026xx01)"},
    };
    for (const auto &[call, message] : errors)
        EXPECT_EQ(ErrorOf(call), message);

    // Numbers outside 1..field count are no errors.
    EXPECT_EQ(t.FieldGet(0), "");
    EXPECT_EQ(t.StringGet(11), "");
    EXPECT_EQ(t.NumberGet(-1), 0);
    EXPECT_FALSE(t.FieldPut(0, "x"));
    EXPECT_FALSE(t.NumberPut(11, 1));
    EXPECT_FALSE(t.DatePut(0, -1));
    EXPECT_EQ(t.FieldName(0), "");
    EXPECT_EQ(t.MemoOf(99), nullptr);
    // A date put into a field that is not 'D' changes nothing.
    EXPECT_FALSE(t.DatePut(1, Jd(2026, 1, 1)));
    EXPECT_EQ(t.FieldGet(1), "abc  ");
}

TEST(FieldValues, BlankRecordChangedFlagsAndDeletion)
{
    TempDir dir("fld");
    const std::vector<Field> fields = {{"NAME", 'C', 3}, {"NUM1", 'N', 6, 2}, {"TIGHT", 'N', 3, 2}, {"D", 'D', 8}};
    WriteFile(dir / "T.DBF", TableBytes(0x03, fields, {}));
    XBO_dBaseFld t((dir / "T.DBF").string(), "", true, false);
    EXPECT_TRUE(t.FieldsReady());
    std::memset(t.Record(), 'x', static_cast<size_t>(t.RecordLength()));
    t.BlankRecord();
    // A field too narrow for its formatted 0 stays blank.
    EXPECT_EQ(std::string(t.Record(), static_cast<size_t>(t.RecordLength())), "      0.00           ");
    for (int n = 0; n <= 4; ++n)
        EXPECT_TRUE(t.FieldChanged(n));
    t.AppendRec();
    t.AppendRec();
    t.GetRec(1);
    EXPECT_FALSE(t.FieldChanged(2));
    EXPECT_FALSE(t.RecordModified());
    t.StringPutN("NAME", "ab");
    EXPECT_TRUE(t.FieldChanged(1));
    EXPECT_FALSE(t.FieldChanged(2));
    EXPECT_TRUE(t.RecordModified());

    t.DeleteRec();
    EXPECT_TRUE(t.FieldChanged(0));
    t.GetRec(2);
    t.GetRec(1);
    EXPECT_TRUE(t.Deleted());
    EXPECT_EQ(t.FieldGet(1), "ab ");   // the put went out with the deletion
    t.UndeleteRec();
    t.GetRec(2);
    t.GetRec(1);
    EXPECT_FALSE(t.Deleted());
    EXPECT_EQ(ReadFile(dir / "T.DBF")[t.HeaderLength()], ' ');
}

TEST(FieldValues, MemoContents)
{
    TextTable tt;
    XBO_dBaseFld &t = *tt.t;
    ASSERT_NE(t.MemoOf(8), nullptr);
    EXPECT_EQ(t.MemoOf(3), nullptr);
    EXPECT_EQ(t.MemoSize(8), 0);

    // Until its record is written the memo is seen through a stand-in.
    const std::string text(700, 'm');
    EXPECT_LT(t.MemoPut(8, text.data(), static_cast<std::int32_t>(text.size())), 0);
    EXPECT_EQ(t.StringGet(8), "---MEMO---");
    EXPECT_EQ(t.MemoSize(8), 700);
    t.PutRec(1);
    EXPECT_EQ(t.FieldGet(8), "         1");
    t.GetRec(1);
    EXPECT_EQ(t.MemoSize(8), 700);
    std::string back(800, '\0');
    std::int32_t size = 800;
    ASSERT_TRUE(t.MemoGet(8, back.data(), size));
    EXPECT_EQ(back.substr(0, static_cast<size_t>(size)), text);

    // No memo: a blank reference, which other readers take for none.
    EXPECT_EQ(t.MemoPut(8, nullptr, 0), 0);
    EXPECT_EQ(t.FieldGet(8), "          ");
    EXPECT_EQ(t.MemoSize(8), 0);
    EXPECT_EQ(t.StringGet(8), "---memo---");
}

TEST(FieldValues, MemoRewriteKeepsTheStoredMemoUntilTheRecordIsWritten)
{
    TempDir dir("fld");
    WriteFile(dir / "T.DBF", TableBytes(0x8B, {{"NOTE", 'M', 10}}, {}));
    WriteFile(dir / "T.DBT", EmptyDbt4("T"));
    XBO_dBaseFld t((dir / "T.DBF").string(), "", true, false);
    const std::string a(1200, 'a'), b(100, 'b'), big(2000, 'n'), other(1500, 'o');
    auto put = [&](const std::string &text) {
        return t.MemoPut(1, text.data(), static_cast<std::int32_t>(text.size()));
    };
    auto memoAt = [&](std::int32_t block) {
        XBobjMemo *m = t.MemoFile();
        std::int32_t size = m->MemoLength(block);
        std::string out(static_cast<size_t>(size), '\0');
        m->Read(block, out.data(), size);
        return out;
    };
    auto firstFree = [&] { return GetLE32(ReadFile(dir / "T.DBT"), 0); };
    const auto block = [&] { return static_cast<std::int32_t>(t.NumberGet(1)); };
    t.BlankRecord();
    put(a);
    t.AppendRec();
    ASSERT_EQ(block(), 1);   // blocks 1..3
    t.BlankRecord();
    put(b);
    t.AppendRec();
    ASSERT_EQ(block(), 4);

    // A rewrite moves the memo when the record is written; the stored
    // record keeps its old one until then, and then its blocks are free.
    t.GetRec(1);
    put(big);
    EXPECT_EQ(memoAt(1), a);
    EXPECT_EQ(firstFree(), 5u);   // nothing taken or freed yet
    t.PutRec(1);
    const std::int32_t moved = block();
    EXPECT_EQ(moved, 5);
    EXPECT_EQ(firstFree(), 1u);
    EXPECT_EQ(memoAt(moved), big);

    // Put twice before the record is written: only the last one reaches the
    // file, and takes the run given back; the stored one is freed with the
    // record.
    t.GetRec(2);
    put(a);
    put(other);
    EXPECT_EQ(firstFree(), 1u);
    EXPECT_EQ(memoAt(4), b);
    t.PutRec(2);
    EXPECT_EQ(block(), 1);
    EXPECT_EQ(memoAt(1), other);
    EXPECT_EQ(firstFree(), 4u);           // record 2's old block

    // An edit given up writes and frees nothing: record 1 still has its
    // memo, and a later memo does not take its blocks.
    t.GetRec(1);
    put(std::string(600, 'x'));
    t.GetRec(2);
    t.GetRec(1);
    EXPECT_EQ(t.MemoSize(1), 2000);
    t.BlankRecord();
    put(std::string(3000, 'y'));
    t.AppendRec();
    EXPECT_NE(block(), moved);
    EXPECT_EQ(memoAt(moved), big);

    // A record appended from a copy of record 1 with a new memo leaves
    // record 1's memo to record 1.
    t.GetRec(1);
    put(std::string(900, 'c'));
    t.SetState(xbdsAppendPending);
    t.PutRec(1);
    t.GetRec(1);
    std::string back(2000, '\0');
    std::int32_t size = 2000;
    t.MemoGet(1, back.data(), size);
    EXPECT_EQ(back, big);
}

TEST(FieldValues, FillRecordAndListItems)
{
    struct Item {
        std::string text;
        std::int32_t from;
        bool found;
        std::string item;
        std::int32_t next;
    };
    const Item items[] = {
        {"NAME; NUM1 ;DDATE", 1, true, "NAME", 6},
        {"NAME; NUM1 ;DDATE", 6, true, "NUM1", 13},
        {"NAME; NUM1 ;DDATE", 13, true, "DDATE", 18},
        {"NAME; NUM1 ;DDATE", 18, false, "", 18},
        {"A;", 1, true, "A", 3},
        {"", 1, false, "", 1},
    };
    for (const Item &i : items) {
        std::int32_t position = i.from;
        std::string item = "junk";
        EXPECT_EQ(XBO_dBaseFld::NextListItem(i.text, position, item), i.found) << i.text << " @" << i.from;
        EXPECT_EQ(item, i.item);
        EXPECT_EQ(position, i.next);
    }

    TextTable tt;
    XBO_dBaseFld &t = *tt.t;
    const std::string own(t.Record(), static_cast<size_t>(t.RecordLength()));
    std::vector<char> buffer(static_cast<size_t>(t.RecordLength()) + 1, 'x');
    const platform::Variant values(std::vector<platform::Variant>{
        platform::Variant("Bob"), platform::Variant(12.5), platform::Variant::Null(), platform::Variant(true)});
    t.FillRecord(buffer.data(), "name;num1;ddate;ok;int5", values);
    EXPECT_EQ(t.Record(), t.RecordBuffer());
    EXPECT_EQ(std::string(t.Record(), own.size()), own);
    t.SetRecordPointer(buffer.data());
    EXPECT_EQ(t.FieldGet(1), "Bob  ");
    EXPECT_EQ(t.FieldGet(3), " 12.50");
    EXPECT_EQ(t.FieldGet(6), "        ");
    EXPECT_EQ(t.FieldGet(7), "T");
    EXPECT_EQ(t.FieldGet(4), "    0");   // no value: blank
    t.SetRecordPointer(nullptr);

    // A single value goes to the first name; an unknown name raises and
    // still leaves the table's own record current.
    t.FillRecord(buffer.data(), "DDATE;NAME", platform::Variant::DateTime(xbEncodeDate(2026, 5, 9)));
    EXPECT_EQ(std::string(buffer.data() + t.FieldOffset(6), 8), "20260509");
    EXPECT_EQ(std::string(buffer.data() + 1, 5), "     ");
    EXPECT_EQ(ErrorOf([&] { t.FillRecord(buffer.data(), "NOPE", platform::Variant(1)); }),
              "dBase field name is invalid - " + t.FileName() + "->NOPE");
    EXPECT_EQ(t.Record(), t.RecordBuffer());
}

TEST(FieldValues, ScrambledTableWithFieldsThatDoNotFillTheRecord)
{
    TempDir dir("fld");
    const std::vector<Field> fields = {{"NUM1", 'N', 2}, {"NAME", 'C', 10}};
    std::string bytes = TableBytes(0x03, fields, {});
    bytes[15] = 1;
    PutLE16(bytes, 10, 20);   // the fields fill 13 bytes of it
    xbEncryptBuffer("key", &bytes[32], &bytes[32], 1, 64);
    WriteFile(dir / "S.DBF", bytes);
    EXPECT_EQ(ErrorOf([&] { XBO_dBaseFld t((dir / "S.DBF").string(), "key", false, false); }),
              "encryption: Invalid Password for encrypted file " + (dir / "S.DBF").string());

    PutLE16(bytes, 10, 13);
    WriteFile(dir / "S.DBF", bytes);
    XBO_dBaseFld t((dir / "S.DBF").string(), "key", false, false);
    EXPECT_EQ(t.FieldName(2), "NAME");
}
