/*
 * Builds a temporary four-field table, either through the builder or, when a password is given, as
 * raw bytes with a scrambled part, and opens it as an indexed table. Append and Change write
 * records through that table, and MakeIndex swaps in a fresh fake index file with one tag. The
 * destructor drops the index before the table it was built on.
 */
#pragma once
// A table with an index file of the test format, kept up to date on every
// record write as the table handler keeps its index files.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "xbase/FakeIndex.h"
#include "xbase/IndexedTable.h"
#include "xbase/interop/TableMaker.h"
#include "xbase/TableBuilders.h"
#include "xbase/Encryption.h"
#include "xbase/Fields.h"
#include "xbase/IndexCore.h"

namespace indexfixture {

using IndexedTable = indexedtable::Table;
using indexedtable::Walk;

// NAME C 8, NUM N 6, BORN D 8, OK L 1.
struct Fixture {
    tablemaker::TempDir Dir{"indx"};
    std::unique_ptr<IndexedTable> Table;
    std::unique_ptr<fakeindex::FakeFile> Index;

    explicit Fixture(const std::string &password = "")
    {
        if (password.empty()) {
            XBO_DBFBuild build((Dir / "T.DBF").string());
            build.InsertField("NAME", 'C', 8, 0);
            build.InsertField("NUM", 'N', 6, 0);
            build.InsertField("BORN", 'D', 8, 0);
            build.InsertField("OK", 'L', 1, 0);
            build.Complete();
        } else {
            WriteScrambled(password);
        }
        Table = std::make_unique<IndexedTable>((Dir / "T.DBF").string(), password, true, false);
    }
    ~Fixture()
    {
        // The index file was constructed with a pointer to the table, so it is released first.
        Index.reset();
        Table.reset();
    }

    void WriteScrambled(const std::string &password);

    void Put(const std::string &name, double num, bool ok)
    {
        Table->FieldPutN("NAME", name);
        Table->NumberPutN("NUM", num);
        Table->LogicPutN("OK", ok);
    }
    std::int32_t Append(const std::string &name, double num = 0, bool ok = true)
    {
        // Blanking first leaves BORN, which Put never sets, empty in the new record.
        Table->BlankRecord();
        Put(name, num, ok);
        Table->AppendRec();
        return Table->RecNo();
    }
    void Change(std::int32_t n, const std::string &name, bool ok)
    {
        // Reading record n first keeps its NUM and BORN as they were when it is written back.
        Table->GetRec(n);
        Table->FieldPutN("NAME", name);
        Table->LogicPutN("OK", ok);
        Table->PutRec(n);
    }
    // A new index file with one tag; later writes keep it up to date.
    fakeindex::FakeTag *MakeIndex(const std::string &key, const std::string &condition = "", bool unique = false,
                                  const fakeindex::Options &options = {})
    {
        // The table's list is emptied before the old index is freed, so the table never points at
        // a destroyed file.
        Table->Files.clear();
        Index.reset();
        Index = std::make_unique<fakeindex::FakeFile>(Table.get(), (Dir / "T").string(), true, false, options);
        Index->TagAdd("T", key, unique, true, condition);
        Table->Files.push_back(Index.get());
        return Index->Tag();
    }
    std::string IndexPath() const { return (Dir / "T.FIX").string(); }
};

inline void Fixture::WriteScrambled(const std::string &password)
{
    using namespace tablemaker;
    std::string bytes = TableBytes(0x03, {{"NAME", 'C', 8}, {"NUM", 'N', 6}, {"BORN", 'D', 8}, {"OK", 'L', 1}}, {});
    bytes[15] = 1;
    const std::int32_t area = 32 * 4;
    // Scrambles in place the 128 bytes that follow the first 32, which stay readable.
    xbEncryptBuffer(password, &bytes[32], &bytes[32], 1, area);
    WriteFile(Dir / "T.DBF", bytes);
}

inline XBobjIndexKeyData TextKey(const std::string &text, std::int32_t recNo = -1)
{
    XBobjIndexKeyData key;
    key.SetAsString(text);
    // Without a record number, the key's Reference is -1.
    key.Reference = recNo;
    return key;
}

} // namespace indexfixture
