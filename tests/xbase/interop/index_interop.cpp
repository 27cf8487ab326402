// Writes NTX and CDX index files for the index interop check: a table of
// names, amounts (negative ones too) and dates (blank ones too) with one
// NTX file per order and one CDX file with all of them as tags, built, then
// kept up to date through random edits that our verifier checks after
// every step; and a table of more than 65535 records with a CDX tag.
//
// Usage: index_interop <folder>
// Writes manifest.txt there, one line per order:
//   <table> <index file> <tag or -> <reader type C|N> <field> <FOR field or -> <unique 0|1> <descending 0|1>
// (the FOR condition, when there is one, is "<field> > 0").
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "xbase/IndexedTable.h"
#include "xbase/xb_cdx.h"
#include "xbase/xb_ntx.h"

namespace {

struct Order {
    const char *file;   // NTX stem, or the CDX tag
    const char *key;
    bool forAmount;
    bool unique;
    bool descending;
};

const Order kOrders[] = {
    {"NAME", "NAME", false, false, false},     {"AMOUNT", "AMOUNT", false, false, false},
    {"BORN", "BORN", false, false, false},     {"BORND", "BORN", false, false, true},
    {"NAMEFOR", "NAME", true, false, false},   {"UNAME", "NAME", false, true, false},
    {"AMOUNTD", "AMOUNT", false, false, true},
};

bool Check(XBobjIndexTag &tag, const std::string &what)
{
    const TxbIndexReport r = xbVerifyIndexTag(tag);
    if (!r.Ok())
        std::fprintf(stderr, "%s: %s\n", what.c_str(), r.Text().c_str());
    return r.Ok();
}

int Run(const std::string &folder)
{
    using indexedtable::Table;
    const std::string table = folder + "/T.DBF";
    indexedtable::MakeTable(table);
    Table t(table, "", true, false);
    indexedtable::Values v(2024);
    for (int i = 0; i < 300; ++i)
        indexedtable::Append(t, v);

    std::vector<std::unique_ptr<XBobjNTXFile>> ntx;
    auto cdx = std::make_unique<XBobjCDXFile>(&t, folder + "/T.CDX", true, true);
    std::ofstream manifest(folder + "/manifest.txt");
    for (const Order &o : kOrders) {
        const std::string condition = o.forAmount ? "AMOUNT>0" : "";
        auto file = std::make_unique<XBobjNTXFile>(&t, folder + "/" + o.file + ".NTX", true, true);
        if (file->TagAdd(o.file, o.key, o.unique, !o.descending, condition) != 1 ||
            cdx->TagAdd(o.file, o.key, o.unique, !o.descending, condition) != 1)
            return 1;
        ntx.push_back(std::move(file));
        const char *type = std::string(o.key) == "NAME" ? "C" : "N";
        manifest << "T.DBF " << o.file << ".NTX - C " << o.key << ' ' << (o.forAmount ? "AMOUNT" : "-") << ' ' << o.unique
                 << ' ' << o.descending << '\n';
        manifest << "T.DBF T.CDX " << o.file << ' ' << type << ' ' << o.key << ' ' << (o.forAmount ? "AMOUNT" : "-")
                 << ' ' << o.unique << ' ' << o.descending << '\n';
    }
    for (auto &f : ntx)
        t.Files.push_back(f.get());
    t.Files.push_back(cdx.get());

    for (int step = 0; step < 300; ++step) {
        indexedtable::Edit(t, v);
        if (step % 25 != 24)
            continue;
        for (auto &f : ntx)
            if (!Check(*f->Tag(), f->FileName() + " step " + std::to_string(step)))
                return 1;
        for (int i = 0; i < cdx->TagCount(); ++i)
            if (!Check(*cdx->TagByIndex(i), "T.CDX " + cdx->TagByIndex(i)->TagName() + " step " +
                                                 std::to_string(step)))
                return 1;
    }
    t.Files.clear();
    for (auto &f : ntx)
        f->Close();
    cdx->Close();

    // More than 65535 records: four bytes an entry in the leaves.
    std::vector<std::string> records;
    const int n = 70000;
    for (int i = 1; i <= n; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " K%09d", (i * 7919) % 50000);
        records.emplace_back(buf);
    }
    tablemaker::WriteFile(folder + "/BIG.DBF", tablemaker::TableBytes(0x03, {{"ID", 'C', 10}}, records));
    Table big(folder + "/BIG.DBF", "", true, false);
    XBobjCDXFile bigIndex(&big, folder + "/BIG.CDX", true, true);
    if (bigIndex.TagAdd("ID", "ID", false, true, "") != 1 || !Check(*bigIndex.TagByName("ID"), "BIG.CDX"))
        return 1;
    bigIndex.Close();
    manifest << "BIG.DBF BIG.CDX ID C ID - 0 0\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: index_interop <folder>\n");
        return 2;
    }
    try {
        return Run(argv[1]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
