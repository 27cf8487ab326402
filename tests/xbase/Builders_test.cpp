// Table builders: the exact bytes of a new table, descriptors of every type,
// the memo file of each flavour (and that the engine then stores memos in
// it), refusal of tables the header cannot describe, and when the files are
// written.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <stdexcept>

#include "xbase/interop/TableMaker.h"
#include "xbase/TableBuilders.h"
#include "xbase/Fields.h"
#include "xbase/Common.h"

using namespace tablemaker;

namespace {

std::string ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "";
}

// Header bytes 1-3 as a builder writes them on the day `now` falls on.
std::string StampedOn(std::string bytes, std::time_t now)
{
    std::tm tm{};
    localtime_r(&now, &tm);
    bytes[1] = static_cast<char>((tm.tm_year + 1900) % 100);
    bytes[2] = static_cast<char>(tm.tm_mon + 1);
    bytes[3] = static_cast<char>(tm.tm_mday);
    return bytes;
}

} // namespace

TEST(Builders, SmallTableMatchesTheFixtureByteForByte)
{
    TempDir dir("build");
    // The day is taken before and after the build: one of them is the day
    // the header was stamped, even across midnight.
    const std::time_t before = std::time(nullptr);
    {
        XBO_DBFBuild b((dir / "built").string());   // ".DBF" added
        EXPECT_EQ(b.InsertField("num1", 'n', 2, 0), 0);
        EXPECT_EQ(b.InsertField("DDATE", 'D', 3, 2), 1);   // a date is 8 wide whatever is asked
        EXPECT_EQ(b.InsertField("", 'C', 10, 0), -1);
        EXPECT_EQ(b.RecordLength(), 11);
        b.Complete();
        EXPECT_TRUE(b.Completed());
    }
    std::string want = ReadFile(std::string(PROGNOVIK_FIXTURES) + "/xbase/BUILT.DBF");
    ASSERT_EQ(want.size(), 98u);
    const std::string built = ReadFile(dir / "built.DBF");
    if (built != StampedOn(want, before)) {
        EXPECT_EQ(built, StampedOn(want, std::time(nullptr)));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "built.DBT"));

    // The engine opens it as an empty table and appends to it.
    XBO_dBaseFld t((dir / "built.DBF").string(), "", true, false);
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(t.FieldOffset(2), 3);
    t.BlankRecord();
    t.NumberPut(1, 42);
    t.AppendRec();
    const std::string file = ReadFile(dir / "built.DBF");
    EXPECT_EQ(file.substr(97), " 42        \x1A");
}

TEST(Builders, DescriptorsOfEveryType)
{
    TempDir dir("build");
    XBO_DBFBuild b((dir / "T.DBF").string());
    struct Case {
        std::string name;
        char type;
        int length, decimals;
        std::string stored;   // name as stored
        char storedType;
        int byte16, byte17, width;
    };
    const std::vector<Case> cases = {
        {"longtext", 'C', 300, 5, "LONGTEXT", 'C', 44, 1, 300},
        {"c1000", 'C', 1000, 0, "C1000", 'C', 232, 3, 1000},
        {"amount", 'N', 12, 3, "AMOUNT", 'N', 12, 3, 12},
        {"ratio", 'F', 20, 10, "RATIO", 'F', 20, 10, 20},
        {"born", 'd', 0, 0, "BORN", 'D', 8, 0, 8},
        {"ok", 'L', 5, 2, "OK", 'L', 1, 0, 1},
        {"note", 'm', 4, 1, "NOTE", 'M', 10, 0, 10},
        {"pic", 'B', 0, 0, "PIC", 'B', 10, 0, 10},
        {"ole", 'G', 0, 0, "OLE", 'G', 10, 0, 10},
        {"abcdefghijklmn", 'C', 1, 0, "ABCDEFGHIJ", 'C', 1, 0, 1},
        {"\xe8\xec\xff", 'C', 2, 0, "\xc8\xcc\xdf", 'C', 2, 0, 2},   // Cyrillic, upper-cased
    };
    int width = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const int index = b.InsertField(c.name, c.type, c.length, c.decimals);
        ASSERT_EQ(index, b.Count() - 1);
        const TxbDBFFieldDesc &d = *b.Items(index);
        EXPECT_EQ(d.FieldName(), c.stored);
        EXPECT_EQ(d.Type, c.storedType);
        EXPECT_EQ(d.Length, c.byte16);
        EXPECT_EQ(d.Decimals, c.byte17);
        EXPECT_EQ(d.Offset, 0u);
        EXPECT_EQ(d.FieldNo, 0);
        width += c.width;
        EXPECT_EQ(b.RecordLength(), width);
    }
    EXPECT_TRUE(b.NeedsMemo());
}

TEST(Builders, MemoFlavours)
{
    struct Case {
        std::function<std::unique_ptr<XBO_DBFBuild>(const std::string &)> make;
        std::uint8_t version;
        std::string memoName;
        std::string memoBytes;
    };
    const std::vector<Case> cases = {
        {[](const std::string &n) { return std::make_unique<XBO_DBFBuild>(n); }, 0x83, "PEOPLE.DBT",
         EmptyDbt3("PEOPLE")},
        {[](const std::string &n) { return std::make_unique<XBO_DB4Build>(n); }, 0x8B, "PEOPLE.DBT",
         EmptyDbt4("PEOPLE")},
        {[](const std::string &n) { return std::make_unique<XBO_DBFoxBuild>(n); }, 0xF5, "PEOPLE.FPT",
         EmptyFpt(64)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.version));
        TempDir dir("build");
        {
            auto b = c.make((dir / "PEOPLE.DBF").string());
            b->InsertField("NAME", 'C', 20, 0);
            b->InsertField("NOTE", 'M', 0, 0);
            b->Complete();
        }
        const std::string table = ReadFile(dir / "PEOPLE.DBF");
        ASSERT_EQ(table.size(), 32u * 2 + 34);
        EXPECT_EQ(static_cast<std::uint8_t>(table[0]), c.version);
        EXPECT_EQ(ReadFile(dir / c.memoName), c.memoBytes);

        // The engine keeps memos in the new file.
        XBO_dBaseFld t((dir / "PEOPLE.DBF").string(), "", true, false);
        t.BlankRecord();
        t.StringPut(1, "Ann");
        const std::string text(1000, 'q');
        t.MemoPut(2, text.data(), 1000);
        t.AppendRec();
        EXPECT_GT(t.NumberGet(2), 0);
        t.GetRec(1);
        std::string back(1000, '\0');
        std::int32_t size = 1000;
        ASSERT_TRUE(t.MemoGet(2, back.data(), size));
        EXPECT_EQ(back, text);
    }

    // A flavour without memo fields writes a plain table and no memo file.
    TempDir dir("build");
    {
        XBO_DB4Build b((dir / "P.DBF").string());
        b.InsertField("N", 'N', 3, 0);
        b.Complete();
    }
    EXPECT_EQ(ReadFile(dir / "P.DBF")[0], '\x03');
    EXPECT_FALSE(std::filesystem::exists(dir / "P.DBT"));
}

TEST(Builders, RefusesWhatTheHeaderCannotHold)
{
    TempDir dir("build");
    XBO_DBFBuild b((dir / "T.DBF").string());
    // Nothing to write yet.
    const std::string path = (dir / "T.DBF").string();
    EXPECT_EQ(ErrorOf([&] { b.Complete(); }), "dBase DBF file header invalid - " + path);
    EXPECT_FALSE(std::filesystem::exists(dir / "T.DBF"));

    XBO_DBFBuild fields((dir / "F.DBF").string());
    const std::vector<std::tuple<std::string, char, int, int>> bad = {
        {"C0", 'C', 0, 0}, {"C65536", 'C', 65536, 0}, {"N0", 'N', 0, 0},  {"N256", 'N', 256, 0},
        {"NDEC", 'N', 10, 256}, {"NNEG", 'N', 10, -1}, {"XNEG", 'X', -5, 0},
    };
    for (const auto &field : bad) {
        const std::string &name = std::get<0>(field);
        EXPECT_EQ(ErrorOf([&] { std::apply([&](auto &&...a) { fields.InsertField(a...); }, field); }),
                  "dBase field is of incorrect type - " + name);
        EXPECT_EQ(fields.Count(), 0);
        EXPECT_EQ(fields.RecordLength(), 1);
    }

    // Record length: the engine opens records of up to 65519 bytes.
    XBO_DBFBuild wide((dir / "W.DBF").string());
    EXPECT_EQ(ErrorOf([&] { wide.InsertField("A", 'C', 65519, 0); }),
              "dBase DBF file header invalid - " + (dir / "W.DBF").string() + "->A");
    EXPECT_EQ(wide.InsertField("A", 'C', 65518, 0), 0);
    EXPECT_EQ(wide.RecordLength(), 65519);
    EXPECT_EQ(ErrorOf([&] { wide.InsertField("B", 'L', 1, 0); }),
              "dBase DBF file header invalid - " + (dir / "W.DBF").string() + "->B");
    EXPECT_EQ(wide.Count(), 1);

    // Fields: the header length (32 x fields + 33) is 16 bits.
    XBO_DBFBuild many((dir / "M.DBF").string());
    for (int i = 0; i < xbMaxBuildFields; ++i)
        many.InsertField("F" + std::to_string(i), 'L', 1, 0);
    EXPECT_EQ(ErrorOf([&] { many.InsertField("LAST", 'L', 1, 0); }),
              "dBase DBF file header invalid - " + (dir / "M.DBF").string() + "->LAST");
    many.Complete();
    const std::string file = ReadFile(dir / "M.DBF");
    EXPECT_EQ(file.size(), 32u * 2046 + 34);
    EXPECT_EQ(static_cast<std::uint8_t>(file[8]) + 256 * static_cast<std::uint8_t>(file[9]), 32 * 2046 + 33);
    XBO_dBaseFld t((dir / "M.DBF").string(), "", false, false);
    EXPECT_EQ(t.FieldCount(), 2046);
}

TEST(Builders, WhenTheFilesAreWritten)
{
    TempDir dir("build");
    // Completed once: a second Complete does not write again.
    {
        XBO_DBFBuild b((dir / "ONCE.DBF").string());
        b.InsertField("A", 'C', 3, 0);
        b.Complete();
        WriteFile(dir / "ONCE.DBF", "other");
        b.Complete();
    }
    EXPECT_EQ(ReadFile(dir / "ONCE.DBF"), "other");

    // A builder left without Complete writes its files when it goes out of
    // scope normally, with its own memo flavour...
    {
        XBO_DBFoxBuild b((dir / "LATE.DBF").string());
        b.InsertField("NOTE", 'M', 10, 0);
    }
    EXPECT_EQ(ReadFile(dir / "LATE.DBF")[0], '\xF5');
    EXPECT_EQ(ReadFile(dir / "LATE.FPT"), EmptyFpt(64));

    // ...but not while an exception leaves the scope, and a builder that
    // cannot complete does not raise from its destructor.
    EXPECT_EQ(ErrorOf([&] {
                  XBO_DBFBuild b((dir / "FAILED.DBF").string());
                  b.InsertField("A", 'C', 3, 0);
                  throw std::runtime_error("stop");
              }),
              "stop");
    EXPECT_FALSE(std::filesystem::exists(dir / "FAILED.DBF"));
    EXPECT_EQ(ErrorOf([&] { XBO_DBFBuild b((dir / "NONE.DBF").string()); }), "");
    EXPECT_EQ(ErrorOf([&] {
                  XBO_DBFBuild b((dir / "missing" / "X.DBF").string());
                  b.InsertField("A", 'C', 3, 0);
              }),
              "");
    EXPECT_EQ(ErrorOf([&] {
                  XBO_DBFBuild b((dir / "missing" / "X.DBF").string());
                  b.InsertField("A", 'C', 3, 0);
                  b.Complete();
              }).rfind("Path not found - ", 0),
              0u);
}
