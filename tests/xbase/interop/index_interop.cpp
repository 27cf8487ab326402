// Writes NTX, CDX, NDX and MDX index files for the index interop check: a
// table of names, amounts (negative ones too) and dates (blank ones too)
// with one NTX file per order, one NDX file per order an NDX file can hold
// (no FOR condition, ascending), and one CDX and one MDX file with all of
// them as tags, built, then
// kept up to date through random edits that our verifier checks after
// every step; a table of more than 65535 records with a CDX tag; and an
// NTX file whose last leaf gave up its only key.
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
#include "xbase/CdxIndex.h"
#include "xbase/MdxIndex.h"
#include "xbase/NdxIndex.h"
#include "xbase/NtxIndex.h"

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
    std::vector<std::unique_ptr<XBobjNDXFile>> ndx;
    auto cdx = std::make_unique<XBobjCDXFile>(&t, folder + "/T.CDX", true, true);
    auto mdx = std::make_unique<XBobjMDXFile>(&t, folder + "/T.MDX", true, true);
    std::ofstream manifest(folder + "/manifest.txt");
    for (const Order &o : kOrders) {
        const std::string condition = o.forAmount ? "AMOUNT>0" : "";
        auto file = std::make_unique<XBobjNTXFile>(&t, folder + "/" + o.file + ".NTX", true, true);
        if (file->TagAdd(o.file, o.key, o.unique, !o.descending, condition) != 1 ||
            cdx->TagAdd(o.file, o.key, o.unique, !o.descending, condition) != 1 ||
            mdx->TagAdd(o.file, o.key, o.unique, !o.descending, condition) != 1)
            return 1;
        ntx.push_back(std::move(file));
        const char *type = std::string(o.key) == "NAME" ? "C" : "N";
        manifest << "T.DBF " << o.file << ".NTX - C " << o.key << ' ' << (o.forAmount ? "AMOUNT" : "-") << ' ' << o.unique
                 << ' ' << o.descending << '\n';
        manifest << "T.DBF T.CDX " << o.file << ' ' << type << ' ' << o.key << ' ' << (o.forAmount ? "AMOUNT" : "-")
                 << ' ' << o.unique << ' ' << o.descending << '\n';
        manifest << "T.DBF T.MDX " << o.file << ' ' << type << ' ' << o.key << ' ' << (o.forAmount ? "AMOUNT" : "-")
                 << ' ' << o.unique << ' ' << o.descending << '\n';
        if (o.forAmount || o.descending)
            continue;   // an NDX file holds neither
        auto single = std::make_unique<XBobjNDXFile>(&t, folder + "/" + o.file + ".NDX", true, true);
        if (single->TagAdd(o.file, o.key, o.unique, true, "") != 1)
            return 1;
        ndx.push_back(std::move(single));
        manifest << "T.DBF " << o.file << ".NDX - " << type << ' ' << o.key << " - " << o.unique << " 0\n";
    }
    for (auto &f : ntx)
        t.Files.push_back(f.get());
    for (auto &f : ndx)
        t.Files.push_back(f.get());
    t.Files.push_back(cdx.get());
    t.Files.push_back(mdx.get());

    for (int step = 0; step < 300; ++step) {
        indexedtable::Edit(t, v);
        if (step % 25 != 24)
            continue;
        for (auto &f : ntx)
            if (!Check(*f->Tag(), f->FileName() + " step " + std::to_string(step)))
                return 1;
        for (auto &f : ndx)
            if (!Check(*f->Tag(), f->FileName() + " step " + std::to_string(step)))
                return 1;
        for (XBobjIndexFile *multi : {static_cast<XBobjIndexFile *>(cdx.get()), static_cast<XBobjIndexFile *>(mdx.get())})
            for (int i = 0; i < multi->TagCount(); ++i)
                if (!Check(*multi->TagByIndex(i), multi->FileName() + " " + multi->TagByIndex(i)->TagName() +
                                                      " step " + std::to_string(step)))
                    return 1;
    }
    t.Files.clear();
    for (auto &f : ntx)
        f->Close();
    for (auto &f : ndx)
        f->Close();
    cdx->Close();
    mdx->Close();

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
    XBobjNDXFile bigNdx(&big, folder + "/BIG.NDX", true, true);
    XBobjMDXFile bigMdx(&big, folder + "/BIG.MDX", true, true);
    if (bigNdx.TagAdd("BIG", "ID", false, true, "") != 1 || bigMdx.TagAdd("ID", "ID", false, true, "") != 1 ||
        !Check(*bigNdx.Tag(), "BIG.NDX") || !Check(*bigMdx.TagByName("ID"), "BIG.MDX"))
        return 1;
    bigNdx.Close();
    bigMdx.Close();
    manifest << "BIG.DBF BIG.NDX - C ID - 0 0\n";
    manifest << "BIG.DBF BIG.MDX ID C ID - 0 0\n";

    // 640 numbers, 25 a page: 25 full leaves and one more, whose entry the
    // build must not leave alone on an upper page.
    std::vector<std::string> amounts;
    for (int i = 1; i <= 640; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " %10.2f", (i * 37 % 641) * 0.5 - 100);
        amounts.emplace_back(buf);
    }
    tablemaker::WriteFile(folder + "/NUM.DBF", tablemaker::TableBytes(0x03, {{"AMOUNT", 'N', 10, 2}}, amounts));
    Table num(folder + "/NUM.DBF", "", true, false);
    XBobjNDXFile numNdx(&num, folder + "/NUM.NDX", true, true);
    if (numNdx.TagAdd("NUM", "AMOUNT", false, true, "") != 1 || !Check(*numNdx.Tag(), "NUM.NDX"))
        return 1;
    numNdx.Close();
    manifest << "NUM.DBF NUM.NDX - N AMOUNT - 0 0\n";

    // 1251 numbers in an NTX file, 50 keys a page: the last leaf holds one
    // key, whose record then moves to the front; the separator above the
    // emptied leaf stays in the file.
    std::vector<std::string> counted;
    for (int i = 1; i <= 1251; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " %10.2f", static_cast<double>(i));
        counted.emplace_back(buf);
    }
    tablemaker::WriteFile(folder + "/NUMS.DBF", tablemaker::TableBytes(0x03, {{"AMOUNT", 'N', 10, 2}}, counted));
    Table nums(folder + "/NUMS.DBF", "", true, false);
    XBobjNTXFile drained(&nums, folder + "/NUMS.NTX", true, true);
    if (drained.TagAdd("NUMS", "AMOUNT", false, true, "") != 1)
        return 1;
    nums.Files.push_back(&drained);
    nums.GetRec(1251);
    nums.NumberPutN("AMOUNT", 0.5);
    nums.PutRec(1251);
    nums.Files.clear();
    if (!Check(*drained.Tag(), "NUMS.NTX"))
        return 1;
    drained.Close();
    manifest << "NUMS.DBF NUMS.NTX - C AMOUNT - 0 0\n";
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
