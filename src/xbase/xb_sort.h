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
//
// The encoded keys are kept in a character trie (one node per byte,
// siblings in order; a node that ends a branch carries up to 4 further bytes
// itself) in at most 32 pages of 4096 nodes. When the pages are full the
// trie is written out in order as a run: pages of prefix-compressed entries
// (marker, key length, number of bytes that differ from the previous key,
// those bytes; a 0 marker ends a page). Retrieval writes the last trie as a
// run and merges all runs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xbase/xb_glbl.h"
#include "xbase/xb_tool.h"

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

private:
    [[maybe_unused]] TxbSort *FOwner;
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
    static constexpr std::int32_t NodesPerPage = 4096;   // 40960 bytes of 10-byte nodes
    static constexpr std::int32_t MaxPages = 32;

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

    std::int32_t KeyCount() const { return FKeyCount; }
    std::int32_t RunCount() const { return static_cast<std::int32_t>(FRuns.size()); }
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
    struct Node {
        std::uint32_t Child;   // node number + 1, or up to 4 inline bytes
        std::uint32_t Next;    // next sibling, node number + 1
        std::uint8_t Flags;    // bits 0-2: inline bytes; upper bits: marker of a key ending here
        std::uint8_t Byte;
    };

    Node &NodeAt(std::uint32_t ref) { return FPages[(ref - 1) / NodesPerPage][(ref - 1) % NodesPerPage]; }
    std::uint32_t NewNode();
    // Writes the trie out as a run (nothing for an empty trie) and empties it.
    void WriteRun();
    // The weight of a key byte at a position for a key of this marker and
    // key length (record number excluded).
    int Weight(std::uint8_t marker, std::int32_t position, std::int32_t keyBytes, std::uint8_t byte) const
    {
        return marker == xbskCharacter && FCollation && position < keyBytes ? FCollation[byte] : byte;
    }
    // Picks the run whose current key comes next; -1 when all are exhausted.
    std::int32_t NextRun();
    // True when run a's current key comes after run b's (on equal keys the
    // later run comes after).
    bool Later(std::int32_t a, std::int32_t b) const;

    std::uint8_t FRetrieving = 0;
    bool FUnique;
    bool FAscending;
    std::int32_t FKeyCount = 0;
    std::vector<std::unique_ptr<Node[]>> FPages;
    std::uint32_t FNodesUsed = 0;
    std::vector<std::unique_ptr<TxbPageCollection>> FRuns;
    std::int32_t FKeyLength;
    bool FAccepting = true;
    std::string FWorkKey;
    std::string FPreviousKey;   // encoded, record number included
    bool FHavePrevious = false;
    std::uint32_t FRoot = 0;
    const unsigned char *FCollation;
    // Merge state: a heap of run indexes.
    std::vector<std::int32_t> FHeap;
};
