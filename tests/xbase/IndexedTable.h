#pragma once
// A table whose record writes reach its index files, as the table handler
// passes them on, with a step that makes random edits: appends, key
// changes, blanked keys, edits that leave the key alone.
#include <array>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "xbase/interop/TableMaker.h"
#include "xbase/Dates.h"
#include "xbase/TableBuilders.h"
#include "xbase/Encryption.h"
#include "xbase/Fields.h"
#include "xbase/IndexCore.h"

namespace indexedtable {

class Table : public XBO_dBaseFld {
public:
    using XBO_dBaseFld::XBO_dBaseFld;
    void RecordEvent(std::uint8_t event, std::int32_t value) override
    {
        if (event == xbevAfterWrite)
            for (XBobjIndexFile *file : Files)
                file->RecordChanged(value == 0 ? RecNo() : value, value == 0);
        XBO_dBaseFld::RecordEvent(event, value);
    }
    void StatusReport(int stat1, int stat2, int stat3) override { Status.push_back({stat1, stat2, stat3}); }

    std::vector<XBobjIndexFile *> Files;
    std::vector<std::array<int, 3>> Status;
};

// NAME C 10, AMOUNT N 10.2, BORN D, NOTE C 4 (never a key).
inline void MakeTable(const std::string &path)
{
    XBO_DBFBuild build(path);
    build.InsertField("NAME", 'C', 10, 0);
    build.InsertField("AMOUNT", 'N', 10, 2);
    build.InsertField("BORN", 'D', 8, 0);
    build.InsertField("NOTE", 'C', 4, 0);
    build.Complete();
}

// The same table scrambled with a password (opened with it).
inline void MakeScrambledTable(const std::string &path, const std::string &password)
{
    using namespace tablemaker;
    std::string bytes =
        TableBytes(0x03, {{"NAME", 'C', 10}, {"AMOUNT", 'N', 10, 2}, {"BORN", 'D', 8}, {"NOTE", 'C', 4}}, {});
    bytes[15] = 1;
    xbEncryptBuffer(password, &bytes[32], &bytes[32], 1, 32 * 4);
    WriteFile(path, bytes);
}

// The record numbers of the tag, top to bottom (or bottom to top).
inline std::vector<std::int32_t> Walk(XBobjIndexTag &tag, bool backward = false)
{
    std::vector<std::int32_t> out;
    tag.TagOpen(xbtoRootOnly);
    for (std::int32_t r = tag.KeyRead(backward ? xbkrBottom : xbkrTop); r != 0;
         r = tag.KeyRead(backward ? xbkrPrior : xbkrNext))
        out.push_back(r);
    return out;
}

// A table of MakeTable's layout (or of the bytes given) in a folder of its
// own, with an index file of the type File on it that the table's writes
// keep up to date.
template <class File>
struct FileFixture {
    tablemaker::TempDir Dir;
    std::string IndexName;   // the index file's name in the folder
    std::unique_ptr<Table> T;
    std::unique_ptr<File> Index;

    FileFixture(const std::string &dirTag, const std::string &indexName, const std::string &tableBytes = "")
        : Dir(dirTag), IndexName(indexName)
    {
        if (tableBytes.empty())
            MakeTable(Path("T.DBF"));
        else
            tablemaker::WriteFile(Path("T.DBF"), tableBytes);
        T = std::make_unique<Table>(Path("T.DBF"), "", true, false);
    }
    ~FileFixture()
    {
        Index.reset();
        T.reset();
    }
    std::string Path(const std::string &name) const { return (Dir / name).string(); }
    std::string IndexPath() const { return Path(IndexName); }
    // The index file (or the one named) opened on the table in place of any
    // opened before; create: a new file over any there.
    File &Open(bool create = false, bool shared = false, const std::string &name = "")
    {
        T->Files.clear();
        Index.reset();
        Index = std::make_unique<File>(T.get(), Path(name.empty() ? IndexName : name), create, create, true, shared);
        EXPECT_TRUE(Index->Opened());
        T->Files.push_back(Index.get());
        return *Index;
    }
    std::string Bytes(const std::string &name = "") const
    {
        return tablemaker::ReadFile(Dir / (name.empty() ? IndexName : name));
    }
};

// Values drawn from small sets, so that equal keys run across pages.
struct Values {
    std::mt19937 rng;
    explicit Values(unsigned seed) : rng(seed) {}
    int Below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    std::string Name()
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "N%03d", Below(60));
        return Below(20) == 0 ? std::string() : std::string(buf);
    }
    double Amount() { return (Below(400) - 200) * 0.25; }
    std::int32_t Born()
    {
        return Below(10) == 0 ? 0 : xbDBFDate().FromText("20200101") + Below(90);
    }
};

inline void Fill(Table &t, Values &v)
{
    t.FieldPutN("NAME", v.Name());
    t.NumberPutN("AMOUNT", v.Amount());
    t.DatePutN("BORN", v.Born());
    t.FieldPutN("NOTE", "x");
}

inline void Append(Table &t, Values &v)
{
    t.BlankRecord();
    Fill(t, v);
    t.AppendRec();
}

// Appends a record whose NAME is the number i written by format (printf);
// answers the name.
inline std::string AppendNamed(Table &t, const char *format, int i)
{
    char name[16];
    std::snprintf(name, sizeof name, format, i);
    t.BlankRecord();
    t.FieldPutN("NAME", name);
    t.AppendRec();
    return name;
}

// One random edit: an append, a changed record, a record whose key fields
// change to the same values, or one where only the note changes.
inline void Edit(Table &t, Values &v)
{
    const int what = t.RecordCount() == 0 ? 0 : v.Below(10);
    if (what < 4) {
        Append(t, v);
        return;
    }
    const std::int32_t n = 1 + v.Below(t.RecordCount());
    t.GetRec(n);
    switch (what) {
    case 4:
    case 5:
    case 6:
        Fill(t, v);
        break;
    case 7:
        t.FieldPutN("NAME", v.Name());
        break;
    case 8:
        t.FieldPutN("NAME", t.FieldGetN("NAME"));
        break;
    default:
        t.FieldPutN("NOTE", "y");
        break;
    }
    t.PutRec(n);
}

// Other programs take new pages from a header's next free page (the 32-bit
// field at field, in 512-byte units): it follows every page the engine
// adds as records are appended to the open file, and a header another
// program left behind the file (stale) is brought up at the next write.
template <class File>
void ExpectNextFreeFollowsTheFile(FileFixture<File> &f, bool shared, size_t field, std::uint32_t stale, int records,
                                  Values &v)
{
    f.Open(false, shared);
    for (int i = 0; i < records; ++i) {
        Append(*f.T, v);
        const std::string b = f.Bytes();
        ASSERT_EQ(tablemaker::GetLE32(b, field), b.size() / 512) << "after record " << i + 1;
    }
    f.Index->Close();
    std::string b = f.Bytes();
    tablemaker::PutLE32(b, field, stale);
    tablemaker::WriteFile(f.IndexPath(), b);
    f.Open(false, shared);
    Append(*f.T, v);
    b = f.Bytes();
    EXPECT_EQ(tablemaker::GetLE32(b, field), b.size() / 512);
}

} // namespace indexedtable
