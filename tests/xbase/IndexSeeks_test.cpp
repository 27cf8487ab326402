// Seeks through the trees of the four index formats, the same cases for
// each: a file held alone searches its interior pages as their stored
// bytes and decodes a leaf only up to the key a seek stops at, a shared
// one reads its pages afresh. Seeks in deep trees between writes that
// split and rebound their pages, seeks that stand where a walk would and
// read on from there, number keys, and damaged pages refused at the seek
// that first reads them (an interior page, and a leaf damaged past the
// sought key).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "xbase/CdxIndex.h"
#include "xbase/EngineError.h"
#include "xbase/IndexedTable.h"
#include "xbase/MdxIndex.h"
#include "xbase/NdxIndex.h"
#include "xbase/NtxIndex.h"

using indexedtable::AppendNamed;
using indexedtable::Table;
using tablemaker::GetLE16;
using tablemaker::GetLE32;
using tablemaker::PutLE16;
using tablemaker::PutLE32;

namespace {

// What the cases need to know of a format.
struct Format {
    const char *Name;
    const char *IndexName;
    bool Descends;   // holds descending orders
    std::unique_ptr<XBobjIndexFile> (*Open)(Table *table, const std::string &path, bool create, bool shared);
    // In the file's bytes, the page at at: an interior page made to count
    // more entries than it holds; a leaf whose last entry is made
    // unreadable.
    void (*DamageInterior)(std::string &bytes, size_t at);
    void (*DamageLastEntry)(std::string &bytes, size_t at);
};

void PrintTo(const Format &format, std::ostream *out)
{
    *out << format.Name;
}

template <class File>
std::unique_ptr<XBobjIndexFile> OpenAs(Table *table, const std::string &path, bool create, bool shared)
{
    return std::make_unique<File>(table, path, create, create, true, shared);
}

const Format kFormats[] = {
    {"NDX", "T.NDX", false, OpenAs<XBobjNDXFile>,
     [](std::string &b, size_t at) { PutLE16(b, at, 200); },
     [](std::string &b, size_t at) {
         // Its record number 0.
         const size_t entry = GetLE16(b, 18);
         PutLE32(b, at + 4 + (GetLE16(b, at) - 1) * entry + 4, 0);
     }},
    {"CDX", "T.CDX", true, OpenAs<XBobjCDXFile>,
     [](std::string &b, size_t at) { PutLE16(b, at + 2, 200); },
     [](std::string &b, size_t at) {
         // Claiming more key bytes than a key has.
         const size_t bytes = static_cast<unsigned char>(b[at + 23]);
         const size_t last = at + 24 + bytes * (GetLE16(b, at + 2) - 1);
         for (size_t i = 0; i < bytes; ++i)
             b[last + i] = '\xFF';
     }},
    {"MDX", "T.MDX", true, OpenAs<XBobjMDXFile>,
     [](std::string &b, size_t at) { PutLE32(b, at, 1000); },
     [](std::string &b, size_t at) {
         // Its record number 0 (the entry size from the tag's header).
         const size_t entry = GetLE16(b, GetLE32(b, 512 + 32) * 512 + 18);
         PutLE32(b, at + 8 + (GetLE32(b, at) - 1) * entry, 0);
     }},
    {"NTX", "T.NTX", true, OpenAs<XBobjNTXFile>,
     [](std::string &b, size_t at) { PutLE16(b, at, 1000); },
     [](std::string &b, size_t at) {
         // Its slot outside the page.
         PutLE16(b, at + 2 + 2 * (GetLE16(b, at) - 1), 0xFFFF);
     }},
};

class IndexSeeks : public ::testing::TestWithParam<Format> {
protected:
    tablemaker::TempDir Dir{"seeks"};
    std::unique_ptr<Table> T;
    std::unique_ptr<XBobjIndexFile> Index;

    IndexSeeks() { NewTable(); }
    // The table made anew, empty, without an index.
    void NewTable()
    {
        Close();
        T.reset();
        indexedtable::MakeTable((Dir / "T.DBF").string());
        T = std::make_unique<Table>((Dir / "T.DBF").string(), "", true, false);
    }
    ~IndexSeeks() override
    {
        Index.reset();
        T.reset();
    }
    std::string IndexPath() const { return (Dir / GetParam().IndexName).string(); }
    XBobjIndexFile &Open(bool create = false, bool shared = false)
    {
        T->Files.clear();
        Index.reset();
        Index = GetParam().Open(T.get(), IndexPath(), create, shared);
        EXPECT_TRUE(Index->Opened());
        T->Files.push_back(Index.get());
        return *Index;
    }
    // A new file with one tag on key.
    XBobjIndexTag &Make(const std::string &key, bool descending = false)
    {
        Open(true);
        EXPECT_EQ(Index->TagAdd("T", key, false, !descending, ""), 1);
        return *Index->TagByIndex(0);
    }
    XBobjIndexTag &Reopen(bool shared = false) { return *Open(false, shared).TagByIndex(0); }
    void Close()
    {
        if (T)
            T->Files.clear();
        Index.reset();
    }
    void ExpectSeeksStandWhereTheWalkWould(bool descending);
};

// Seeks in a tree of many levels (a key a few of which fill a page), with
// writes in between that split and rebound its interior pages: every name
// is found on its record, reading on either way from it walks the tag's
// order across pages, and names written after the pages were first
// searched are found as well as the ones that left are not.
TEST_P(IndexSeeks, ThroughADeepTreeFindWhatTheWritesLeft)
{
    std::vector<std::pair<std::string, std::int32_t>> model;
    for (int i = 0; i < 400; ++i)
        model.emplace_back(AppendNamed(*T, "K%05d", (i * 7919) % 400 * 10), i + 1);
    XBobjIndexTag &tag = Make("PADR(NAME,100)");
    XBobjIndexKeyData key(xbKeyRoom);
    std::mt19937 rng(17);
    int renamed = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::sort(model.begin(), model.end());
        for (int probe = 0; probe < 120; ++probe) {
            const size_t at = rng() % model.size();
            key.SetAsString(model[at].first);
            key.Reference = 0;
            ASSERT_EQ(tag.KeyFind(key), model[at].second) << model[at].first;
            const int step = probe % 2 == 0 ? 1 : -1;
            for (int k = 1; k <= 6; ++k) {
                const long i = static_cast<long>(at) + step * k;
                const std::int32_t r = tag.KeyRead(step > 0 ? xbkrNext : xbkrPrior);
                ASSERT_EQ(r, i >= 0 && i < static_cast<long>(model.size()) ? model[static_cast<size_t>(i)].second : 0)
                    << model[at].first << " step " << step * k;
                if (r == 0)
                    break;
            }
        }
        // Names that were there go, new ones come, on old records and new.
        for (int edit = 0; edit < 60; ++edit) {
            char name[16];
            std::snprintf(name, sizeof name, "R%05d", (renamed++ * 4099) % 10000);
            if (edit % 3 == 0) {
                T->BlankRecord();
                T->FieldPutN("NAME", name);
                T->AppendRec();
                model.emplace_back(name, T->RecNo());
                continue;
            }
            auto &m = model[rng() % model.size()];
            key.SetAsString(m.first);
            key.Reference = 0;
            const std::string gone = m.first;
            T->GetRec(m.second);
            T->FieldPutN("NAME", name);
            T->PutRec(m.second);
            m.first = name;
            EXPECT_EQ(tag.KeyFind(key), 0) << gone << " left";
        }
    }
    const TxbIndexReport r = xbVerifyIndexTag(tag);
    EXPECT_TRUE(r.Ok()) << r.Text();
    EXPECT_GE(r.Depth, 3);
}

// A seek may decode a leaf only as far as the key it stops at: what follows
// the seek (reading on either way, the next seek into the same leaf, edits)
// sees the whole leaf, in either order.
void IndexSeeks::ExpectSeeksStandWhereTheWalkWould(bool descending)
{
    std::vector<std::pair<std::string, std::int32_t>> model;
    for (int i = 0; i < 900; ++i)
        model.emplace_back(AppendNamed(*T, "K%05d", (i * 7919) % 900 * 10), i + 1);
    std::sort(model.begin(), model.end());
    if (descending)
        std::reverse(model.begin(), model.end());
    XBobjIndexTag &tag = Make("NAME", descending);
    XBobjIndexKeyData key(xbKeyRoom);
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        // Keys that are there, keys between them (the next one found) and
        // the first bytes of a key, matched as a prefix or as a whole key.
        std::string sought = model[rng() % model.size()].first;
        if (round % 3 == 0)
            sought.back() = '5';
        else if (round % 5 == 2)
            sought.resize(4);
        const bool exact = round % 4 == 1;
        // The sought key against a key of the tag, in the tag's order.
        const auto order = [&](const std::string &k) {
            int c = sought.compare(k);
            if (c < 0 && !exact && k.compare(0, sought.size(), sought) == 0)
                c = 0;
            c = (c > 0) - (c < 0);
            return descending ? -c : c;
        };
        T->SetExactMatch(exact);
        key.SetAsString(sought);
        key.Reference = 0;
        const std::int32_t found = tag.KeyFind(key);
        const int first = static_cast<int>(
            std::find_if(model.begin(), model.end(), [&](const auto &m) { return order(m.first) <= 0; }) -
            model.begin());
        if (first == static_cast<int>(model.size())) {
            EXPECT_TRUE(tag.Eof());
            continue;
        }
        const auto &there = model[static_cast<size_t>(first)];
        EXPECT_EQ(found, order(there.first) == 0 ? there.second : 0) << sought << " exact " << exact;
        EXPECT_EQ(tag.RecNo(), there.second) << sought;
        const int step = round % 2 == 0 ? 1 : -1;
        for (int k = 1; k <= 3; ++k) {
            const int i = first + step * k;
            const std::int32_t r = tag.KeyRead(step > 0 ? xbkrNext : xbkrPrior);
            EXPECT_EQ(r, i >= 0 && i < static_cast<int>(model.size()) ? model[static_cast<size_t>(i)].second : 0)
                << sought << " step " << step * k;
            if (r == 0)
                break;
        }
    }
    T->SetExactMatch(false);
    // Edits: each one seeks its record's old key in a leaf a seek left
    // decoded in part.
    indexedtable::Values v(3);
    for (int i = 0; i < 200; ++i) {
        key.SetAsString(model[static_cast<size_t>(v.Below(static_cast<int>(model.size())))].first);
        tag.KeyFind(key);
        indexedtable::Edit(*T, v);
        const TxbIndexReport r = xbVerifyIndexTag(tag);
        ASSERT_TRUE(r.Ok()) << "edit " << i << ": " << r.Text();
    }
}

TEST_P(IndexSeeks, StandWhereTheWalkWouldAndReadOnFromThere)
{
    ExpectSeeksStandWhereTheWalkWould(false);
    if (GetParam().Descends) {
        SCOPED_TRACE("descending");
        NewTable();
        ExpectSeeksStandWhereTheWalkWould(true);
    }
}

// Number keys (each format's own stored form, negative numbers included)
// in a tree of several levels, in either order: a seek stands on the first
// key not before the number, found or not.
TEST_P(IndexSeeks, NumbersStandOnTheFirstKeyNotBelow)
{
    std::vector<double> amounts(1);   // by record number
    for (int i = 1; i <= 2000; ++i) {
        const double amount = (i * 7919 % 1000) * 0.25 - 100;
        T->BlankRecord();
        T->NumberPutN("AMOUNT", amount);
        T->AppendRec();
        amounts.push_back(amount);
    }
    std::vector<double> sorted(amounts.begin() + 1, amounts.end());
    std::sort(sorted.begin(), sorted.end());
    for (const bool descending : {false, true}) {
        if (descending && !GetParam().Descends)
            continue;
        if (descending)
            std::reverse(sorted.begin(), sorted.end());
        for (const bool shared : {false, true}) {
            SCOPED_TRACE(std::string(shared ? "shared" : "held alone") + (descending ? ", descending" : ""));
            Make("AMOUNT", descending);
            XBobjIndexTag &tag = Reopen(shared);
            XBobjIndexKeyData key(xbKeyRoom);
            std::mt19937 rng(11);
            for (int round = 0; round < 200; ++round) {
                // Amounts that are there, and amounts between them.
                const bool between = round % 2 == 1;
                const double sought = sorted[rng() % sorted.size()] + (between ? 0.1 : 0);
                key.SetAsDouble(sought);
                key.Reference = -1;
                const std::int32_t found = tag.KeyFind(key);
                const auto next = std::find_if(sorted.begin(), sorted.end(),
                                               [&](double a) { return descending ? a <= sought : a >= sought; });
                if (next == sorted.end()) {
                    EXPECT_TRUE(tag.Eof()) << sought;
                    continue;
                }
                EXPECT_EQ(found != 0, !between) << sought;
                ASSERT_GT(tag.RecNo(), 0) << sought;
                EXPECT_EQ(amounts[static_cast<size_t>(tag.RecNo())], *next) << sought;
                if (!descending) {
                    // Among equal amounts, the first record.
                    const auto first = std::find(amounts.begin() + 1, amounts.end(), *next) - amounts.begin();
                    EXPECT_EQ(tag.RecNo(), first) << sought;
                    EXPECT_EQ(found, between ? 0 : first) << sought;
                }
            }
            const TxbIndexReport r = xbVerifyIndexTag(tag, false);
            EXPECT_TRUE(r.Ok()) << r.Text();
            EXPECT_GE(r.Depth, 2);
        }
    }
}

// The page a seek takes below the root on its way to the first key, and
// the leaf it ends in: file offsets.
void FirstPath(XBobjIndexFile &file, size_t &below, size_t &leaf)
{
    XBobjIndexTag &tag = *file.TagByIndex(0);
    XBobjIndexKeyData key(xbKeyRoom);
    key.SetAsString("K00000");
    key.Reference = 0;
    ASSERT_EQ(tag.KeyFind(key), 1);
    const XBobjIndexKey *page = tag.Root();
    ASSERT_TRUE(page && page->Child && !page->Child->IsLeaf()) << "the root's first child is a leaf";
    below = static_cast<size_t>(file.PageOffset(page->Child->PageNo));
    while (page->Child)
        page = page->Child.get();
    leaf = static_cast<size_t>(file.PageOffset(page->PageNo));
}

// A page is checked whole when a seek first reads it, in a file held alone
// (whose interior pages are searched as their bytes) as in a shared one: a
// damaged interior page, and a leaf damaged past the key the seek stops
// at, make the file unusable (2112) at that seek; seeks that do not read
// them find their keys.
TEST_P(IndexSeeks, ADamagedPageIsRefusedAtTheSeekThatReadsIt)
{
    for (int i = 0; i < 400; ++i)
        AppendNamed(*T, "K%05d", i);
    Make("PADR(NAME,100)");
    size_t below = 0, leaf = 0;
    ASSERT_NO_FATAL_FAILURE(FirstPath(*Index, below, leaf));
    Close();
    const std::string sound = tablemaker::ReadFile(IndexPath());
    for (const bool interior : {true, false}) {
        for (const bool shared : {false, true}) {
            SCOPED_TRACE(std::string(interior ? "interior page" : "leaf") + (shared ? ", shared" : ", held alone"));
            std::string b = sound;
            if (interior)
                GetParam().DamageInterior(b, below);
            else
                GetParam().DamageLastEntry(b, leaf);
            tablemaker::WriteFile(IndexPath(), b);
            XBobjIndexTag &tag = Reopen(shared);
            XBobjIndexKeyData key(xbKeyRoom);
            key.SetAsString("K00399");
            EXPECT_EQ(tag.KeyFind(key), 400);   // through other pages
            key.SetAsString("K00000");
            const std::string error = ErrorOf([&] { tag.KeyFind(key); });
            EXPECT_NE(error.find("2112"), std::string::npos) << error;
            EXPECT_TRUE(Index->IsDamaged());
            Close();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, IndexSeeks, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format> &info) { return std::string(info.param.Name); });

} // namespace
