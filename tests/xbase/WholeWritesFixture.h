#pragma once
// A table of 600 records with one index file of a chosen format on it, for
// the tests of whole-or-nothing record writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xbase/IndexedTable.h"
#include "xbase/interop/TableMaker.h"
#include "xbase/CdxIndex.h"
#include "xbase/MdxIndex.h"
#include "xbase/NdxIndex.h"
#include "xbase/NtxIndex.h"
#include "xbase/TableHandler.h"

namespace wholewrites {

namespace fs = std::filesystem;
using tablemaker::ReadFile;
using tablemaker::WriteFile;

inline constexpr int kRecords = 600;

struct TagDef {
    std::string Name, Key, For;
};

inline std::unique_ptr<XBobjIndexFile> IndexFile(XBO_dBaseFld *table, const std::string &path, bool create)
{
    const std::string ext = fs::path(path).extension().string();
    const bool rw = create || table->ReadWrite();
    if (ext == ".NDX")
        return std::make_unique<XBobjNDXFile>(table, path, create, create, rw);
    if (ext == ".MDX")
        return std::make_unique<XBobjMDXFile>(table, path, create, create, rw);
    if (ext == ".CDX")
        return std::make_unique<XBobjCDXFile>(table, path, create, create, rw);
    return std::make_unique<XBobjNTXFile>(table, path, create, create, rw);
}

// T.DBF (NAME C 10, AMOUNT N 10.2, BORN D, NOTE C 4) with kRecords records
// and the index file with the tags.
struct Files {
    tablemaker::TempDir Dir{"whole"};
    fs::path Table = Dir / "T.DBF";
    fs::path Index;

    Files(const std::string &indexName, const std::vector<TagDef> &tags) : Index(Dir / indexName)
    {
        indexedtable::MakeTable(Table.string());
        {
            XBO_dBaseFld t(Table.string(), "", true, false);
            for (int i = 0; i < kRecords; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "N%04d", (i * 37) % kRecords);
                t.BlankRecord();
                t.FieldPutN("NAME", name);
                t.NumberPutN("AMOUNT", (i % 50 - 20) * 1.5);
                t.FieldPutN("NOTE", "x");
                t.AppendRec();
            }
        }
        XBO_dBaseFld t(Table.string(), "", true, false);
        auto file = IndexFile(&t, Index.string(), true);
        for (const TagDef &tag : tags)
            EXPECT_EQ(file->TagAdd(tag.Name, tag.Key, false, true, tag.For), 1) << tag.Name;
        file->Close();
    }
    // Where the last tag of the file has its root, and the page size.
    std::pair<size_t, size_t> LastRoot() const
    {
        XBO_dBaseFld t(Table.string(), "", false, false);
        auto file = IndexFile(&t, Index.string(), false);
        XBobjIndexTag *tag = file->TagByIndex(file->TagCount() - 1);
        const TxbIndexReport report = xbVerifyIndexTag(*tag);
        EXPECT_TRUE(report.Ok()) << report.Text();
        EXPECT_GE(report.Depth, 2) << "a tree of one page";
        return {static_cast<size_t>(file->PageOffset(tag->RootPage())), static_cast<size_t>(file->PageSize())};
    }
    std::string TableBytes() const { return ReadFile(Table); }
    std::string IndexBytes() const { return ReadFile(Index); }
};

// A file found damaged when it is read (2112), or refused afterwards.
inline bool Unusable(const std::string &error)
{
    return error.find("2112") != std::string::npos || error.find("is damaged: rebuild it") != std::string::npos;
}

inline void PutRecord(XBO_dBHandler &h, const std::string &name, double amount)
{
    h.FieldPutN("NAME", name);
    h.NumberPutN("AMOUNT", amount);
}

// A file of one order names it after the file.
inline const std::vector<TagDef> kNameOnly = {{"T", "NAME", ""}};
inline const std::vector<TagDef> kTwoTags = {{"AMOUNT", "AMOUNT", ""}, {"NAME", "NAME", ""}};

} // namespace wholewrites
