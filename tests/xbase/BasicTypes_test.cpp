/*
 * Tests for the engine's basic types. They cover day-number dates and their storage and display
 * text, the owning collection, variant comparison, conversion and buffer handling, the paged bit
 * set and its member search, and the file-name and padding helpers. The helpers at the top build a
 * variant of each kind from a plain value. DecimalPoint holds the platform decimal separator for
 * one test, so tests that read or write numbers as text don't depend on the separator another test
 * left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/Locale.h"
#include "xbase/Dates.h"
#include "xbase/Common.h"
#include "xbase/BasicTypes.h"

namespace {

TxbVariant Chars(const std::string &s)
{
    TxbVariant v;
    v.SetAsString(s);
    return v;
}
TxbVariant Number(double d)
{
    TxbVariant v;
    v.SetAsDouble(d);
    return v;
}
TxbVariant Date(std::int32_t jd)
{
    TxbVariant v;
    v.SetAsDate(jd);
    return v;
}
TxbVariant Logical(bool b)
{
    TxbVariant v;
    v.SetAsBoolean(b);
    return v;
}
// The length is passed with the data, so bytes of any value, including zero, are kept as they are.
TxbVariant Raw(const std::string &s)
{
    TxbVariant v;
    v.SetAsRaw(s.data(), static_cast<std::int32_t>(s.size()));
    return v;
}

// The default member initializer runs before the constructor body, so old captures the separator
// that was in force before this object changed it, and the destructor puts it back.
struct DecimalPoint {
    char old = platform::DecimalSeparator();
    explicit DecimalPoint(char c) { platform::SetDecimalSeparator(c); }
    ~DecimalPoint() { platform::SetDecimalSeparator(old); }
};

} // namespace

TEST(XbDate, StorageTextAndJulianDays)
{
    // xbDBFDate() returns a shared engine date object, held by reference; storage text is eight
    // digits, year then month then day.
    TxbDBFDate &d = xbDBFDate();
    const std::int32_t feb29 = d.FromText("20000229");
    EXPECT_EQ(feb29, 2451604);
    EXPECT_EQ(d.ToStorage(feb29), "20000229");
    EXPECT_EQ(d.FromText("19800101"), 2444240);
    // 30 Dec 1899 gives 2415019, the value the next loop calls the platform's date 0.
    EXPECT_EQ(d.FromText("18991230"), 2415019);
    // Impossible eight-digit dates read as the platform's date 0.
    for (const char *bad : {"20010229", "20001301", "20000100", "00000101"})
        EXPECT_EQ(d.FromText(bad), 2415019) << bad;
    // Blank or all-zero storage text means no date and reads as 0, not as date 0.
    for (const char *none : {"", "        ", "00000000"})
        EXPECT_EQ(d.FromText(none), 0) << '"' << none << '"';
    // Day 0 and negative days have no date and are stored as eight spaces.
    EXPECT_EQ(d.ToStorage(0), "        ");
    EXPECT_EQ(d.ToStorage(-5), "        ");

    int y, m, dd;
    d.Decode(2451604, y, m, dd);
    // Packing year, month and day as 20000229 checks all three parts in one comparison.
    EXPECT_EQ(y * 10000 + m * 100 + dd, 20000229);
    // With Tuesday as 3 and Saturday as 7, the numbering starts at Sunday as 1; day 0 has no
    // weekday and gives 0.
    EXPECT_EQ(d.DayOfWeek(2451604), 3);   // a Tuesday
    EXPECT_EQ(d.DayOfWeek(2415019), 7);   // 30 Dec 1899, a Saturday
    EXPECT_EQ(d.DayOfWeek(0), 0);
    // Today reads the real clock, so only a lower bound can be checked.
    EXPECT_GT(d.Today(), 2459000);
}

TEST(XbDate, DisplayTextRoundTrip)
{
    TxbDBFDate d;
    EXPECT_EQ(d.DisplayFormat(), "DD.MM.YYYY");
    EXPECT_EQ(d.ToDisplay(2451604), "29.02.2000");
    EXPECT_EQ(d.ToDisplay(0), std::string(10, ' '));
    EXPECT_EQ(d.FromText("29.02.2000"), 2451604);
    // One-digit day and month and trailing spaces are accepted; 1 March is one day after 29 Feb
    // 2000.
    EXPECT_EQ(d.FromText("1.3.2000  "), 2451605);
    d.ShortDateFormat = "M/d/yy";
    EXPECT_EQ(d.DisplayFormat(), "M/D/YYYY");   // widened to four-digit years
    EXPECT_EQ(d.ToDisplay(2451604), "2/29/2000");
    EXPECT_EQ(d.FromText("2/29/2000"), 2451604);
    d.FourDigitYears = false;
    EXPECT_EQ(d.ToDisplay(2451604), "2/29/00");
    // Unlike storage text, which falls back to date 0, bad display text raises a conversion error:
    // trailing junk, a word, an impossible day, or too many parts.
    for (const char *bad : {"31.02.2000x", "hello", "2/30/2000", "1/2/3/4"})
        EXPECT_THROW(d.FromText(bad), EXBaseConvertError) << bad;

    // Without a format of its own the engine follows the user's settings.
    TxbDBFDate user;
    platform::SetShortDateFormat("MM/dd/yyyy");
    EXPECT_EQ(user.ToDisplay(2451604), "02/29/2000");
    EXPECT_EQ(user.FromText("02/29/2000"), 2451604);
    platform::SetShortDateFormat("dd.MM.yyyy");
    EXPECT_EQ(user.ToDisplay(2451604), "29.02.2000");
}

TEST(XbCollection, OwnsItemsUnlessTheDescendantSaysOtherwise)
{
    // A local class cannot capture: the count lives in a static, started
    // afresh on every run of the test.
    static int freed;
    // Reset on each run, since a static keeps its value from an earlier run of the test.
    freed = 0;
    struct Item {
        ~Item() { ++freed; }
    };
    {
        TxbCollection<Item> c;
        Item *a = new Item, *b = new Item;
        c.Add(a);
        c.Add(b);
        c.Add(new Item);
        // Remove frees the item as well as taking it out, and b moves up to index 0.
        c.Remove(a);
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(c.Count(), 2);
        EXPECT_EQ(c.IndexOf(b), 0);
        // Clear frees the two items that are left; the item added next is freed by the
        // collection's destructor, which makes the count 4.
        c.Clear();
        EXPECT_EQ(freed, 3);
        c.Add(new Item);
    }
    EXPECT_EQ(freed, 4);

    struct Registry : TxbCollection<Item> {
        // Clear is called here because a virtual call made from the base destructor would reach
        // the base FreeItem, not this no-op override.
        ~Registry() override { Clear(); }
        void FreeItem(Item *) override {}
    };
    // A stack object: if the registry freed it, the count would rise and the delete would be
    // invalid, so an unchanged count of 4 shows it was left alone.
    Item kept;
    {
        Registry r;
        r.Add(&kept);
        r.Remove(&kept);
        r.Add(&kept);
    }
    EXPECT_EQ(freed, 4);
}

TEST(XbVariant, TextComparison)
{
    int pos = -1;
    TxbVariant ab = Chars("AB"), abc = Chars("ABC"), abd = Chars("ABD");
    // Compare reports the 1-based position of the first differing byte, or the shorter length plus
    // one. When self is a prefix of the other, the last argument is returned: 0 here, -1 on the
    // next line.
    EXPECT_EQ(ab.Compare(&abc, pos, nullptr, 0), 0);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(ab.Compare(&abc, pos, nullptr, -1), -1);
    EXPECT_EQ(abc.Compare(&ab, pos, nullptr, 0), 1);   // prefix rule only for a shorter self
    EXPECT_EQ(abd.Compare(&abc, pos, nullptr, 0), 1);
    EXPECT_EQ(pos, 3);
    // Equal values of length 3 give position 4.
    EXPECT_EQ(abc.Compare(&abc, pos, nullptr, 0), 0);
    EXPECT_EQ(pos, 4);
    // Bytes compare unsigned; a weight table reorders them.
    TxbVariant high = Chars("\xC0"), low = Chars("a");
    // Without weights bytes compare unsigned, so 0xC0 sorts after 'a'.
    EXPECT_EQ(high.Compare(&low, pos, nullptr, 0), 1);
    unsigned char weights[256];
    for (int i = 0; i < 256; ++i)
        weights[i] = static_cast<unsigned char>(255 - i);
    // Weights of 255 - i reverse the order: 0xC0 weighs 63 and 'a' weighs 158, so the high byte
    // now sorts first.
    EXPECT_EQ(high.Compare(&low, pos, weights, 0), -1);
    EXPECT_EQ(pos, 1);
}

// Runs of key bytes compare as a byte-by-byte walk would: the first byte
// whose weights differ decides (its position given), wherever it lies in
// the runs of eight bytes passed at once, also after bytes that differ but
// weigh the same; then the lengths and the prefix rule.
TEST(XbVariant, KeyRunsCompareAsTheWalkByteByByte)
{
    // Reference model: weighted bytes compared one at a time, then lengths. Equal lengths give 0,
    // a longer a gives 1, and a shorter a gives the prefix argument.
    const auto walk = [](const std::string &a, const std::string &b, const unsigned char *weights, int prefix,
                         int &position) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const int ca = weights ? weights[static_cast<unsigned char>(a[i])] : static_cast<unsigned char>(a[i]);
            const int cb = weights ? weights[static_cast<unsigned char>(b[i])] : static_cast<unsigned char>(b[i]);
            if (ca != cb) {
                position = static_cast<int>(i) + 1;
                return ca < cb ? -1 : 1;
            }
        }
        position = static_cast<int>(n) + 1;
        return a.size() == b.size() ? 0 : a.size() > b.size() ? 1 : prefix;
    };
    // Upper and lower case weigh the same; a high byte weighs least.
    unsigned char folded[256];
    for (int i = 0; i < 256; ++i)
        folded[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 32 : i == 0xC0 ? 0 : i);
    // A fixed seed makes any failing pair come back on every run.
    std::mt19937 rng(3);
    const std::string alphabet = "aAbB\xC0 ";
    const auto draw = [&](size_t length) {
        std::string s(length, ' ');
        for (char &c : s)
            c = alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        // Lengths of 0 to 27 span more than three runs of eight bytes, plus a partial run.
        std::string a = draw(rng() % 28);
        // Mostly a long shared start, so that the bytes that differ fall
        // anywhere in the runs.
        std::string b = a.substr(0, rng() % (a.size() + 1)) + draw(rng() % 12);
        // Swapping on odd rounds makes either side the longer one, so both the prefix result and
        // the plain longer-side result are exercised.
        if (round % 2)
            std::swap(a, b);
        for (const unsigned char *weights : {static_cast<const unsigned char *>(nullptr),
                                             static_cast<const unsigned char *>(folded)}) {
            for (const int prefix : {0, -1}) {
                int expectedPosition = 0, position = 0;
                const int expected = walk(a, b, weights, prefix, expectedPosition);
                const int got = xbCompareRuns(reinterpret_cast<const unsigned char *>(a.data()),
                                              static_cast<std::int32_t>(a.size()),
                                              reinterpret_cast<const unsigned char *>(b.data()),
                                              static_cast<std::int32_t>(b.size()), weights, prefix, position);
                ASSERT_EQ(got, expected) << a << " | " << b;
                ASSERT_EQ(position, expectedPosition) << a << " | " << b;
            }
        }
    }
}

TEST(XbVariant, KindsEmptySidesAndMismatch)
{
    struct Case { TxbVariant a, b; int expected; };
    // none has no kind; emptyText is character kind with zero length. The cases show the two
    // compare as equal.
    TxbVariant none, emptyText = Chars("");
    const Case cases[] = {
        {Number(1.5), Number(2), -1},
        {Number(-0.0), Number(0), 0},
        {Date(2451604), Date(2451603), 1},
        {Logical(true), Logical(false), 1},
        {Logical(false), Logical(true), -1},
        {Logical(true), Logical(true), 0},
        {Raw("AB"), Chars("ABC"), 0},          // raw takes the character kind and its prefix rule
        {Chars("ABC"), Raw("ABD"), -1},
        {Raw("AB"), Raw("ABC"), -1},           // raw against raw: no prefix rule
        {emptyText, Chars("A"), -1},
        {Chars("A"), emptyText, 1},
        {emptyText, Chars(""), 0},
        {none, emptyText, 0},
        {none, Chars("A"), -1},
    };
    int pos;
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].a.Compare(&cases[i].b, pos, nullptr, 0), cases[i].expected) << "case " << i;
    // A missing other side sorts before any text and is equal to a value with no kind.
    EXPECT_EQ(Chars("A").Compare(nullptr, pos, nullptr, 0), 1);
    EXPECT_EQ(none.Compare(nullptr, pos, nullptr, 0), 0);

    // Text against number is refused with this message, not converted.
    TxbVariant text = Chars("1"), num = Number(1);
    try {
        text.Compare(&num, pos, nullptr, 0);
        FAIL();
    } catch (const EXBaseError &e) {
        EXPECT_STREQ(e.what(), "Variant types mismatch for compare");
    }
    // A date and a number also mismatch, even though a date converts to a double.
    EXPECT_THROW(Date(1).Compare(&num, pos, nullptr, 0), EXBaseError);
}

TEST(XbVariant, CompareRawOrdersNumbersByTheirBytes)
{
    // Keys that hold numbers in byte form compare byte by byte, not as doubles.
    TxbVariant a = Number(1.0), b = Number(2.0);
    int pos;
    const unsigned char *pa = a.Buffer(), *pb = b.Buffer();
    // The expected sign comes from memcmp of the stored bytes, so the check holds whatever byte
    // layout the double has in the buffer.
    const int byBytes = std::memcmp(pa, pb, 8) < 0 ? -1 : 1;
    EXPECT_EQ(a.CompareRaw(&b, pos, nullptr, 0), byBytes);
    EXPECT_GT(pos, 0);
    EXPECT_EQ(a.Compare(&b, pos, nullptr, 0), -1);
    // The typed comparison orders 1.0 before 2.0 by value and leaves the position at 0.
    EXPECT_EQ(pos, 0);
}

TEST(XbVariant, Conversions)
{
    DecimalPoint point('.');
    // As logical.
    for (const char *t : {"T", "t", "Y", "y", "J", "j", "Yes"})
        EXPECT_TRUE(Chars(t).AsBoolean()) << t;
    // Only a leading T, Y or J in either case is true: a leading space, a digit or an empty string
    // is false.
    for (const char *f : {"F", "N", "", " T", "1"})
        EXPECT_FALSE(Chars(f).AsBoolean()) << f;
    // A number's whole part decides: -1.7 counts as true, 0.9 as false.
    EXPECT_TRUE(Number(-1.7).AsBoolean());
    EXPECT_FALSE(Number(0.9).AsBoolean());
    // A date is false even when it is a valid day.
    EXPECT_FALSE(Date(2451604).AsBoolean());
    EXPECT_TRUE(Raw("\x01").AsBoolean());

    // As date.
    EXPECT_EQ(Chars("20000229").AsDate(), 2451604);
    // The fraction is dropped; zero, negative and out-of-range numbers give 0, no date.
    EXPECT_EQ(Number(2451604.9).AsDate(), 2451604);
    EXPECT_EQ(Number(0).AsDate(), 0);
    EXPECT_EQ(Number(-3).AsDate(), 0);
    EXPECT_EQ(Number(1e100).AsDate(), 0);
    EXPECT_EQ(Date(77).AsDate(), 77);

    // As double.
    EXPECT_DOUBLE_EQ(Chars(" 12.5 ").AsDouble(), 12.5);
    EXPECT_DOUBLE_EQ(Chars("-1e3").AsDouble(), -1000);
    EXPECT_DOUBLE_EQ(Date(2451604).AsDouble(), 2451604);
    EXPECT_DOUBLE_EQ(Logical(true).AsDouble(), 1.0);
    for (const char *bad : {"", "abc", "1.2.3", "1e", "inf", "0x10"})
        EXPECT_THROW(Chars(bad).AsDouble(), EXBaseConvertError) << bad;

    // As string.
    EXPECT_EQ(Number(12.5).AsString(), "12.5");
    EXPECT_EQ(Number(100).AsString(), "100");
    // Output has no trailing zeros, writes large values with an upper-case E, and rounds 0.1 + 0.2
    // to 0.3, so it shows fewer digits than a round trip needs.
    EXPECT_EQ(Number(1e20).AsString(), "1E20");
    EXPECT_EQ(Number(0.1 + 0.2).AsString(), "0.3");
    // A date as text uses the display format, DD.MM.YYYY here.
    EXPECT_EQ(Date(2451604).AsString(), "29.02.2000");
    EXPECT_EQ(Logical(true).AsString(), "T");
    EXPECT_EQ(Logical(false).AsString(), "F");
    EXPECT_EQ(Raw("xy").AsString(), "xy");
    char buf[4];
    // At most size - 1 bytes are copied, followed by a terminator: a 4-byte buffer takes "abc".
    Chars("abcdef").GetAsPChar(buf, sizeof buf);
    EXPECT_STREQ(buf, "abc");
}

TEST(XbVariant, DecimalSeparatorOfTheLocale)
{
    DecimalPoint comma(',');
    // Output follows the separator in force, while input accepts both comma and point.
    EXPECT_EQ(Number(12.5).AsString(), "12,5");
    EXPECT_DOUBLE_EQ(Chars("12,5").AsDouble(), 12.5);
    EXPECT_DOUBLE_EQ(Chars("12.5").AsDouble(), 12.5);
}

TEST(XbVariant, BufferOperations)
{
    // The constructor argument reserves capacity without setting any length.
    TxbVariant v(4);
    EXPECT_EQ(v.Capacity(), 4);
    EXPECT_EQ(v.Length(), 0);
    v.SetAsString("AB");
    // Padding to 5 goes past the reserved 4, so the buffer grows to hold "AB" and three spaces.
    v.Pad(5);
    EXPECT_EQ(v.AsString(), "AB   ");
    v.TrimRight();
    // Padding to a length shorter than the value does nothing.
    v.Pad(1);
    EXPECT_EQ(v.AsString(), "AB");
    v.MapCharacters(nullptr);
    v.SetAsString("ab\xE0");
    // A null table upper-cases, including the high byte 0xE0 to 0xC0.
    v.MapCharacters(nullptr);
    EXPECT_EQ(v.AsString(), "AB\xC0");
    // Appending raw bytes turns the value into raw kind.
    v.AppendRaw("cd", 2);
    EXPECT_EQ(v.Kind(), xbvkRaw);
    EXPECT_EQ(v.AsString(), "AB\xC0" "cd");
    // A null source appends nothing, whatever count is given.
    v.AppendRaw(nullptr, 3);
    EXPECT_EQ(v.Length(), 5);
    v.Pad(9);                                  // not text: nothing
    EXPECT_EQ(v.Length(), 5);

    TxbVariant copy;
    // Assign reports false for a missing source and true once it has copied.
    EXPECT_FALSE(copy.Assign(nullptr));
    EXPECT_TRUE(copy.Assign(&v));
    EXPECT_EQ(copy.AsString(), v.AsString());
    EXPECT_EQ(copy.Kind(), xbvkRaw);
    // Clear drops the kind and gives up the storage, leaving capacity 0.
    copy.Clear();
    EXPECT_EQ(copy.Kind(), xbvkNone);
    EXPECT_EQ(copy.Capacity(), 0);
}

// Values of up to 16 bytes are kept in place, longer ones on the heap:
// copies and assignments between the two keep the bytes, the capacity and
// the room already there.
TEST(XbVariant, ShortAndLongValuesCopyAndAssignAcrossTheirKinds)
{
    // Lengths 0, 5 and 16 fit in place while 17 and 300 do not, so the pairs cover in-place over
    // heap, heap over in-place, and each kind over itself.
    const std::string texts[] = {"", "short", std::string(16, 'x'), std::string(17, 'y'), std::string(300, 'z')};
    for (const std::string &a : texts) {
        TxbVariant v;
        v.SetAsString(a);
        const TxbVariant copy(v);
        EXPECT_EQ(copy.AsString(), a);
        EXPECT_EQ(copy.Capacity(), v.Capacity());
        for (const std::string &b : texts) {
            // Sizing w from b gives it room of the other kind before it is assigned from v.
            TxbVariant w(static_cast<std::uint16_t>(b.size()));
            w.SetAsString(b);
            w = v;
            EXPECT_EQ(w.AsString(), a) << a.size() << " over " << b.size();
            int position;
            // A prefix argument of -1 means only an exact match compares equal.
            EXPECT_EQ(w.Compare(&v, position, nullptr, -1), 0);
            // Growing keeps the bytes and zero-fills the new ones.
            w.SetLength(static_cast<std::int32_t>(a.size()) + 20);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(w.Buffer()), a.size()), a);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(w.Buffer()) + a.size(), 20), std::string(20, '\0'));
        }
    }
}

TEST(XbHugeSet, PagesBitsAndClear)
{
    TxbHugeSet s;
    EXPECT_FALSE(s.Test(0));
    s.Set(131072 + 5);
    // Setting bit 131077 counts two pages, so a page holds 131072 bits and the count includes the
    // empty page below.
    EXPECT_EQ(s.PageCount(), 2);
    EXPECT_TRUE(s.Test(131077));
    EXPECT_FALSE(s.Test(131078));
    EXPECT_FALSE(s.Test(131076));
    EXPECT_EQ(s.Highest(), 131077);
    s.Set(7, TxbHugeSet::opToggle);
    EXPECT_TRUE(s.Test(7));
    s.Set(7, TxbHugeSet::opToggle);
    EXPECT_FALSE(s.Test(7));
    s.Set(8);
    s.Set(8, TxbHugeSet::opClear);
    EXPECT_FALSE(s.Test(8));
    // A negative index is ignored, and testing it gives false.
    s.Set(-1);
    EXPECT_FALSE(s.Test(-1));
    s.ClearAll();
    EXPECT_FALSE(s.Test(131077));
    // After ClearAll no member is left, so Highest falls back to -1.
    EXPECT_EQ(s.Highest(), -1);
    s.Set(3);
    EXPECT_TRUE(s.Test(3));
    // Setting a bit after ClearAll does not bring back the old members.
    EXPECT_FALSE(s.Test(131077));
}

TEST(XbText, NameHelpers)
{
    EXPECT_EQ(xbDefaultExt("/d/draws", ".DBF"), "/d/draws.DBF");
    EXPECT_EQ(xbDefaultExt("/d/draws.dbf", ".DBF"), "/d/draws.dbf");
    // The extension is added only when the file name has none; a point in a folder name does not
    // count.
    EXPECT_EQ(xbDefaultExt("/d.x/draws", ".DBF"), "/d.x/draws.DBF");
    EXPECT_EQ(xbFileStem("/d.x/draws.dbf"), "draws");
    // The stem is taken after either kind of path separator.
    EXPECT_EQ(xbFileStem("C:\\DATA\\X.DBF"), "X");
    EXPECT_EQ(xbFileStem("noext"), "noext");
    char buf[8] = "AB";
    xbPadPChar(buf, '*', 5);
    EXPECT_STREQ(buf, "AB***");
    char t[8] = "AB  ";
    xbTrimPChar(t);
    EXPECT_STREQ(t, "AB");
    EXPECT_EQ(xbTrimSpaces("  /d/draws.dbf "), "/d/draws.dbf");
    EXPECT_EQ(xbTrimSpaces("   "), "");
}

TEST(XbTool, HugeSetFindsTheNextAndPriorMember)
{
    TxbHugeSet set;
    // An empty set has neither a next nor a prior member.
    EXPECT_EQ(set.NextMember(0), -1);
    EXPECT_EQ(set.PriorMember(100), -1);
    // Members around byte, word and page boundaries; cleared ones are none.
    const std::vector<std::int32_t> members = {0, 7, 8, 63, 64, 65, 500, 131071, 131072, 300000};
    for (std::int32_t m : members)
        set.Set(m);
    set.Set(400000);
    // A bit set and then cleared raises Highest to 400000 without becoming a member, so the
    // searches must skip empty ground up to the highest bit.
    set.Set(400000, TxbHugeSet::opClear);
    EXPECT_EQ(set.Highest(), 400000);
    // Every start below 1000 is tried, then every 97th up to past the highest bit.
    for (std::int32_t at = 0; at <= 400001; at += (at < 1000 ? 1 : 97)) {
        // NextMember gives the smallest member at or after the start, PriorMember the largest at
        // or before it; -1 when there is none.
        const auto next = std::lower_bound(members.begin(), members.end(), at);
        EXPECT_EQ(set.NextMember(at), next == members.end() ? -1 : *next) << at;
        const auto prior = std::upper_bound(members.begin(), members.end(), at);
        EXPECT_EQ(set.PriorMember(at), prior == members.begin() ? -1 : *std::prev(prior)) << at;
    }
    // A negative start searches from the beginning for the next member and finds nothing before
    // it.
    EXPECT_EQ(set.NextMember(-5), 0);
    EXPECT_EQ(set.PriorMember(-1), -1);
}
