// The built-in functions, as expressions without a table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/Locale.h"
#include "xbase/Dates.h"
#include "xbase/Common.h"
#include "xbase/Expression.h"

#include "ExprEval.h"

namespace {

std::string Text(const std::string &text)
{
    // Evaluates without a link and records a failure when the type is not Text, but still returns
    // the text value.
    const Result r = Eval(text);
    EXPECT_EQ(r.Type, xbrtText) << text;
    return r.Value.text;
}

double Number(const std::string &text)
{
    // Same pattern as Text, for Number results.
    const Result r = Eval(text);
    EXPECT_EQ(r.Type, xbrtNumber) << text;
    return r.Value.number;
}

bool Logical(const std::string &text)
{
    const Result r = Eval(text);
    EXPECT_EQ(r.Type, xbrtBoolean) << text;
    return r.Value.boolean;
}

// Dates in these tests are written in the storage form, which reads the
// same under every display format.
double Day(const char *yyyymmdd) { return xbDBFDate().FromText(yyyymmdd); }

TEST(ExprFunctions, RegistryOrder)
{
    const char *names[] = {"ALLTRIM", "ASC", "AT", "ATC", "BETWEEN", "CEILING", "CHR", "CTOD", "DATE", "DESCEND",
                           "DOW", "DTOC", "DTOS", "EMPTY", "FLOOR", "IIF", "INT", "LEFT", "LEN", "LOWER",
                           "LTRIM", "MOD", "PADC", "PADL", "PADR", "PROPER", "RIGHT", "RTRIM", "SOUNDEX", "SPACE",
                           "STR", "STRTRAN", "STRZERO", "SUBSTR", "TRIM", "UPPER", "VAL"};
    const TxbFunctionReg &reg = xbBuiltinFunctions();
    // The 37 built-ins sit in alphabetical order, so RTRIM is at index 27.
    ASSERT_EQ(reg.Count(), 37);
    for (int i = 0; i < 37; ++i)
        EXPECT_EQ(reg[i]->FunctionName(), names[i]);
    // Lookup by name yields the very entry held in the registry.
    EXPECT_EQ(xbFindBuiltin("RTRIM"), reg[27]);
    EXPECT_EQ(xbFindBuiltin("rtrim"), nullptr); // names are compared exactly
}

TEST(ExprFunctions, TextResults)
{
    struct Case {
        const char *text;
        std::string expected;
    };
    // Rounding differs by function. CHR and the PAD widths round halves to even, so 65.5 and 66.5
    // both give 66, while LEFT truncates 2.9 to two characters and SPACE(0.9) is empty. STR
    // defaults to width 10 with no decimals, rounds -2.5 to -2, and fills a too-narrow width with
    // asterisks. STRZERO turns leading blanks into zeros and leaves the sign in place. PADC puts
    // the odd pad character on the right. STRTRAN's fourth and fifth arguments are the first
    // occurrence to replace and how many to replace.
    const Case cases[] = {
        {"ALLTRIM('   ')", ""},
        {"ALLTRIM(' \t a b \n')", "a b"},
        {"TRIM('ab  ')", "ab"},
        {"RTRIM('ab  ')", "ab"},
        {"LTRIM('  ab')", "ab"},
        {"CHR(65)", "A"},
        {"CHR(65.5)", "B"}, // halves to even
        {"CHR(66.5)", "B"},
        {"LEFT('abc', 0)", ""},
        {"LEFT('abc', 0.01)", ""},
        {"LEFT('abc', 2.9)", "ab"},
        {"LEFT('abc', 5)", "abc"},
        {"LEFT('abc', 1000000000000)", "abc"},
        {"RIGHT('abc', 2)", "bc"},
        {"RIGHT('abc', 0)", ""},
        {"RIGHT('abc', -3)", ""},
        {"RIGHT('abc', 9)", "abc"},
        {"UPPER('ab\xE0\xB8')", "AB\xC0\xA8"}, // Cyrillic a and yo
        {"LOWER('AB\xC0')", "ab\xE0"},
        {"PADL('ab', 5)", "   ab"},
        {"PADR('ab', 5)", "ab   "},
        {"PADC('ab', 5, '*')", "*ab**"},
        {"PADC('ab', 6, '*')", "**ab**"},
        {"PADR('abcdef', 3)", "abcdef"},
        {"PADL(125, 6, '0')", "000125"},
        {"PADL(.T., 5)", " True"},
        {"PADR('a', 2.5, '-')", "a-"}, // the width rounds halves to even
        {"PROPER('hello WORLD')", "Hello World"},
        {"PROPER(\"o'neil-smith x2y\")", "O'neil-Smith X2y"},
        {"SPACE(3)", "   "},
        {"SPACE(-1)", ""},
        {"SPACE(0.9)", ""},
        {"STR(3.14159)", "         3"},
        {"STR(3.14159, 6, 2)", "  3.14"},
        {"STR(-2.5, 4)", "  -2"},
        {"STR(2.675, 5, 1)", "  2.7"},
        {"STR(123456, 3)", "***"},
        {"STR(1, 0)", ""},
        {"STR(1, 3, 9)", "***"},
        {"STR(12, 5, -1)", "   12"},
        {"STR(5, 3, 'x')", "  5"}, // decimals only count when both are numbers
        {"STRZERO(5, 3)", "005"},
        {"STRZERO(-5, 4)", "00-5"},
        {"STRTRAN('abc', 'x', 'y')", "abc"},
        {"STRTRAN('aXbXc', 'X')", "abc"},
        {"STRTRAN('a-b-c-d', '-', '+', 2, 1)", "a-b+c-d"},
        {"STRTRAN('a-b-c-d', '-', '+', 2)", "a-b+c+d"},
        {"STRTRAN('aaa', 'a', 'bb')", "bbbbbb"},
        {"STRTRAN('', 'a', 'b')", ""},
        {"STRTRAN('abc', '', 'b')", "abc"},
        {"STRTRAN('abc', 'b', 5)", "ac"}, // a replacement that is not Text is empty
        {"SUBSTR('abcdef', 2, 3)", "bcd"},
        {"SUBSTR('abcdef', 5)", "ef"},
        {"SUBSTR('abcdef', 5, 10)", "ef"},
        {"SUBSTR('abc', 0)", ""},
        {"SUBSTR('abc', 4)", ""},
        {"SUBSTR('abc', -1)", ""},
        {"SUBSTR('abc', 2, -1)", ""},
        {"SOUNDEX('')", "0000"},
        {"SOUNDEX('a')", "A000"},
        {"SOUNDEX('SMITH')", "S530"},
        {"SOUNDEX('Lee')", "L000"},
        {"SOUNDEX('Ashcraft')", "A261"},
        {"SOUNDEX('Robert')", "R163"},
        {"DESCEND('A' + CHR(0))", std::string("\xBF\0", 2)},
        {"IIF(.F., 1, 'x')", "x"},
        {"UPPER(.T.)", "TRUE"}, // a Boolean for a Text argument is converted
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // SCOPED_TRACE attaches the expression to any failure inside the loop.
        EXPECT_EQ(Text(c.text), c.expected);
    }
}

TEST(ExprFunctions, NumberAndBooleanResults)
{
    struct Case {
        const char *text;
        double expected;
    };
    // AT returns 0 for an occurrence number of 0 or an empty search text. MOD truncates both
    // arguments first, so 7.9 and 3.9 become 7 and 3, and the result takes the sign of the
    // dividend. INT truncates toward zero. A minimum 32-bit value divided by -1 gives 0 rather
    // than failing.
    const Case numbers[] = {
        {"ASC('')", 0},
        {"ASC('\xC0')", 192},
        {"AT('a', 'banana')", 2},
        {"AT('a', 'banana', 2)", 4},
        {"AT('ana', 'banana', 2)", 4}, // occurrences overlap
        {"AT('x', 'banana')", 0},
        {"AT('n', 'banana', 5)", 5},   // fewer hits: the last one found
        {"AT('a', 'banana', 0)", 0},
        {"AT('', 'banana')", 0},
        {"ATC('A', 'bAnana', 3)", 6},
        {"ATC('NA', 'banana')", 3},
        {"CEILING(2.1)", 3},
        {"CEILING(-2.1)", -2},
        {"CEILING(2)", 2},
        {"FLOOR(-2.1)", -3},
        {"FLOOR(2.9)", 2},
        {"FLOOR(-2)", -2},
        {"INT(-2.7)", -2},
        {"INT(1000000000000.5)", 1e12},
        {"LEN('abc')", 3},
        {"LEN('')", 0},
        {"MOD(7, 3)", 1},
        {"MOD(-7, 3)", -1},
        {"MOD(7, -3)", 1},
        {"MOD(7.9, 3.9)", 1},
        {"MOD(-2147483648, -1)", 0},
        {"VAL('12.5')", 12.5},
        {"VAL(' -3 ')", -3},
        {"VAL('abc')", 0},
        {"VAL('')", 0},
        {"DESCEND(5)", -5},
        {"IIF(.T., 1, 'x')", 1},
        {"IIF(2 > 1, 10, 1 / 0)", 10}, // only the chosen branch is evaluated
    };
    for (const Case &c : numbers) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(Number(c.text), c.expected);
    }

    struct BoolCase {
        const char *text;
        bool expected;
    };
    // EMPTY is true for all-blank or empty text, zero, .F. and the blank date. BETWEEN includes
    // both bounds and compares Text as well as Numbers.
    const BoolCase logicals[] = {
        {"BETWEEN(5, 1, 10)", true},
        {"BETWEEN(5, 5, 5)", true},
        {"BETWEEN(11, 1, 10)", false},
        {"BETWEEN('b', 'a', 'c')", true},
        {"BETWEEN('d', 'a', 'c')", false},
        {"EMPTY('   ')", true},
        {"EMPTY('')", true},
        {"EMPTY(' x')", false},
        {"EMPTY(0)", true},
        {"EMPTY(0.1)", false},
        {"EMPTY(.F.)", true},
        {"EMPTY(.T.)", false},
        {"EMPTY(CTOD(''))", true},
        {"EMPTY(DATE())", false},
        {"DESCEND(.T.)", false},
    };
    for (const BoolCase &c : logicals) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Logical(c.text), c.expected);
    }
}

TEST(ExprFunctions, Dates)
{
    TxbDBFDate &dates = xbDBFDate();
    // The display format is process-wide state, so it is saved here and put back before the error
    // checks.
    const std::string savedFormat = dates.ShortDateFormat;
    dates.ShortDateFormat = "dd.MM.yyyy";
    const double d = Day("20240315"); // a Friday

    Result r = Eval("CTOD('15.03.2024')");
    EXPECT_EQ(r.Type, xbrtDate);
    EXPECT_EQ(r.Value.number, d);
    r = Eval("CTOD('')");
    // CTOD of an empty text is not an error; it yields a Date holding xbBlankDate.
    EXPECT_EQ(r.Type, xbrtDate);
    EXPECT_EQ(r.Value.number, xbBlankDate);
    const std::int32_t today = dates.Today();
    const double date = Eval("DATE()").Value.number;
    if (date != today) { // the evaluation passed midnight
        EXPECT_EQ(date, dates.Today());
    }
    EXPECT_EQ(Eval("DATE()").Type, xbrtDate);

    // DOW counts Sunday as 1, so the Friday is 6, and both the blank date and day 0 give 0.
    EXPECT_EQ(Number("DOW(CTOD('15.03.2024'))"), 6);
    EXPECT_EQ(Number("DOW(CTOD('17.03.2024'))"), 1);
    EXPECT_EQ(Number("DOW(CTOD(''))"), 0);
    EXPECT_EQ(Number("DOW(0)"), 0);

    EXPECT_EQ(Text("DTOS(CTOD('15.03.2024'))"), "20240315");
    // A blank date writes as blanks: eight for the storage form, ten for the dd.MM.yyyy display.
    EXPECT_EQ(Text("DTOS(CTOD(''))"), "        ");
    EXPECT_EQ(Text("DTOS(0)"), "        ");
    EXPECT_EQ(Text("DTOC(CTOD('15.03.2024'))"), "15.03.2024");
    // A second argument of 1 writes the storage form instead of the display format.
    EXPECT_EQ(Text("DTOC(CTOD('15.03.2024'), 1)"), "20240315");
    EXPECT_EQ(Text("DTOC(CTOD(''))"), "          ");
    EXPECT_EQ(Text("DTOC({15.03.2024} + 1)"), "16.03.2024"); // number + date is a Number...
    EXPECT_EQ(Text("DTOC(1 + {15.03.2024})"), "16.03.2024"); // ...both accepted by DTOC

    r = Eval("DESCEND(CTOD('15.03.2024'))");
    EXPECT_EQ(r.Type, xbrtDate);
    // DESCEND of a date subtracts the day number from a fixed constant and keeps the Date type,
    // while the blank date stays blank.
    EXPECT_EQ(r.Value.number, 5231808 - d);
    r = Eval("DESCEND(CTOD(''))");
    EXPECT_EQ(r.Value.number, xbBlankDate);
    // Brace literals are read in the current display format, and BETWEEN compares them as dates.
    EXPECT_TRUE(Logical("BETWEEN({15.03.2024}, {01.03.2024}, {31.03.2024})"));

    // Another display format changes reading and writing alike.
    dates.ShortDateFormat = "MM/dd/yy";
    // Even with a two-digit-year format, a four-digit year is read, and DTOC writes four digits.
    EXPECT_EQ(Text("DTOC(CTOD('03/15/2024'))"), "03/15/2024");
    EXPECT_EQ(Eval("{03/15/2024}").Value.number, d);
    dates.ShortDateFormat = savedFormat;

    // A text that is no date raises the conversion error of dates.
    EXPECT_THROW(Eval("CTOD('31.02.2024')"), EXBaseConvertError);
    // A brace literal fails the same check, and the message quotes its text.
    EXPECT_EQ(ErrorOf("{31.02.2024}"), "'31.02.2024' is not a valid date");
}

TEST(ExprFunctions, ArgumentErrors)
{
    struct Case {
        const char *text;
        const char *message;
    };
    // Positions in the messages count from 1. The pad of PADR must be exactly one character of
    // Text, and CHR accepts only 0 to 255. MOD by a divisor that truncates to 0 is a division by
    // zero. Values beyond the 32-bit signed range, such as 3000000000, raise Integer overflow
    // instead of wrapping.
    const Case cases[] = {
        {"CHR(256)", "A Byte value is required but invalid"},
        {"CHR(-1)", "A Byte value is required but invalid"},
        {"PADR('ab', 4, 'xy')", "A Char value is required but invalid"},
        {"PADR('ab', 4, 1)", "A Char value is required but invalid"},
        {"PADR()", "Value needed for Argument 1 of Pad"},
        {"IIF(1, 2, 3)", "Boolean needed for Argument 1 of IIF"},
        {"LEN(5)", "Text needed for Argument 1 of LEN"},
        {"AT('a', DATE())", "Text needed for Argument 2 of AT"},
        {"BETWEEN('a', 1, 'c')", "Text needed for Argument 2 of BETWEEN"},
        {"SUBSTR(1, 2)", "Text needed for Argument 1 of SUBSTR"},
        // Widths beyond 65535 are refused instead of allocated.
        {"SPACE(2000000000)", "Number needed for Argument 1 of SPACE"},
        {"SPACE(65536)", "Number needed for Argument 1 of SPACE"},
        {"PADL('a', 70000)", "Number needed for Argument 2 of PADL"},
        {"PADC('a', 10 ^ 300)", "Number needed for Argument 2 of PADC"},
        {"STR(1, 100000)", "Number needed for Argument 2 of STR"},
        {"STRZERO(1, 100000)", "Number needed for Argument 2 of STRZERO"},
        // Division by zero and integers out of range are expression errors.
        {"MOD(5, 0)", "Division by zero"},
        {"MOD(5, 0.5)", "Division by zero"},
        {"MOD(10000000000, 3)", "Integer overflow"},
        {"CEILING(3000000000)", "Integer overflow"},
        {"FLOOR(-3000000000)", "Integer overflow"},
        {"DOW(1000000000000)", "Integer overflow"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorOf(c.text), c.message);
    }
    // Exactly 65535 is still accepted.
    EXPECT_EQ(Text("SPACE(65535)").size(), 65535u);
    // Replacing each of 65535 blanks with 65535 blanks would need about 4.3 thousand million
    // characters, and that result is refused with the general evaluation error.
    EXPECT_EQ(ErrorOf("STRTRAN(SPACE(65535), ' ', SPACE(65535))"), "Expression cannot be evaluated");

    // A Text where a Number is computed is the conversion error of numbers.
    EXPECT_THROW(Eval("LEFT('abc', 'x')"), EXBaseConvertError);
    // A Text that reads as a number is converted, so '2' counts as 2.
    EXPECT_EQ(Text("LEFT('abc', '2')"), "ab");
}

TEST(ExprFunctions, MissingArguments)
{
    // A missing argument leaves the previous argument's value in place: a
    // count read from 'abc' is no number, one read from '12' is 12.
    EXPECT_THROW(Eval("LEFT('abc')"), EXBaseConvertError);
    EXPECT_EQ(Text("LEFT('12')"), "12");
    EXPECT_EQ(Text("UPPER()"), "");
    EXPECT_EQ(Number("LEN()"), 0);
    // IIF with only the condition yields no value at all.
    EXPECT_EQ(Eval("IIF(.T.)").Type, xbrtNoValue);
    EXPECT_EQ(Text("STR(7)"), "         7");

    // STR's default width is the link's, when above 0.
    TxbExpUserLink link;
    link.DefaultWidth = 4;
    // A width of 4 pads "7" with three blanks.
    EXPECT_EQ(Eval("STR(7)", &link).Value.text, "   7");
    link.DefaultWidth = 0;
    // At 0 the link's width is ignored and the default of 10 applies.
    EXPECT_EQ(Eval("STR(7)", &link).Value.text, "         7");
}

TEST(ExprFunctions, ValReadsPointUnderAnyLocale)
{
    // The decimal separator is process-wide, so the test switches it to ',' and puts the saved one
    // back at the end.
    const char saved = platform::DecimalSeparator();
    platform::SetDecimalSeparator(',');
    EXPECT_DOUBLE_EQ(Number("VAL('12.5')"), 12.5);
    // VAL accepts the comma as well as the point.
    EXPECT_DOUBLE_EQ(Number("VAL('12,5')"), 12.5);
    EXPECT_EQ(Text("STR(2.5, 4, 1)"), " 2.5"); // keys keep the point too
    platform::SetDecimalSeparator(saved);
}

} // namespace
