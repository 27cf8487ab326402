// The table handler: index files opened by list and by name, navigation in
// index order through filters, ranges and deleted records, seek, locate,
// skip, index upkeep and index locks around writes, copying and emptying
// with their status reports, the password set, changed and removed with
// the indexes kept sound (a change killed or stopped part-way leaves files
// that belong together), and the one read path of the table file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "xbase/EngineError.h"
#include "xbase/KilledChild.h"
#include "xbase/SystemLayer.h"
#include "xbase/interop/TableMaker.h"
#include "xbase/Dates.h"
#include "xbase/TableBuilders.h"
#include "xbase/CdxIndex.h"
#include "xbase/TableHandler.h"
#include "xbase/MdxIndex.h"
#include "xbase/NdxIndex.h"
#include "xbase/NtxIndex.h"
#include "xbase/Expression.h"
#include "xbase/TableLink.h"
#include "support/TestFiles.h"

using tablemaker::ReadFile;
using tablemaker::TempDir;
using tablemaker::WriteFile;

using testsupport::Trimmed;

namespace {

// One record of the model the tests compare the table with.
struct Rec {
    std::string name;
    double amount = 0;
    std::int32_t born = 0;
    bool deleted = false;
};

constexpr int kRecords = 60;

// Distinct names, amounts and dates, in an order of their own.
std::vector<Rec> Model()
{
    std::vector<Rec> recs;
    const std::int32_t day = xbDBFDate().FromText("20200101");
    for (int i = 0; i < kRecords; ++i) {
        const int k = (i * 37) % kRecords;
        char name[16];
        std::snprintf(name, sizeof name, "N%03d", k);
        recs.push_back({name, (k - 20) * 1.5, day + (i * 13) % kRecords, i % 7 == 3});
    }
    return recs;
}

// NAME C 10, AMOUNT N 10.2, BORN D, NOTE C 4 (and MEMO M with memo), filled
// from the model; deleted records marked.
void MakeTable(const std::filesystem::path &path, const std::vector<Rec> &recs, bool memo = false)
{
    {
        XBO_DBFoxBuild build(path.string());
        build.InsertField("NAME", 'C', 10, 0);
        build.InsertField("AMOUNT", 'N', 10, 2);
        build.InsertField("BORN", 'D', 8, 0);
        build.InsertField("NOTE", 'C', 4, 0);
        if (memo)
            build.InsertField("MEMO", 'M', 10, 0);
        build.Complete();
    }
    XBO_dBaseFld t(path.string(), "", true, false);
    for (size_t i = 0; i < recs.size(); ++i) {
        t.BlankRecord();
        t.FieldPutN("NAME", recs[i].name);
        t.NumberPutN("AMOUNT", recs[i].amount);
        t.DatePutN("BORN", recs[i].born);
        t.FieldPutN("NOTE", "n" + std::to_string(i % 3));
        if (memo && i % 4 != 1) {
            const std::string text = "memo of " + recs[i].name;
            t.MemoPut(5, text.data(), static_cast<std::int32_t>(text.size()));
        }
        t.AppendRec();
        if (recs[i].deleted)
            t.DeleteRec();
    }
}

// NAMES.NTX on NAME; <stem>.CDX with AMOUNT, BORN (descending) and POS
// (NAME FOR AMOUNT > 0); NDXNAME.NDX on NAME; X.MDX with MDXAMT on AMOUNT
// and MDXBORN on BORN descending.
void MakeIndexes(const std::filesystem::path &table)
{
    XBO_dBaseFld t(table.string(), "", true, false);
    const std::filesystem::path dir = table.parent_path();
    {
        XBobjNTXFile ntx(&t, (dir / "NAMES.NTX").string(), true, true);
        ASSERT_EQ(ntx.TagAdd("NAMES", "NAME", false, true, ""), 1);
        ntx.Close();
    }
    {
        XBobjNDXFile ndx(&t, (dir / "NDXNAME.NDX").string(), true, true);
        ASSERT_EQ(ndx.TagAdd("NDXNAME", "NAME", false, true, ""), 1);
        ndx.Close();
    }
    {
        XBobjMDXFile mdx(&t, (dir / "X.MDX").string(), true, true);
        ASSERT_EQ(mdx.TagAdd("MDXAMT", "AMOUNT", false, true, ""), 1);
        ASSERT_EQ(mdx.TagAdd("MDXBORN", "BORN", false, false, ""), 1);
        mdx.Close();
    }
    XBobjCDXFile cdx(&t, (dir / (table.stem().string() + ".CDX")).string(), true, true);
    ASSERT_EQ(cdx.TagAdd("AMOUNT", "AMOUNT", false, true, ""), 1);
    ASSERT_EQ(cdx.TagAdd("BORN", "BORN", false, false, ""), 1);
    ASSERT_EQ(cdx.TagAdd("POS", "NAME", false, true, "AMOUNT > 0"), 1);
    cdx.Close();
}

// Lock waits of 100 ms while the test runs.
struct ShortLockWait {
    std::uint16_t old = xbLockWaitTotal;
    ShortLockWait() { xbLockWaitTotal = 100; }
    ~ShortLockWait() { xbLockWaitTotal = old; }
};

struct Fixture {
    TempDir Dir{"handler"};
    std::vector<Rec> Recs = Model();
    std::filesystem::path Table = Dir / "T.DBF";

    explicit Fixture(bool memo = false, bool indexes = true)
    {
        MakeTable(Table, Recs, memo);
        if (indexes)
            MakeIndexes(Table);
    }
    std::unique_ptr<XBO_dBHandler> Open(bool shared = false, const std::string &key = "")
    {
        auto h = std::make_unique<XBO_dBHandler>(Table.string(), true, shared, key);
        if (std::filesystem::exists(Dir / "T.CDX")) {
            EXPECT_EQ(h->OpenIndexFiles("NAMES.NTX T.CDX", ""), 0);
        }
        return h;
    }
    // <name>.NTX in Dir with the one order <name> on the key.
    void MakeNtx(const std::string &name, const std::string &key)
    {
        XBO_dBaseFld t(Table.string(), "", true, false);
        XBobjNTXFile ntx(&t, (Dir / (name + ".NTX")).string(), true, true);
        EXPECT_EQ(ntx.TagAdd(name, key, false, true, ""), 1) << name;
        ntx.Close();
    }
};

std::vector<std::int32_t> Walk(XBO_dBHandler &h, bool backward = false)
{
    std::vector<std::int32_t> out;
    h.GetRec(backward ? xbgrLast : xbgrFirst);
    while (!h.Eof() && !h.Bof()) {
        EXPECT_TRUE(h.RecordValid());
        out.push_back(h.RecNo());
        if (out.size() > 10000)
            break;
        h.GetRec(backward ? xbgrPrior : xbgrNext);
    }
    return out;
}

// Every tag of every open file checked against the table.
void VerifyAll(XBO_dBHandler &h)
{
    for (int n = 1; XBobjIndexTag *tag = h.TagByNumber(n); ++n) {
        const TxbIndexReport report = xbVerifyIndexTag(*tag);
        EXPECT_TRUE(report.Ok()) << tag->TagName() << ": " << report.Text();
    }
}

struct Status {
    std::vector<std::array<int, 3>> reports;
};

// A handler that records its status reports and can hide records.
class Spy : public XBO_dBHandler {
public:
    using XBO_dBHandler::XBO_dBHandler;
    void StatusReport(int a, int b, int c) override { Reports.push_back({a, b, c}); }
    bool RecordVisible() override { return !Hide || Hide(*this); }
    std::vector<std::array<int, 3>> Reports;
    std::function<bool(XBO_dBHandler &)> Hide;
};

} // namespace

TEST(TableHandler, IndexFilesOpenByListAndTheMasterTagChoosesTheOrder)
{
    Fixture f;
    auto h = f.Open();
    EXPECT_EQ(h->IndexFileCount(), 2);
    EXPECT_TRUE(h->HasIndex());
    EXPECT_EQ(h->TagCount(), 4);
    EXPECT_EQ(h->TagByNumber(1)->TagName(), "NAMES");
    EXPECT_EQ(h->TagByNumber(4)->TagName(), "POS");
    EXPECT_EQ(h->TagByNumber(0), nullptr);
    EXPECT_EQ(h->TagByNumber(5), nullptr);
    EXPECT_EQ(h->IndexFileNumber("t.cdx"), 2);
    EXPECT_EQ(h->IndexFileNumber("OTHER.CDX"), 0);
    // Opened already: -1, nothing raised.
    EXPECT_EQ(h->OpenIndexFile((f.Dir / "NAMES.NTX").string()), -1);

    // The tag's name in any case; the file's slot is the answer.
    EXPECT_EQ(h->SetMasterTag(" born ", false), 2);
    EXPECT_EQ(h->MasterTagName(), "BORN");
    EXPECT_EQ(ErrorOf([&] { h->SetMasterTag("Nosuch", false); }), "Cannot find index tag Nosuch");
    EXPECT_EQ(h->MasterTagName(), "BORN");
    EXPECT_EQ(h->SetMasterTag("", false), 0);
    EXPECT_EQ(h->MasterTag(), nullptr);
    EXPECT_TRUE(h->ReadAhead());

    // The protocol reaches every index file.
    h->SetLockProtocol(TxbLokProtocol::ClipLock);
    EXPECT_EQ(h->IndexFile(1)->LockProtocol(), TxbLokProtocol::ClipLock);
    EXPECT_EQ(h->IndexFile(2)->LockProtocol(), TxbLokProtocol::ClipLock);

    // Names in quotes; the tag chosen keeps the record when it is in order.
    h->GetRec(12);
    EXPECT_EQ(h->OpenIndexFiles("\"T.CDX\";NAMES.NTX,", "names"), 0);
    EXPECT_EQ(h->RecNo(), 12);
    EXPECT_EQ(h->IndexFileNumber("NAMES.NTX"), 2);
    EXPECT_EQ(h->OpenIndexFiles("  ,; ", ""), 1);
    EXPECT_EQ(h->IndexFileCount(), 0);
    EXPECT_FALSE(h->HasIndex());

    // A bare name is an NDX file of the table's folder; a missing file and
    // an unknown kind are not found, a damaged one is unusable.
    const std::string missing = ErrorOf([&] { h->OpenIndexFile("draws"); });
    EXPECT_EQ(missing, "File not found - " + (f.Dir / "DRAWS.NDX").string());
    WriteFile(f.Dir / "X.IDX", std::string(1024, 'x'));
    EXPECT_TRUE(StartsWith(ErrorOf([&] { h->OpenIndexFile("X.IDX"); }), "File not found - "));
    WriteFile(f.Dir / "BAD.NTX", std::string(1024, '\xFF'));
    EXPECT_TRUE(StartsWith(ErrorOf([&] { h->OpenIndexFile("BAD.NTX"); }), "XBase Error 2112"));
    EXPECT_EQ(h->IndexFileCount(), 0);
}

// Other writers of NDX, NTX and MDX files leave interior pages of one entry
// (a keyless pointer only): here a new root of one entry above the root. The
// engine walks, seeks and writes such a tree, and its verifier finds it
// sound.
TEST(TableHandler, InteriorPagesOfOneEntryFromOtherWritersAreSound)
{
    using tablemaker::GetLE16;
    using tablemaker::GetLE32;
    using tablemaker::PutLE32;
    struct Format {
        const char *File, *Tag;
        // Adds the one-entry root to the file's bytes.
        std::function<void(std::string &)> Grow;
    };
    const Format formats[] = {
        {"NDXNAME.NDX", "NDXNAME",
         [](std::string &b) {
             const std::uint32_t page = static_cast<std::uint32_t>(b.size() / 512);
             std::string node(512, '\0');
             PutLE32(node, 4, GetLE32(b, xbNDXHdrRoot));   // entry 0: the old root
             b += node;
             PutLE32(b, xbNDXHdrRoot, page);
             PutLE32(b, xbNDXHdrNextFree, page + 1);
         }},
        {"NAMES.NTX", "NAMES",
         [](std::string &b) {
             const std::uint32_t at = static_cast<std::uint32_t>(b.size());
             const std::uint16_t item = GetLE16(b, xbNTXHdrItemSize), most = GetLE16(b, xbNTXHdrMaxKeys);
             std::string node(1024, '\0');
             for (std::uint32_t i = 0; i <= most; ++i)
                 tablemaker::PutLE16(node, 2 + 2 * i, (most + 2) * 2 + i * item);
             const std::uint32_t first = (most + 2) * 2;
             PutLE32(node, first, GetLE32(b, xbNTXHdrRoot));   // the left child of item 0
             node.replace(first + 8, item - 8, std::string(item - 8, ' '));
             b += node;
             PutLE32(b, xbNTXHdrRoot, at);
         }},
        {"X.MDX", "MDXAMT",
         [](std::string &b) {
             const std::uint32_t unit = static_cast<std::uint32_t>((b.size() + 1023) / 1024 * 2);
             b.resize(unit * 512, '\0');
             const std::uint32_t header = GetLE32(b, xbMDXTagTable + 32) * 512;   // entry 1
             std::string node(1024, '\0');
             PutLE32(node, 8, GetLE32(b, header));   // entry 0: the old root
             b += node;
             PutLE32(b, header, unit);
             PutLE32(b, xbMDXHdrNextFree, unit + 2);
         }},
    };
    for (const Format &format : formats) {
        SCOPED_TRACE(format.File);
        Fixture f;
        std::vector<std::int32_t> order;
        {
            auto h = std::make_unique<XBO_dBHandler>(f.Table.string(), true, false, "");
            ASSERT_EQ(h->OpenIndexFiles(format.File, format.Tag), 0);
            order = Walk(*h);
        }
        std::string bytes = ReadFile(f.Dir / format.File);
        format.Grow(bytes);
        WriteFile(f.Dir / format.File, bytes);

        auto h = std::make_unique<XBO_dBHandler>(f.Table.string(), true, false, "");
        ASSERT_EQ(h->OpenIndexFiles(format.File, format.Tag), 0);
        TxbIndexReport report = xbVerifyIndexTag(*h->MasterTag());
        EXPECT_TRUE(report.Ok()) << report.Text();
        EXPECT_EQ(report.ThinInteriorPages, 1);
        EXPECT_EQ(report.Keys, kRecords);
        EXPECT_EQ(Walk(*h), order);
        EXPECT_EQ(Walk(*h, true), std::vector<std::int32_t>(order.rbegin(), order.rend()));
        h->GetRec(order[7]);
        const std::string key = Trimmed(h->FieldGetN(format.Tag == std::string("MDXAMT") ? "AMOUNT" : "NAME"));
        EXPECT_TRUE(h->Seek(key)) << key;
        EXPECT_EQ(h->RecNo(), order[7]);
        // Written to as any tree.
        h->GetRec(5);
        h->FieldPutN("NAME", "A NEW NAME");
        h->NumberPutN("AMOUNT", -99);
        h->PutRec(5);
        report = xbVerifyIndexTag(*h->MasterTag());
        EXPECT_TRUE(report.Ok()) << report.Text();
        EXPECT_EQ(report.Keys, kRecords);
    }
}

TEST(TableHandler, TheSixtyFourthIndexFileIsRefused)
{
    Fixture f(false, false);
    f.MakeNtx("I1", "NOTE");
    for (int i = 2; i <= 64; ++i)
        std::filesystem::copy_file(f.Dir / "I1.NTX", f.Dir / ("I" + std::to_string(i) + ".NTX"));
    auto h = f.Open();
    for (int i = 1; i <= 63; ++i)
        ASSERT_EQ(h->OpenIndexFile("I" + std::to_string(i) + ".NTX"), 0);
    EXPECT_EQ(ErrorOf([&] { h->OpenIndexFile("I64.NTX"); }),
              "Cannot open index file " + (f.Dir / "I64.NTX").string() + ": 63 index files are open already");
    EXPECT_EQ(h->IndexFileCount(), 63);
    EXPECT_EQ(h->SetMasterTag("I63", false), 63);
}

TEST(TableHandler, NavigationFollowsTagFilterRangeAndDeletedRecords)
{
    Fixture f;
    auto h = f.Open();
    ASSERT_EQ(h->OpenIndexFile("NDXNAME"), 0);
    ASSERT_EQ(h->OpenIndexFile("X.MDX"), 0);
    const auto &recs = f.Recs;
    struct Case {
        const char *tag;
        const char *filter;
        bool showDeleted;
        const char *low, *high;
    } cases[] = {
        {"", "", true, "", ""},
        {"", "AMOUNT < 10", false, "", ""},
        {"", "NAME = 'N00*'", true, "", ""},
        {"NAMES", "", true, "", ""},
        {"NAMES", "", false, "N010", "N030"},
        {"NAMES", "AMOUNT > 0", false, "", ""},
        {"NAMES", "", true, "N02", "N02"},
        {"AMOUNT", "DTOS(BORN) > '20200120'", true, "", ""},
        {"AMOUNT", "", false, "-3", "12.5"},
        {"BORN", "", true, "", ""},
        {"BORN", "NOTE = 'n1'", false, "", ""},
        {"POS", "", false, "", ""},
        {"POS", ".F.", true, "", ""},
        {"NDXNAME", "AMOUNT > 0", false, "N020", "N050"},
        {"MDXAMT", "", false, "", ""},
        {"MDXBORN", "NOTE = 'n1'", true, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " / " + c.filter + " / " + c.low + ".." + c.high);
        h->SetUseDeleted(c.showDeleted);
        h->SetMasterTag(c.tag, false);
        const bool partial = std::string(c.low).size() == 3;
        if (*c.low) {
            EXPECT_TRUE(h->SetRange(c.low, c.high, false, partial, false));
        }
        h->EnableFilter(*c.filter != 0);
        h->SetFilterExpression(c.filter, false, true);

        // What the walk must give, from the model.
        std::vector<std::int32_t> want;
        for (int i = 0; i < kRecords; ++i) {
            const Rec &r = recs[static_cast<size_t>(i)];
            const double when = r.born - xbDBFDate().FromText("20200101");
            bool in = c.showDeleted || !r.deleted;
            const std::string filter = c.filter;
            if (filter == "AMOUNT < 10")
                in = in && r.amount < 10;
            else if (filter == "NAME = 'N00*'")
                in = in && r.name.compare(0, 3, "N00") == 0;
            else if (filter == "AMOUNT > 0")
                in = in && r.amount > 0;
            else if (filter == "DTOS(BORN) > '20200120'")
                in = in && when > 19;
            else if (filter == "NOTE = 'n1'")
                in = in && i % 3 == 1;
            else if (filter == ".F.")
                in = false;
            if (std::string(c.tag) == "POS")
                in = in && r.amount > 0;
            if (*c.low && (std::string(c.tag) == "NAMES" || std::string(c.tag) == "NDXNAME"))
                in = in && r.name.compare(0, std::strlen(c.low), c.low) >= 0 &&
                     r.name.compare(0, std::strlen(c.high), c.high) <= 0;
            if (*c.low && std::string(c.tag) == "AMOUNT")
                in = in && r.amount >= -3 && r.amount <= 12.5;
            if (in)
                want.push_back(i + 1);
        }
        const std::string tag = c.tag;
        std::stable_sort(want.begin(), want.end(), [&](std::int32_t a, std::int32_t b) {
            const Rec &x = recs[static_cast<size_t>(a - 1)], &y = recs[static_cast<size_t>(b - 1)];
            if (tag == "NAMES" || tag == "POS" || tag == "NDXNAME")
                return x.name < y.name;
            if (tag == "AMOUNT" || tag == "MDXAMT")
                return x.amount < y.amount;
            if (tag == "BORN" || tag == "MDXBORN")
                return x.born > y.born;
            return false;
        });
        const std::vector<std::int32_t> forward = Walk(*h);
        EXPECT_EQ(forward, want);
        std::vector<std::int32_t> backward = Walk(*h, true);
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, want);
        // Each stop reads its own record.
        h->GetRec(xbgrFirst);
        if (!want.empty()) {
            EXPECT_EQ(Trimmed(h->FieldGetN("NAME")), recs[static_cast<size_t>(want[0] - 1)].name);
        } else {
            EXPECT_TRUE(h->Eof());
            EXPECT_TRUE(h->Bof());
        }
    }
}

TEST(TableHandler, RecordNumbersReadAnyRecordAndSkipMovesByVisibleRecords)
{
    Fixture f;
    auto h = f.Open();
    // A record number reads that record whatever hides it; it is out of view.
    h->SetUseDeleted(false);
    h->SetMasterTag("POS", false);
    h->EnableFilter(true);
    h->SetFilterExpression("AMOUNT < 20", false, true);
    const int negative = 1;   // N000, amount -30, not in POS
    ASSERT_LT(f.Recs[negative - 1].amount, 0);
    h->GetRec(negative);
    EXPECT_EQ(h->RecNo(), negative);
    EXPECT_TRUE(h->RecordValid());
    EXPECT_TRUE(h->OutOfView());
    const int deleted = 4;
    ASSERT_TRUE(f.Recs[deleted - 1].deleted);
    h->GetRec(deleted);
    EXPECT_TRUE(h->Deleted());

    // Past the end: a blank record and end-of-file; further raises.
    h->GetRec(kRecords + 1);
    EXPECT_TRUE(h->Eof());
    EXPECT_EQ(std::string(h->Record(), 5), "     ");
    EXPECT_TRUE(StartsWith(ErrorOf([&] { h->GetRec(kRecords + 2); }), "dBase record request beyond EOF"));

    // Natural order, everything shown: Skip(5) from record 8 of 10 ends on
    // 10 with end-of-file; back past the start ends on 1.
    h->SetMasterTag("", false);
    h->EnableFilter(false);
    h->SetUseDeleted(true);
    h->GetRec(kRecords - 2);
    h->Skip(5);
    EXPECT_EQ(h->RecNo(), kRecords);
    EXPECT_TRUE(h->Eof());
    h->GetRec(3);
    h->Skip(-7);
    EXPECT_EQ(h->RecNo(), 1);
    EXPECT_TRUE(h->Bof());
    h->Skip(0);
    EXPECT_EQ(h->RecNo(), 1);
    EXPECT_FALSE(h->Bof());

    // In a tag's order; with a filter the steps are visible records.
    h->SetMasterTag("NAMES", false);
    const std::vector<std::int32_t> order = Walk(*h);
    h->GetRec(order[5]);
    h->Skip(3);
    EXPECT_EQ(h->RecNo(), order[8]);
    h->Skip(-100);
    EXPECT_EQ(h->RecNo(), order[0]);
    EXPECT_TRUE(h->Bof());
    h->GetRec(order[order.size() - 2]);
    h->Skip(4);
    EXPECT_EQ(h->RecNo(), order.back());
    EXPECT_TRUE(h->Eof());
    h->EnableFilter(true);
    h->SetFilterExpression("AMOUNT > 0", false, true);
    std::vector<std::int32_t> positive;
    for (std::int32_t r : order)
        if (f.Recs[static_cast<size_t>(r - 1)].amount > 0)
            positive.push_back(r);
    h->GetRec(xbgrFirst);
    h->Skip(4);
    EXPECT_EQ(h->RecNo(), positive[4]);
    h->Skip(-2);
    EXPECT_EQ(h->RecNo(), positive[2]);
}

TEST(TableHandler, FilterOptionsBadFiltersAndTheSetKeptInStep)
{
    Fixture f;
    auto h = f.Open();
    h->EnableFilter(true);
    h->SetFilterExpression("NAME = 'n01*'", false, true);
    EXPECT_TRUE(Walk(*h).empty());
    h->SetFilterExpression("NAME = 'n01*'", true, true);
    EXPECT_EQ(Walk(*h).size(), 10u);
    // No partial compare: the asterisk is a character like any other.
    h->SetFilterExpression("NAME = 'N01*'", false, false);
    EXPECT_TRUE(Walk(*h).empty());
    EXPECT_TRUE(h->FilterActive());

    // A filter that is not logical, or does not compile, leaves the one in
    // force.
    h->SetFilterExpression("AMOUNT > 40", false, true);
    const std::vector<std::int32_t> big = Walk(*h);
    ASSERT_FALSE(big.empty());
    EXPECT_EQ(ErrorOf([&] { h->SetFilterExpression("AMOUNT + 1", false, true); }),
              "Filter expression must return boolean result");
    EXPECT_THROW(h->SetFilterExpression("AMOUNT >", false, true), EXBaseExpression);
    // A division is made whatever the other side of .AND. gives.
    EXPECT_THROW(h->SetFilterExpression("(AMOUNT > 1000) .AND. (AMOUNT / 0 > 1)", false, true), EXBaseExpression);
    EXPECT_EQ(h->FilterText(), "AMOUNT > 40");
    EXPECT_EQ(Walk(*h), big);

    // A record written is marked by the filter at once; a record that no
    // longer passes is out of view and left out of the walk.
    h->GetRec(big[0]);
    h->NumberPutN("AMOUNT", 1);
    h->PutRec(big[0]);
    EXPECT_TRUE(h->OutOfView());
    EXPECT_EQ(Walk(*h), std::vector<std::int32_t>(big.begin() + 1, big.end()));
    h->BlankRecord();
    h->FieldPutN("NAME", "NEW");
    h->NumberPutN("AMOUNT", 99);
    h->AppendRec();
    EXPECT_FALSE(h->OutOfView());
    EXPECT_EQ(Walk(*h).back(), kRecords + 1);

    // Switched off: every record again.
    h->EnableFilter(false);
    EXPECT_EQ(Walk(*h).size(), static_cast<size_t>(kRecords + 1));

    // Another program's write is seen after RebuildFilterSet.
    h.reset();
    h = f.Open(true);
    auto other = f.Open(true);
    h->EnableFilter(true);
    h->SetFilterExpression("AMOUNT > 40", false, true);
    const std::vector<std::int32_t> before = Walk(*h);
    ASSERT_NE(before.front(), 2);
    other->GetRec(2);
    other->NumberPutN("AMOUNT", 50);
    other->PutRec(2);
    EXPECT_EQ(Walk(*h), before);
    h->RebuildFilterSet();
    EXPECT_EQ(Walk(*h).front(), 2);
}

TEST(TableHandler, FilterSetHoldsEveryRecordWhateverRangeAndSeekHonoursIt)
{
    Fixture f;
    auto h = f.Open();
    std::vector<std::int32_t> positive;
    h->SetMasterTag("NAMES", false);
    for (std::int32_t r : Walk(*h))
        if (f.Recs[static_cast<size_t>(r - 1)].amount > 0)
            positive.push_back(r);
    // The filter is set while a range is in force; once the range goes,
    // the records outside it are filtered as well.
    h->SetRange("N010", "N019", false, false, false);
    h->EnableFilter(true);
    h->SetFilterExpression("AMOUNT > 0", false, true);
    const std::vector<std::int32_t> inRange = Walk(*h);
    EXPECT_LT(inRange.size(), positive.size());
    h->ClearRange();
    EXPECT_EQ(Walk(*h), positive);
    // Seek stops only on a record the filter lets through.
    ASSERT_LT(f.Recs[0].amount, 0);   // N000
    EXPECT_FALSE(h->Seek("N000"));
    EXPECT_TRUE(h->Eof());
    const std::string name = f.Recs[static_cast<size_t>(positive[0] - 1)].name;
    EXPECT_TRUE(h->Seek(name));
    EXPECT_EQ(h->RecNo(), positive[0]);
}

TEST(TableHandler, SeekFindKeyInTagAndLocate)
{
    Fixture f;
    auto h = f.Open();
    const auto recOf = [&](const std::string &name) {
        for (int i = 0; i < kRecords; ++i)
            if (f.Recs[static_cast<size_t>(i)].name == name)
                return i + 1;
        return 0;
    };
    // No master tag: nothing to seek in.
    EXPECT_FALSE(h->Seek("N010"));
    EXPECT_TRUE(h->Eof());

    h->SetMasterTag("NAMES", false);
    EXPECT_TRUE(h->Seek("N010"));
    EXPECT_EQ(h->RecNo(), recOf("N010"));
    // Without exact matching a key that begins with the text is found; with
    // it, not.
    h->SetExactMatch(false);
    EXPECT_TRUE(h->Seek("N02"));
    EXPECT_EQ(h->RecNo(), recOf("N020"));
    h->SetExactMatch(true);
    EXPECT_FALSE(h->Seek("N02"));
    EXPECT_TRUE(h->Eof());
    EXPECT_FALSE(h->Seek("ZZZ"));
    EXPECT_TRUE(h->Eof());
    EXPECT_FALSE(h->Found());
    // A deleted record is passed over while deleted records are hidden.
    const std::string deletedName = f.Recs[3].name;   // record 4
    ASSERT_TRUE(f.Recs[3].deleted);
    EXPECT_TRUE(h->Seek(deletedName));
    h->SetUseDeleted(false);
    EXPECT_FALSE(h->Seek(deletedName));
    h->SetUseDeleted(true);

    // Numbers and dates sought as text.
    h->SetMasterTag("AMOUNT", false);
    EXPECT_TRUE(h->Seek("-7.5"));
    EXPECT_DOUBLE_EQ(h->NumberGetN("AMOUNT"), -7.5);
    h->SetMasterTag("BORN", false);
    EXPECT_TRUE(h->Seek("20200115"));
    EXPECT_EQ(h->DateGetN("BORN"), xbDBFDate().FromText("20200115"));

    // FindKeyInTag looks without moving.
    h->GetRec(7);
    EXPECT_EQ(h->FindKeyInTag("names", "N033"), recOf("N033"));
    EXPECT_EQ(h->FindKeyInTag("names", "N03"), -1);
    EXPECT_EQ(h->FindKeyInTag("NOSUCH", "N033"), -1);
    EXPECT_EQ(h->RecNo(), 7);

    // Locate: through the tag on exactly those fields (the first key that
    // fits), or by a scan in record order (the first record that fits).
    const auto firstInOrder = [&](const std::string &prefix) {
        for (int i = 0; i < kRecords; ++i)
            if (f.Recs[static_cast<size_t>(i)].name.compare(0, prefix.size(), prefix) == 0)
                return i + 1;
        return 0;
    };
    struct Case {
        const char *fields;
        platform::Variant values;
        bool partial, caseless;
        std::function<int()> want;
    } cases[] = {
        {"NAME", "N044", false, false, [&] { return recOf("N044"); }},
        {"name", "N04", true, false, [&] { return recOf("N040"); }},
        {"NAME", "n044", false, true, [&] { return recOf("N044"); }},
        {"NAME", "n04", true, true, [&] { return firstInOrder("N04"); }},
        {"NAME", "N04", false, false, [] { return 0; }},
        {"NOTE;NAME", std::vector<platform::Variant>{"n1", "N052"}, false, false, [&] { return recOf("N052"); }},
        {"NOTE;NAME", std::vector<platform::Variant>{"n0", "N052"}, false, false, [] { return 0; }},
        {"AMOUNT", 12.0, false, false, [&] { return recOf("N028"); }},
    };
    ASSERT_EQ((recOf("N052") - 1) % 3, 1);
    for (const char *master : {"", "BORN", "NAMES"}) {
        h->SetMasterTag(master, false);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(master) + ": " + c.fields + " = " + c.values.AsString());
            const int want = c.want();
            const bool found = h->Locate(c.fields, c.values, c.partial, c.caseless);
            EXPECT_EQ(found, want != 0);
            if (found) {
                EXPECT_EQ(h->RecNo(), want);
            }
            EXPECT_EQ(h->MasterTagName(), master);
        }
    }
    // Partial over several fields: only the last one may be cut short.
    EXPECT_TRUE(h->Locate("NOTE;NAME", std::vector<platform::Variant>{"n2", "N05"}, true, false));
    EXPECT_EQ(Trimmed(h->FieldGetN("NOTE")), "n2");
    EXPECT_EQ(h->FieldGetN("NAME").substr(0, 3), "N05");
}

// The same seek and the same range give the same records in every index
// format, ascending or descending: a seek stands on the first equal key the
// walk meets, and a range holds the keys between its two values, given in
// either order.
TEST(TableHandler, SeeksAndRangesAgreeOnEveryFormatAndOrder)
{
    Fixture f(false, false);
    // NAME holds one digit, each in three records: "2" in 3, 13 and 23.
    {
        XBO_dBaseFld t(f.Table.string(), "", true, false);
        for (std::int32_t n = 1; n <= kRecords; ++n) {
            t.GetRec(n);
            t.FieldPutN("NAME", std::to_string((n - 1) % 10));
            t.UndeleteRec();
            t.PutRec(n);
        }
        XBobjNDXFile ndx(&t, (f.Dir / "NDXUP.NDX").string(), true, true);
        ASSERT_EQ(ndx.TagAdd("NDXUP", "NAME", false, true, ""), 1);
        ndx.Close();
        XBobjCDXFile cdx(&t, (f.Dir / "C.CDX").string(), true, true);
        XBobjMDXFile mdx(&t, (f.Dir / "M.MDX").string(), true, true);
        for (const bool up : {true, false}) {
            const std::string suffix = up ? "UP" : "DOWN";
            ASSERT_EQ(cdx.TagAdd("CDX" + suffix, "NAME", false, up, ""), 1);
            ASSERT_EQ(mdx.TagAdd("MDX" + suffix, "NAME", false, up, ""), 1);
            XBobjNTXFile ntx(&t, (f.Dir / ("NTX" + suffix + ".NTX")).string(), true, true);
            ASSERT_EQ(ntx.TagAdd("NTX" + suffix, "NAME", false, up, ""), 1);
            ntx.Close();
        }
        cdx.Close();
        mdx.Close();
    }
    auto h = f.Open();
    ASSERT_EQ(h->OpenIndexFiles("NDXUP.NDX C.CDX M.MDX NTXUP.NTX NTXDOWN.NTX", ""), 0);
    h->SetExactMatch(true);
    const auto keyOf = [&](std::int32_t n) {
        h->GetRec(n);
        return std::stoi(Trimmed(h->FieldGetN("NAME")));
    };
    struct Range {
        const char *low, *high;
        int from, to;   // the values the range holds
    } ranges[] = {{"2", "5", 2, 5}, {"5", "2", 2, 5}, {"", "3", 0, 3}, {"7", "", 7, 9}, {"4", "4", 4, 4}};
    for (const char *tag : {"NDXUP", "CDXUP", "CDXDOWN", "MDXUP", "MDXDOWN", "NTXUP", "NTXDOWN"}) {
        SCOPED_TRACE(tag);
        const bool down = std::string(tag).find("DOWN") != std::string::npos;
        h->SetMasterTag(tag, false);
        const std::vector<std::int32_t> all = Walk(*h);
        ASSERT_EQ(all.size(), static_cast<size_t>(kRecords));
        const auto first2 = std::find_if(all.begin(), all.end(), [&](std::int32_t n) { return keyOf(n) == 2; });
        EXPECT_TRUE(h->Seek("2"));
        EXPECT_EQ(h->RecNo(), *first2);
        EXPECT_FALSE(h->Seek("25"));
        for (const Range &r : ranges) {
            SCOPED_TRACE(std::string(r.low) + ".." + r.high);
            h->SetRange(r.low, r.high, false, false, false);
            std::vector<std::int32_t> want;
            for (std::int32_t n : all)
                if (keyOf(n) >= r.from && keyOf(n) <= r.to)
                    want.push_back(n);
            const std::vector<std::int32_t> got = Walk(*h);
            EXPECT_EQ(got, want);
            std::vector<int> keys;
            for (std::int32_t n : got)
                keys.push_back(keyOf(n));
            EXPECT_TRUE(down ? std::is_sorted(keys.rbegin(), keys.rend()) : std::is_sorted(keys.begin(), keys.end()));
            EXPECT_EQ(Walk(*h, true), std::vector<std::int32_t>(want.rbegin(), want.rend()));
            h->SetRange("", "", false, false, false);
        }
    }
}

TEST(TableHandler, LocateDoesNotSeekWithBlanksForKeyFieldsNotGiven)
{
    // A tag on NAME+NOTE cannot find NAME alone: the scan does.
    Fixture f(false, false);
    f.MakeNtx("NN", "NAME+NOTE");
    auto h = f.Open();
    ASSERT_EQ(h->OpenIndexFiles("NN.NTX", "NN"), 0);
    EXPECT_TRUE(h->Locate("NAME", "N017", false, false));
    EXPECT_EQ(Trimmed(h->FieldGetN("NAME")), "N017");
    EXPECT_TRUE(h->Locate("NAME;NOTE", std::vector<platform::Variant>{"N017", h->FieldGetN("NOTE")}, false, false));
}

TEST(TableHandler, WritesKeepEveryIndexSoundAndTheRecordInView)
{
    Fixture f;
    auto h = f.Open();
    h->SetMasterTag("NAMES", false);
    std::mt19937 rng(7);
    for (int step = 0; step < 400; ++step) {
        const int what = static_cast<int>(rng() % 10);
        char name[16];
        std::snprintf(name, sizeof name, "M%03u", static_cast<unsigned>(rng() % 50));
        if (what < 4) {
            h->BlankRecord();
            h->FieldPutN("NAME", name);
            h->NumberPutN("AMOUNT", static_cast<double>(rng() % 100) - 50);
            h->DatePutN("BORN", xbDBFDate().FromText("20210101") + static_cast<std::int32_t>(rng() % 30));
            h->AppendRec();
            EXPECT_EQ(h->RecNo(), h->RecordCount());
        } else {
            const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % static_cast<unsigned>(h->RecordCount()));
            h->GetRec(n);
            if (what < 8) {
                h->FieldPutN("NAME", name);
                h->NumberPutN("AMOUNT", static_cast<double>(rng() % 100) - 50);
                h->PutRec(n);
            } else if (what == 8) {
                h->DeleteRec();
            } else {
                h->UndeleteRec();
            }
            EXPECT_EQ(h->RecNo(), n);
        }
        // The record written stands in the master tag's order.
        EXPECT_FALSE(h->OutOfView());
        EXPECT_EQ(h->MasterTag()->RecNo(), h->RecNo());
        if (step % 50 == 49)
            VerifyAll(*h);
    }
    // The order in the tag is the order of the names.
    std::vector<std::string> names;
    for (std::int32_t r : Walk(*h)) {
        h->GetRec(r);
        names.push_back(h->FieldGetN("NAME"));
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.size(), static_cast<size_t>(h->RecordCount()));
}

TEST(TableHandler, AnIndexLockThatCannotBeHadRaisesAndWritesNothing)
{
    Fixture f;
    const ShortLockWait shortWait;
    auto h = f.Open(true);
    auto other = f.Open(true);
    ASSERT_TRUE(other->IndexFile(2)->LockHeader());
    const std::string before = ReadFile(f.Table);
    h->GetRec(5);
    h->FieldPutN("NAME", "CHANGED");
    const std::string putError = ErrorOf([&] { h->PutRec(5); });
    EXPECT_TRUE(StartsWith(putError, "Error 33 in Lock of ")) << putError;
    h->BlankRecord();
    EXPECT_TRUE(StartsWith(ErrorOf([&] { h->AppendRec(); }), "Error 33 in Lock of "));
    EXPECT_EQ(ReadFile(f.Table), before);
    EXPECT_EQ(h->RecordCount(), kRecords);
    // The second file's lock failed: the first one's was let go again.
    EXPECT_EQ(h->IndexFile(1)->DiskFile()->LockCount(), 0);
    EXPECT_FALSE(h->LockIndexFiles());
    EXPECT_EQ(SysGetLastError(), 33);
    other->IndexFile(2)->UnlockHeader();
    h->GetRec(5);
    h->FieldPutN("NAME", "CHANGED");
    h->PutRec(5);
    h->SetMasterTag("NAMES", false);
    EXPECT_TRUE(h->Seek("CHANGED"));
    EXPECT_EQ(h->RecNo(), 5);
}

TEST(TableHandler, AReaderInIndexOrderFollowsAnotherProgramsWrites)
{
    Fixture f;
    auto a = f.Open(true);
    auto b = f.Open(true);
    for (const char *tag : {"NAMES", "POS"}) {
        SCOPED_TRACE(tag);
        a->SetMasterTag(tag, false);
        b->SetMasterTag(tag, false);
        ASSERT_TRUE(a->Seek("N030"));
        const std::int32_t at = a->RecNo();
        // The other program adds a key right behind the reader's and moves
        // the reader's own record away.
        b->BlankRecord();
        b->FieldPutN("NAME", std::string("N030") + tag[0]);
        b->NumberPutN("AMOUNT", 5);
        b->AppendRec();
        const std::int32_t added = b->RecNo();
        b->GetRec(at);
        b->FieldPutN("NAME", "ZZZ");
        b->PutRec(at);
        a->GetRec(xbgrNext);
        EXPECT_EQ(a->RecNo(), added);
        a->GetRec(xbgrPrior);
        EXPECT_EQ(Trimmed(a->FieldGetN("NAME")).substr(0, 3), "N02");
        VerifyAll(*a);
    }
    // Each change of another is told once, and a writer counts on from it.
    for (int slot : {1, 2}) {
        XBobjIndexFile *file = a->IndexFile(slot);
        b->GetRec(1);
        b->PutRec(1);
        EXPECT_TRUE(file->ChangedByOther());
        EXPECT_FALSE(file->ChangedByOther());
        a->GetRec(1);
        a->PutRec(1);
        EXPECT_TRUE(b->IndexFile(slot)->ChangedByOther());
        EXPECT_FALSE(file->ChangedByOther());
    }
}

TEST(TableHandler, ASharedReaderSeeksThroughPagesAnotherProgramRewrites)
{
    // The reader keeps the upper pages of a shared tag decoded between
    // seeks. Keys of 100 characters make deep trees of few keys a page,
    // whose upper pages the other program's writes split, empty and bound
    // anew: every seek must find every record as the file now holds it.
    std::mt19937 rng(4242);
    const auto name = [&rng] {
        char text[8];
        std::snprintf(text, sizeof text, "N%03u", static_cast<unsigned>(rng() % 80));
        std::string wide;
        while (wide.size() < 100)
            wide += text;
        return wide;
    };
    for (const char *format : {"NDX", "CDX", "NTX", "MDX"}) {
        SCOPED_TRACE(format);
        TempDir dir("handler");
        const std::string table = (dir / "S.DBF").string(), index = (dir / "S.").string() + format;
        WriteFile(table, tablemaker::TableBytes(0x03, {{"NAME", 'C', 100}}, {}));
        {
            XBO_dBaseFld t(table, "", true, false);
            std::unique_ptr<XBobjIndexFile> file;
            if (std::string(format) == "NDX")
                file = std::make_unique<XBobjNDXFile>(&t, index, true, true);
            else if (std::string(format) == "CDX")
                file = std::make_unique<XBobjCDXFile>(&t, index, true, true);
            else if (std::string(format) == "NTX")
                file = std::make_unique<XBobjNTXFile>(&t, index, true, true);
            else
                file = std::make_unique<XBobjMDXFile>(&t, index, true, true);
            ASSERT_EQ(file->TagAdd("WIDE", "NAME", false, true, ""), 1);
            file->Close();
        }
        XBO_dBHandler writer(table, true, true, ""), reader(table, false, true, "");
        ASSERT_EQ(writer.OpenIndexFiles(index, ""), 0);
        ASSERT_EQ(reader.OpenIndexFiles(index, ""), 0);
        XBobjIndexTag &tag = *reader.TagByNumber(1);
        for (int i = 0; i < 150; ++i) {
            writer.BlankRecord();
            writer.FieldPutN("NAME", name());
            writer.AppendRec();
        }
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            reader.Refresh();
            ASSERT_EQ(reader.RecordCount(), writer.RecordCount());
            for (std::int32_t n = 1; n <= reader.RecordCount(); ++n) {
                reader.GetRec(n);
                XBobjIndexKeyData key(xbKeyRoom);
                key.SetAsString(reader.FieldGetN("NAME"));
                key.Reference = n;
                ASSERT_EQ(tag.KeyFind(key), n) << "record " << n;
            }
            // Appends and changed keys, in the other program.
            for (int step = 0; step < 40; ++step) {
                if (rng() % 3 == 0) {
                    writer.BlankRecord();
                    writer.FieldPutN("NAME", name());
                    writer.AppendRec();
                } else {
                    const auto n = static_cast<std::int32_t>(1 + rng() % static_cast<unsigned>(writer.RecordCount()));
                    writer.GetRec(n);
                    writer.FieldPutN("NAME", name());
                    writer.PutRec(n);
                }
            }
        }
        reader.Refresh();
        const TxbIndexReport report = xbVerifyIndexTag(tag);
        EXPECT_TRUE(report.Ok()) << report.Text();
        EXPECT_GT(report.Depth, 2);
    }
}

TEST(TableHandler, CopyTableWritesTheVisibleRecordsInOrderWithTheirMemos)
{
    Fixture f(true);
    auto h = std::make_unique<Spy>(f.Table.string(), true, false, "");
    ASSERT_EQ(h->OpenIndexFiles("NAMES.NTX T.CDX", "AMOUNT"), 0);
    h->SetUseDeleted(false);
    h->EnableFilter(true);
    h->SetFilterExpression("NOTE # 'n1'", false, true);
    const std::vector<std::int32_t> order = Walk(*h);
    h->GetRec(order[3]);

    // A file of the target's name is replaced once the copy is complete.
    WriteFile(f.Dir / "COPY.DBF", "old");
    WriteFile(f.Dir / "COPY.FPT", "old memo");
    h->Reports.clear();
    h->CopyTable((f.Dir / "COPY.DBF").string(), "");
    EXPECT_EQ(h->RecNo(), order[3]);
    ASSERT_EQ(h->Reports.size(), order.size() + 2);
    EXPECT_EQ(h->Reports.front(), (std::array<int, 3>{-1, 6, kRecords}));
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(h->Reports[i + 1], (std::array<int, 3>{6, order[i], 0}));
    EXPECT_EQ(h->Reports.back(), (std::array<int, 3>{0, 0, 0}));
    for (const auto &entry : std::filesystem::directory_iterator(f.Dir.path()))
        EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();

    XBO_dBaseFld copy((f.Dir / "COPY.DBF").string(), "", false, false);
    EXPECT_EQ(copy.Version(), 0xF5);
    ASSERT_EQ(copy.RecordCount(), static_cast<std::int32_t>(order.size()));
    for (size_t i = 0; i < order.size(); ++i) {
        h->GetRec(order[i]);
        copy.GetRec(static_cast<std::int32_t>(i) + 1);
        EXPECT_EQ(std::string(copy.Record(), 33), std::string(h->Record(), 33));
        std::vector<char> a(200), b(200);
        std::int32_t na = 200, nb = 200;
        h->MemoGet(5, a.data(), na);
        copy.MemoGet(5, b.data(), nb);
        EXPECT_EQ(std::string(b.data(), static_cast<size_t>(nb)), std::string(a.data(), static_cast<size_t>(na)));
    }
}

TEST(TableHandler, ACopyStoppedBetweenTableAndMemoIsFinishedByTheNextOpen)
{
    // The copy takes the target's place, then its memo: a memo that may not
    // be replaced stops it there, the new table beside the old memo.
    Fixture f(true);
    XBO_dBHandler h(f.Table.string(), true, false, "");
    const auto copy = f.Dir / "COPY.DBF";
    h.SetFilterExpression("NOTE # 'n1'", false, true);
    h.EnableFilter(true);
    h.CopyTable(copy.string(), "");
    const std::string memo = ReadFile(f.Dir / "COPY.FPT");
    h.EnableFilter(false);
    std::filesystem::permissions(f.Dir / "COPY.FPT", std::filesystem::perms(0444));
    EXPECT_TRUE(ErrorOf([&] { h.CopyTable(copy.string(), ""); }).ends_with("the file is read-only"));
    std::filesystem::permissions(f.Dir / "COPY.FPT", std::filesystem::perms(0644));
    EXPECT_EQ(ReadFile(f.Dir / "COPY.FPT"), memo);

    XBO_dBaseFld t(copy.string(), "", false, false);
    ASSERT_EQ(t.RecordCount(), h.RecordCount());
    for (std::int32_t n = 1; n <= t.RecordCount(); ++n) {
        h.GetRec(n);
        t.GetRec(n);
        std::vector<char> a(200), b(200);
        std::int32_t na = 200, nb = 200;
        h.MemoGet(5, a.data(), na);
        t.MemoGet(5, b.data(), nb);
        EXPECT_EQ(std::string(b.data(), static_cast<size_t>(nb)), std::string(a.data(), static_cast<size_t>(na)));
    }
    for (const auto &entry : std::filesystem::directory_iterator(f.Dir.path()))
        EXPECT_FALSE(entry.path().extension() == ".tmp" || entry.path().extension() == ".swap") << entry.path();
}

TEST(TableHandler, CopyTableKeepsWideCharacterFieldsAndScramblesWithTheKey)
{
    TempDir dir("handler");
    const auto path = dir / "W.DBF";
    {
        XBO_DB4Build build(path.string());
        build.InsertField("TEXT", 'C', 300, 0);
        build.InsertField("NOTE", 'M', 10, 0);
        build.Complete();
    }
    {
        XBO_dBHandler h(path.string(), true, false, "");
        h.BlankRecord();
        h.FieldPutN("TEXT", std::string(299, 'w') + "!");
        h.MemoPut(2, "hello", 5);
        h.AppendRec();
        h.CopyTable((dir / "C.DBF").string(), "secret");
    }
    EXPECT_TRUE(StartsWith(ErrorOf([&] { XBO_dBaseFld t((dir / "C.DBF").string(), "", false, false); }),
                           "encryption: No Password for encrypted file"));
    XBO_dBaseFld copy((dir / "C.DBF").string(), "secret", false, false);
    EXPECT_EQ(copy.Version(), 0x8B);
    EXPECT_EQ(copy.FieldLength(1), 300);
    copy.GetRec(1);
    EXPECT_EQ(copy.FieldGet(1), std::string(299, 'w') + "!");
    std::vector<char> memo(16);
    std::int32_t size = 16;
    copy.MemoGet(2, memo.data(), size);
    EXPECT_EQ(std::string(memo.data(), static_cast<size_t>(size)), "hello");
}

TEST(TableHandler, CopyTableWaitsForTheWholeFileAndGivesUp)
{
    Fixture f(false, false);
    const ShortLockWait shortWait;
    XBO_dBHandler h(f.Table.string(), true, true, "");
    XBO_dBHandler other(f.Table.string(), true, true, "");
    other.GetRec(3);
    ASSERT_TRUE(other.LockRecord());
    EXPECT_EQ(ErrorOf([&] { h.CopyTable((f.Dir / "C.DBF").string(), ""); }),
              "Record locked by another user - " + f.Table.string());
    EXPECT_FALSE(std::filesystem::exists(f.Dir / "C.DBF"));
    EXPECT_EQ(h.LockCount(), 0);
    other.Unlock();
    h.CopyTable((f.Dir / "C.DBF").string(), "");
    EXPECT_EQ(XBO_dBaseFld((f.Dir / "C.DBF").string(), "", false, false).RecordCount(), kRecords);
}

TEST(TableHandler, EmptyTableLeavesHeaderMemoHeaderAndEmptyIndexes)
{
    Fixture f(true);
    {
        XBO_dBHandler shared(f.Table.string(), true, true, "");
        EXPECT_TRUE(StartsWith(ErrorOf([&] { shared.EmptyTable(); }), "File access denied - "));
        EXPECT_EQ(shared.RecordCount(), kRecords);
    }
    auto h = f.Open();
    h->SetMasterTag("NAMES", false);
    const std::int32_t headerLength = h->HeaderLength();
    h->EmptyTable();
    EXPECT_EQ(h->RecordCount(), 0);
    EXPECT_TRUE(h->Eof());
    EXPECT_TRUE(h->Bof());
    VerifyAll(*h);
    const std::string memo = ReadFile(f.Dir / "T.FPT");
    ASSERT_EQ(memo.size(), 512u);
    EXPECT_EQ(memo.substr(0, 4), std::string("\0\0\0\x08", 4));
    // Writing goes on where the empty files begin.
    h->BlankRecord();
    h->FieldPutN("NAME", "AFTER");
    h->MemoPut(5, "again", 5);
    h->AppendRec();
    VerifyAll(*h);
    h.reset();
    const std::string table = ReadFile(f.Table);
    XBO_dBaseFld t(f.Table.string(), "", false, false);
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(table.size(), static_cast<size_t>(headerLength + t.RecordLength() + 1));
    EXPECT_EQ(table.back(), '\x1A');
    t.GetRec(1);
    std::vector<char> m(8);
    std::int32_t size = 8;
    t.MemoGet(5, m.data(), size);
    EXPECT_EQ(std::string(m.data(), static_cast<size_t>(size)), "again");
    EXPECT_EQ(tablemaker::GetBE32(ReadFile(f.Dir / "T.FPT"), 0), 9u);
}

TEST(TableHandler, EmptiedTableFileIsHeaderAndEndMark)
{
    Fixture f(false, false);
    XBO_dBHandler h(f.Table.string(), true, false, "");
    h.EmptyTable();
    const std::string bytes = ReadFile(f.Table);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(h.HeaderLength() + 1));
    EXPECT_EQ(bytes.back(), '\x1A');
}

TEST(TableHandler, PasswordSetChangedAndRemovedKeepsRecordsMemosAndIndexes)
{
    // dBase III memos change their layout with the password; FoxPro's keep it.
    for (bool dbase3 : {true, false}) {
        SCOPED_TRACE(dbase3 ? "dBase III" : "FoxPro");
        TempDir dir("handler");
        const auto path = dir / "P.DBF";
        const std::vector<Rec> recs = Model();
        if (dbase3) {
            XBO_DBFBuild build(path.string());
            build.InsertField("NAME", 'C', 10, 0);
            build.InsertField("AMOUNT", 'N', 10, 2);
            build.InsertField("BORN", 'D', 8, 0);
            build.InsertField("NOTE", 'C', 4, 0);
            build.InsertField("MEMO", 'M', 10, 0);
            build.Complete();
        } else {
            MakeTable(path, {}, true);
        }
        {
            XBO_dBHandler h(path.string(), true, false, "");
            for (const Rec &r : recs) {
                h.BlankRecord();
                h.FieldPutN("NAME", r.name);
                h.NumberPutN("AMOUNT", r.amount);
                const std::string text = "memo " + r.name;
                h.MemoPut(5, text.data(), static_cast<std::int32_t>(text.size()));
                h.AppendRec();
            }
        }
        MakeIndexes(path);
        const auto check = [&](const std::string &key) {
            XBO_dBHandler h(path.string(), false, false, key);
            EXPECT_EQ(h.KeyInUse(), !key.empty());
            EXPECT_EQ(h.OpenIndexFiles("NAMES.NTX P.CDX NDXNAME X.MDX", "NAMES"), 0);
            VerifyAll(h);
            ASSERT_EQ(h.RecordCount(), kRecords);
            std::vector<std::string> names;
            for (std::int32_t r : Walk(h)) {
                h.GetRec(r);
                names.push_back(Trimmed(h.FieldGetN("NAME")));
                std::vector<char> m(32);
                std::int32_t size = 32;
                h.MemoGet(5, m.data(), size);
                EXPECT_EQ(std::string(m.data(), static_cast<size_t>(size)), "memo " + names.back());
            }
            EXPECT_EQ(names.size(), static_cast<size_t>(kRecords));
            EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
            EXPECT_TRUE(h.Seek("N033"));
        };
        const auto change = [&](const std::string &from, const std::string &to) {
            XBO_dBHandler h(path.string(), true, false, from);
            ASSERT_EQ(h.OpenIndexFiles("NAMES.NTX P.CDX NDXNAME X.MDX", "AMOUNT"), 0);
            h.ChangeKey(to);
            EXPECT_EQ(h.Key(), to);
            EXPECT_EQ(h.MasterTagName(), "AMOUNT");
            VerifyAll(h);
        };
        check("");
        change("", "first");
        check("first");
        EXPECT_TRUE(StartsWith(ErrorOf([&] { XBO_dBaseFld t(path.string(), "", false, false); }), "encryption: "));
        change("first", "second!");
        check("second!");
        change("second!", "");
        check("");
        // Only a table opened exclusively changes its password.
        XBO_dBHandler shared(path.string(), true, true, "");
        EXPECT_TRUE(StartsWith(ErrorOf([&] { shared.ChangeKey("x"); }), "File access denied - "));
    }
    // Records longer than a scrambled table can hold keep no password.
    TempDir dir("handler");
    {
        XBO_DBFBuild build((dir / "L.DBF").string());
        build.InsertField("A", 'C', 20000, 0);
        build.InsertField("B", 'C', 20000, 0);
        build.Complete();
    }
    XBO_dBHandler wide((dir / "L.DBF").string(), true, false, "");
    EXPECT_EQ(ErrorOf([&] { wide.ChangeKey("x"); }),
              "Table " + (dir / "L.DBF").string() + " has records of 40001 bytes: a password can be set on records "
              "of up to 32767 bytes");
    EXPECT_FALSE(wide.KeyInUse());
}

TEST(TableHandler, APasswordChangeThatFailsLeavesTheTableAsItWas)
{
    Fixture f(true);
    {
        // The last record's memo lies past the end of the memo file.
        XBO_dBaseFld t(f.Table.string(), "", true, false);
        t.GetRec(kRecords);
        t.FieldPutN("MEMO", "99999");
        t.PutRec(kRecords);
    }
    const std::string table = ReadFile(f.Table), memo = ReadFile(f.Dir / "T.FPT");
    {
        auto h = f.Open();
        EXPECT_TRUE(StartsWith(ErrorOf([&] { h->ChangeKey("secret"); }), "dBase memo record has format error"));
        EXPECT_FALSE(h->KeyInUse());
        h->GetRec(2);
        EXPECT_EQ(Trimmed(h->FieldGetN("NAME")), f.Recs[1].name);
    }
    EXPECT_EQ(ReadFile(f.Table), table);
    EXPECT_EQ(ReadFile(f.Dir / "T.FPT"), memo);
    for (const auto &entry : std::filesystem::directory_iterator(f.Dir.path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// A change of password writes the live memos only: the blocks rewritten
// memos left behind do not come along, and changing it again and again
// does not grow the memo file, in each memo kind.
TEST(TableHandler, APasswordChangeWritesTheLiveMemosOnly)
{
    const std::vector<std::pair<std::string, std::function<std::unique_ptr<XBO_DBFBuild>(const std::string &)>>>
        kinds = {{"dBase III", [](const std::string &p) { return std::make_unique<XBO_DBFBuild>(p); }},
                 {"dBase IV", [](const std::string &p) { return std::make_unique<XBO_DB4Build>(p); }},
                 {"FoxPro", [](const std::string &p) { return std::make_unique<XBO_DBFoxBuild>(p); }}};
    for (const auto &[kind, builder] : kinds) {
        SCOPED_TRACE(kind);
        TempDir dir("handler");
        const auto table = dir / "M.DBF";
        {
            auto build = builder(table.string());
            build->InsertField("NAME", 'C', 10, 0);
            build->InsertField("MEMO", 'M', 10, 0);
            build->Complete();
        }
        const auto memoText = [](int record, int round) {
            return std::string(static_cast<size_t>(100 + 250 * round), static_cast<char>('a' + record % 26)) +
                   std::to_string(record);
        };
        std::vector<std::string> memos;
        {
            XBO_dBaseFld t(table.string(), "", true, false);
            for (int i = 0; i < 40; ++i) {
                t.BlankRecord();
                t.FieldPutN("NAME", "N" + std::to_string(i));
                memos.push_back(memoText(i, 0));
                t.MemoPut(2, memos.back().data(), static_cast<std::int32_t>(memos.back().size()));
                t.AppendRec();
            }
            // Memos rewritten longer leave their old blocks behind.
            for (int round = 1; round <= 3; ++round)
                for (int i = 0; i < 40; i += 2) {
                    t.GetRec(i + 1);
                    memos[static_cast<size_t>(i)] = memoText(i, round);
                    t.MemoPut(2, memos[static_cast<size_t>(i)].data(),
                              static_cast<std::int32_t>(memos[static_cast<size_t>(i)].size()));
                    t.PutRec(i + 1);
                }
        }
        namespace fs = std::filesystem;
        const std::uint8_t version = XBO_dBaseFld(table.string(), "", false, false).Version();
        const fs::path memoFile = SysFindFileNoCase(XBobjMemo::MemoFileName(table.string(), version));
        const auto before = fs::file_size(memoFile);
        std::vector<std::uintmax_t> sizes;
        std::string key;
        for (const std::string next : {"first", "second", "third", ""}) {
            {
                XBO_dBHandler h(table.string(), true, false, key);
                h.ChangeKey(next);
            }
            key = next;
            sizes.push_back(fs::file_size(memoFile));
            XBO_dBaseFld t(table.string(), key, false, false);
            for (int i = 0; i < 40; ++i) {
                t.GetRec(i + 1);
                std::vector<char> m(1024);
                std::int32_t size = 1024;
                t.MemoGet(2, m.data(), size);
                EXPECT_EQ(std::string(m.data(), static_cast<size_t>(std::max(size, 0))), memos[static_cast<size_t>(i)])
                    << "record " << i + 1 << " after the change to \"" << next << "\"";
            }
        }
        EXPECT_LE(sizes[0], before);
        EXPECT_EQ(sizes[1], sizes[0]);
        EXPECT_EQ(sizes[2], sizes[0]);
        EXPECT_LE(sizes[3], sizes[0] + 40 * 4);
    }
}

// The files a change of password replaces together must stand in the
// table's folder, where its list of moves is kept: an index file of another
// folder (named so, or through a link) makes the change refuse before
// anything is written, the files all under the old password.
TEST(TableHandler, APasswordChangeWithAnIndexFileElsewhereIsRefusedBeforeAnythingChanges)
{
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "through a link" : "named in its folder");
        Fixture f(true);
        std::filesystem::create_directories(f.Dir / "other");
        const auto elsewhere = f.Dir / "other" / "NDXNAME.NDX";
        std::filesystem::rename(f.Dir / "NDXNAME.NDX", elsewhere);
        if (throughLink)
            std::filesystem::create_symlink("other/NDXNAME.NDX", f.Dir / "NDXNAME.NDX");
        const auto snapshot = [&] {
            std::map<std::string, std::string> files;
            for (const auto &entry : std::filesystem::recursive_directory_iterator(f.Dir.path()))
                if (!entry.is_directory())
                    files[entry.path().string()] = ReadFile(entry.path());
            return files;
        };
        const auto before = snapshot();
        {
            auto h = f.Open();
            ASSERT_EQ(h->OpenIndexFile(throughLink ? "NDXNAME.NDX" : elsewhere.string()), 0);
            const std::string named = throughLink ? (f.Dir / "NDXNAME.NDX").string() : elsewhere.string();
            EXPECT_EQ(ErrorOf([&] { h->ChangeKey("secret"); }),
                      "The files of table " + f.Table.string() + " cannot be replaced together: " + named +
                          " is not in the table's folder");
            EXPECT_FALSE(h->KeyInUse());
            VerifyAll(*h);
        }
        EXPECT_EQ(snapshot(), before);
    }
}

// Every index file of the fixture, opened together.
constexpr const char *kAllIndexes = "NAMES.NTX T.CDX NDXNAME X.MDX";

// The table, its memo and its index files under one of two passwords, all
// of them: exactly one password opens the table, and with it every index
// file is sound and every record and memo as the model has them; nothing
// of a change is left beside them.
void ExpectOnePassword(const Fixture &f, const std::string &a, const std::string &b)
{
    std::vector<std::string> opening;
    for (const std::string &key : {a, b})
        if (ErrorOf([&] { XBO_dBaseFld t(f.Table.string(), key, false, false); }).empty())
            opening.push_back(key);
    ASSERT_EQ(opening.size(), 1u);
    const std::string error = ErrorOf([&] {
        XBO_dBHandler h(f.Table.string(), true, false, opening[0]);
        ASSERT_EQ(h.OpenIndexFiles(kAllIndexes, ""), 0);
        VerifyAll(h);
        ASSERT_EQ(h.RecordCount(), kRecords);
        for (std::int32_t n = 1; n <= kRecords; ++n) {
            h.GetRec(n);
            const Rec &r = f.Recs[static_cast<size_t>(n - 1)];
            EXPECT_EQ(Trimmed(h.FieldGetN("NAME")), r.name);
            std::vector<char> m(64);
            std::int32_t size = 64;
            h.MemoGet(5, m.data(), size);
            EXPECT_EQ(std::string(m.data(), static_cast<size_t>(std::max(size, 0))),
                      (n - 1) % 4 != 1 ? "memo of " + r.name : "")
                << "record " << n;
        }
    });
    EXPECT_EQ(error, "");
    for (const auto &entry : std::filesystem::directory_iterator(f.Dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".journal") || name.ends_with(".swap")) << name;
    }
}

// The password changed in a child process, ended at the probe's call
// killAt (-1: never): its exit status, and without a kill the number of
// calls.
int ChangeKeyInChild(const Fixture &f, const std::string &from, const std::string &to, long killAt,
                     long *calls = nullptr)
{
    return killedchild::RunKilledAt(
        killAt,
        [&](killedchild::Probe &probe) {
            XBO_dBHandler h(f.Table.string(), true, false, from);
            if (h.OpenIndexFiles(kAllIndexes, "") != 0)
                return false;
            probe.Arm();
            h.ChangeKey(to);
            probe.Disarm();
            return true;
        },
        calls);
}

TEST(TableHandler, APasswordChangeKilledAtAnyWriteLeavesFilesThatBelongTogether)
{
    Fixture base(true);
    {
        XBO_dBHandler h(base.Table.string(), true, false, "");
        ASSERT_EQ(h.OpenIndexFiles(kAllIndexes, ""), 0);
        h.ChangeKey("first");
    }
    ExpectOnePassword(base, "first", "second");
    long calls = 0;
    {
        Fixture counted(true);
        for (const auto &entry : std::filesystem::directory_iterator(base.Dir.path()))
            std::filesystem::copy_file(entry.path(), counted.Dir / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(ChangeKeyInChild(counted, "first", "second", -1, &calls), 0);
        ExpectOnePassword(counted, "first", "second");
    }
    ASSERT_GT(calls, 20);
    // Every write of the records' copy, of the index files turned over and
    // of the rebuild after the swap, up to a few hundred of them.
    const long step = std::max(1L, calls / 300);
    for (long n = 1; n <= calls; n += (n < calls && n + step > calls) ? calls - n : step) {
        SCOPED_TRACE("killed at write " + std::to_string(n) + " of " + std::to_string(calls));
        Fixture f(true);
        for (const auto &entry : std::filesystem::directory_iterator(base.Dir.path()))
            std::filesystem::copy_file(entry.path(), f.Dir / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(ChangeKeyInChild(f, "first", "second", n), killedchild::kKilled);
        ExpectOnePassword(f, "first", "second");
        if (n == calls)
            break;
    }
}

TEST(TableHandler, APasswordChangeStoppedBetweenItsMovesIsFinishedByTheNextOpen)
{
    // The new files take the old ones' places memo first, then the index
    // files, the table last: a file that may not be replaced stops the swap
    // there, with the files before it moved.
    for (const char *refused : {"NAMES.NTX", "X.MDX", "T.DBF"}) {
        SCOPED_TRACE(refused);
        Fixture f(true);
        const std::string table = ReadFile(f.Table), memo = ReadFile(f.Dir / "T.FPT");
        {
            XBO_dBHandler h(f.Table.string(), true, false, "");
            ASSERT_EQ(h.OpenIndexFiles(kAllIndexes, ""), 0);
            std::filesystem::permissions(f.Dir / refused, std::filesystem::perms(0444));
            EXPECT_TRUE(ErrorOf([&] { h.ChangeKey("secret"); }).ends_with("the file is read-only"));
        }
        std::filesystem::permissions(f.Dir / refused, std::filesystem::perms(0644));
        // Half done: the memo is the new one, the table still the old.
        EXPECT_NE(ReadFile(f.Dir / "T.FPT"), memo);
        EXPECT_EQ(ReadFile(f.Table), table);
        ExpectOnePassword(f, "", "secret");
        XBO_dBaseFld t(f.Table.string(), "secret", false, false);
    }
}

TEST(TableHandler, RenameTakesIndexFilesOfTheSameStemAlong)
{
    Fixture f;
    auto h = f.Open();
    h->SetMasterTag("AMOUNT", false);
    ASSERT_TRUE(h->Rename((f.Dir / "MOVED.DBF").string()));
    EXPECT_TRUE(std::filesystem::exists(f.Dir / "MOVED.CDX"));
    EXPECT_TRUE(std::filesystem::exists(f.Dir / "NAMES.NTX"));
    EXPECT_FALSE(std::filesystem::exists(f.Dir / "T.CDX"));
    EXPECT_EQ(h->IndexFileNumber("MOVED.CDX"), 2);
    h->GetRec(3);
    h->NumberPutN("AMOUNT", 1000);
    h->PutRec(3);
    VerifyAll(*h);
    // Written before and after, renamed between: closed, nothing is left
    // beside the table, and its files open sound.
    h->GetRec(4);
    h->NumberPutN("AMOUNT", 1001);
    h->PutRec(4);
    ASSERT_TRUE(h->Rename((f.Dir / "AGAIN.DBF").string()));
    h->GetRec(5);
    h->NumberPutN("AMOUNT", 1002);
    h->PutRec(5);
    h.reset();
    for (const auto &entry : std::filesystem::directory_iterator(f.Dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    XBO_dBHandler again((f.Dir / "AGAIN.DBF").string(), true, false, "");
    ASSERT_EQ(again.OpenIndexFiles("AGAIN.CDX NAMES.NTX", "AMOUNT"), 0);
    EXPECT_FALSE(again.IndexFile(1)->IsDamaged());
    EXPECT_FALSE(again.IndexFile(2)->IsDamaged());
    VerifyAll(again);
}

// ---------------------------------------------------------------- read path

TEST(TableHandler, ReadWindowCopiesOnlyWhatItHolds)
{
    // A shared table ending in a record cut short: a run of reads into the
    // last window gives the whole records and then the bytes that are there,
    // nothing behind them.
    TempDir dir("handler");
    const auto path = dir / "R.DBF";
    std::vector<std::string> recs;
    for (int i = 0; i < 50; ++i)
        recs.push_back(" " + std::string(9, static_cast<char>('a' + i % 26)));
    std::string bytes = tablemaker::TableBytes(0x03, {{"F", 'C', 9}}, recs);
    bytes.pop_back();
    bytes += " zzzz";   // half a record
    WriteFile(path, bytes);
    XBO_dBHandler h(path.string(), false, true, "");
    h.SetReadAhead(true);
    EXPECT_EQ(h.RecordCount(), 50);
    std::array<char, 32> buffer;
    std::int32_t offset = h.HeaderLength();
    for (int i = 0; i <= 50; ++i, offset += 10) {
        buffer.fill('#');
        const std::int32_t got = h.ReadAt(offset, buffer.data(), 10);
        if (i < 50) {
            ASSERT_EQ(got, 10);
            EXPECT_EQ(std::string(buffer.data(), 10), recs[static_cast<size_t>(i)]);
        } else {
            EXPECT_EQ(got, 5);
            EXPECT_EQ(h.Error(), 221);
            EXPECT_EQ(std::string(buffer.data(), 10), " zzzz#####");
        }
    }
    // A read of part of a record takes only that part.
    h.ReadAt(h.HeaderLength() + 20, buffer.data(), 10);
    buffer.fill('#');
    EXPECT_EQ(h.ReadAt(h.HeaderLength() + 30, buffer.data(), 3), 3);
    EXPECT_EQ(std::string(buffer.data(), 5), " dd##");
}

TEST(TableHandler, AMappedTableCutByAnotherProgramFailsTheReadNotTheProgram)
{
    TempDir dir("handler");
    const auto path = dir / "M.DBF";
    std::vector<std::string> recs;
    for (int i = 1; i <= 1000; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "%8d", i);
        recs.push_back(std::string(" ") + n + std::string(91, 'm'));
    }
    const std::string bytes = tablemaker::TableBytes(0x03, {{"N", 'N', 8}, {"F", 'C', 91}}, recs);
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    // Where another program cuts the file (ignoring our lock), and a record
    // that was cut: the page holding the new end reads as zeros past it,
    // the pages after it fault.
    struct Cut {
        const char *what;
        std::int64_t size;
        std::int32_t record;
    };
    const Cut cuts[] = {{"whole pages", 4096, 900},
                        {"inside the last page", size - 150, 1000},
                        {"inside a middle page, across a record", 97 + 399 * 100 + 50, 400}};
    // While the filter marks the records straight from the mapping, and
    // while records are read one by one.
    for (const Cut &cut : cuts) {
        for (bool filter : {true, false}) {
            SCOPED_TRACE(std::string(cut.what) + (filter ? ", filter" : ", records"));
            WriteFile(path, bytes);
            XBO_dBHandler h(path.string(), false, false, "");
            ASSERT_TRUE(h.Mapped());
            h.GetRec(1000);
            EXPECT_EQ(h.NumberGet(1), 1000);
            ASSERT_EQ(::truncate(path.c_str(), cut.size), 0);
            h.EnableFilter(true);
            const std::string error = ErrorOf([&] {
                if (filter)
                    h.SetFilterExpression("N > 500", false, true);
                else
                    h.GetRec(cut.record);
            });
            EXPECT_EQ(error, "Disk read error - " + path.string());
            EXPECT_FALSE(h.Mapped());
            EXPECT_EQ(h.RecNo(), 1000);
            // The next reads come from the file and see how short it is.
            EXPECT_TRUE(StartsWith(ErrorOf([&] { h.GetRec(cut.record); }), "XBase Error 221"));
        }
    }
}

TEST(TableHandler, AMappedIndexCutByAnotherProgramFailsItsSeeksNeverFindsNothing)
{
    const long osPage = sysconf(_SC_PAGESIZE);
    // Where another program cuts the index file (ignoring our lock): inside
    // the last page, and inside one in the middle of the leaves.
    struct Cut {
        const char *what;
        std::function<std::uintmax_t(std::uintmax_t)> size;   // of the file's size
    };
    const Cut cuts[] = {{"inside the last page", [&](std::uintmax_t size) { return (size - 1) / osPage * osPage + 100; }},
                        {"inside a middle page", [](std::uintmax_t size) { return size * 6 / 10 + 100; }}};
    for (const std::string name : {"K.NDX", "K.NTX"}) {
        for (const Cut &cut : cuts) {
            SCOPED_TRACE(name + " cut " + cut.what);
            TempDir dir("handler");
            const auto table = dir / "K.DBF";
            const auto index = dir / name;
            std::vector<std::string> recs;
            for (int i = 1; i <= 3000; ++i) {
                char key[16];
                std::snprintf(key, sizeof key, " K%05d    ", i);   // the deleted flag, NAME
                recs.emplace_back(key);
            }
            WriteFile(table, tablemaker::TableBytes(0x03, {{"NAME", 'C', 10}}, recs));
            {
                XBO_dBaseFld t(table.string(), "", true, false);
                std::unique_ptr<XBobjIndexFile> file;
                if (name == "K.NDX")
                    file = std::make_unique<XBobjNDXFile>(&t, index.string(), true, true);
                else
                    file = std::make_unique<XBobjNTXFile>(&t, index.string(), true, true);
                ASSERT_EQ(file->TagAdd("K", "NAME", false, true, ""), 1);
                file->Close();
            }
            XBO_dBHandler h(table.string(), false, false, "");
            ASSERT_EQ(h.OpenIndexFiles(name, "K"), 0);
            ASSERT_TRUE(h.IndexFile(1)->DiskFile()->Mapped());
            const auto key = [](int i) {
                char text[16];
                std::snprintf(text, sizeof text, "K%05d", i);
                return std::string(text);
            };
            // Every seek once: the interior pages stay in memory, only
            // leaves are read from now on.
            for (int i = 1; i <= 3000; i += 7)
                ASSERT_TRUE(h.Seek(key(i))) << key(i);
            ASSERT_EQ(::truncate(index.c_str(), static_cast<off_t>(cut.size(std::filesystem::file_size(index)))), 0);
            // A seek whose leaf lost its keys fails; it never finds nothing.
            // Once the file is found damaged, seeks are refused naming it.
            int failed = 0;
            for (int i = 1; i <= 3000; i += 7) {
                bool found = false;
                const std::string error = ErrorOf([&] { found = h.Seek(key(i)); });
                if (error.empty()) {
                    EXPECT_TRUE(found) << key(i);
                    EXPECT_EQ(h.RecNo(), i) << key(i);
                } else {
                    ++failed;
                    EXPECT_TRUE(error == "Disk read error - " + index.string() ||
                                StartsWith(error, "XBase Error 2112") ||
                                error == "Index file " + index.string() +
                                             " is damaged: rebuild it (Reindex) before using it")
                        << key(i) << ": " << error;
                }
            }
            EXPECT_GT(failed, 0);
        }
    }
}

// The filter marks records by comparing number fields where they lie: the
// records it lets through are those the condition, evaluated on each record
// in turn, is true for, whatever the width of the field, the way its number
// is written and the constant it is compared with.
TEST(TableHandler, FilterOnNumberFieldsMarksWhatEachRecordEvaluatesTo)
{
    TempDir dir("handler");
    const auto path = dir / "F.DBF";
    const std::vector<tablemaker::Field> fields = {{"A", 'N', 2},      {"B", 'N', 5},  {"C", 'N', 9},
                                                   {"D", 'N', 12, 2}, {"E", 'N', 16}, {"F", 'N', 20}};
    std::mt19937_64 rng(77);
    // A number as a program may have written it in a field of that width.
    const auto text = [&rng](int width) {
        const int digits = 1 + static_cast<int>(rng() % std::min(width, 17));
        std::string t;
        for (int k = 0; k < digits; ++k)
            t += static_cast<char>('0' + (k == 0 && rng() % 4 ? 1 + rng() % 9 : rng() % 10));
        switch (rng() % 6) {
        case 0: if (t.size() > 1) t.insert(t.size() - 1 - rng() % (t.size() - 1), "."); break;
        case 1: if (static_cast<int>(t.size()) < width) t = "-" + t; break;
        case 2: t = std::to_string(rng() % 30); break;
        case 3: if (rng() % 3 == 0) t.clear(); break;
        }
        t.resize(std::min<size_t>(t.size(), static_cast<size_t>(width)));
        // Right-aligned as written by most, now and then left-aligned.
        return rng() % 8 ? std::string(static_cast<size_t>(width) - t.size(), ' ') + t
                         : t + std::string(static_cast<size_t>(width) - t.size(), ' ');
    };
    std::vector<std::string> recs;
    for (int i = 0; i < 400; ++i) {
        std::string r = " ";
        for (const auto &f : fields)
            r += text(f.length);
        recs.push_back(r);
    }
    WriteFile(path, tablemaker::TableBytes(0x03, fields, recs));

    std::vector<std::string> conditions = {"(C > 5) .AND. ((B <= 7) .OR. (E # 3))", "(A = 1) .OR. (F >= 12)",
                                           "(D < 0.5) .AND. (E > 99999999) .AND. (C # 0)"};
    for (const char *name : {"A", "B", "C", "D", "E", "F"})
        for (const char *op : {"=", "#", ">", "<", ">=", "<="})
            for (const char *constant : {"0", "7", "12.5", "-3", "500000", "99999999", "100000000", "1234567890123"})
                conditions.push_back(std::string(name) + " " + op + " " + constant);
    std::vector<std::vector<std::int32_t>> want;
    {
        XBO_dBaseFld plain(path.string(), "", false, false);
        for (const std::string &condition : conditions) {
            TxbExpHandler e(plain.ExpLink(), false, condition);
            TxbExpValue v;
            want.emplace_back();
            for (std::int32_t n = 1; n <= plain.RecordCount(); ++n) {
                plain.GetRec(n);
                e.Evaluate(v);
                if (v.boolean)
                    want.back().push_back(n);
            }
        }
    }
    XBO_dBHandler h(path.string(), false, false, "");
    ASSERT_TRUE(h.Mapped());
    h.EnableFilter(true);
    for (size_t i = 0; i < conditions.size(); ++i) {
        std::vector<std::int32_t> got;
        h.SetFilterExpression(conditions[i], false, true);
        for (h.GetRec(xbgrFirst); !h.Eof(); h.GetRec(xbgrNext))
            got.push_back(h.RecNo());
        EXPECT_EQ(got, want[i]) << conditions[i];
    }
}

TEST(TableHandler, ATableGrownPastItsMappingIsReadWhole)
{
    TempDir dir("handler");
    const auto path = dir / "G.DBF";
    WriteFile(path, tablemaker::TableBytes(0x03, {{"N", 'N', 8}, {"F", 'C', 91}}, {}));
    XBO_dBHandler h(path.string(), true, false, "");
    ASSERT_TRUE(h.Mapped());
    // About 2.5 MB: well past the room the first mapping left.
    const int count = 25000;
    h.LockTable();
    for (int i = 1; i <= count; ++i) {
        h.BlankRecord();
        h.NumberPut(1, i);
        h.AppendRec();
    }
    h.ReleaseLock();
    long sum = 0;
    for (h.GetRec(xbgrFirst); !h.Eof(); h.GetRec(xbgrNext))
        sum += static_cast<long>(h.NumberGet(1));
    EXPECT_EQ(sum, static_cast<long>(count) * (count + 1) / 2);
    EXPECT_TRUE(h.Mapped());
}

TEST(TableHandler, RecordBeforeImageIsTheStoredRecord)
{
    // Index upkeep needs the record as stored: read lazily, still right
    // after puts into the buffer.
    Fixture f;
    auto h = f.Open();
    h->GetRec(9);
    const std::string stored(h->Record(), static_cast<size_t>(h->RecordLength()));
    h->FieldPutN("NAME", "ZZZ");
    EXPECT_EQ(std::string(h->BeforeImage(), stored.size()), stored);
    h->PutRec(9);
    EXPECT_EQ(std::string(h->BeforeImage(), 4), " ZZZ");
    VerifyAll(*h);

    // An edit during which other records were read (into a buffer of their
    // own, as a grid does) still takes its record's old keys out.
    h->SetMasterTag("NAMES", false);
    h->GetRec(12);
    h->FieldPutN("NAME", "AAA");
    std::vector<char> other(static_cast<size_t>(h->RecordLength()) + 1);
    h->SetRecordPointer(other.data());
    h->GetRec(30);
    h->SetRecordPointer(nullptr);
    h->SetRecordModified();
    h->PutRec(12);
    VerifyAll(*h);
    EXPECT_EQ(Walk(*h).front(), 12);
}
