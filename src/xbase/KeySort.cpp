/*
 * Sorts (key, record number) pairs for building index files, in two phases. While accepting keys,
 * InsertKey encodes each key and appends its marker, length and bytes to FArena. It also adds an
 * Item to FItems holding the key's 12-byte weighted prefix and its arena offset. When the next key
 * would pass FRunBytes, WriteRun sorts the items, copies them into a new TxbPageCollection run and
 * empties the arena and items. FirstKey ends insertion, sorts the remaining items and merges them
 * as the last source after every run. NextKey takes the earliest source from a heap and reloads
 * it, comparing by prefix words first and by CompareKeys only when those tie.
 */
#include "xbase/KeySort.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/Trim.h"
#include "xbase/Messages.h"
#include "xbase/Common.h"

// ---------------------------------------------------------------- runs

TxbPageCollection::TxbPageCollection(TxbSort *owner) : FOwner(owner) {}

// Entries must arrive in sort order because each is stored as its difference from the writer's
// previous key. For a previous "ABCD" and a new "ABXY", each followed by a record number, common
// is 2 and only the bytes from 'X' on are written.
void TxbPageCollection::Add(std::uint8_t marker, const std::uint8_t *key, std::int32_t length)
{
    std::int32_t common = 0;
    const std::int32_t limit = std::min(length, FLastLength);
    while (common < limit && FLast[common] == key[common])
        ++common;
    const std::int32_t stored = length - common;
    // The entry and the 0 that ends the page must fit.
    if (FWritePosition + 3 + stored + 1 > PageBytes) {
        // Pages are zero-filled, so the byte after the last entry reads as a 0 marker.
        // FWritePosition starts at PageBytes, which makes the first Add open the first page here.
        FPages.emplace_back(new std::uint8_t[PageBytes]());
        FWritePosition = 0;
    }
    std::uint8_t *p = FPages.back().get() + FWritePosition;
    p[0] = marker;
    p[1] = static_cast<std::uint8_t>(length);
    p[2] = static_cast<std::uint8_t>(stored);
    std::memcpy(p + 3, key + common, static_cast<size_t>(stored));
    FWritePosition += 3 + stored;
    // Only the differing tail changes: FLast's first common bytes already equal the new key's.
    std::memcpy(FLast + common, key + common, static_cast<size_t>(stored));
    FLastLength = length;
}

// Must come before Advance, because Advance rebuilds each key on top of the previous one in FKey.
// A run with no pages ends exhausted, with a false result.
bool TxbPageCollection::Rewind()
{
    FCurrentPage = 0;
    FReadPosition = 0;
    FKeyLength = 0;
    return Advance();
}

bool TxbPageCollection::Advance()
{
    while (FReadPosition >= 0) {
        if (FCurrentPage >= static_cast<std::int32_t>(FPages.size())) {
            FReadPosition = -1;
            break;
        }
        const std::uint8_t *page = FPages[static_cast<size_t>(FCurrentPage)].get();
        // A page ends at its first 0 marker or where no 3-byte entry head fits.
        if (FReadPosition + 3 > PageBytes || page[FReadPosition] == 0) {
            ++FCurrentPage;
            FReadPosition = 0;
            continue;
        }
        const std::uint8_t *p = page + FReadPosition;
        FMarker = p[0];
        FKeyLength = p[1];
        const std::int32_t stored = p[2];
        // The shared prefix of FKeyLength - stored bytes is still in FKey from the previous entry,
        // so only the tail is copied after it.
        std::memcpy(FKey + (FKeyLength - stored), p + 3, static_cast<size_t>(stored));
        FReadPosition += 3 + stored;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- encoding

namespace {

void PutBE32(std::uint8_t *out, std::uint32_t v)
{
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t GetBE32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint64_t GetBE64(const std::uint8_t *p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

} // namespace

// Writes the key bytes into out, appends the 4-byte record number and returns the total of at most
// 252 + 4. For two results of one kind, memcmp gives the values' order.
std::int32_t TxbSort::Encode(const TxbVariant &key, std::int32_t recordNo, std::uint8_t *out, std::uint8_t &marker)
{
    std::int32_t length = 0;
    switch (key.Kind()) {
    case xbvkCharacter: {
        // Trailing blanks are dropped, so "AB" and "AB  " encode alike.
        const std::string_view text = platform::TrimRight(key.Bytes());
        length = static_cast<std::int32_t>(std::min<size_t>(text.size(), 252));
        if (length > 0)
            std::memcpy(out, text.data(), static_cast<size_t>(length));
        marker = xbskCharacter;
        break;
    }
    case xbvkNumeric: {
        double v = key.AsDouble();
        if (v == 0.0)
            v = 0.0;   // -0 is 0
        std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
        // For a negative value (sign bit set) every bit is inverted, which reverses the order
        // among negatives and puts them below positives; a value >= 0 gets the top bit set.
        // Example: 1.0 (0x3FF0...) becomes 0xBFF0..., -1.0 (0xBFF0...) becomes 0x400F..., and -2.0
        // (0xC000...) becomes 0x3FFF.... Byte by byte this gives -2 < -1 < 1.
        bits = (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
        // All eight bytes: dropping trailing zeros would let the record
        // number decide between keys such as 0.5 and 0.5000000000000001.
        if constexpr (std::endian::native == std::endian::little)
            bits = __builtin_bswap64(bits);
        std::memcpy(out, &bits, 8);
        length = 8;
        marker = xbskNumeric;
        break;
    }
    case xbvkDate:
        // Flipping the sign bit maps day -1 to 0x7FFFFFFF and day 0 to 0x80000000, so earlier days
        // compare lower as unsigned bytes.
        PutBE32(out, static_cast<std::uint32_t>(key.AsDate()) ^ 0x80000000u);
        length = 4;
        marker = xbskDate;
        break;
    case xbvkRaw: {
        const std::string_view bytes = key.Bytes();
        length = static_cast<std::int32_t>(std::min<size_t>(bytes.size(), 252));
        if (length > 0)
            std::memcpy(out, bytes.data(), static_cast<size_t>(length));
        marker = xbskRaw;
        break;
    }
    default:
        throw EXBaseError(SxbVariantCannotSort);
    }
    // The record number follows the key bytes directly, so fully equal keys are ordered by it.
    PutBE32(out + length, static_cast<std::uint32_t>(recordNo));
    return length + 4;
}

std::uint8_t TxbSort::EncodeKey(const TxbVariant &key, std::int32_t recordNo, std::string &out)
{
    std::uint8_t bytes[256];
    std::uint8_t marker = 0;
    const std::int32_t length = Encode(key, recordNo, bytes, marker);
    out.assign(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
    return marker;
}

void TxbSort::DecodeKey(std::uint8_t marker, const std::uint8_t *bytes, std::int32_t length, TxbVariant &key,
                        std::int32_t &recordNo)
{
    // An input shorter than 4 bytes gives no key bytes and record number 0.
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
        // Undoes the numeric encoding. A set top bit marks a value that was >= 0, so only that bit
        // is cleared; otherwise every bit was inverted. Missing bytes count as 0.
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
    // Without a collation, or when neither side is character, the whole byte strings are compared,
    // record numbers included. On a common prefix the shorter one sorts first.
    if (!FCollation || (markerA != xbskCharacter && markerB != xbskCharacter)) {
        const int c = std::memcmp(a, b, static_cast<size_t>(n));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
    }
    // Weight maps only the character key bytes through the collation. Bytes past lengthA - 4, the
    // record number, still compare as plain bytes.
    for (std::int32_t i = 0; i < n; ++i) {
        const int wa = Weight(markerA, i, lengthA - 4, a[i]);
        const int wb = Weight(markerB, i, lengthB - 4, b[i]);
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
}

// Zero padding sorts below any real byte, so a key shorter than 12 bytes never gets a prefix above
// a longer key that starts with it. When Hi and Lo tie, callers fall back to CompareKeys, so
// prefix order never contradicts full order.
void TxbSort::Prefix(std::uint8_t marker, const std::uint8_t *key, std::int32_t length, std::uint64_t &hi,
                     std::uint32_t &lo) const
{
    std::uint8_t p[12] = {};
    const std::int32_t n = std::min(length, 12);
    if (marker == xbskCharacter && FCollation) {
        for (std::int32_t i = 0; i < n; ++i)
            p[i] = static_cast<std::uint8_t>(Weight(marker, i, length - 4, key[i]));
    } else {
        std::memcpy(p, key, static_cast<size_t>(n));
    }
    hi = GetBE64(p);
    lo = GetBE32(p + 8);
}

// ---------------------------------------------------------------- TxbSort

TxbSort::TxbSort(std::int32_t keyLength, bool unique, bool ascending, const unsigned char *collation)
    : FUnique(unique), FAscending(ascending), FKeyLength(keyLength), FCollation(collation)
{
    if (keyLength > MaxKeyLength)
        throw EXBaseError(SxbSortKeyTooLong);
}

TxbSort::~TxbSort() = default;

void TxbSort::InsertKey(const TxbVariant &key, std::int32_t recordNo)
{
    if (!FAccepting)
        throw EXBaseError(SxbSortKeysAfterRetrieve);
    if (key.Length() > FKeyLength)
        throw EXBaseError(SxbSortKeyTooLong);
    std::uint8_t bytes[256];
    std::uint8_t marker = 0;
    const std::int32_t length = Encode(key, recordNo, bytes, marker);

    // The keys in memory go out as a run when this one would pass the bound.
    const size_t used = FArena.size() + 2 + static_cast<size_t>(length) + (FItems.size() + 1) * sizeof(Item);
    // The estimate counts the arena with this entry's 2-byte head and bytes, plus the item array
    // with one more Item. When FRunBytes is 0 or below, the bound becomes 1, so each key after the
    // first writes a run. Requiring a non-empty FItems keeps at least one key per run.
    if (!FItems.empty() && used > static_cast<size_t>(std::max(FRunBytes, 1)))
        WriteRun();

    Item item;
    // The prefix is computed once here and reused by SortItems and by LoadHead for the memory
    // source.
    Prefix(marker, bytes, length, item.Hi, item.Lo);
    item.Offset = static_cast<std::uint32_t>(FArena.size());
    FArena.push_back(marker);
    FArena.push_back(static_cast<std::uint8_t>(length));
    FArena.insert(FArena.end(), bytes, bytes + length);
    FItems.push_back(item);
    ++FKeyCount;
}

void TxbSort::SortItems()
{
    const std::uint8_t *arena = FArena.data();
    // The arena pointer stays valid through the sort because nothing is appended meanwhile.
    const auto less = [this, arena](const Item &a, const Item &b) {
        if (a.Hi != b.Hi)
            return a.Hi < b.Hi;
        if (a.Lo != b.Lo)
            return a.Lo < b.Lo;
        const std::uint8_t *x = arena + a.Offset, *y = arena + b.Offset;
        return CompareKeys(x[0], x + 2, x[1], y[0], y + 2, y[1]) < 0;
    };
    // A descending sort swaps the arguments of the same order, which also reverses record-number
    // ties.
    if (FAscending)
        std::sort(FItems.begin(), FItems.end(), less);
    else
        std::sort(FItems.begin(), FItems.end(), [&less](const Item &a, const Item &b) { return less(b, a); });
}

void TxbSort::WriteRun()
{
    if (FItems.empty())
        return;
    SortItems();
    auto run = std::make_unique<TxbPageCollection>(this);
    const std::uint8_t *arena = FArena.data();
    for (const Item &item : FItems) {
        const std::uint8_t *e = arena + item.Offset;
        run->Add(e[0], e + 2, e[1]);
    }
    // The run keeps its own copy of the entries in its pages, so the arena and items can be
    // cleared right after.
    FRuns.push_back(std::move(run));
    FItems.clear();
    FArena.clear();
}

// ---------------------------------------------------------------- merging

bool TxbSort::LoadHead(std::int32_t s)
{
    // A run's Key points into the run's FKey buffer, which its next Advance overwrites. The memory
    // source points into FArena and reuses the Item's prefix instead of computing it again.
    Head &h = FHeads[static_cast<size_t>(s)];
    if (s < static_cast<std::int32_t>(FRuns.size())) {
        const TxbPageCollection &run = *FRuns[static_cast<size_t>(s)];
        if (run.Exhausted())
            return false;
        h.Marker = run.Marker();
        h.Length = run.KeyLength();
        h.Key = run.Key();
    } else {
        if (FMemoryPosition >= FItems.size())
            return false;
        const Item &item = FItems[FMemoryPosition];
        const std::uint8_t *e = FArena.data() + item.Offset;
        h.Marker = e[0];
        h.Length = e[1];
        h.Key = e + 2;
        h.Hi = item.Hi;
        h.Lo = item.Lo;
        return true;
    }
    Prefix(h.Marker, h.Key, h.Length, h.Hi, h.Lo);
    return true;
}

// Serves as the heap comparator: std::make_heap with it keeps at the front the source that comes
// after no other, which holds the earliest key.
bool TxbSort::Later(std::int32_t a, std::int32_t b) const
{
    const Head &x = FHeads[static_cast<size_t>(a)];
    const Head &y = FHeads[static_cast<size_t>(b)];
    int c;
    if (x.Hi != y.Hi)
        c = x.Hi < y.Hi ? -1 : 1;
    else if (x.Lo != y.Lo)
        c = x.Lo < y.Lo ? -1 : 1;
    else
        c = CompareKeys(x.Marker, x.Key, x.Length, y.Marker, y.Key, y.Length);
    if (!FAscending)
        c = -c;
    // Fully equal encodings go to the lower source number first, so earlier runs come before later
    // runs and before memory.
    return c != 0 ? c > 0 : a > b;
}

bool TxbSort::FirstKey(TxbVariant &key, std::int32_t &recordNo)
{
    // After this no key can be added. Calling FirstKey again restarts the merge over the same runs
    // and sorted items.
    if (FAccepting) {
        // What is still in memory is merged from there, sorted, as the last
        // source.
        SortItems();
        FMemoryRun = true;
        FAccepting = false;
    }
    FRetrieving = 1;
    FHavePrevious = false;
    // The memory items are the last source, numbered FRuns.size().
    const std::int32_t sources = static_cast<std::int32_t>(FRuns.size()) + 1;
    FHeads.assign(static_cast<size_t>(sources), Head{});
    FHeap.clear();
    FMemoryPosition = 0;
    for (std::int32_t s = 0; s < sources; ++s) {
        if (s < sources - 1)
            FRuns[static_cast<size_t>(s)]->Rewind();
        if (LoadHead(s))
            FHeap.push_back(s);
    }
    const auto later = [this](std::int32_t a, std::int32_t b) { return Later(a, b); };
    std::make_heap(FHeap.begin(), FHeap.end(), later);
    return NextKey(key, recordNo);
}

bool TxbSort::NextKey(TxbVariant &key, std::int32_t &recordNo)
{
    if (FAccepting)
        return FirstKey(key, recordNo);
    const auto later = [this](std::int32_t a, std::int32_t b) { return Later(a, b); };
    const std::int32_t memory = static_cast<std::int32_t>(FRuns.size());
    for (;;) {
        if (FHeap.empty())
            return false;
        const std::int32_t s = FHeap.front();
        const Head &h = FHeads[static_cast<size_t>(s)];
        const std::uint8_t marker = h.Marker;
        const std::int32_t length = h.Length;
        std::uint8_t bytes[256];
        // The key is copied before its source moves on, because advancing a run overwrites the
        // buffer that h.Key points into.
        std::memcpy(bytes, h.Key, static_cast<size_t>(length));
        // pop_heap moves the taken source to the back. It is then pushed again with its next key,
        // or dropped when it has none left.
        std::pop_heap(FHeap.begin(), FHeap.end(), later);
        bool more;
        if (s == memory) {
            ++FMemoryPosition;
            more = LoadHead(s);
        } else {
            more = FRuns[static_cast<size_t>(s)]->Advance() && LoadHead(s);
        }
        if (more)
            std::push_heap(FHeap.begin(), FHeap.end(), later);
        else
            FHeap.pop_back();

        // Only keys of equal encoded length can match, and the loop stops before the 4-byte record
        // number. So "ABC" with record 9 is skipped after "ABC" with record 5 when their character
        // weights match.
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
