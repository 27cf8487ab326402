#pragma once
// A table with an index file of every format on it, for the tests of
// rebuilds: NAME.NDX and NAME.NTX on NAME; T.MDX and T.CDX with the tags
// NAME, AMOUNT, BORN (descending) and POS (NAME FOR AMOUNT > 0). The files
// are built, then kept up to date through random edits, so that their pages
// lie where a rebuild would not put them.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "xbase/CdxIndex.h"
#include "xbase/IndexedTable.h"
#include "xbase/MdxIndex.h"
#include "xbase/NdxIndex.h"
#include "xbase/NtxIndex.h"

namespace rebuildfixture {

// One order of an index file, as the index interop manifest lists it.
struct Order {
    const char *Tag;          // "-" for a file of one order
    const char *Field;
    const char *ReaderType;   // how XBase::Index reads its keys: C or N
    bool ForAmount;           // FOR AMOUNT > 0
    bool Descending;
};

struct IndexFile {
    const char *Name;   // in the table's folder
    std::vector<Order> Orders;
};

inline const std::vector<IndexFile> &IndexFiles()
{
    static const std::vector<Order> tags = {{"NAME", "NAME", "C", false, false},
                                            {"AMOUNT", "AMOUNT", "N", false, false},
                                            {"BORN", "BORN", "N", false, true},
                                            {"POS", "NAME", "C", true, false}};
    static const std::vector<IndexFile> files = {{"NAME.NDX", {{"-", "NAME", "C", false, false}}},
                                                 {"NAME.NTX", {{"-", "NAME", "C", false, false}}},
                                                 {"T.MDX", tags},
                                                 {"T.CDX", tags}};
    return files;
}

// T.DBF of records records in dir and every index file on it, then edits
// random edits (appends among them) through the files.
inline void Make(const std::filesystem::path &dir, int records, int edits, unsigned seed)
{
    const std::string table = (dir / "T.DBF").string();
    indexedtable::MakeTable(table);
    indexedtable::Table t(table, "", true, false);
    indexedtable::Values v(seed);
    for (int i = 0; i < records; ++i)
        indexedtable::Append(t, v);
    std::vector<std::unique_ptr<XBobjIndexFile>> files;
    for (const IndexFile &f : IndexFiles()) {
        const std::string path = (dir / f.Name).string();
        const std::string ext = std::filesystem::path(f.Name).extension().string();
        std::unique_ptr<XBobjIndexFile> file;
        if (ext == ".NDX")
            file = std::make_unique<XBobjNDXFile>(&t, path, true, true);
        else if (ext == ".NTX")
            file = std::make_unique<XBobjNTXFile>(&t, path, true, true);
        else if (ext == ".MDX")
            file = std::make_unique<XBobjMDXFile>(&t, path, true, true);
        else
            file = std::make_unique<XBobjCDXFile>(&t, path, true, true);
        for (const Order &o : f.Orders)
            file->TagAdd(o.Tag[0] == '-' ? "NAME" : o.Tag, o.Field, false, !o.Descending,
                         o.ForAmount ? "AMOUNT>0" : "");
        t.Files.push_back(file.get());
        files.push_back(std::move(file));
    }
    for (int i = 0; i < edits; ++i)
        indexedtable::Edit(t, v);
    t.Files.clear();
    for (auto &file : files)
        file->Close();
}

// The files of a folder, name and bytes.
inline std::vector<std::pair<std::string, std::string>> Snapshot(const std::filesystem::path &dir)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        out.emplace_back(entry.path().filename().string(), tablemaker::ReadFile(entry.path()));
    std::sort(out.begin(), out.end());
    return out;
}

inline void CopyFolder(const std::filesystem::path &from, const std::filesystem::path &to)
{
    std::filesystem::create_directories(to);
    for (const auto &entry : std::filesystem::directory_iterator(from))
        std::filesystem::copy_file(entry.path(), to / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
}

} // namespace rebuildfixture
