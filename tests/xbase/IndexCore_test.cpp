// The index core on the tests' own format: random record writes checked by
// the verifier after every step, seeks, navigation at both ends, ranges,
// builds, damaged files, header locks and scrambled page I/O.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "xbase/EngineError.h"
#include "xbase/IndexFixture.h"
#include "xbase/DiskFile.h"
#include "xbase/Encryption.h"
#include "xbase/Common.h"

using namespace indexfixture;
using fakeindex::Options;

namespace {

// One entry of a walk: the key the tag held there and its record number. Keys are later compared
// through KeyCompare rather than byte by byte, so a key kept whole and one read back from a page
// compare equal.
struct Entry {
    XBobjIndexKeyData Key;
    std::int32_t RecNo;
};

// The tag walked top to bottom: keys and record numbers.
std::vector<Entry> WalkEntries(XBobjIndexTag &tag, bool backward = false)
{
    // The tag is reopened at its root before reading, so the walk never starts from wherever an
    // earlier call left it. A KeyRead answer of 0 ends the walk, so record number 0 never appears
    // in the result.
    std::vector<Entry> out;
    tag.TagOpen(xbtoRootOnly);
    for (std::int32_t r = tag.KeyRead(backward ? xbkrBottom : xbkrTop); r != 0;
         r = tag.KeyRead(backward ? xbkrPrior : xbkrNext))
        out.push_back({tag.CurrentKey(), r});
    // A bottom-to-top walk is turned around so both directions can be checked, position by
    // position, against the same top-to-bottom list.
    if (backward)
        std::reverse(out.begin(), out.end());
    return out;
}

// What a walk must give: the table's keys that pass the FOR condition and
// the range, in the tag's order.
std::vector<Entry> ExpectedEntries(XBobjIndexTag &tag)
{
    // FeedRecords calls back once for each key the table yields; the range filter and the sort
    // below turn that into the order a walk must give.
    std::vector<Entry> want;
    tag.FeedRecords([&](XBobjIndexKeyData &key, std::int32_t recNo) {
        // A range end of length 0 is an open end and filters nothing. A key that sorts below the
        // low end (compare > 0) or above the high end (compare < 0) is dropped, each end compared
        // in its own bound mode, partial or full.
        if (tag.RangeLow().Length() > 0 && tag.KeyCompare(tag.RangeLow(), key, tag.LowBoundMode()) > 0)
            return;
        if (tag.RangeHigh().Length() > 0 && tag.KeyCompare(tag.RangeHigh(), key, tag.HighBoundMode()) < 0)
            return;
        want.push_back({key, recNo});
    });
    // The sort is stable, so equal keys keep the order FeedRecords gave them; that order only
    // counts where the file orders equal keys by record number.
    std::stable_sort(want.begin(), want.end(), [&](const Entry &a, const Entry &b) {
        return tag.KeyCompare(a.Key, b.Key, xbcmFull) < 0;
    });
    return want;
}

// Both walking directions are checked against the expected list. Keys must agree position by
// position. Record numbers must agree by position only when the file orders equal keys by record
// number; otherwise only the sorted sets of record numbers must agree. Example: records 3 and 8
// both with key K1 may walk as 8, 3; both sides sort to 3, 8 and pass.
void ExpectWalksMatch(XBobjIndexTag &tag)
{
    const std::vector<Entry> want = ExpectedEntries(tag);
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "bottom to top" : "top to bottom");
        const std::vector<Entry> got = WalkEntries(tag, backward);
        // The sizes are asserted first, so the indexing of got and want below stays in bounds.
        ASSERT_EQ(got.size(), want.size());
        std::vector<std::int32_t> gotRecs, wantRecs;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(tag.KeyCompare(got[i].Key, want[i].Key, xbcmFull), 0) << "at " << i;
            if (tag.IndexFile()->OrdersByRecNo()) {
                ASSERT_EQ(got[i].RecNo, want[i].RecNo) << "at " << i;
            }
            gotRecs.push_back(got[i].RecNo);
            wantRecs.push_back(want[i].RecNo);
        }
        std::sort(gotRecs.begin(), gotRecs.end());
        std::sort(wantRecs.begin(), wantRecs.end());
        EXPECT_EQ(gotRecs, wantRecs);
    }
}

std::string ReadBytes(const std::string &path)
{
    return tablemaker::ReadFile(path);
}

} // namespace

// Each case builds a fresh table and tag, then runs 220 random writes. The tag is verified after
// each write, and every 55 steps its walks are compared with the table's own keys.
TEST(IndexCore, RandomWritesKeepEveryTagSound)
{
    struct Case {
        const char *Name;
        Options Opt;
        bool Unique;
        const char *For;
        const char *Low, *High;
    };
    // A null Low means the case sets no range; High is only read when Low is set.
    const Case cases[] = {
        {"plain", {}, false, "", nullptr, nullptr},
        {"record-number order, chained pages, FOR", {4, true, true}, false, "OK", nullptr, nullptr},
        {"descending comparison, range", {4, false, false, true}, false, "", "K4", "K1"},
        {"range while updating, FOR", {3}, false, "OK .AND. (NUM > 5)", "K1", "K3"},
        {"record-number order, chained, range", {5, true, true}, false, "", "K2", "K4x"},
        {"unique", {3}, true, "OK", nullptr, nullptr},
        {"two entries an interior page", {3, false, false, false, 0, 2}, false, "OK", nullptr, nullptr},
        {"two entries an interior page, chained, record-number order", {4, true, true, false, 0, 2}, false, "",
         nullptr, nullptr},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        const Case &cs = cases[c];
        // Each case has its own fixed seed, shown in the trace, so a failing step replays the same
        // way.
        const unsigned seed = 7001 + static_cast<unsigned>(c);
        SCOPED_TRACE(std::string(cs.Name) + ", seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        Fixture f;
        // Six keys (and a longer variant of each): runs of equal keys over
        // many pages.
        auto name = [&] { return "K" + std::to_string(rng() % 6) + (rng() % 4 == 0 ? "x" : ""); };
        // Thirty records exist before the index is built. rng() % 3 != 0 holds for two of three
        // residues, so about two thirds get true as their last value.
        for (int i = 0; i < 30; ++i)
            f.Append(name(), i, rng() % 3 != 0);
        XBobjIndexTag *tag = f.MakeIndex("NAME", cs.For, cs.Unique, cs.Opt);
        // The tag is verified right after the build, so any later failure comes from a write, not
        // from the build.
        TxbIndexReport report = xbVerifyIndexTag(*tag);
        ASSERT_TRUE(report.Ok()) << "after the build: " << report.Text();
        // The range is set on an open tag. ASSERT_TRUE holds because TagSetRange answers true when
        // it changes the range.
        if (cs.Low) {
            tag->TagOpen(xbtoTop);
            ASSERT_TRUE(tag->TagSetRange(cs.Low, false, false, false, cs.High));
        }
        for (int step = 0; step < 220; ++step) {
            // op 0–3 appends, 4–7 changes a record's key, 8–9 flips OK: roughly 40/40/20. Unique
            // cases only ever append.
            const int op = static_cast<int>(rng() % 10);
            const std::int32_t count = f.Table->RecordCount();
            if (op < 4 || cs.Unique) {
                f.Append(name(), step % 10, rng() % 3 != 0);
            } else if (op < 8) {
                // count never falls below 30, because records are only added, so the modulo never
                // divides by zero and n runs from 1 to count.
                const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % static_cast<unsigned>(count));
                // The record is loaded first, so LogicGetN reads its current OK value and the
                // change keeps it; only the key moves.
                f.Table->GetRec(n);
                f.Change(n, name(), f.Table->LogicGetN("OK"));
            } else {
                const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % static_cast<unsigned>(count));
                f.Table->GetRec(n);
                // Flipping OK can move the record into or out of a tag with a FOR condition.
                // PutRec writes it back, and that write is what the index sees.
                f.Table->LogicPutN("OK", !f.Table->LogicGetN("OK"));
                f.Table->PutRec(n);
            }
            report = xbVerifyIndexTag(*tag);
            ASSERT_TRUE(report.Ok()) << "step " << step << " (op " << op << "): " << report.Text();
            // Beyond being sound, the tag may never be left with a thin interior page after any
            // single write.
            ASSERT_EQ(report.ThinInteriorPages, 0) << "step " << step;
            // Walks are compared at steps 54, 109, 164 and 219. Unique tags are skipped, because
            // ExpectedEntries keeps every record of a key while a unique tag keeps only one.
            if (step % 55 == 54 && !cs.Unique) {
                ASSERT_NO_FATAL_FAILURE(ExpectWalksMatch(*tag)) << "step " << step;
            }
            // Every other write finds the tag open and standing somewhere,
            // as a master tag is.
            if (step % 2 == 1) {
                // After each odd step the tag goes to its top and moves 0–5 keys on, so the next
                // write meets a tag standing on some key rather than a freshly opened one.
                tag->TagOpen(xbtoTop);
                for (unsigned k = rng() % 6; k > 0; --k)
                    tag->KeyRead(xbkrNext);
            }
        }
        // report holds the verification of the last step; by then the tree must have grown past
        // two levels.
        EXPECT_GT(report.Depth, 2);
    }
}

TEST(IndexCore, SeekAnswersAndRecordsWithinLongRunsOfEqualKeys)
{
    // Records 1–20 hold SAME, 21 holds AAA and 22 holds ZZZ, so the tag's order is 21, 1…20, 22.
    Fixture f;
    for (int i = 1; i <= 20; ++i)
        f.Append("SAME");
    f.Append("AAA");   // 21
    f.Append("ZZZ");   // 22
    XBobjIndexTag *tag = f.MakeIndex("NAME");
    struct Case {
        const char *Key;
        std::int32_t RecNo;
        int Mode;
        int Answer;
        std::int32_t StandsOn;
    };
    // Answer 0 means found, -1 means the tag stands on the next higher key, and 1 means the key is
    // above every key. Only answers below 1 have a position checked. Example: B in full falls
    // between AAA and SAME, so -1, standing on record 1, the first SAME.
    const Case cases[] = {
        {"A", xbSeekFirst, xbcmFull, -1, 21},       // a shorter key sorts first
        {"A", xbSeekFirst, xbcmPartial, 0, 21},     // ... but matches as a prefix
        {"AAA", xbSeekFirst, xbcmFull, 0, 21},
        {"B", xbSeekFirst, xbcmFull, -1, 1},
        {"SAME", xbSeekFirst, xbcmFull, 0, 1},      // the first of the run
        {"SAME", 17, xbcmFull, 0, 17},              // four pages into the run
        {"SAME", 20, xbcmFull, 0, 20},
        {"SAME", 99, xbcmFull, -1, 22},             // no such record: the next key
        {"SAME", xbSeekPastEqual, xbcmFull, -1, 22},
        {"ZZZZ", xbSeekFirst, xbcmFull, 1, 0},
    };
    // Each seek starts from a reopened tag, so no case depends on where the previous one left it.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Key) + " #" + std::to_string(c.RecNo));
        tag->TagOpen(xbtoRootOnly);
        EXPECT_EQ(tag->Seek(TextKey(c.Key), c.RecNo, c.Mode), c.Answer);
        if (c.Answer < 1) {
            EXPECT_EQ(tag->KeyRead(xbkrCurrent), c.StandsOn);
        }
    }

    // KeyFind: exact or partial by the table's setting.
    f.Table->SetExactMatch(true);
    // With exact matching the record number in the search key picks record 17 out of the run.
    EXPECT_EQ(tag->KeyFind(TextKey("SAME", 17)), 17);
    // S is not a whole key, so the answer is 0, yet the tag is left on the next key, the first
    // SAME.
    EXPECT_EQ(tag->KeyFind(TextKey("S")), 0);
    EXPECT_EQ(tag->RecNo(), 1);   // stands on the next key
    f.Table->SetExactMatch(false);
    // With partial matching S is a prefix of SAME, so the first of the run, record 1, is found.
    EXPECT_EQ(tag->KeyFind(TextKey("S")), 1);
    // ZZZZ sorts above every key: 0 is answered and the tag ends past the end.
    EXPECT_EQ(tag->KeyFind(TextKey("ZZZZ")), 0);
    EXPECT_TRUE(tag->Eof());

    // A key that changes deep inside the run leaves nothing behind.
    f.Change(17, "ABC", true);
    // Record 17 leaves the middle of the run; the verifier and the walk show its old entry is gone
    // and the new one sits in place.
    const TxbIndexReport report = xbVerifyIndexTag(*tag);
    EXPECT_TRUE(report.Ok()) << report.Text();
    const std::vector<std::int32_t> order = Walk(*tag);
    ASSERT_EQ(order.size(), 22u);
    // The order is AAA, then ABC, then the 19 SAME records, then ZZZ.
    EXPECT_EQ(order[0], 21);   // AAA
    EXPECT_EQ(order[1], 17);   // ABC

    // KeyLocate answers without moving the tag; KeySync stays or moves.
    tag->TagOpen(xbtoTop);
    // TagOpen(xbtoTop) stands on AAA (record 21), so one step on reaches ABC (record 17).
    tag->KeyRead(xbkrNext);
    EXPECT_EQ(tag->RecNo(), 17);
    // KeyLocate reports where ZZZ is without moving the tag; the next read still goes on from 17.
    EXPECT_EQ(tag->KeyLocate(TextKey("ZZZ")), 22);
    EXPECT_EQ(tag->RecNo(), 17);
    EXPECT_EQ(tag->KeyRead(xbkrNext), order[2]);
    f.Table->GetRec(22);
    // KeySync moves the tag onto record 22, the record the table stands on, so one step back
    // reaches 20, the last SAME.
    EXPECT_EQ(tag->KeySync(22), 22);
    EXPECT_EQ(tag->KeyRead(xbkrPrior), 20);
}

TEST(IndexCore, NavigationAtBothEndsRangesAndReversedOrder)
{
    Fixture f;
    XBobjIndexTag *tag = f.MakeIndex("NAME");
    // On an empty tag both top and bottom answer 0 and set Bof and Eof together.
    tag->TagOpen(xbtoRootOnly);
    EXPECT_EQ(tag->KeyRead(xbkrTop), 0);
    EXPECT_TRUE(tag->Bof() && tag->Eof());
    EXPECT_EQ(tag->KeyRead(xbkrBottom), 0);
    EXPECT_TRUE(tag->Bof() && tag->Eof());

    // The names are appended already sorted, so record numbers equal positions. CA and CB exist so
    // a partial range on C has something to catch.
    for (const char *n : {"A", "B", "CA", "CB", "D", "E", "F", "G", "H", "J"})
        f.Append(n);
    const std::vector<std::int32_t> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(Walk(*tag), all);
    std::vector<std::int32_t> reversed(all.rbegin(), all.rend());
    EXPECT_EQ(Walk(*tag, true), reversed);

    // From the top, a step back answers 0 and sets only Bof.
    tag->TagOpen(xbtoTop);
    EXPECT_EQ(tag->KeyRead(xbkrPrior), 0);
    EXPECT_TRUE(tag->Bof());
    EXPECT_FALSE(tag->Eof());
    // From the bottom (record 10), a step on answers 0 and sets Eof.
    EXPECT_EQ(tag->KeyRead(xbkrBottom), 10);
    EXPECT_EQ(tag->KeyRead(xbkrNext), 0);
    EXPECT_TRUE(tag->Eof());

    // In reversed order the top is record 10, and a step back from it reaches Bof.
    tag->SetReversed(true);
    EXPECT_EQ(Walk(*tag), reversed);
    tag->KeyRead(xbkrTop);
    EXPECT_EQ(tag->KeyRead(xbkrPrior), 0);   // before the first of the reversed order
    EXPECT_TRUE(tag->Bof());
    // Normal order is restored before the ranges, so their expected lists run upward.
    tag->SetReversed(false);

    struct Range {
        const char *Low, *High;
        bool Partial;
        std::vector<std::int32_t> Want;
    };
    // A bare C compared in full sorts below CA, so the whole-key range C..C is empty. The partial
    // one catches CA and CB. K..Z lies above J, the last key.
    const Range ranges[] = {
        {"CA", "E", false, {3, 4, 5, 6}},
        {"C", "C", true, {3, 4}},      // partial: every key that begins with C
        {"C", "C", false, {}},         // whole keys: C is below CA
        {"", "B", false, {1, 2}},      // open low end
        {"G", "", false, {8, 9, 10}},  // open high end
        {"K", "Z", false, {}},
    };
    for (const Range &r : ranges) {
        SCOPED_TRACE(std::string(r.Low) + ".." + r.High);
        // The third argument carries Partial; the other two flags stay false throughout this test.
        tag->TagSetRange(r.Low, false, r.Partial, false, r.High);
        EXPECT_TRUE(tag->HasRange());
        EXPECT_EQ(Walk(*tag), r.Want);
        std::vector<std::int32_t> back(r.Want.rbegin(), r.Want.rend());
        EXPECT_EQ(Walk(*tag, true), back);
        tag->TagOpen(xbtoRootOnly);
        // After the range is set, a fresh open reads the first key in range, or answers 0 with Bof
        // and Eof both set when the range is empty.
        EXPECT_EQ(tag->KeyRead(xbkrTop), r.Want.empty() ? 0 : r.Want.front());
        EXPECT_EQ(tag->Bof() && tag->Eof(), r.Want.empty());
    }
    // Clearing answers true while a range stood, and false once nothing is left to clear.
    EXPECT_TRUE(tag->TagSetRange("", false, false, false, ""));
    EXPECT_FALSE(tag->HasRange());
    EXPECT_FALSE(tag->TagSetRange("", false, false, false, ""));
    EXPECT_EQ(Walk(*tag), all);
}

TEST(IndexCore, AddingKeysUniqueTagsAndRootGrowth)
{
    Fixture f;
    f.Append("A");
    f.Append("A");
    XBobjIndexTag *tag = f.MakeIndex("NAME");
    // The root's page number is kept so the growth below can be checked not to move it.
    const std::int32_t root = tag->RootPage();

    // Equal keys go after the last equal key.
    XBobjIndexKeyData a = TextKey("A", 99);
    // KeyAdd leaves the tag standing on the key it added.
    EXPECT_TRUE(tag->KeyAdd(a));
    EXPECT_EQ(tag->RecNo(), 99);
    EXPECT_EQ(Walk(*tag), (std::vector<std::int32_t>{1, 2, 99}));

    // A key above every key goes after the tag's last key, a range or not.
    f.Append("B");
    f.Append("C");
    tag->TagOpen(xbtoTop);
    // The range A..A is in force while Z is added, yet Z still lands after every key. The range is
    // cleared before the walk, so every key shows: A (1, 2, 99), B (3), C (4), Z (98).
    tag->TagSetRange("A", false, false, false, "A");
    XBobjIndexKeyData z = TextKey("Z", 98);
    EXPECT_TRUE(tag->KeyAdd(z));
    tag->TagSetRange("", false, false, false, "");
    EXPECT_EQ(Walk(*tag), (std::vector<std::int32_t>{1, 2, 99, 3, 4, 98}));

    // Enough keys for several levels: the root keeps its page number.
    for (int i = 0; i < 60; ++i)
        f.Append("N" + std::to_string(i % 7));
    // Sixty more appends split pages into new levels; the root stays at its first page number,
    // seen through both accessors.
    EXPECT_EQ(tag->RootPage(), root);
    EXPECT_EQ(tag->RootPageNo(), root);
    TxbIndexReport report = xbVerifyIndexTag(*tag, false);
    EXPECT_TRUE(report.Ok()) << report.Text();
    // With 66 records plus the two added keys, the tree must have at least three levels.
    EXPECT_GE(report.Depth, 3);

    // A unique tag keeps the first record of a key.
    Fixture g;
    g.Append("A");
    XBobjIndexTag *unique = g.MakeIndex("NAME", "", true);
    XBobjIndexKeyData again = TextKey("A", 5);
    // KeyAdd refuses a second A on a unique tag and answers false.
    EXPECT_FALSE(unique->KeyAdd(again));
    // A second record with key A is not added to the unique tag either; only record 1 stays.
    g.Append("A");
    EXPECT_EQ(Walk(*unique), std::vector<std::int32_t>{1});
}

TEST(IndexCore, KeysThatLeaveEmptyTheirPagesAndTheTag)
{
    Fixture f;
    // Twenty-five records cycle through K0–K4, all with OK true, so every one starts in the FOR
    // tag.
    for (int i = 0; i < 25; ++i)
        f.Append("K" + std::to_string(i % 5), i, true);
    // The FOR condition OK lets a change of OK alone take a key out.
    XBobjIndexTag *tag = f.MakeIndex("NAME", "OK", false, {3, false, true});
    // Take records out page by page (the FOR condition turns false).
    for (std::int32_t n = 25; n >= 1; --n) {
        // The record is loaded so its own name is passed back; only OK turns false, removing the
        // keys from the last record to the first.
        f.Table->GetRec(n);
        f.Change(n, f.Table->FieldGetN("NAME"), false);
        const TxbIndexReport report = xbVerifyIndexTag(*tag);
        ASSERT_TRUE(report.Ok()) << "record " << n << ": " << report.Text();
    }
    // With every key out, top answers 0 and the tag stands at both Bof and Eof.
    tag->TagOpen(xbtoRootOnly);
    EXPECT_EQ(tag->KeyRead(xbkrTop), 0);
    EXPECT_TRUE(tag->Bof() && tag->Eof());
    // All 25 records come back with new keys Z0–Z3, refilling the emptied tag.
    for (std::int32_t n = 1; n <= 25; ++n)
        f.Change(n, "Z" + std::to_string(n % 4), true);
    const TxbIndexReport report = xbVerifyIndexTag(*tag);
    EXPECT_TRUE(report.Ok()) << report.Text();
    EXPECT_EQ(report.Keys, 25);
}

TEST(IndexCore, InteriorPagesKeepTheFewestEntriesTheFormatAllows)
{
    // Three keys a page: at 3 x 3 + 1 keys the last leaf closes a full
    // upper page and would stand alone on a new one; likewise a level up.
    for (const Options &o : {Options{3, false, false, false, 0, 2}, Options{3, true, true, false, 0, 2}}) {
        // Each count from 1 to 90 gets a fresh build, so every point where a leaf or an upper page
        // fills is met.
        for (int n = 1; n <= 90; ++n) {
            SCOPED_TRACE(std::to_string(n) + " keys" + (o.Chains ? ", chained" : ""));
            Fixture f;
            // The keys K1000 upward are distinct and of one width, so text order equals record
            // order.
            for (int i = 0; i < n; ++i)
                f.Append("K" + std::to_string(1000 + i), i, true);
            XBobjIndexTag *tag = f.MakeIndex("NAME", "", false, o);
            const TxbIndexReport report = xbVerifyIndexTag(*tag);
            ASSERT_TRUE(report.Ok()) << report.Text();
            ASSERT_EQ(report.Keys, n);
            ASSERT_EQ(report.ThinInteriorPages, 0);
        }
    }
    // Taking keys out one by one from either end and from the middle:
    // pages left with one entry borrow from or merge into a neighbour, and
    // a root of one entry gives way to its child.
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        Fixture f;
        const int n = 60;
        for (int i = 0; i < n; ++i)
            f.Append("K" + std::to_string(1000 + i), i, true);
        // The FOR condition OK lets each Change with false take exactly one key out.
        XBobjIndexTag *tag = f.MakeIndex("NAME", "OK", false, {3, false, true, false, 0, 2});
        for (int k = 0; k < n; ++k) {
            // Order 0 takes keys out from the front, 1 from the back, and 2 alternately outward
            // from the middle. With n = 60 that is 29, 30, 28, 31, …, 0, 59, so every index is
            // taken once.
            const int i = order == 0 ? k : order == 1 ? n - 1 - k : (k % 2 ? n / 2 + k / 2 : n / 2 - 1 - k / 2);
            f.Change(i + 1, f.Table->FieldGetN("NAME"), false);
            const TxbIndexReport report = xbVerifyIndexTag(*tag);
            ASSERT_TRUE(report.Ok()) << "after " << k + 1 << " out: " << report.Text();
            // The key count falls by exactly one with each removal.
            ASSERT_EQ(report.Keys, n - k - 1);
            ASSERT_EQ(report.ThinInteriorPages, 0);
        }
    }
}

TEST(IndexCore, BuildsReadEveryRecordAndPutTheTableBack)
{
    Fixture f;
    // NUM runs from 1 to 10 with names R1, R2, R3, R0, and so on.
    for (int i = 1; i <= 10; ++i)
        f.Append("R" + std::to_string(i % 4), i, true);
    f.Table->GetRec(2);
    f.Table->DeleteRec();
    f.Table->GetRec(5);
    f.Table->DeleteRec();
    // Records 2 and 5 are deleted and deleted records are hidden from reading. The build must
    // still index record 5.
    f.Table->SetUseDeleted(false);
    f.Table->GetRec(7);
    // This edit of record 7 is never written; the build must not lose or save it.
    f.Table->FieldPutN("NAME", "EDITED");   // an edit in progress
    // Status is emptied so that only the build's own entries are checked.
    f.Table->Status.clear();

    XBobjIndexTag *tag = f.MakeIndex("NAME", "NUM > 2");
    const TxbIndexReport report = xbVerifyIndexTag(*tag);
    EXPECT_TRUE(report.Ok()) << report.Text();
    // NUM > 2 keeps records 3 to 10, eight keys, including deleted record 5.
    EXPECT_EQ(report.Keys, 8);   // deleted records included
    EXPECT_EQ(f.Table->RecNo(), 7);
    EXPECT_EQ(f.Table->FieldGetN("NAME"), "EDITED  ");

    const std::vector<std::array<int, 3>> &s = f.Table->Status;
    ASSERT_GE(s.size(), 6u);
    EXPECT_EQ(s.front(), (std::array<int, 3>{-1, 1, 10}));
    EXPECT_EQ(s[1], (std::array<int, 3>{1, 1, 0}));
    // The second phase is found by its entry rather than by a fixed position, so the number of
    // entries before it may vary.
    const auto sortStart = std::find(s.begin(), s.end(), std::array<int, 3>{-1, 2, 8});
    ASSERT_NE(sortStart, s.end());
    EXPECT_EQ(*(sortStart - 1), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(*(sortStart + 1), (std::array<int, 3>{2, 1, 0}));
}

TEST(IndexCore, LongKeysAreCutAndOverlongDefinitionsRefused)
{
    Fixture f;
    f.Append("ABCDEFGH");
    f.Append("ABCDXXXX");
    Options cut;
    // Keys are cut to four bytes, so ABCDEFGH and ABCDXXXX are stored alike as ABCD.
    cut.FixedKeyLength = 4;
    XBobjIndexTag *tag = f.MakeIndex("NAME", "", false, cut);
    EXPECT_EQ(tag->KeyLength(), 4);
    const TxbIndexReport report = xbVerifyIndexTag(*tag);
    EXPECT_TRUE(report.Ok()) << report.Text();
    f.Table->SetExactMatch(true);
    // The search key is matched against the cut keys, so it finds record 1, the first ABCD, and
    // the current key is four bytes long.
    EXPECT_EQ(tag->KeyFind(TextKey("ABCDEFGH")), 1);
    EXPECT_EQ(tag->CurrentKey().Length(), 4);

    // 201 characters is one more than the limit both messages name.
    const std::string longKey(201, 'X');
    EXPECT_EQ(ErrorOf([&] { f.Index->TagAdd("ELEVENCHARS", "NAME", false, true, ""); }),
              "Index tag name ELEVENCHARS is longer than 10 characters");
    EXPECT_EQ(ErrorOf([&] { f.Index->TagAdd("T", longKey, false, true, ""); }),
              "Index key expression is longer than 200 characters: " + longKey);
    EXPECT_EQ(ErrorOf([&] { f.Index->TagAdd("T", "NAME", false, true, longKey); }),
              "Index FOR expression is longer than 200 characters: " + longKey);
    // Each refused TagAdd leaves the current tag as it was.
    EXPECT_EQ(f.Index->Tag(), tag);   // the tag that was there stays
}

TEST(IndexCore, DamagedFilesAreReportedUnusableAndNeverWrittenTo)
{
    using fakeindex::Put32;
    // The root's page number lies at bytes 8–11 of the header and is read in host byte order.
    auto rootOf = [](const std::string &bytes) {
        std::int32_t root;
        std::memcpy(&root, bytes.data() + 8, 4);
        return root;
    };
    // Every entry of the page refers to child.
    auto SetChildren = [](std::string &b, std::int32_t page, std::int32_t child) {
        // Pages are 512 bytes. Byte 0 holds the entry count, and entries start at byte 12; each
        // entry takes kEntryHead bytes plus the length found at its byte 9.
        auto *p = reinterpret_cast<std::uint8_t *>(&b[static_cast<size_t>(page) * 512]);
        for (int i = 0, at = 12; i < p[0]; ++i, at += fakeindex::kEntryHead + p[at + 9])
            Put32(p + at, child);
    };
    struct Case {
        const char *Name;
        std::function<void(std::string &)> Damage;
    };
    const Case cases[] = {
        {"key count beyond the page", [&](std::string &b) { b[static_cast<size_t>(rootOf(b)) * 512] = 120; }},
        {"root beyond the end of the file", [&](std::string &b) { Put32(reinterpret_cast<std::uint8_t *>(&b[8]), 9999); }},
        {"children beyond the end of the file", [&](std::string &b) { SetChildren(b, rootOf(b), 5000); }},
        {"children that are the root (a cycle)", [&](std::string &b) { SetChildren(b, rootOf(b), rootOf(b)); }},
        {"a key of no known kind", [&](std::string &b) { b[static_cast<size_t>(rootOf(b)) * 512 + 20] = 9; }},
        {"a chain of 40 interior pages",
         [&](std::string &b) {
             // Forty-one blank pages are added after the end. Each holds one entry: the first
             // forty are interior pages naming the next page, and the last is a leaf naming 1,
             // with a one-byte character key K. The root is then pointed at the first of them.
             const size_t first = b.size() / 512;
             b.resize((first + 41) * 512, '\0');
             for (size_t i = 0; i < 41; ++i) {
                 auto *p = reinterpret_cast<std::uint8_t *>(&b[(first + i) * 512]);
                 p[0] = 1;
                 p[2] = i < 40 ? xbInteriorLevel : xbLeafLevel;
                 Put32(p + 4, -1);
                 Put32(p + 8, -1);
                 Put32(p + 12, i < 40 ? static_cast<std::int32_t>(first + i + 1) : 1);
                 p[20] = xbvkCharacter;
                 p[21] = 1;
                 p[22] = 'K';
             }
             Put32(reinterpret_cast<std::uint8_t *>(&b[8]), static_cast<std::int32_t>(first));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // A sound index is built and closed, and the table drops it, so the damaged bytes can be
        // written back and opened fresh.
        Fixture f;
        for (int i = 0; i < 30; ++i)
            f.Append("K" + std::to_string(i % 9), i, true);
        f.MakeIndex("NAME");
        f.Index.reset();
        f.Table->Files.clear();
        std::string bytes = ReadBytes(f.IndexPath());
        c.Damage(bytes);
        tablemaker::WriteFile(f.IndexPath(), bytes);

        fakeindex::FakeFile index(f.Table.get(), f.IndexPath(), false);
        ASSERT_TRUE(index.Opened());
        f.Table->Files.push_back(&index);
        XBobjIndexTag *tag = index.Tag();
        // An error counts as the unusable one when its text holds the code the predicate looks
        // for.
        const auto unusable = [](const std::string &e) { return e.find("2112") != std::string::npos; };
        EXPECT_PRED1(unusable, ErrorOf([&] { tag->TagOpen(xbtoTop); }));
        EXPECT_PRED1(unusable, ErrorOf([&] { Walk(*tag, true); }));
        f.Table->SetExactMatch(true);
        EXPECT_PRED1(unusable, ErrorOf([&] { tag->KeyFind(TextKey("K8", 9)); }));
        // A record write still reaches the table; the index is left alone.
        EXPECT_PRED1(unusable, ErrorOf([&] { f.Change(9, "NEW", true); }));
        EXPECT_PRED1(unusable, ErrorOf([&] { f.Append("MORE"); }));
        // The record write reached the table even though the index refused it. The index file
        // still holds exactly the damaged bytes, so nothing was written there.
        f.Table->GetRec(9);
        EXPECT_EQ(f.Table->FieldGetN("NAME"), "NEW     ");
        EXPECT_EQ(f.Table->RecordCount(), 31);
        EXPECT_EQ(ReadBytes(f.IndexPath()), bytes);
        EXPECT_FALSE(xbVerifyIndexTag(*tag).Ok());
        // The table's list of index files is emptied before the stack object index goes out of
        // scope, so the table keeps no pointer to it.
        f.Table->Files.clear();
    }
}

TEST(IndexCore, HeaderLocksWaitThenReportAndReleaseWhatWasTaken)
{
    // The global wait settings are shortened to 60 and 10 for this test and restored on scope
    // exit, so a held lock fails fast and later tests keep the defaults.
    struct ShortWaits {
        std::uint16_t total = xbLockWaitTotal, interval = xbLockRetryInterval;
        ShortWaits() { xbLockWaitTotal = 60, xbLockRetryInterval = 10; }
        ~ShortWaits() { xbLockWaitTotal = total, xbLockRetryInterval = interval; }
    } shortWaits;
    Fixture f;
    f.Append("A");
    f.MakeIndex("NAME");
    // An exclusive file needs no lock.
    EXPECT_TRUE(f.Index->LockHeader());
    EXPECT_EQ(f.Index->DiskFile()->LockCount(), 0);
    f.Index.reset();
    f.Table->Files.clear();
    // A copy gives a second file, so two files can be locked together.
    std::filesystem::copy_file(f.IndexPath(), f.Dir / "U.FIX");

    fakeindex::FakeFile a(f.Table.get(), f.IndexPath(), false, true);
    fakeindex::FakeFile u(f.Table.get(), (f.Dir / "U.FIX").string(), false, true);
    ASSERT_TRUE(a.Opened() && u.Opened());
    // Each file takes one lock; unlocking gives it back.
    xbLockIndexFiles({&u, &a});
    EXPECT_EQ(u.DiskFile()->LockCount(), 1);
    EXPECT_EQ(a.DiskFile()->LockCount(), 1);
    xbUnlockIndexFiles({&u, &a});
    EXPECT_EQ(a.DiskFile()->LockCount(), 0);

    // Another holder of T.FIX's header lock.
    XBO_DiskFile other(f.IndexPath(), true, true);
    other.OpenFile();
    const TxbLockRange range = a.HeaderLockRange();
    // Another open of T.FIX holds exactly the header range that a would lock.
    ASSERT_TRUE(other.LockRange(range.Offset, range.Length));
    const std::string error = ErrorOf([&] { a.LockHeader(); });
    EXPECT_TRUE(StartsWith(error, "Error ")) << error;
    EXPECT_NE(error.find(" in Lock of "), std::string::npos) << error;
    // Locking u and a together fails on a; the lock already taken on u is released, so nothing
    // stays held.
    EXPECT_FALSE(ErrorOf([&] { xbLockIndexFiles({&u, &a}); }).empty());
    EXPECT_EQ(u.DiskFile()->LockCount(), 0);   // released again
    other.Unlock();
}

TEST(IndexCore, RecordWritesLeaveNothingUnwrittenInASharedFile)
{
    Fixture f;
    for (int i = 0; i < 20; ++i)
        f.Append("K" + std::to_string(i % 3), i, true);
    f.MakeIndex("NAME", "OK");
    f.Index.reset();
    f.Table->Files.clear();

    // Two users of one file: one writes through its open (master) tag,
    // the other reads what is on disk.
    fakeindex::FakeFile writer(f.Table.get(), f.IndexPath(), false, true);
    // Two opens of one path. Only the writer is in the table's list, so only it is updated by
    // writes, while the reader sees only what reaches the disk.
    fakeindex::FakeFile reader(f.Table.get(), f.IndexPath(), false, true);
    f.Table->Files.push_back(&writer);
    writer.Tag()->TagOpen(xbtoTop);
    for (std::int32_t n = 1; n <= 20; ++n) {
        f.Table->GetRec(n);
        f.Change(n, "N" + std::to_string(n % 4), n % 3 != 0);
        // Verifying the reader after each change shows the writer left no page unwritten.
        const TxbIndexReport report = xbVerifyIndexTag(*reader.Tag());
        ASSERT_TRUE(report.Ok()) << "record " << n << ": " << report.Text();
    }
    f.Append("LAST", 1, true);
    // LAST sorts before every N key, so the reader's first key is the new record 21.
    EXPECT_EQ(Walk(*reader.Tag()).front(), 21);   // LAST sorts before the N keys
    f.Table->Files.clear();
}

TEST(IndexCore, HeaderLockRangeFollowsTheProtocol)
{
    XBobjIndexFile file(nullptr);
    const struct {
        TxbLokProtocol Protocol;
        TxbLockRange Range;
    } cases[] = {
        {TxbLokProtocol::Default, {0x7FFFFFFD, 1}},
        {TxbLokProtocol::DB4Lock, {0xEFFFFFFE, 2}},
        {TxbLokProtocol::ClipLock, {1000000000, 1}},
        {TxbLokProtocol::FoxLock, {0x7FFFFFFD, 1}},
    };
    for (const auto &c : cases) {
        file.SetLockProtocol(c.Protocol);
        EXPECT_EQ(file.HeaderLockRange(), c.Range);
    }
    // A file with no disk file answers true, having nothing to lock.
    EXPECT_TRUE(file.LockHeader());   // no disk file: nothing to lock
}

TEST(IndexCore, ScrambledPagesAreTurnedOverIn512BytePieces)
{
    // The fixture opens its files with the password secret, so index pages are scrambled on disk.
    Fixture f("secret");
    for (int i = 0; i < 30; ++i)
        f.Append("S" + std::to_string(i % 7), i, true);
    XBobjIndexTag *tag = f.MakeIndex("NAME");
    TxbIndexReport report = xbVerifyIndexTag(*tag);
    EXPECT_TRUE(report.Ok()) << report.Text();
    const std::vector<std::int32_t> order = Walk(*tag);

    // Two pieces of 512 bytes, each scrambled from its own start.
    std::string plain(1024, '\0');
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>(i * 7 + 3);
    const std::int32_t at = 200 * 512;
    // 1024 bytes are written at page 200. On disk they must equal each 512-byte half scrambled
    // separately from its own start; the flush puts them on disk before the file is read.
    ASSERT_TRUE(f.Index->BlockWrite(at, plain.data(), 1024));
    std::string want = plain;
    xbEncryptBuffer("secret", &want[0], &want[0], 1, 512);
    xbEncryptBuffer("secret", &want[512], &want[512], 1, 512);
    f.Index->DiskFile()->Flush();
    EXPECT_EQ(ReadBytes(f.IndexPath()).substr(static_cast<size_t>(at), 1024), want);
    std::string back(1024, '\0');
    // Reading the same block back gives the plain bytes again.
    ASSERT_TRUE(f.Index->BlockRead(at, back.data(), 1024));
    EXPECT_EQ(back, plain);

    // A new password: every block read with the old one, written with the new.
    f.Table->SetPasswords("secret", "other");
    f.Index->ChangeKey();
    f.Table->SetPasswords("other", "other");
    report = xbVerifyIndexTag(*tag, false);
    EXPECT_TRUE(report.Ok()) << report.Text();
    EXPECT_EQ(Walk(*tag), order);
    ASSERT_TRUE(f.Index->BlockRead(at, back.data(), 1024));
    EXPECT_EQ(back, plain);
}

TEST(IndexCore, FileNamesTagNamesAndRenaming)
{
    Fixture f;
    f.Append("A");
    // The name is trimmed, upper-cased and given .FIX; with no folder it lands beside the table.
    fakeindex::FakeFile index(f.Table.get(), "  orders ", true);   // bare name: the table's folder
    ASSERT_TRUE(index.Opened());
    EXPECT_EQ(index.FileName(), "ORDERS.FIX");
    EXPECT_TRUE(std::filesystem::exists(f.Dir / "ORDERS.FIX"));
    // Name matching ignores folder and case, but not the extension.
    EXPECT_TRUE(index.NameMatches("/elsewhere/orders.fix"));
    EXPECT_FALSE(index.NameMatches("orders.ndx"));
    index.TagAdd("ByName", "NAME", false, true, "");
    EXPECT_EQ(index.TagCount(), 1);
    // Tag lookup by name ignores case. An unknown name or an index past the count answers nullptr.
    EXPECT_EQ(index.TagByName("BYNAME"), index.TagByIndex(0));
    EXPECT_EQ(index.TagByName("other"), nullptr);
    EXPECT_EQ(index.TagByIndex(1), nullptr);
    EXPECT_EQ(index.Tag()->KeyExpressionText(), "NAME");

    // FileRename takes the table's new name and gives the index the same stem with .FIX; the old
    // file is gone.
    ASSERT_TRUE(index.FileRename("NEWNAME.DBF"));
    EXPECT_EQ(index.FileName(), "NEWNAME.FIX");
    EXPECT_TRUE(std::filesystem::exists(f.Dir / "NEWNAME.FIX"));
    EXPECT_FALSE(std::filesystem::exists(f.Dir / "ORDERS.FIX"));
    EXPECT_TRUE(xbVerifyIndexTag(*index.Tag()).Ok());
}

// A stored text key ends at its first NUL or at its room, whichever comes
// first, its trailing blanks dropped; the NUL is found wherever it lies
// (the bytes are looked through eight at a time), also past bytes with
// their high bit set.
TEST(IndexCore, StoredTextKeysEndAtANulOrTheirRoom)
{
    struct Case {
        std::string bytes;
        std::int32_t room;
        std::string text;
    };
    // Bytes with the high bit set, so a NUL search must not stop on or skip over them.
    const std::string high = "\xC0\xFF\x80\xE9";
    // The NULs at 7, 8, 15 and 16 sit on each side of an eight-byte boundary. Example: ABCDEFGH
    // plus two blanks with room 9 reads ABCDEFGH and one blank, and the blank is dropped. AB, two
    // blanks, NUL stops at the NUL and then drops the blanks, leaving AB.
    const Case cases[] = {
        {"ABCDEFGHIJ", 10, "ABCDEFGHIJ"},
        {"ABCDEFGHIJ", 7, "ABCDEFG"},
        {"ABCDEFGHIJ", 8, "ABCDEFGH"},
        {"ABCDEFGHIJ", 0, ""},
        {std::string("\0BCDEFGHIJ", 10), 10, ""},
        {std::string("ABCDEFG\0IJ", 10), 10, "ABCDEFG"},
        {std::string("ABCDEFGH\0J", 10), 10, "ABCDEFGH"},
        {std::string("ABCDEFGHIJKLMNO\0QRS", 19), 19, "ABCDEFGHIJKLMNO"},
        {std::string("ABCDEFGHIJKLMNOP\0RS", 19), 19, "ABCDEFGHIJKLMNOP"},
        {high + high + std::string("\0", 1) + "X", 10, high + high},
        {high + high + high, 12, high + high + high},
        {"AB    CD  ", 10, "AB    CD"},
        {std::string("AB  \0CD", 7), 7, "AB"},
        {"          ", 10, ""},
        {"ABCDEFGH  ", 9, "ABCDEFGH"},
    };
    for (const Case &c : cases) {
        const auto *p = reinterpret_cast<const std::uint8_t *>(c.bytes.data());
        // The message shows the size and room, since the bytes themselves may hold NULs and high
        // bytes that print poorly.
        EXPECT_EQ(std::string(xbEntryText(p, c.room)), c.text) << c.bytes.size() << " bytes, room " << c.room;
    }
}
