/*
 * Sorts encoded keys in a byte trie held in memory, spills the trie as a prefix-compressed run
 * whenever its node pages might overflow, and merges the runs on retrieval. InsertKey encodes each
 * key with EncodeKey and walks or extends the trie by collation weight, calling WriteRun first
 * when the key might not fit. WriteRun emits the trie depth-first into a TxbPageCollection and
 * empties it. FirstKey ends insertion by writing the last trie. NextKey then pops the run with the
 * earliest current key from a heap ordered by Later, advances that run and decodes the key,
 * skipping repeats when unique is set.
 */
#include "xbase/xb_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "xbase/xb_cnst.h"
#include "xbase/xb_glbl.h"

// ---------------------------------------------------------------- runs

TxbPageCollection::TxbPageCollection(TxbSort *owner) : FOwner(owner) {}

// Only the bytes after the prefix shared with the previous key are stored: after a key beginning
// ABCD, a 12-byte key beginning ABXY shares 2 bytes and stores 10. The prefix runs across pages,
// so a run must be read from its first page in order.
void TxbPageCollection::Add(std::uint8_t marker, const std::uint8_t *key, std::int32_t length)
{
    std::int32_t common = 0;
    const std::int32_t limit = std::min(length, FLastLength);
    while (common < limit && FLast[common] == key[common])
        ++common;
    const std::int32_t stored = length - common;
    // The entry and the 0 that ends the page must fit.
    if (FWritePosition + 3 + stored + 1 > PageBytes) {
        // FWritePosition starts at PageBytes, so the first Add opens the first page; pages start
        // zero-filled, which supplies the ending 0.
        FPages.emplace_back(new std::uint8_t[PageBytes]());
        FWritePosition = 0;
    }
    std::uint8_t *p = FPages.back().get() + FWritePosition;
    p[0] = marker;
    p[1] = static_cast<std::uint8_t>(length);
    p[2] = static_cast<std::uint8_t>(stored);
    std::memcpy(p + 3, key + common, static_cast<size_t>(stored));
    FWritePosition += 3 + stored;
    std::memcpy(FLast + common, key + common, static_cast<size_t>(stored));
    FLastLength = length;
}

bool TxbPageCollection::Rewind()
{
    FCurrentPage = 0;
    FReadPosition = 0;
    FKeyLength = 0;
    return Advance();
}

bool TxbPageCollection::Advance()
{
    // FReadPosition -1 marks the run exhausted, after which calls return false without touching
    // FKey.
    while (FReadPosition >= 0) {
        if (FCurrentPage >= static_cast<std::int32_t>(FPages.size())) {
            FReadPosition = -1;
            break;
        }
        const std::uint8_t *page = FPages[static_cast<size_t>(FCurrentPage)].get();
        if (FReadPosition + 3 > PageBytes || page[FReadPosition] == 0) {
            ++FCurrentPage;
            FReadPosition = 0;
            continue;
        }
        const std::uint8_t *p = page + FReadPosition;
        FMarker = p[0];
        FKeyLength = p[1];
        const std::int32_t stored = p[2];
        // FKeyLength - stored is the shared prefix, still in FKey from the previous entry, so only
        // the tail is overwritten.
        std::memcpy(FKey + (FKeyLength - stored), p + 3, static_cast<size_t>(stored));
        FReadPosition += 3 + stored;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- encoding

namespace {

void PutBE32(std::string &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(v >> shift));
}

std::uint32_t GetBE32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

} // namespace

std::uint8_t TxbSort::EncodeKey(const TxbVariant &key, std::int32_t recordNo, std::string &out)
{
    out.clear();
    std::uint8_t marker;
    switch (key.Kind()) {
    case xbvkCharacter: {
        std::string_view text = key.Bytes();
        // Texts that differ only in trailing spaces encode alike up to the record number.
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        out.assign(text);
        marker = xbskCharacter;
        break;
    }
    case xbvkNumeric: {
        double v = key.AsDouble();
        if (v == 0.0)
            v = 0.0;   // -0 is 0
        std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
        // For v >= 0 the sign bit is set, lifting the value above every negative; for v < 0 all
        // bits are inverted, so a larger magnitude gives smaller bytes. Big-endian bytes then
        // compare as the values do: -2 < -1 < 0 < 1.
        bits = (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
        // All eight bytes: dropping trailing zeros would let the record
        // number decide between keys such as 0.5 and 0.5000000000000001.
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>(bits >> shift));
        marker = xbskNumeric;
        break;
    }
    case xbvkDate:
        // Flipping the sign bit turns signed order into unsigned byte order: day -1 becomes
        // 0x7FFFFFFF and day 0 becomes 0x80000000.
        PutBE32(out, static_cast<std::uint32_t>(key.AsDate()) ^ 0x80000000u);
        marker = xbskDate;
        break;
    case xbvkRaw:
        out.assign(key.Bytes());
        marker = xbskRaw;
        break;
    default:
        throw EXBaseError(SxbVariantCannotSort);
    }
    // Appended last, so equal keys order by record number, compared unsigned.
    PutBE32(out, static_cast<std::uint32_t>(recordNo));
    return marker;
}

void TxbSort::DecodeKey(std::uint8_t marker, const std::uint8_t *bytes, std::int32_t length, TxbVariant &key,
                        std::int32_t &recordNo)
{
    // Fewer than 4 bytes give record 0 and no key bytes; numeric or date bytes that are missing
    // read as 0.
    const std::int32_t keyBytes = std::max(0, length - 4);
    recordNo = length >= 4 ? static_cast<std::int32_t>(GetBE32(bytes + keyBytes)) : 0;
    switch (marker) {
    case xbskCharacter:
        key.SetAsString(std::string_view(reinterpret_cast<const char *>(bytes), static_cast<size_t>(keyBytes)));
        break;
    case xbskNumeric: {
        std::uint64_t bits = 0;
        for (std::int32_t i = 0; i < 8; ++i)
            bits = bits << 8 | (i < keyBytes ? bytes[i] : 0);
        // A set top bit means the value was non-negative, so only that bit is cleared; otherwise
        // all bits are inverted back.
        bits = (bits >> 63) ? bits & ~(std::uint64_t{1} << 63) : ~bits;
        key.SetAsDouble(std::bit_cast<double>(bits));
        break;
    }
    case xbskDate:
        key.SetAsDate(static_cast<std::int32_t>((keyBytes >= 4 ? GetBE32(bytes) : 0) ^ 0x80000000u));
        break;
    default:
        key.SetAsRaw(bytes, keyBytes);
    }
}

int TxbSort::CompareKeys(std::uint8_t markerA, const std::uint8_t *a, std::int32_t lengthA, std::uint8_t markerB,
                         const std::uint8_t *b, std::int32_t lengthB) const
{
    const std::int32_t n = std::min(lengthA, lengthB);
    // Weight applies the collation only to key bytes of character keys; record-number bytes and
    // other kinds compare raw either way.
    if (!FCollation || (markerA != xbskCharacter && markerB != xbskCharacter)) {
        const int c = std::memcmp(a, b, static_cast<size_t>(n));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const int wa = Weight(markerA, i, lengthA - 4, a[i]);
        const int wb = Weight(markerB, i, lengthB - 4, b[i]);
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
}

// ---------------------------------------------------------------- TxbSort

TxbSort::TxbSort(std::int32_t keyLength, bool unique, bool ascending, const unsigned char *collation)
    : FUnique(unique), FAscending(ascending), FKeyLength(keyLength), FCollation(collation)
{
    if (keyLength > MaxKeyLength)
        throw EXBaseError(SxbSortKeyTooLong);
    FPages.emplace_back(new Node[NodesPerPage]());
}

TxbSort::~TxbSort() = default;

std::uint32_t TxbSort::NewNode()
{
    // Refs are 1-based so that 0 can mean no child or sibling; NewNode reuses pages kept by
    // WriteRun before adding one.
    if (FNodesUsed == FPages.size() * NodesPerPage)
        FPages.emplace_back(new Node[NodesPerPage]());
    Node &n = NodeAt(++FNodesUsed);
    n = Node{0, 0, 0, 0};
    return FNodesUsed;
}

void TxbSort::InsertKey(const TxbVariant &key, std::int32_t recordNo)
{
    if (!FAccepting)
        throw EXBaseError(SxbSortKeysAfterRetrieve);
    if (key.Length() > FKeyLength)
        throw EXBaseError(SxbSortKeyTooLong);
    const std::uint8_t marker = EncodeKey(key, recordNo, FWorkKey);
    const auto *k = reinterpret_cast<const std::uint8_t *>(FWorkKey.data());
    const std::int32_t length = static_cast<std::int32_t>(FWorkKey.size());
    const std::int32_t keyBytes = length - 4;

    // Room for one node per byte, the most an insertion can take.
    if (FNodesUsed + static_cast<std::uint32_t>(length) > static_cast<std::uint32_t>(MaxPages * NodesPerPage))
        WriteRun();

    std::uint32_t *link = &FRoot;
    for (std::int32_t i = 0;; ++i) {
        // Siblings stay ordered by weight in the sort's direction; the scan stops at the first
        // sibling not before w, or at the end of the list.
        const int w = Weight(marker, i, keyBytes, k[i]);
        std::uint32_t ref = *link;
        while (ref) {
            const int nw = Weight(marker, i, keyBytes, NodeAt(ref).Byte);
            if (FAscending ? nw >= w : nw <= w)
                break;
            link = &NodeAt(ref).Next;
            ref = *link;
        }
        // Matching is by weight: with a collation, bytes of equal weight share one node, which
        // keeps the byte that created it.
        if (ref && Weight(marker, i, keyBytes, NodeAt(ref).Byte) == w) {
            Node &node = NodeAt(ref);
            if (const std::uint8_t inlineBytes = node.Flags & 7) {
                // The walk passes through: the first carried byte becomes a
                // child that carries the rest and the key that ends there.
                std::uint8_t carried[4];
                std::memcpy(carried, &node.Child, 4);
                const std::uint32_t c = NewNode();
                Node &child = NodeAt(c);
                child.Byte = carried[0];
                std::memcpy(&child.Child, carried + 1, 3);
                // The child takes over the marker, since the key it records ends after the carried
                // bytes; the node becomes a plain interior node.
                child.Flags = static_cast<std::uint8_t>((inlineBytes - 1) | (node.Flags & ~7));
                node.Child = c;
                node.Flags = 0;
            }
            // The key ends here; inserting the same encoded bytes again reaches this node and
            // leaves a single entry, while FKeyCount counts both.
            if (i == length - 1) {
                node.Flags = static_cast<std::uint8_t>((node.Flags & 7) | marker);
                break;
            }
            link = &node.Child;
            continue;
        }
        // A new branch: a node per byte, the last carrying up to 4 bytes.
        const std::uint32_t fresh = NewNode();
        Node *node = &NodeAt(fresh);
        node->Byte = k[i];
        // Linked in before ref, which keeps sibling order; ref is 0 when w sorts after every
        // sibling.
        node->Next = ref;
        *link = fresh;
        for (++i;; ++i) {
            const std::int32_t rest = length - i;
            // rest is 0 when the branch starts at the key's last byte, leaving only the marker.
            // Example: 12 bytes branching at byte 5 make nodes for bytes 5, 6 and 7, with bytes 8
            // to 11 inline in the third.
            if (rest <= 4) {
                std::memcpy(&node->Child, k + i, static_cast<size_t>(rest));
                node->Flags = static_cast<std::uint8_t>(rest | marker);
                break;
            }
            const std::uint32_t c = NewNode();
            node->Child = c;
            node = &NodeAt(c);
            node->Byte = k[i];
        }
        break;
    }
    ++FKeyCount;
}

void TxbSort::WriteRun()
{
    if (FRoot == 0)
        return;
    auto run = std::make_unique<TxbPageCollection>(this);
    // Depth first in sibling order. A key that ends at a node comes before
    // the longer keys under it when ascending, after them when descending.
    struct Frame {
        std::uint32_t Ref;
        std::int32_t Depth;   // for an emit frame: the key length
        std::uint8_t Emit;    // marker to emit, 0 for a node frame
    };
    std::vector<Frame> stack;
    stack.push_back({FRoot, 0, 0});
    // path holds the bytes of the current branch; a pushed frame's bytes stay intact until it
    // pops, since frames pushed after it write only at its depth or deeper.
    std::uint8_t path[256];
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        if (f.Emit) {
            run->Add(f.Emit, path, f.Depth);
            continue;
        }
        const Node &node = NodeAt(f.Ref);
        // Pushed first, the sibling pops after this node's whole subtree.
        if (node.Next)
            stack.push_back({node.Next, f.Depth, 0});
        path[f.Depth] = node.Byte;
        std::int32_t length = f.Depth + 1;
        const std::uint8_t inlineBytes = node.Flags & 7;
        const auto marker = static_cast<std::uint8_t>(node.Flags & ~7);
        if (inlineBytes) {
            std::memcpy(path + length, &node.Child, inlineBytes);
            length += inlineBytes;
        }
        const bool hasChild = !inlineBytes && node.Child;
        // Ascending emits a key ending here before the longer keys below it; descending with
        // children defers it in an emit frame that pops after the subtree.
        if (marker && (FAscending || !hasChild)) {
            run->Add(marker, path, length);
        } else if (marker) {
            stack.push_back({0, length, marker});
        }
        if (hasChild)
            stack.push_back({node.Child, length, 0});
    }
    FRuns.push_back(std::move(run));
    // The node pages stay allocated for the next trie; only the counters reset.
    FRoot = 0;
    FNodesUsed = 0;
}

bool TxbSort::Later(std::int32_t a, std::int32_t b) const
{
    const TxbPageCollection &ra = *FRuns[static_cast<size_t>(a)];
    const TxbPageCollection &rb = *FRuns[static_cast<size_t>(b)];
    int c = CompareKeys(ra.Marker(), ra.Key(), ra.KeyLength(), rb.Marker(), rb.Key(), rb.KeyLength());
    if (!FAscending)
        c = -c;
    // Ties fall to the run index, earlier run first; used as the heap comparison, this keeps the
    // earliest key at FHeap.front().
    return c != 0 ? c > 0 : a > b;
}

std::int32_t TxbSort::NextRun()
{
    return FHeap.empty() ? -1 : FHeap.front();
}

bool TxbSort::FirstKey(TxbVariant &key, std::int32_t &recordNo)
{
    if (FAccepting) {
        WriteRun();
        // Node pages are freed now that no key can arrive; the runs hold every key.
        FPages.clear();
        FNodesUsed = 0;
        FAccepting = false;
    }
    FRetrieving = 1;
    FHavePrevious = false;
    // The run whose current key comes first is on top; on equal keys the
    // earlier run.
    FHeap.clear();
    // Every run is rewound and the heap rebuilt, so calling FirstKey again restarts retrieval;
    // empty runs stay out of the heap.
    for (std::int32_t r = 0; r < static_cast<std::int32_t>(FRuns.size()); ++r)
        if (FRuns[static_cast<size_t>(r)]->Rewind())
            FHeap.push_back(r);
    const auto later = [this](std::int32_t a, std::int32_t b) { return Later(a, b); };
    std::make_heap(FHeap.begin(), FHeap.end(), later);
    return NextKey(key, recordNo);
}

bool TxbSort::NextKey(TxbVariant &key, std::int32_t &recordNo)
{
    if (FAccepting)
        return FirstKey(key, recordNo);
    const auto later = [this](std::int32_t a, std::int32_t b) { return Later(a, b); };
    for (;;) {
        const std::int32_t r = NextRun();
        if (r < 0)
            return false;
        TxbPageCollection &run = *FRuns[static_cast<size_t>(r)];
        const std::uint8_t marker = run.Marker();
        const std::int32_t length = run.KeyLength();
        std::uint8_t bytes[256];
        // Copied before Advance, which rewrites the run's key buffer.
        std::memcpy(bytes, run.Key(), static_cast<size_t>(length));
        // pop_heap moves the top run to the back, where it is re-inserted with its next key or
        // dropped once exhausted.
        std::pop_heap(FHeap.begin(), FHeap.end(), later);
        if (run.Advance())
            std::push_heap(FHeap.begin(), FHeap.end(), later);
        else
            FHeap.pop_back();

        // The record number is left out of the comparison, and keys of different lengths never
        // match. So the first of each equal group is kept: the lowest record number when
        // ascending, the highest when descending.
        if (FUnique && FHavePrevious) {
            // Equal keys: the same key bytes by collation weight.
            const auto *prev = reinterpret_cast<const std::uint8_t *>(FPreviousKey.data());
            const std::int32_t prevLength = static_cast<std::int32_t>(FPreviousKey.size());
            bool equal = prevLength == length;
            for (std::int32_t i = 0; equal && i < length - 4; ++i)
                equal = Weight(marker, i, length - 4, prev[i]) == Weight(marker, i, length - 4, bytes[i]);
            if (equal)
                continue;
        }
        if (FUnique) {
            FPreviousKey.assign(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
            FHavePrevious = true;
        }
        DecodeKey(marker, bytes, length, key, recordNo);
        return true;
    }
}
