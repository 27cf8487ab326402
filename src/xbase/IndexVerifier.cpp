// The index verifier: checks a tag's tree on disk against itself and against
// its table.
#include <algorithm>
#include <map>
#include <set>

#include "xbase/Fields.h"
#include "xbase/Common.h"
#include "xbase/IndexCore.h"

namespace {

// Problem keeps at most this many texts and drops the rest without a word, so a badly broken tag
// still yields a short report while the walk goes on to the end.
constexpr size_t kMaxProblems = 40;

// Character keys are shown quoted, numeric and date keys as their text, and any other kind as hex
// bytes with the high nibble first. The reference is then added after "#", so bytes 3A 05 of
// record 7 read "3A05#7".
std::string KeyText(const XBobjIndexKeyData &key)
{
    std::string text;
    switch (key.Kind()) {
    case xbvkCharacter:
        text = "\"" + key.AsString() + "\"";
        break;
    case xbvkNumeric:
    case xbvkDate:
        text = key.AsString();
        break;
    default:
        for (unsigned char c : key.Bytes()) {
            static const char hex[] = "0123456789ABCDEF";
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    return text + "#" + std::to_string(key.Reference);
}

// A page's number and the left and right neighbours it names. These are kept per depth in visiting
// order, so CheckLinks can compare them with the neighbours the walk actually found.
struct PageLink {
    std::int32_t PageNo, Left, Right;
};

class Verifier {
public:
    Verifier(XBobjIndexTag &tag, TxbIndexReport &report)
        : FTag(tag), FFile(*tag.IndexFile()), FReport(report), FByRecNo(FFile.OrdersByRecNo())
    {
    }

    void Problem(const std::string &text)
    {
        if (FReport.Problems.size() < kMaxProblems)
            FReport.Problems.push_back(text);
    }

    // Full comparison, ties by record number when the file orders by them.
    int Compare(const XBobjIndexKeyData &a, const XBobjIndexKeyData &b) const
    {
        const int c = FTag.KeyCompare(a, b, xbcmFull);
        if (c != 0 || !FByRecNo)
            return c;
        return a.TieRecNo < b.TieRecNo ? -1 : (a.TieRecNo > b.TieRecNo ? 1 : 0);
    }

    // The file size is taken once, before the walk. Without a disk file it is -1, and every page
    // then counts as beyond the end. Depth is the leaves' depth plus one: a root whose children
    // are leaves gives 2.
    void Walk()
    {
        const std::int32_t root = FTag.RootPage();
        // The walk only reads: the file keeps its size.
        XBO_DiskFile *disk = FFile.DiskFile();
        FFileSize = disk ? disk->FileSize() : -1;
        Visit(root, nullptr, 0, nullptr, nullptr);
        if (FLeafDepth >= 0)
            FReport.Depth = FLeafDepth + 1;
        if (FTag.ChainsSiblings())
            CheckLinks();
    }

    // expected maps each record that FeedRecords yields to its key. Every leaf key is then checked
    // against that map and against the table's record count. For a tag that is not unique, each
    // expected record the walk never met counts as missing.
    void CheckTable()
    {
        XBO_dBaseFld *table = FFile.Table();
        if (!table)
            return;
        std::map<std::int32_t, XBobjIndexKeyData> expected;
        FTag.FeedRecords([&](XBobjIndexKeyData &key, std::int32_t recNo) { expected.emplace(recNo, key); });

        std::map<std::int32_t, int> seen;
        for (const XBobjIndexKeyData &key : FLeafKeys) {
            const std::int32_t recNo = key.Reference;
            // The count reports only on the second sighting, so a record held three times gives
            // one problem, not two.
            if (++seen[recNo] == 2)
                Problem("record " + std::to_string(recNo) + " is in the tag more than once");
            const auto it = expected.find(recNo);
            // The range test comes first, so a reference outside the table is not also reported as
            // not belonging.
            if (recNo < 1 || recNo > table->RecordCount()) {
                Problem("key " + KeyText(key) + " refers to no record of the table");
            } else if (it == expected.end()) {
                Problem("record " + std::to_string(recNo) + " does not belong in the tag (FOR condition)");
            } else if (FTag.KeyCompare(key, it->second, xbcmFull) != 0) {
                Problem("record " + std::to_string(recNo) + " is in the tag as " + KeyText(key) + ", its key is " +
                        KeyText(it->second));
            }
        }
        if (!FTag.Unique()) {
            for (const auto &[recNo, key] : expected)
                if (!seen.count(recNo))
                    Problem("record " + std::to_string(recNo) + " with key " + KeyText(key) + " is missing");
            return;
        }
        // A unique tag holds each key once, of a record that has it. It need
        // not hold every key of the table: the tag keeps the first record of
        // a key, and when that record's key changes the key leaves the tag
        // although other records still have it.
        for (size_t i = 1; i < FLeafKeys.size(); ++i)
            if (FTag.KeyCompare(FLeafKeys[i - 1], FLeafKeys[i], xbcmFull) == 0)
                Problem("key " + KeyText(FLeafKeys[i]) + " twice in a unique tag");
    }

private:
    // The guards run in this order: depth limit, cycle, reached before, then position in the file.
    // The cycle test comes before FSeen, so a page found again on its own path is named a cycle. A
    // page met again in another branch is named as reached twice. Page numbers of zero or below
    // never reach ReadPage.
    void Visit(std::int32_t pageNo, XBobjIndexKey *parent, int depth, const XBobjIndexKeyData *lower,
               const XBobjIndexKeyData *upper)
    {
        const std::string where = "page " + std::to_string(pageNo);
        if (depth >= xbIndexMaxDepth) {
            Problem(where + " is deeper than " + std::to_string(xbIndexMaxDepth) + " levels");
            return;
        }
        if (FPath.count(pageNo)) {
            Problem(where + " leads back to itself (a cycle)");
            return;
        }
        if (!FSeen.insert(pageNo).second) {
            Problem(where + " is reached twice");
            return;
        }
        const std::int64_t offset = FFile.PageOffset(pageNo);
        if (pageNo <= 0 || FFileSize < 0 || offset + FFile.PageSize() > FFileSize) {
            Problem(where + " lies beyond the end of the file");
            return;
        }
        std::unique_ptr<XBobjIndexKey> page;
        try {
            page = FTag.ReadPage(pageNo, parent);
        } catch (const std::exception &) {
            Problem(where + " cannot be read");
            return;
        }
        ++FReport.Pages;
        // FLinks grows one level at a time. Children are visited left to right, so each level's
        // list ends up in key order.
        if (FLinks.size() <= static_cast<size_t>(depth))
            FLinks.resize(static_cast<size_t>(depth) + 1);
        FLinks[static_cast<size_t>(depth)].push_back({pageNo, page->LeftLink, page->RightLink});

        const int n = page->Count();
        if (n == 0 && parent)
            Problem(where + " is empty");
        // Other writers leave interior pages of one entry (a keyless pointer
        // only), which walks and seeks read right: counted, not a fault.
        if (n > 0 && !page->IsLeaf() && n < FTag.MinInteriorEntries())
            ++FReport.ThinInteriorPages;
        for (int i = 1; i < n; ++i) {
            const int c = Compare(*page->Items(i - 1), *page->Items(i));
            // In a file that orders by record number, two entries that compare equal are out of
            // order. Elsewhere equal keys are allowed, except in a leaf of a unique tag.
            if (c > 0 || (c == 0 && FByRecNo))
                Problem(where + ": key " + KeyText(*page->Items(i)) + " stands after " +
                        KeyText(*page->Items(i - 1)));
            else if (c == 0 && page->IsLeaf() && FTag.Unique())
                Problem(where + ": key " + KeyText(*page->Items(i)) + " twice in a unique tag");
        }
        // A child gets as lower bound the parent's entry before it, or the parent's own lower
        // bound for the first child. Its upper bound is the parent's entry that points to it. With
        // entries K1, K2, the second child must lie within K1..K2.
        if (n > 0 && lower && Compare(*lower, *page->Items(0)) > 0)
            Problem(where + ": first key " + KeyText(*page->Items(0)) + " below the parent's bound " + KeyText(*lower));
        if (n > 0 && upper && Compare(*page->LastKey(), *upper) > 0)
            Problem(where + ": last key " + KeyText(*page->LastKey()) + " above the parent's bound " + KeyText(*upper));

        if (page->IsLeaf()) {
            if (FLeafDepth < 0)
                FLeafDepth = depth;
            else if (FLeafDepth != depth)
                Problem(where + " is a leaf at depth " + std::to_string(depth) + ", others at " +
                        std::to_string(FLeafDepth));
            for (int i = 0; i < n; ++i)
                FLeafKeys.push_back(*page->Items(i));
            FReport.Keys += n;
            return;
        }
        // FPath holds only the pages on the current descent and loses each page on return, so
        // sibling subtrees may meet pages FPath has already let go. FSeen keeps every page.
        FPath.insert(pageNo);
        for (int i = 0; i < n; ++i) {
            page->CurrentIndex = i;
            Visit(page->Items(i)->Reference, page.get(), depth + 1, i > 0 ? page->Items(i - 1) : lower,
                  page->Items(i));
        }
        FPath.erase(pageNo);
    }

    // Each page must name, as left and right, the pages visited just before and after it at the
    // same depth, and -1 at either end. With pages 5, 9, 12 at one level, page 9 must link to 5
    // and 12, and page 5 to -1 and 9.
    void CheckLinks()
    {
        for (size_t level = 0; level < FLinks.size(); ++level) {
            const std::vector<PageLink> &pages = FLinks[level];
            for (size_t i = 0; i < pages.size(); ++i) {
                const std::int32_t left = i > 0 ? pages[i - 1].PageNo : -1;
                const std::int32_t right = i + 1 < pages.size() ? pages[i + 1].PageNo : -1;
                if (pages[i].Left != left || pages[i].Right != right)
                    Problem("page " + std::to_string(pages[i].PageNo) + " links to " + std::to_string(pages[i].Left) +
                            " and " + std::to_string(pages[i].Right) + ", its neighbours are " +
                            std::to_string(left) + " and " + std::to_string(right));
            }
        }
    }

    XBobjIndexTag &FTag;
    XBobjIndexFile &FFile;
    std::int64_t FFileSize = -1;   // -1: no file
    TxbIndexReport &FReport;
    const bool FByRecNo;
    std::set<std::int32_t> FSeen;
    std::set<std::int32_t> FPath;
    std::vector<std::vector<PageLink>> FLinks;
    std::vector<XBobjIndexKeyData> FLeafKeys;
    int FLeafDepth = -1;
};

} // namespace

std::string TxbIndexReport::Text() const
{
    std::string text;
    for (const std::string &p : Problems)
        text += p + "\n";
    return text;
}

// Pages held in memory are released before anything is read. The table check runs only when the
// walk left the report Ok. Any exception becomes the last problem, so the caller always gets a
// report back rather than the exception.
TxbIndexReport xbVerifyIndexTag(XBobjIndexTag &tag, bool withTable)
{
    TxbIndexReport report;
    Verifier verifier(tag, report);
    try {
        tag.TagRelease();
        // A file held alone carries its mark while this program has it open
        // and has changed it (IndexCore.h): that one is its own.
        if (tag.IndexFile()->ChangeMarked() && !tag.IndexFile()->SessionMarked())
            verifier.Problem("the file is marked as holding a change that was never finished");
        verifier.Walk();
        if (withTable && report.Ok())
            verifier.CheckTable();
    } catch (const std::exception &e) {
        verifier.Problem(std::string("verification stopped: ") + e.what());
    }
    return report;
}
