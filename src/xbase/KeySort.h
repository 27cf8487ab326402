#pragma once
// Key sort for building index files: (key, record number) pairs go in one
// by one and come back in key order, ties in record-number order (reversed
// for a descending sort).
//
// Keys are encoded into bytes that sort as the values do, each behind a
// kind marker kept beside it:
//   character (32)  the text without trailing spaces
//   numeric (48)    the double's 8 bytes, most significant first; the top
//                   bit set for a value >= 0, all bits inverted for a
//                   negative one (so -0 sorts as 0)
//   date (64)       the 4-byte Julian day, most significant first, its sign
//                   bit flipped (so days before day 0 sort first)
//   raw (16)        the bytes as they are
// and every key ends with the record number, 4 bytes, most significant first.
// Character keys compare by the collation's weights (the record number by
// its bytes), everything else byte by byte; a key that is the start of
// another sorts first.
//
// Keys are gathered in memory up to a bounded number of bytes (RunBytes);
// when that is full they are sorted and written out as a run: pages of
// prefix-compressed entries (marker, key length, number of bytes that differ
// from the previous key, those bytes; a 0 marker ends a page). Retrieval
// sorts what is still in memory and merges it with all runs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xbase/Common.h"
#include "xbase/BasicTypes.h"

// Kind markers of encoded keys.
enum : std::uint8_t {
    xbskRaw = 16,
    xbskCharacter = 32,
    xbskNumeric = 48,
    xbskDate = 64,
};

class TxbSort;

// One run: encoded keys in order, prefix-compressed, in pages of 16384 bytes.
class TxbPageCollection {
public:
    static constexpr std::int32_t PageBytes = 16384;

    explicit TxbPageCollection(TxbSort *owner);
    TxbPageCollection(const TxbPageCollection &) = delete;
    TxbPageCollection &operator=(const TxbPageCollection &) = delete;

    // Appends a key (it must not sort before the previous one).
    void Add(std::uint8_t marker, const std::uint8_t *key, std::int32_t length);
    // Moves to the first key; False when the run is empty.
    bool Rewind();
    // Moves to the next key; False when none is left.
    bool Advance();
    bool Exhausted() const { return FReadPosition < 0; }
    std::uint8_t Marker() const { return FMarker; }
    const std::uint8_t *Key() const { return FKey; }
    std::int32_t KeyLength() const { return FKeyLength; }
    std::int32_t PageCount() const { return static_cast<std::int32_t>(FPages.size()); }
    TxbSort *Owner() const { return FOwner; }

private:
    TxbSort *FOwner;
    std::vector<std::unique_ptr<std::uint8_t[]>> FPages;
    std::int32_t FWritePosition = PageBytes;   // in the last page
    std::uint8_t FKey[256] = {};
    std::int32_t FKeyLength = 0;
    std::uint8_t FMarker = 0;
    std::int32_t FReadPosition = -1;   // -1 when exhausted
    std::int32_t FCurrentPage = 0;
    // The writer's previous key, for the shared prefix.
    std::uint8_t FLast[256] = {};
    std::int32_t FLastLength = 0;
};

class TxbSort {
public:
    static constexpr std::int32_t MaxKeyLength = 240;
    // Bytes of keys (with their bookkeeping) kept in memory before they are
    // written out as a run.
    static constexpr std::int32_t DefaultRunBytes = 4 << 20;

    // keyLength: the longest key accepted, at most 240 ("Sort key length
    // greater than 240 bytes" otherwise). collation: 256 weights that order
    // the bytes of character keys, or none for plain byte order.
    TxbSort(std::int32_t keyLength, bool unique, bool ascending, const unsigned char *collation = nullptr);
    TxbSort(const TxbSort &) = delete;
    TxbSort &operator=(const TxbSort &) = delete;
    virtual ~TxbSort();

    // Raises "Cannot add sort keys after beginning retrieval", "Sort key
    // length greater than 240 bytes" (a key longer than the key length) or
    // "Variant type cannot be sorted" (a logical or empty key).
    virtual void InsertKey(const TxbVariant &key, std::int32_t recordNo);
    // Ends insertion and hands out the first key; False when there is none.
    virtual bool FirstKey(TxbVariant &key, std::int32_t &recordNo);
    // The next key; False when none is left. With unique set, keys equal to
    // the one handed out before are skipped.
    virtual bool NextKey(TxbVariant &key, std::int32_t &recordNo);

    // How many bytes of keys are gathered before a run is written (at least
    // one key always is); takes effect from the next key on.
    void SetRunBytes(std::int32_t bytes) { FRunBytes = bytes; }
    std::int32_t RunBytes() const { return FRunBytes; }

    std::int32_t KeyCount() const { return FKeyCount; }
    // Runs written, and once retrieval has begun, the keys still in memory
    // as one more.
    std::int32_t RunCount() const
    {
        return static_cast<std::int32_t>(FRuns.size()) + (FMemoryRun && !FItems.empty() ? 1 : 0);
    }
    bool Unique() const { return FUnique; }
    bool Ascending() const { return FAscending; }
    std::int32_t KeyLength() const { return FKeyLength; }
    const unsigned char *Collation() const { return FCollation; }

    // The bytes the sort orders a key by (marker excluded, record number
    // appended) and its marker; raises as InsertKey for a kind that cannot
    // be sorted.
    static std::uint8_t EncodeKey(const TxbVariant &key, std::int32_t recordNo, std::string &out);
    // Back from encoded bytes (record number included) to the key.
    static void DecodeKey(std::uint8_t marker, const std::uint8_t *bytes, std::int32_t length, TxbVariant &key,
                          std::int32_t &recordNo);

    // Compares encoded keys in the sort's order of bytes (ascending): the
    // key bytes of character keys by collation weight, all else as bytes; a
    // prefix sorts first.
    int CompareKeys(std::uint8_t markerA, const std::uint8_t *a, std::int32_t lengthA, std::uint8_t markerB,
                    const std::uint8_t *b, std::int32_t lengthB) const;

protected:
    // A key in memory: its first 12 bytes (by weight) for quick comparing,
    // and where its marker, length and bytes are in the arena.
    struct Item {
        std::uint64_t Hi;
        std::uint32_t Lo;
        std::uint32_t Offset;
    };
    // A source of sorted keys while merging: a run, or the keys in memory.
    struct Head {
        std::uint64_t Hi;
        std::uint32_t Lo;
        std::uint8_t Marker;
        std::int32_t Length;
        const std::uint8_t *Key;
    };

    // Encodes into out (room for 256 bytes); result: the length.
    static std::int32_t Encode(const TxbVariant &key, std::int32_t recordNo, std::uint8_t *out,
                               std::uint8_t &marker);
    // The first 12 bytes of an encoded key by weight, most significant first,
    // zero-padded.
    void Prefix(std::uint8_t marker, const std::uint8_t *key, std::int32_t length, std::uint64_t &hi,
                std::uint32_t &lo) const;
    // Sorts the keys in memory in the sort's direction.
    void SortItems();
    // Sorts the keys in memory and writes them out as a run (nothing when
    // there are none).
    void WriteRun();
    // The weight of a key byte at a position for a key of this marker and
    // key length (record number excluded).
    int Weight(std::uint8_t marker, std::int32_t position, std::int32_t keyBytes, std::uint8_t byte) const
    {
        return marker == xbskCharacter && FCollation && position < keyBytes ? FCollation[byte] : byte;
    }
    // Loads the current key of source s (a run, or the keys in memory as the
    // last one) into its head; False when it has none left.
    bool LoadHead(std::int32_t s);
    // True when source a's current key comes after source b's (on equal keys
    // the later source comes after).
    bool Later(std::int32_t a, std::int32_t b) const;

    std::uint8_t FRetrieving = 0;
    bool FUnique;
    bool FAscending;
    std::int32_t FKeyCount = 0;
    std::int32_t FKeyLength;
    bool FAccepting = true;
    const unsigned char *FCollation;
    std::int32_t FRunBytes = DefaultRunBytes;
    std::vector<std::unique_ptr<TxbPageCollection>> FRuns;
    // The keys in memory: marker, length and bytes one after another.
    std::vector<std::uint8_t> FArena;
    std::vector<Item> FItems;
    bool FMemoryRun = false;      // retrieval merges FItems as the last source
    std::size_t FMemoryPosition = 0;
    std::string FWorkKey;
    std::string FPreviousKey;   // encoded, record number included
    bool FHavePrevious = false;
    // Merge state: the sources' current keys and a heap of source numbers.
    std::vector<Head> FHeads;
    std::vector<std::int32_t> FHeap;
};
