#pragma once
// The format-independent half of the engine's B-tree index files.
//
// An index file (XBobjIndexFile) holds one or more tags (XBobjIndexTag, one
// sort order each). A tag is walked through a stack of pages (XBobjIndexKey,
// one page's keys in memory, from the root down to one leaf) whose keys are
// XBobjIndexKeyData values. Everything that does not depend on the bytes on
// disk is done here, once, for every format: the page stack, seeking,
// navigation, ranges, inserting and deleting keys, splitting pages and
// posting split keys to the parent, growing a new root, key upkeep when a
// record is written, bottom-up builds, header locks, page I/O with
// scrambling in 512-byte pieces, and the checks that keep a damaged file
// from crashing the program.
//
// ---------------------------------------------------------------------------
// The model every format maps its pages onto
//
//   * A page's keys are in tag order. A leaf key's Reference is a record
//     number; an interior key's Reference is a child page number.
//   * The key of an interior entry is the upper bound of its child: the
//     child's last key (value and tie record number). The last entry of a
//     page therefore bounds the whole page. A format whose interior pages
//     store one key fewer than children (a right pointer) gives the keyless
//     entry a sentinel key above every key when it reads the page ("the
//     interior last-entry convention"); a format that stores every key once
//     (keys in interior pages are not repeated in leaves) hands a page its
//     separator from the parent when it reads it, and drops it again when it
//     writes (the page knows its Parent and the parent's CurrentIndex at
//     both moments); it says so with InteriorKeysAreEntries, and the core
//     moves such a key down into a leaf, never drops it, when a deletion
//     leaves it without a page to store it.
//   * Equal keys are ordered by TieRecNo when the file orders by record
//     number (FOrdersByRecNo); otherwise they stand in insertion order and a
//     seek for a given record scans them, across pages when needed.
//   * Level: below xbLeafLevel an interior page, xbLeafLevel or more a leaf.
//   * Page numbers are the format's own unit (a page number, a unit number
//     or a byte position); PageOffset turns one into a file offset. 0 is
//     "not allocated". LeftLink and RightLink are -1 for none.
//
// ---------------------------------------------------------------------------
// What a format supplies
//
// On its XBobjIndexFile descendant:
//   constructor  opens or creates the file through OpenDiskFile, reads its
//                header(s), makes its tags, sets Opened (leaves it clear for
//                a file it cannot use).
//   TagAdd, TagDelete, Rebuild  (format-specific file structure).
//   PageSize, PageOffset        page geometry (default 512 bytes at
//                               pageNo x 512).
//   PageAllocate, NextFreeRead  the allocator. FNextFree is -1 after every
//                               RecordChanged; PageAllocate takes it from
//                               the file's size (NextFreeRead) when it is -1.
//   TagLimits                   longest tag name and expressions the file
//                               can store (refused with a clear error).
//   LinkPatch                   only for formats that chain siblings.
//   RecordChanged, ChangedByOther, FileRename, Close  where the format
//                               keeps counters or headers of its own.
//
// On its XBobjIndexTag descendant:
//   KeyForm        key codec: a key value into the tag's stored form in
//                  memory (the kind and bytes that KeyCompare orders; the
//                  core cuts character and raw keys to FKeyLength after it).
//   DecodePage     page codec, read: the page's bytes into its key list
//                  (keys from page.NewKey()),
//                  Level, LeftLink and RightLink; false for bytes that make
//                  no sense (counts beyond the page, bad entry sizes): the
//                  core then reports the index unusable (2112).
//   DecodeSome     for a format that says DecodesInPart: a leaf decoded
//                  only up to the key a seek stops at (the rest when asked
//                  for), all of its bytes checked at once.
//   SeekStored     for a format that says SearchesStored: the entry a seek
//                  goes down through, found in an interior page's checked
//                  stored bytes without decoding them.
//   EncodePage     page codec, write: a run of the page's keys into a
//                  zeroed buffer of PageSize bytes (TxbIndexPageFacts says
//                  where the run goes and where it stands in the tree).
//   PageFits       fit test: whether a run of keys fits one page.
//   SplitCount     split policy: how many leading keys of a run that does
//                  not fit go to a new page on the left (default: ceil(n/2)).
//   BuildAccepts   builder parameter: whether the page under construction
//                  takes one more key during a bottom-up build (default:
//                  PageFits); BuildAllocatesOnStart: when build pages get
//                  their numbers.
//   ChainsSiblings whether pages carry sibling links (default false).
//   MinInteriorEntries  2 when an interior page's last entry carries no
//                  key (see below); AllocatePage  where a tag's new pages
//                  come from (default: the file's PageAllocate);
//                  InteriorKeysAreEntries  keys stored once (see above).
//   RootField, HeaderRead, HeaderWrite, Define, Create  header and creation;
//                  Define calls the core's first, then derives key type
//                  and length; Create writes the header and builds:
//                  FeedSort and BuildFromSort do the work (or a format's
//                  own builder).
//   KeyTie         the tie record number a new key is stored with.
//   KeyCompare     only when the core's TxbVariant comparison is not the
//                  order of the format's stored form.
//
// What the core does with them
//   * PageRead: checks the page number lies inside the file, reads PageSize
//     bytes at PageOffset through BlockRead (unscrambling), DecodePage.
//   * PageWrite: while the page's keys do not fit (PageFits), SplitCount
//     leading keys go to a new page from PageAllocate (EncodePage, written;
//     with chained siblings the links are set and the old left neighbour's
//     right link patched), the last of them goes to the parent as a split
//     key (a root first grows a new root that keeps the root page number);
//     then the rest is written at the page's own number.
//   * Descending into a child checks depth (at most xbIndexMaxDepth) and
//     cycles (a child already on the path); either reports 2112.
//   * A seek in a file held alone, with nothing changed since its pages
//     were kept, goes down through the interior pages' bytes (SeekStored),
//     each checked by DecodePage when it was first read and kept until the
//     file changes; the pages it puts on the stack decode the first time a
//     key of theirs is asked for (a page below one of them learns its place
//     in it from the parent's CurrentIndex).
//   * A tag's pages stay in memory between operations on a file opened
//     exclusively (they are written after every change): a format that
//     rewrites pages behind a tag (EmptyIndex, Rebuild, ChangeKey) releases
//     the tag (TagRelease) first. Those of a shared file are used again
//     only while the file holds the very bytes they were read from (another
//     program may write them at any time).
//   * A damaged page discards the page stack without writing anything,
//     marks the file damaged and reports 2112 through ReportError: nothing
//     more is written to a file that is damaged (closing writes nothing
//     back), until it is built again.
//   * A record write is staged (StageChange): the key upkeep of every tag
//     runs before the table's record is written, its pages kept in memory;
//     the table handler writes them (CommitChange) once the record is
//     written, or drops them with the tags' state (DropChange) when a key,
//     a FOR condition, the filter, a damaged page or the record write
//     fails. The table and every index file then stay as they were.
//   * A commit writes the pages past the file's end first (a full disk or a
//     file that may not grow fails before anything is written over), then
//     sets the file's change mark (a header byte of the format's choosing,
//     ChangeMarkOffset), writes the pages written over, and clears the
//     mark. Under the table's rollback journal (JoinWrite, RollbackJournal.h)
//     the bytes it writes over are kept ahead, into the journal, and the
//     mark is cleared once the whole record write is (FinishChange) for a
//     shared file, or when the file is closed for one held alone (set once
//     for the session: the journal vouches for it meanwhile). The bytes
//     written over are kept until the whole record write is done; when any
//     later step fails, they are put back (DropChange). A file the disk
//     does not let put back is damaged: it refuses every later write
//     ("... is damaged: rebuild it"), and its mark, left set, makes the next
//     open take it damaged, unless the journal puts it back first: reads
//     through it are refused until Reindex builds it again and clears it.
//   * A file only read is never written: the header's next free page is
//     brought up only once this program has written to the file.
//
// Text inside keys is CP1251 bytes, compared through the engine's collation
// table (xbCollation).
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "xbase/DiskFile.h"
#include "xbase/Expression.h"
#include "xbase/BasicTypes.h"

class XBO_dBaseFld;
class XBobjIndexFile;
class XBobjIndexTag;
class TxbSort;

// ---------------------------------------------------------------- constants

// Error codes of the index files.
enum : int {
    xbeIndexUnusable = 2112,   // a damaged or unreadable index file
    xbeIndexLock = 65042,      // "Error %s in Lock of %s"
};

// KeyRead modes.
enum : int {
    xbkrNext = -1,
    xbkrPrior = -2,
    xbkrTop = -3,
    xbkrBottom = -4,
    xbkrCurrent = -5,
};

// Operations an index build reports through the table's StatusReport:
// reading every record's key, then writing the sorted keys.
inline constexpr int xbStatusReadKeys = 1;
inline constexpr int xbStatusWriteKeys = 2;

// TagOpen modes: where the opened tag stands.
enum : int {
    xbtoTop = 0,        // on its first key
    xbtoRecord = 1,     // on the table's current record (top when it is not in the tag)
    xbtoRootOnly = 2,   // nowhere yet: only the root read
};

// Comparison modes: the whole keys, or only as far as the sought key reaches.
enum : int {
    xbcmFull = -1,
    xbcmPartial = 0,
};

// Record numbers of a seek with a meaning of their own.
inline constexpr std::int32_t xbSeekFirst = -1;              // the first equal key
inline constexpr std::int32_t xbSeekPastEqual = 2147483647;  // after the last equal key

// Levels: below this an interior page.
inline constexpr std::uint8_t xbLeafLevel = 3;
inline constexpr std::uint8_t xbInteriorLevel = 2;
// The deepest tree the engine walks or builds.
inline constexpr int xbIndexMaxDepth = 32;
// Key values are made with this much room.
inline constexpr std::uint16_t xbKeyRoom = 256;

// ---------------------------------------------------------------- bytes

// Little- and big-endian fields of index pages and headers.
inline std::uint16_t xbGetLE16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t xbGetLE32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint32_t xbGetBE32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}
inline void xbPutLE16(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void xbPutLE32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void xbPutBE32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
// The first entry of [low, high) whose key a seek does not pass, else high:
// passes(i) holds for a run of entries from low and then no more.
template <class Passes>
std::int32_t xbFirstNotPassed(std::int32_t low, std::int32_t high, Passes passes)
{
    while (low < high) {
        const std::int32_t middle = low + (high - low) / 2;
        if (passes(middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// A zero-terminated text of at most limit bytes.
std::string xbTextAt(const std::uint8_t *p, std::int32_t limit);
// A text key as an entry stores it: at most bytes bytes, up to a NUL, its
// trailing blanks dropped. Every key a seek meets in an NDX page comes
// through here: in line, the NUL looked for eight bytes at a time.
inline std::string_view xbEntryText(const std::uint8_t *p, std::int32_t bytes)
{
    const auto *text = reinterpret_cast<const char *>(p);
    std::int32_t length = 0;
    for (std::uint64_t w; length + 8 <= bytes; length += 8) {
        std::memcpy(&w, text + length, 8);
        if (((w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL) != 0)
            break;
    }
    while (length < bytes && text[length] != '\0')
        ++length;
    while (length > 0 && text[length - 1] == ' ')
        --length;
    return std::string_view(text, static_cast<size_t>(length));
}

// A number or date ('D': its Julian day) sought as text; 0 when the text
// is none.
double xbKeyNumberFromText(const TxbVariant &key, char keyType);
// A key value as a number of a number or date order: numbers as they are,
// dates their Julian day, texts read (xbKeyNumberFromText), logicals 1 or 0.
double xbKeyNumber(const TxbVariant &key, char keyType);

// ---------------------------------------------------------------- collation

// The engine-wide collation. Order is the 256-byte table every key
// comparison and key sort goes through (plain byte order: Order[b] == b).
// General is the slot the CDX unit fills with its GENERAL weight tables;
// NewTagCollation is what new CDX tags take (0 none, 1 MACHINE, 2 GENERAL).
struct TxbCollation {
    unsigned char Order[256];
    const unsigned char *GeneralPrimary = nullptr;
    const unsigned char *GeneralSecondary = nullptr;
    std::uint8_t NewTagCollation = 0;
};
TxbCollation &xbCollation();

// ---------------------------------------------------------------- key data

// A key: its value (TxbVariant) with the tie record number (orders equal keys
// when the file orders by record number, else 0) and the reference (record
// number in a leaf, child page in an interior page). Copies copy all three.
class XBobjIndexKeyData : public TxbVariant {
public:
    explicit XBobjIndexKeyData(std::uint16_t capacity = 0) : TxbVariant(capacity) {}
    std::int32_t TieRecNo = 0;
    std::int32_t Reference = 0;
};

// ---------------------------------------------------------------- page

// What a seek looks for in a leaf: the first key the sought key does not
// pass (see XBobjIndexTag::SeekOrder).
struct TxbLeafSeek {
    const XBobjIndexTag *Tag = nullptr;
    const XBobjIndexKeyData *Key = nullptr;
    std::int32_t RecNo = 0;
    int Mode = xbcmFull;
    // Whether the sought key passes k (a seek goes on past it).
    bool Passes(const XBobjIndexKeyData &k) const;
    // Passes for a key given as its stored bytes, kind and tie record
    // number, without making a key of them: only for a format whose order
    // is the core's KeyCompare (see KeyCompareStored).
    bool PassesStored(std::string_view bytes, std::uint8_t kind, std::int32_t tie) const;
    // PassesStored that also tells where the keys differ, for a scan of a
    // leaf whose keys share their first bytes with the key before: the
    // index of the first byte whose weight tells the two apart when it
    // lies inside both keys, else -1. A key that passes, followed by one
    // holding the same bytes up to and including that one (and more), is
    // passed by the seek too, without comparing them.
    bool PassesStored(std::string_view bytes, std::uint8_t kind, std::int32_t tie, int &differs) const;
};

// One page in memory: its keys in tag order, owned.
//
// A leaf a seek reads may hold only its first keys, up to the one the seek
// stops at, when its format can decode part of a page (the rest of a
// prefix-compressed leaf is then never put together for a seek that does
// not go on). The rest is decoded the first time a key past them is asked
// for, or the list is changed; Count() is the page's whole count all along.
// Such a leaf may also leave out the keys the seek passes (SkipKeys): the
// list holds the keys from the first one decoded, and the first key left
// out that is asked for decodes the whole page, the keys decoded before
// keeping their place in memory.
class XBobjIndexKey : public TxbCollection<XBobjIndexKeyData> {
    using Base = TxbCollection<XBobjIndexKeyData>;

public:
    XBobjIndexKey(XBobjIndexTag *tag, XBobjIndexKey *parent, std::int32_t pageNo)
        : PageNo(pageNo), Parent(parent), Tag(tag)
    {
    }
    // Frees the pages below without writing them (writing is the tag's
    // TagRelease / FlushPages, which can fail).
    ~XBobjIndexKey() override;
    // The page made ready for another reading, as new (its room kept): no
    // keys, no page below, every field as the constructor leaves it.
    void Reuse(XBobjIndexKey *parent, std::int32_t pageNo);

    // A key for this page's list: a key the tag had spare (its buffer kept),
    // else a new one. DecodePage adds keys with Add(NewKey()).
    XBobjIndexKeyData *NewKey();

    // The list, with the rest of a page decoded in part put together first
    // wherever it is needed.
    int Count() const { return FWhole >= 0 ? FWhole : Base::Count(); }
    XBobjIndexKeyData *Items(int index) const
    {
        if (FWhole >= 0 && (index >= FSkipped + Base::Count() || index < FSkipped))
            Complete();
        return Base::Items(index - FSkipped);
    }
    XBobjIndexKeyData *operator[](int index) const { return Items(index); }
    int Add(XBobjIndexKeyData *item);
    void Insert(int index, XBobjIndexKeyData *item);
    int IndexOf(const XBobjIndexKeyData *item) const;
    XBobjIndexKeyData *Extract(int index);
    void Remove(XBobjIndexKeyData *item);
    void Delete(int index);
    void Clear();
    auto begin() const { return (Complete(), Base::begin()); }
    auto end() const { return (Complete(), Base::end()); }
    // For a format's partial decoding: the page's bytes and its whole count
    // when only the keys decoded so far are in the list; Decoded: how many.
    void KeepRest(const std::uint8_t *bytes, std::int32_t size, int whole);
    // KeepRest of bytes kept elsewhere (an interior page's checked bytes
    // among the tag's stored pages, for a page a seek puts on the stack):
    // used where they lie until OwnRest copies them in, which the tag does
    // before it lets them go and for a page that leaves the stack.
    void BorrowRest(const std::uint8_t *bytes, std::int32_t size, int whole);
    void OwnRest();
    // Room for a page's bytes where KeepRest keeps them, for a page read
    // to be decoded in part (before any key is added).
    std::uint8_t *RestRoom(std::int32_t size);
    int Decoded() const { return FSkipped + Base::Count(); }
    // For a leaf decoded in part for a seek: the first count keys, all of
    // which the seek passes, are left out (until the page is completed);
    // only before the first key is added, and always with KeepRest.
    // Skipped: how many are left out (the index of the first key held).
    void SkipKeys(int count);
    int Skipped() const { return FSkipped; }
    // Decodes the rest of a page decoded in part.
    void Complete() const;
    // No key decoded yet: a page a seek put on the stack as its stored
    // bytes (SeekThroughStored), whose CurrentIndex is the entry the seek
    // went down through.
    bool Undecoded() const { return FWhole >= 0 && Decoded() == 0; }
    // The bytes of a page whose keys are still to decode, else none.
    const std::uint8_t *RestBytes() const { return FWhole < 0 ? nullptr : FBorrowed ? FBorrowed : FRest.data(); }

    bool IsLeaf() const { return Level >= xbLeafLevel; }
    // Key i, none outside 0..Count()-1.
    XBobjIndexKeyData *Key(int i) const { return i >= 0 && i < Count() ? Items(i) : nullptr; }
    XBobjIndexKeyData *LastKey() const { return Key(Count() - 1); }
    XBobjIndexKeyData *CurrentKey() const { return Key(CurrentIndex); }
    // Adds a copy of key at index (clamped into 0..Count()).
    void InsertCopy(int index, const XBobjIndexKeyData &key);
    // Depth of this page below the root (root 0).
    int Depth() const;

    std::int32_t PageNo = 0;
    std::int32_t LeftLink = -1;
    std::int32_t RightLink = -1;
    XBobjIndexKey *Parent = nullptr;          // the page above on the path
    std::unique_ptr<XBobjIndexKey> Child;     // the page below on the path
    XBobjIndexTag *Tag = nullptr;
    std::uint8_t Level = xbLeafLevel;
    std::int32_t CurrentIndex = -1;
    bool Changed = false;    // the key list differs from the page on disk
    bool Split = false;      // gave keys to a new page; read again before use
    bool AtFirst = false;    // the path stands on the tag's first key
    bool AtLast = false;     // ... on its last key
    // Set when the page is read: Generation tells this reading of the page
    // from every other, ParentGeneration the reading of the parent it was
    // read under (a page's keys may take a bound from its parent's entry).
    std::uint64_t Generation = 0;
    std::uint64_t ParentGeneration = 0;
    // The bytes the page was decoded from, for an interior page (or a root)
    // of a shared file: it is used again only while the file holds them.
    std::vector<std::uint8_t> Stored;

protected:
    // Freed keys go back to the tag for the next page read.
    void FreeItem(XBobjIndexKeyData *key) override;

private:
    mutable int FWhole = -1;   // the whole count while keys are still to decode
    mutable int FSkipped = 0;  // leading keys left out (see SkipKeys)
    mutable std::vector<std::uint8_t> FRest;
    mutable const std::uint8_t *FBorrowed = nullptr;   // BorrowRest's bytes, not owned
    std::int32_t FBorrowedSize = 0;
};

// Where a run of keys is written: handed to EncodePage.
struct TxbIndexPageFacts {
    std::int32_t PageNo = 0;
    std::int32_t LeftLink = -1;
    std::int32_t RightLink = -1;
    std::uint8_t Level = xbLeafLevel;
    bool Root = false;        // the page has no parent
    bool Rightmost = false;   // last page of its level (every ancestor's last entry)
};

// Pages a build has encoded and not yet written: one run of the file.
struct TxbWriteBehind {
    static constexpr size_t Limit = 1 << 20;
    std::int64_t Start = 0;
    std::vector<std::uint8_t> Bytes;
};

// The longest names and texts a file can store; 0 = not stored, no limit.
struct TxbIndexTagLimits {
    std::int32_t TagName = 10;
    std::int32_t KeyExpression = 0;
    std::int32_t ForExpression = 0;
};

// Interior pages of a file held alone, kept as the bytes they were read
// from once they were checked, for seeks that search them where they lie
// (XBobjIndexTag::SeekStored). Pages are found by number through an open
// table; only Clear lets them go.
class TxbStoredPages {
public:
    // What the check of a page found.
    struct Facts {
        std::int32_t PageNo = 0;
        std::int32_t Entries = 0;
        std::int32_t LeftLink = -1;
        std::int32_t RightLink = -1;
        std::uint8_t Level = xbInteriorLevel;
    };
    // At most this many bytes of pages: the upper levels of a large tag.
    static constexpr std::size_t Limit = std::size_t{4} << 20;

    void Clear();
    // The page's bytes (and facts), none when it is not kept.
    const std::uint8_t *Find(std::int32_t pageNo, const Facts *&facts) const
    {
        if (FTable.empty())
            return nullptr;
        const std::size_t mask = FTable.size() - 1;
        for (std::size_t i = Place(pageNo) & mask;; i = (i + 1) & mask) {
            const std::int32_t slot = FTable[i];
            if (slot == 0)
                return nullptr;
            const Facts &f = FFacts[static_cast<std::size_t>(slot - 1)];
            if (f.PageNo == pageNo) {
                facts = &f;
                return Bytes(static_cast<std::size_t>(slot - 1));
            }
        }
    }
    // The size of the pages kept (Add takes pages of another size only
    // in place of all of them).
    std::int32_t PageSize() const { return FSize; }
    // Whether one more page of size bytes finds no room.
    bool Full(std::int32_t size) const
    {
        return (FFacts.size() + 1) * static_cast<std::size_t>(size) > Limit;
    }
    // Keeps a copy of the page's size bytes (not Full, not kept yet);
    // answers the copy.
    const std::uint8_t *Add(const Facts &page, const std::uint8_t *bytes, std::int32_t size, const Facts *&facts);

private:
    static constexpr std::size_t kChunkPages = 64;
    static std::size_t Place(std::int32_t pageNo)
    {
        const std::uint32_t h = static_cast<std::uint32_t>(pageNo) * 0x9E3779B1u;
        return h ^ (h >> 15);
    }
    const std::uint8_t *Bytes(std::size_t slot) const
    {
        return FChunks[slot / kChunkPages].get() + (slot % kChunkPages) * static_cast<std::size_t>(FSize);
    }
    std::vector<std::unique_ptr<std::uint8_t[]>> FChunks;   // kChunkPages pages each
    std::vector<Facts> FFacts;                              // by slot
    std::vector<std::int32_t> FTable;                       // slot + 1 by place, 0 free
    std::int32_t FSize = 0;                                 // bytes of a page
};

// ---------------------------------------------------------------- tag

class XBobjIndexTag {
public:
    // headerPage: where the tag's header lies; -1 makes the format allocate one.
    XBobjIndexTag(XBobjIndexFile *file, const std::string &tagName, std::int32_t headerPage);
    XBobjIndexTag(const XBobjIndexTag &) = delete;
    XBobjIndexTag &operator=(const XBobjIndexTag &) = delete;
    // Frees the page stack without writing (owners call TagRelease first).
    virtual ~XBobjIndexTag();

    // --- the tag's operations, in their slot order (formats override 1, 7
    //     and 8; NTX also 9)
    // 1. A key value into the stored form; here that of a text order: the
    //    value as text, its trailing blanks dropped when trim is set.
    virtual void KeyForm(XBobjIndexKeyData &key, bool trim);
    // 2. Define, then Create; false when Define refuses the key.
    virtual bool TagCreate(const std::string &keyExpression, bool unique, bool ascending,
                           const std::string &forExpression);
    // 3. Adds the key at its place (stored with KeyTie as its tie record
    //    number); false when the tag has no root or a unique tag already
    //    holds an equal key.
    virtual bool KeyAdd(XBobjIndexKeyData &key);
    // 4. The root page number: the one in memory for a file opened
    //    exclusively, else read from the header (RootField).
    virtual std::int32_t RootPage();
    // 5. Checks the page number, reads the page and decodes it (DecodePage);
    //    false for a page outside the file, a short read or bad bytes.
    virtual bool PageRead(std::int32_t pageNo, XBobjIndexKey &page);
    // 6. Writes the page, splitting it while it does not fit (see above).
    virtual bool PageWrite(XBobjIndexKey &page);
    // 7, 8. Header of the tag; the core only clears header changed.
    virtual bool HeaderRead();
    virtual bool HeaderWrite();
    // 9, 10. (Re)compile the key and the FOR text with the table's link.
    virtual void CompileKey();
    virtual void CompileFor();
    // 11. The key of the current record into key (unformed); false without a
    //     key expression or when it gives no value.
    virtual bool KeyEvaluate(XBobjIndexKeyData &key);
    // 12. The FOR condition on the current record: true only for a Boolean
    //     true; false without a FOR handler.
    virtual bool ForEvaluate();

    // The first half of TagCreate: stores the texts and flags, compiles key
    // and FOR; raises for texts longer than the file can store; writes
    // nothing. Formats extend it to size the key (false when the key gives
    // no value, raising for a key the file cannot hold).
    virtual bool Define(const std::string &keyExpression, bool unique, bool ascending,
                        const std::string &forExpression);
    // The second half: the tag's header and tree on disk, for a tag Define
    // accepted; nothing here.
    virtual void Create();
    // Where the tag's header keeps its root page number (a 32-bit field):
    // the header's file position and the field's offset in its first 512
    // bytes; false when there is no header to read (the root in memory is
    // the root).
    virtual bool RootField(std::int32_t &headerAt, std::int32_t &field) const
    {
        (void)headerAt;
        (void)field;
        return false;
    }
    // The tie record number a key is stored with: the key's own here; 0 for
    // formats whose entries hold none, the record for those that order equal
    // keys by it.
    virtual std::int32_t KeyTie(const XBobjIndexKeyData &key) const { return key.TieRecNo; }

    // Keys freed by pages, kept for the next page read.
    XBobjIndexKeyData *TakeSpareKey();
    void KeepSpareKey(XBobjIndexKeyData *key);

    // --- format hooks of the core's page I/O and builder (see the top)
    virtual bool DecodePage(const std::uint8_t *buffer, XBobjIndexKey &page);
    // DecodePage of a format that can decode part of a leaf: the keys from
    // entry from on (the page holding the ones before), and with seek given,
    // only up to the first key the seek stops at, the rest kept for later
    // (XBobjIndexKey::KeepRest); the keys before that one may be left out
    // (XBobjIndexKey::SkipKeys). All of the page's bytes are checked either
    // way. Only called when DecodesInPart.
    virtual bool DecodeSome(const std::uint8_t *buffer, XBobjIndexKey &page, int from, const TxbLeafSeek *seek)
    {
        (void)from;
        (void)seek;
        return DecodePage(buffer, page);
    }
    virtual bool DecodesInPart() const { return false; }
    // For DecodeSome with a seek: the first of a leaf's count keys that the
    // seek does not pass (the last when it passes them all), found by
    // halving; the page leaves out the keys before it (SkipKeys). inBytes:
    // the keys' stored bytes order as the tag does (storedPassed(i) tells),
    // else each key looked at is decoded (decode(i, key)).
    template <class StoredPassed, class Decode>
    std::int32_t SeekInLeaf(XBobjIndexKey &page, const TxbLeafSeek &seek, std::int32_t count, bool inBytes,
                            StoredPassed storedPassed, Decode decode) const
    {
        XBobjIndexKeyData probe;
        const std::int32_t low = xbFirstNotPassed(0, count - 1, [&](std::int32_t i) {
            if (inBytes)
                return storedPassed(i);
            decode(i, probe);
            return seek.Passes(probe);
        });
        page.SkipKeys(low);
        return low;
    }
    // For a format that can search an interior page as its stored bytes
    // (bytes checked by DecodePage when they were read; entries: the count
    // DecodePage gave): the entry the seek goes down through, the first
    // whose key the seek does not pass, else the last, and its child.
    // False when the bytes cannot tell (the core then searches the page's
    // keys). SearchesStored says whether the format can at all.
    virtual bool SearchesStored() const { return false; }
    virtual bool SeekStored(const std::uint8_t *bytes, int entries, const TxbLeafSeek &seek, int &index,
                            std::int32_t &child) const
    {
        (void)bytes;
        (void)entries;
        (void)seek;
        (void)index;
        (void)child;
        return false;
    }
    virtual void EncodePage(const XBobjIndexKey &page, int first, int count, const TxbIndexPageFacts &facts,
                            std::uint8_t *buffer);
    virtual bool PageFits(const XBobjIndexKey &page, int first, int count);
    virtual int SplitCount(const XBobjIndexKey &page, int first, int count);
    virtual bool BuildAccepts(XBobjIndexKey &page, const XBobjIndexKeyData &key);
    virtual bool BuildAllocatesOnStart() const { return false; }
    virtual bool ChainsSiblings() const { return false; }
    // The fewest entries an interior page may hold. 2 for formats whose
    // interior pages keep their last entry as a keyless pointer: a page of
    // one entry would hold no key, and other programs walk such a page as
    // empty. Builds and deletions keep to it.
    virtual int MinInteriorEntries() const { return 1; }
    // Whether the key of an interior entry is a record's own entry, stored
    // there and nowhere else (its tie record number is the record), rather
    // than a copy of its child's last key. Such a key is never dropped with
    // an emptied page: it moves down into a leaf.
    virtual bool InteriorKeysAreEntries() const { return false; }
    // A page number for a new page of this tag: the file's PageAllocate.
    // Formats that chain a tag's pages in the order they were made override
    // it.
    virtual std::int32_t AllocatePage();
    // -1, 0 or 1: a against b in the mode (xbcmFull / xbcmPartial), through
    // the collation, sign inverted with descending comparison.
    virtual int KeyCompare(const TxbVariant &a, const TxbVariant &b, int mode) const;
    // The core's KeyCompare of a against a key given as its bytes and kind;
    // a format that overrides KeyCompare does not use it.
    int KeyCompareStored(const TxbVariant &a, std::string_view b, std::uint8_t kind, int mode) const;
    int KeyCompareStored(const TxbVariant &a, std::string_view b, std::uint8_t kind, int mode, int &position) const;
    // What the core's KeyCompare answers (for formats that build on it).
    int CoreCompare(const TxbVariant &a, const TxbVariant &b, int mode) const;

    // --- what the table handler uses
    // mode: xbtoTop, xbtoRecord or xbtoRootOnly. The changed pages are
    // written first; a file opened exclusively keeps the pages it holds
    // (nobody else can change them), a shared file those the file still
    // holds as they were read (its root page number read again from the
    // header).
    void TagOpen(int mode);
    // Writes every changed page and a changed header; no page stack after.
    void TagRelease();
    // Writes every changed page and a changed header; the tag keeps its
    // pages and its place.
    void FlushPages();
    // xbkrNext ... xbkrCurrent; the record number, 0 when none.
    std::int32_t KeyRead(int mode);
    // The record number of the first key that matches in the tag's walk
    // order (0 when none); the tag stands on it (or on the key after it in
    // that order, end-of-file when none).
    std::int32_t KeyFind(const XBobjIndexKeyData &key);
    // KeyFind without moving the tag.
    std::int32_t KeyLocate(const XBobjIndexKeyData &key);
    // Stays when the tag stands on the record, else TagOpen(xbtoRecord).
    std::int32_t KeySync(std::int32_t recNo);
    // After a record write (through the file's RecordChanged): removes the
    // record's old key, adds its new one, with the FOR condition. True when
    // the tag changed. Ranges do not apply.
    bool KeyUpdate(std::int32_t recNo, bool append);
    // Texts of the bounds (empty: open end), low and high in values, either
    // way round when both are given, whatever the tag's order; true when
    // the range changed.
    bool TagSetRange(const std::string &lowKey, bool firstFlag, bool partial, bool secondFlag,
                     const std::string &highKey);
    bool HasRange() const { return FRangeLow.Length() > 0 || FRangeHigh.Length() > 0; }
    std::string KeyExpressionText() const;

    // --- core steps formats and the verifier use
    // Seeks from the root: 0 the stack stands on an equal key, -1 on the
    // first greater key, 1 the key is above every key. recNo: a record to
    // find among equal keys, xbSeekFirst or xbSeekPastEqual.
    int Seek(const XBobjIndexKeyData &key, std::int32_t recNo, int mode);
    // KeyForm, then character and raw keys cut to the key length.
    void StoreForm(XBobjIndexKeyData &key, bool trim);
    // Evaluates and forms the current record's key; false when it has none.
    bool BuildKey(XBobjIndexKeyData &key);
    // Feeds the key of every record that passes the FOR condition, reading
    // records 1..count straight from the table file (deleted ones included),
    // with the status reports (-1, 1, count), (1, n, 0) and (0, 0, 0). The
    // table's current record is put back afterwards.
    void FeedRecords(const std::function<void(XBobjIndexKeyData &, std::int32_t)> &take);
    void FeedSort(TxbSort &sort);
    // For a format with a builder of its own: FeedSort, then build lays the
    // keys out, handed the report of each page written, between the status
    // reports (-1, 2, keys) and (0, 0, 0); the page it answers becomes the
    // root. The tag must be on a table.
    void FeedAndBuild(TxbSort &sort,
                      const std::function<std::int64_t(const std::function<void(std::int32_t)> &)> &build);
    // Lays the sorted keys out bottom-up (EncodePage, BuildAccepts) with the
    // status reports (-1, 2, count), (2, n, 0), (0, 0, 0); sets the root
    // page and marks the header changed. An empty sort gives an empty root
    // leaf. The tag must be released.
    void BuildFromSort(TxbSort &sort);
    // The page's keys from disk; the page's Parent (and the parent's
    // CurrentIndex) must already be set. Reports 2112 on a bad page.
    std::unique_ptr<XBobjIndexKey> ReadPage(std::int32_t pageNo, XBobjIndexKey *parent);
    // Encodes a run of the page's keys (EncodePage) and writes it at
    // facts.PageNo (during a build, gathered with the pages next to it).
    void EncodeAndWrite(const XBobjIndexKey &page, int first, int count, const TxbIndexPageFacts &facts);
    // Writes the pages a build gathered.
    void FlushWriteBehind();
    // The text key that stands above every key of a text order, in either
    // direction (the bound of a keyless interior entry with nothing above
    // it): one byte longer than the key, all 0xFF bytes.
    void SetTextSentinel(XBobjIndexKeyData &key) const;
    // The key above every key of the tag's order (the text one here);
    // formats with number and date orders give theirs.
    virtual void SetSentinel(XBobjIndexKeyData &key) const { SetTextSentinel(key); }
    // For formats whose interior pages hold one child more than keys: the
    // bound of the keyless last entry into key, the parent's entry for the
    // page (SetSentinel for a root). False when the parent holds no entry
    // for the page.
    bool KeylessBound(const XBobjIndexKey &page, XBobjIndexKeyData &key) const;
    bool IsTextSentinel(const TxbVariant &key) const;
    // The core's KeyCompare with that key above every key.
    int CompareTextSentinel(const TxbVariant &a, const TxbVariant &b, int mode) const;
    // The key's type ('N', 'D' or 'C') from a trial evaluation of the key
    // on the current record; false, the type left as it was, when the key
    // gives no value. The trial value is left in trial.
    bool KeyTypeFromTrial(XBobjIndexKeyData &trial);
    bool KeyTypeFromTrial();
    // Key type and length from a trial evaluation of the key on the current
    // record: numberLength for a number, 8 for a date, a text's own length,
    // which must be 1 to mostText (raises otherwise). False when the key
    // gives no value.
    bool SizeFromTrial(std::int16_t numberLength, std::int32_t mostText);
    // The parent's entry for page, which bounds it from above; none for a
    // root, or when the parent holds no entry for page.
    static const XBobjIndexKeyData *ParentEntry(const XBobjIndexKey &page);
    // Whether the page is the last of its level (the path's last entries).
    static bool OnRightmostPath(const XBobjIndexKey &page);
    // Discards the page stack unwritten, marks the file damaged and reports
    // the index unusable.
    [[noreturn]] void Damaged();

    // What a record write changes in the tag's memory besides its pages:
    // kept when the file stages a change (SaveState), put back when the
    // change is dropped (RestoreState: the pages are let go unwritten and
    // the tag finds its place again on disk). Formats that keep more
    // extend both.
    virtual void SaveState();
    virtual void RestoreState();
    // The tag as the file on disk has it, its header at headerPage: the
    // pages in memory go unwritten, the header is read again. False when it
    // cannot be used (HeaderRead).
    bool ReadHeaderAgain(std::int32_t headerPage);

    // --- state
    const std::string &KindName() const { return FKindName; }
    const std::string &TagName() const { return FTagName; }
    const std::string &KeyExpression() const { return FKeyExpression; }
    const std::string &ForExpression() const { return FForExpression; }
    std::int32_t KeyLength() const { return FKeyLength; }
    char KeyType() const { return FKeyType; }
    bool Unique() const { return FUnique; }
    bool Ascending() const { return FAscending; }
    bool HasFor() const { return FHasFor; }
    bool Descending() const { return FDescending; }
    bool Reversed() const { return FReversed; }
    void SetReversed(bool on) { FReversed = on; }
    bool Eof() const { return FEOF; }
    bool Bof() const { return FBOF; }
    bool KeyWritten() const { return FKeyWritten; }
    bool Updating() const { return FUpdating; }
    const XBobjIndexKeyData &CurrentKey() const { return FCurrentKey; }
    std::int32_t RecNo() const { return FCurrentKey.Reference; }
    std::int32_t HeaderPage() const { return FHeaderPage; }
    std::int32_t RootPageNo() const { return FRootPage; }
    bool HeaderChanged() const { return FHeaderChanged; }
    XBobjIndexKey *Root() const { return FRoot.get(); }
    XBobjIndexFile *IndexFile() const { return FIndexFile; }
    const XBobjIndexKeyData &RangeLow() const { return FRangeLow; }
    const XBobjIndexKeyData &RangeHigh() const { return FRangeHigh; }
    int RangeCompare() const { return FRangeCompare; }
    // How the range's bounds meet keys: the one at the low end of the values
    // as a prefix, the one at the high end in the range's compare mode. A
    // descending comparison has the high end of the values as its low bound.
    int LowBoundMode() const { return FDescending ? FRangeCompare : xbcmPartial; }
    int HighBoundMode() const { return FDescending ? xbcmPartial : FRangeCompare; }
    TxbExpHandler *KeyHandler() const { return FKeyHandler.get(); }
    TxbExpHandler *ForHandler() const { return FForHandler.get(); }

protected:
    // The deepest page of the stack.
    XBobjIndexKey *Deepest() const;
    // The child of entry index of page (read unless it is already below and
    // not split); checks depth and cycles.
    XBobjIndexKey &Descend(XBobjIndexKey &page, int index);
    // Interior pages that left the page stack, kept decoded for the next
    // descent through them (a seek goes through the same upper pages every
    // time). KeepPage takes a page (and the pages below it) when it and the
    // path above it match the file; TakePage answers the kept page of that
    // number, put under parent, or none. The pages of a file opened
    // exclusively stay as they are until this program writes to it; those
    // of a shared file are used again only when the file still holds the
    // bytes they were decoded from and the parent is the reading they were
    // read under (StillStored): another program may have written them.
    void KeepPage(std::unique_ptr<XBobjIndexKey> page);
    std::unique_ptr<XBobjIndexKey> TakePage(std::int32_t pageNo, XBobjIndexKey &parent);
    bool PagesKeepable(const XBobjIndexKey &page);
    bool StillStored(const XBobjIndexKey &page);
    // TagOpen's root: the one in memory when it is still the root and, for
    // a shared file, still as stored; else read from the file.
    bool RootStillValid(std::int32_t root);
    int SeekPage(XBobjIndexKey &page, const XBobjIndexKeyData &key, std::int32_t recNo, int mode);
    // Seek through the interior pages' stored bytes (SeekStored), for a
    // file held alone whose pages in memory are as on disk: the pages on
    // the way down are put on the stack undecoded (decoded the first time
    // a key of theirs is asked for), the leaf read and searched as usual.
    // False, nothing answered, when this seek is not one for it.
    bool SeekThroughStored(const XBobjIndexKeyData &key, std::int32_t recNo, int mode, int &answer);
    // The page's PageSize() bytes read into buffer; false for a page
    // outside the file or a short read.
    bool PageBytes(std::int32_t pageNo, std::uint8_t *buffer);
    // An interior page's checked bytes, read and checked (DecodePage) the
    // first time; none for a leaf, or when no more pages can be kept.
    const std::uint8_t *StoredPage(std::int32_t pageNo, std::int32_t size, const TxbStoredPages::Facts *&facts);
    // Lets every kept page go (decoded and stored).
    void ForgetKeptPages();
    // The sought key against key k in a seek for record recNo: equal keys
    // passed over (xbSeekPastEqual) or ordered by record number as asked;
    // equal tells whether the keys themselves are equal.
    int SeekOrder(const XBobjIndexKeyData &key, const XBobjIndexKeyData &k, std::int32_t recNo, int mode,
                  bool &equal) const;
    // SeekOrder from the keys' comparison c and k's tie record number.
    int TieOrder(int c, std::int32_t tie, std::int32_t recNo, bool &equal) const;
    // The seek a leaf read now is for, when the leaf may be decoded in part.
    const TxbLeafSeek *FLeafSeek = nullptr;
    friend struct TxbLeafSeek;
    // Leftmost / rightmost path from page down; false when it ends on an
    // empty page.
    bool DescendFirst(XBobjIndexKey &page);
    bool DescendLast(XBobjIndexKey &page);
    bool StepForward();
    bool StepBackward();
    // Copies the stack's key into the current key, sets at first / at last.
    bool TakeCurrent();
    bool AboveHigh(const TxbVariant &key) const;
    // From the current key (taken), walking forward or backward: keys short
    // of the range are passed over; false when the walk ends, or meets a
    // key beyond the range's far end, before a key inside it. True at once
    // when the range does not apply.
    bool IntoRange(bool forward, bool ranged);
    bool BelowLow(const TxbVariant &key) const;
    // Inserts a copy of key into the leaf at its CurrentIndex (after the
    // last key when after is set), keeping the parents' bounds.
    void InsertAtStack(const XBobjIndexKeyData &key, bool after);
    // Deletes the leaf's key at its CurrentIndex, keeping the parents'
    // bounds; a page that empties leaves its parent, an interior page left
    // with fewer entries than MinInteriorEntries is mended (MendInterior).
    void DeleteAtStack();
    // page, the deepest page of the stack, is interior and holds fewer
    // entries than MinInteriorEntries: a root gives way to its only child;
    // another page takes an entry from a neighbour under the same parent,
    // or gives its entries to it and leaves the parent. Answers the page
    // the stack ends on.
    XBobjIndexKey *MendInterior(XBobjIndexKey *page);
    // MendInterior's steps. A root of one entry gives way to its only child.
    void RootTakesChild(XBobjIndexKey &root);
    // The neighbour of the page (the parent's entry at) under the same
    // parent, at the parent's entry other, read as a page of its own (not
    // on the stack).
    std::unique_ptr<XBobjIndexKey> ReadNeighbour(XBobjIndexKey &page, int at, int other);
    // All of the page's entries go to the neighbour when they fit there (the
    // neighbour written); false, the page as it was, when they do not.
    bool GiveAllToNeighbour(XBobjIndexKey &page, XBobjIndexKey &sibling, int at, int other);
    // The page takes what it lacks (need entries in all) from the
    // neighbour's near end; the neighbour is written.
    void TakeFromNeighbour(XBobjIndexKey &page, XBobjIndexKey &sibling, int at, int other, int need);
    // The parent's entry gives page's last key as its bound (it keeps its
    // child).
    static void BoundByLast(XBobjIndexKey &parent, int entry, const XBobjIndexKey &page);
    // For formats whose interior keys are records' own entries: page lies on
    // the tag's rightmost path and its last entry, whose key the page no
    // longer stores (the last entry is its right pointer), is a record's
    // only entry: the key moves down into the last leaf below it.
    void KeepLastBound(XBobjIndexKey &page);
    // Removes the parent's entry for page (freed when it is the parent's
    // child on the stack); answers the parent.
    XBobjIndexKey *LeaveParent(XBobjIndexKey &page);
    // The parent's entry for page (its CurrentIndex when that is it; for
    // a parent still Undecoded, its CurrentIndex, without decoding it).
    static int EntryIndex(const XBobjIndexKey &parent, const XBobjIndexKey &page);
    // Gives the page's last key to its parent entry (and upwards).
    static void PropagateLast(XBobjIndexKey &page);
    void PostSplitKey(XBobjIndexKey &page, const XBobjIndexKeyData &key);
    void GrowRoot(XBobjIndexKey &page);
    // Writes the changed pages of the stack from the deepest up; then frees
    // them (TagRelease) or only the subtree below page (when page is given).
    void WritePages(XBobjIndexKey *top);
    // WritePages of the whole stack and HeaderWrite when the header changed;
    // a failure drops the stack.
    void WriteChanges();
    // From entry index of page on to the next leaf key in the direction of
    // step (1 forward, -1 backward), through parents and children; false
    // past the tag's end.
    bool Walk(XBobjIndexKey *page, int index, int step);

    std::string FKindName = "UNK";
    std::string FTagName;
    std::string FKeyExpression;
    std::int16_t FKeyLength = 0;
    std::int16_t FFormatField = 0;
    std::uint16_t FEntrySize = 0;
    std::uint16_t FKeysPerPage = 0;
    std::string FForExpression;
    XBobjIndexKeyData FRangeLow;
    XBobjIndexKeyData FRangeHigh;
    int FRangeCompare = xbcmFull;
    bool FRangeFirst = false;
    bool FRangeSecond = false;
    XBobjIndexFile *FIndexFile;
    std::int32_t FHeaderPage;
    std::int32_t FRootPage = 0;
    std::unique_ptr<XBobjIndexKey> FRoot;
    bool FHeaderChanged = false;
    bool FAscending = true;
    bool FUnique = false;
    bool FHasFor = false;
    char FKeyType = 'C';
    XBobjIndexKeyData FCurrentKey;
    XBobjIndexKeyData FSought;   // KeyFind's key in stored form (its room kept from seek to seek)
    bool FBOF = false;
    bool FEOF = false;
    bool FKeyWritten = false;
    bool FDescending = false;
    bool FReversed = false;
    bool FUpdating = false;
    std::int32_t FSplits = 0;   // pages split so far
    std::vector<std::unique_ptr<XBobjIndexKeyData>> FSpareKeys;   // see XBobjIndexKey::NewKey
    using TxbKeptPages = std::unordered_map<std::int32_t, std::unique_ptr<XBobjIndexKey>>;
    TxbKeptPages FKeptPages;                 // see KeepPage
    TxbKeptPages::node_type FSparePlace;     // a place in it, empty
    std::unique_ptr<XBobjIndexKey> FSparePage;   // a page let go, for the next ReadPage
    std::size_t FKeptKeys = 0;
    TxbStoredPages FStoredPages;               // see SeekThroughStored, kept with FKeptPages
    int FLeafDepth = xbIndexMaxDepth;          // where the last seek found the leaves
    std::uint64_t FKeptStamp = 0;   // the disk file's change stamp they match
    std::string FKeptReadKey;       // and the reading password
    std::uint64_t FReadings = 0;    // pages read so far (see XBobjIndexKey::Generation)
    TxbWriteBehind *FWriteBehind = nullptr;                         // during BuildFromSort
    std::unique_ptr<TxbExpHandler> FKeyHandler;
    std::unique_ptr<TxbExpHandler> FForHandler;

private:
    struct Saved {
        XBobjIndexKeyData CurrentKey;
        std::int32_t RootPage = 0;
        bool Open = false;
        bool HeaderChanged = false;
        bool Bof = false;
        bool Eof = false;
    } FSaved;
};

// ---------------------------------------------------------------- file

// The tags of a file, owned.
class TxbIndexTagList : public TxbCollection<XBobjIndexTag> {};

class XBobjIndexFile {
public:
    // table: the owning table, or none.
    explicit XBobjIndexFile(XBO_dBaseFld *table);
    XBobjIndexFile(const XBobjIndexFile &) = delete;
    XBobjIndexFile &operator=(const XBobjIndexFile &) = delete;
    // Frees tags and file without writing: owners call Close first, and a
    // format whose Close does more calls it from its own destructor.
    virtual ~XBobjIndexFile();

    // --- operations in their slot order
    virtual int TagAdd(const std::string &tagName, const std::string &keyExpression, bool unique, bool ascending,
                       const std::string &forExpression);
    virtual int TagDelete(const std::string &tagName);
    // To the table's error routine, or the engine's when there is no table.
    virtual void ReportError(int code, int subcode, const std::string &name);
    virtual std::int32_t PageAllocate();
    virtual std::int32_t NextFreeRead();
    // Reads / writes at a file position, in 512-byte scrambled pieces when
    // the table has a password; BlockRead: whether the whole length was read.
    virtual bool BlockRead(std::int32_t position, void *buffer, std::int32_t length);
    virtual bool BlockWrite(std::int32_t position, const void *buffer, std::int32_t length);
    // Every tag built again from the table, the file whole or not at all
    // (RebuildAside).
    virtual void Rebuild();
    // Renames the file (keeping its extension); false when that failed.
    virtual bool FileRename(const std::string &newName);
    // Forgets the next free page, then KeyUpdate of every tag; true.
    virtual bool RecordChanged(std::int32_t recNo, bool append);
    virtual bool ChangedByOther();
    virtual void SetLockProtocol(TxbLokProtocol protocol);
    // Re-scrambles every 512-byte block: read with the table's read
    // password, written with its write password. The file is turned over
    // aside and replaces the old one whole (TurnOverAside, then
    // TakeTurnedOver), so a stop at any point leaves it under one password.
    // Only a file held alone.
    virtual void ChangeKey();
    // A change of password in two steps, for a caller that puts the new
    // file in place together with others (the table handler swaps a table,
    // its memo and its index files at once): TurnOverAside writes the pages
    // still in memory under the old password, then every 512-byte block of
    // the file, read with the table's read password and written with its
    // write password, into the file aside (the caller's work folder) or
    // else the journal beside it (xbIndexJournalPath), flushed; the file
    // stays as it was. Its path is returned; a journal without a trailer is
    // removed by the next open, should the change stop before the caller
    // put it in place. Once the caller renamed it over the file,
    // TakeTurnedOver makes it the file's open (the pages read are the same
    // under the new password); when it does not, DropTurnedOver removes it.
    // Raises for a shared or read-only file.
    std::string TurnOverAside(const std::string &aside = {});
    void TakeTurnedOver();
    void DropTurnedOver() noexcept;

    // --- page geometry and sibling upkeep (formats override)
    virtual std::int32_t PageSize() const { return 512; }
    virtual std::int64_t PageOffset(std::int32_t pageNo) const { return static_cast<std::int64_t>(pageNo) * 512; }
    virtual TxbIndexTagLimits TagLimits() const { return {}; }
    // Sets a page's sibling links on disk; -2 leaves a link as it is.
    virtual void LinkPatch(std::int32_t pageNo, std::int32_t leftLink, std::int32_t rightLink);

    // Releases every tag (pages and headers written); then closes the disk
    // file. May raise. A file that did not open, or was found damaged, is
    // closed without writing anything.
    virtual void Close();
    // Close for a format's destructor: a failure is let go.
    void CloseQuietly() noexcept;

    // --- a record write, whole or not at all
    // StageChange opens a change: from then on what BlockWrite writes is
    // kept in memory (BlockRead and FileSize see it) and the file's and its
    // tags' state is kept (SaveState). CommitChange writes what was kept:
    // first what lies past the file's end (new pages, which nothing on disk
    // points at yet, so that a full disk or a file that may not grow fails
    // before anything is written over), then, with the file's change mark
    // set, the pages written over, and the mark cleared. The bytes written
    // over are kept (the disk file's undo log) until EndChange forgets them.
    // DropChange, before or after CommitChange, puts the file on disk and in
    // memory back as it was before the change; a file whose bytes the disk
    // does not let put back is marked damaged, and its change mark stays set
    // so that no later open takes it for sound. A damaged file cannot stage
    // a change ("... is damaged: rebuild it").
    void StageChange();
    void CommitChange();
    void DropChange() noexcept;
    void EndChange() noexcept;
    // The record write's rollback journal (RollbackJournal.h): a staged
    // change joins it (as role), the bytes it will write over kept ahead so
    // that they go out in the journal's first writing; one that writes over
    // bytes requires the journal. Its change mark then stays set from the
    // commit until FinishChange, which the table handler calls once the
    // table's header is written, before the journal is cleared: while the
    // mark is set, the journal holds what puts the file back.
    void JoinWrite(TxbRollbackJournal &journal, int role);
    void FinishChange();
    // What a writer stopped half-way left of this file in the table's
    // journal, put back; the tags are read again when readTags (the file
    // was open already). Before anything writes to the file: its open, its
    // header lock (a shared file), a rebuild.
    void TakeBackLeftWrite(bool readTags);
    // Where the header holds the byte that says a change is being written:
    // a byte each format writes 0, reads past and other programs leave
    // alone; -1 for none.
    virtual std::int32_t ChangeMarkOffset() const { return -1; }
    // Whether the file says a change was being written to it that was never
    // finished or put back (a failing disk, or a program stopped half-way):
    // the file is damaged.
    bool ChangeMarked();
    // After the file was built anew: a change mark left set is cleared.
    void ClearChangeMark();
    bool Staging() const { return FStage != nullptr; }
    // The mark this program set on a file it holds alone, for as long as it
    // has the file open or until it is flushed (EndSession): a copy of the
    // file taken meanwhile opens damaged.
    bool SessionMarked() const { return FSessionMarked; }
    // The session's mark cleared (the file's pages written: a flush).
    void EndSession();
    // A page or header was found damaged (or the file did not open):
    // nothing more is written to it (writes raise 2112, closing writes
    // nothing) until it is built again (Rebuild, TagAdd of a one-order
    // file).
    bool IsDamaged() const { return FDamaged; }
    void MarkDamaged() { FDamaged = true; }
    // Raises, naming the file and Reindex, when it is damaged: a read
    // through it could not be trusted.
    void RefuseIfDamaged() const;
    // The file's size in bytes, with what a staged change adds; 0 without a
    // file.
    std::int64_t FileSize() const;

    // --- non-virtual
    // Opens or creates the disk file (see IndexCore.cpp); false when there is
    // none afterwards.
    bool OpenDiskFile(const std::string &fileName, bool overwrite, bool create, bool readWrite, bool shared,
                      const std::string &defaultExtension);
    // The header lock of a shared file, by the lock protocol: waits up to
    // xbLockWaitTotal ms for another holder, then raises 65042 ("Error %s in
    // Lock of %s"). True at once for a file opened exclusively.
    // Finishes first a rebuild of another process that ended part-way
    // (SettleJournal), or follows one that ended (FollowRebuild).
    bool LockHeader();
    bool UnlockHeader();
    // What a rebuild that ended part-way (its process killed) left beside
    // the file (see IndexRebuild.cpp): a journal whose new contents are
    // whole is copied into the file, any other removed (the file was not
    // touched yet). Runs under the file's whole-file lock; raises 65042
    // when that cannot be had (another process is rebuilding it), and an
    // error naming the file and the journal, the journal kept, when a whole
    // one cannot be copied (the file may not be written). Only a journal of
    // the engine's counts (a regular file of one link, no link followed):
    // nothing happens without one. True when new contents were copied in.
    bool SettleJournal();
    // Whether a rebuild left a journal beside the file.
    bool JournalLeft() const;
    int TagCount() const { return FTags.Count(); }
    XBobjIndexTag *TagByIndex(int index) const;
    XBobjIndexTag *TagByName(const std::string &name) const;
    bool NameMatches(const std::string &fileName) const;
    // ReportError, and raises should it return.
    [[noreturn]] void Fail(int code, int subcode, const std::string &name);
    // The next free page to write into a header that keeps one for other
    // programs (they take new pages from it): at least the pages the file
    // has (of PageSize bytes here).
    virtual std::uint32_t NextFreeForHeader();
    // Raises for a tag name or expression the file cannot store.
    void CheckTagDefinition(const std::string &tagName, const std::string &keyExpression,
                            const std::string &forExpression) const;

    const std::string &FileName() const { return FFileName; }
    XBO_dBaseFld *Table() const { return FTable; }
    XBO_DiskFile *DiskFile() const { return FDisk.get(); }
    bool Opened() const { return FOpened; }
    bool OrdersByRecNo() const { return FOrdersByRecNo; }
    bool ExactMatch() const { return FExactMatch; }
    std::int32_t NextFree() const { return FNextFree; }
    TxbLokProtocol LockProtocol() const { return FLockProtocol; }
    // Where the header lock lies, by the lock protocol; formats whose other
    // programs lock elsewhere override it.
    virtual TxbLockRange HeaderLockRange() const;
    // The reading / writing password of the table ("" for none).
    const std::string &ReadKey() const;
    std::string WriteKey() const;

protected:
    std::string FFileName;
    TxbIndexTagList FTags;
    XBO_dBaseFld *FTable;
    std::unique_ptr<XBO_DiskFile> FDisk;
    bool FOrdersByRecNo = false;
    std::uint8_t FFormatByte2 = 0;
    std::int32_t FNextFree = -1;
    bool FExactMatch = true;
    bool FOpened = false;
    bool FWriteWithReadKey = false;   // ChangeKey: pending pages keep the old key
    std::uint8_t FFormatByte = 0;
    TxbLokProtocol FLockProtocol = TxbLokProtocol::Default;
    std::uint32_t FHeaderNextFree = 0;   // what the header says, as last read or written
    bool FNextFreeKept = false;          // KeepNextFree has seen the file since it was opened
    bool FWritten = false;               // this program wrote to the file since it was opened
    bool FDamaged = false;
    std::string FJournalPath;            // xbIndexJournalPath of the open file
    std::unique_ptr<XBO_DiskFile> FTurnedOver;   // TurnOverAside's journal, open
    std::string FTurnedOverPath;                 // and where it is
    bool FFollowing = false;             // in FollowRebuild

    // A staged change: the writes in their order, and the state the file
    // had before it.
    struct TxbStagedChange {
        std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> Writes;
        std::int64_t End = 0;   // the furthest byte written
        bool Committed = false;   // written to the file, the bytes it replaced kept
        // JoinWrite: the writes merged ahead (CommitChange writes these),
        // the change under the journal, and its mark set by the commit.
        std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> Runs;
        bool Merged = false;
        bool Journaled = false;
        bool Marked = false;            // a shared file's mark, set for this write
        bool SessionMarkSet = false;    // this write set the mark of a file held alone
        bool ListedForMark = false;     // ... and had the journal list the file first
        std::int32_t NextFree = -1;
        std::uint32_t HeaderNextFree = 0;
        bool NextFreeKept = false;
        bool Written = false;
    };
    std::unique_ptr<TxbStagedChange> FStage;

    // What a record write changes in the file's memory: the core's part
    // (next free page, what the header says of it) and every tag's
    // (XBobjIndexTag::SaveState). Formats that keep more extend both.
    virtual void SaveState();
    virtual void RestoreState();
    // Whether closing may write: the file opened and was not found damaged.
    bool WritesBack() const { return FDisk && FOpened && !FDamaged; }
    // Writes bytes as they go to disk (scrambled), or keeps them in the
    // staged change.
    void RawWrite(std::int32_t position, const std::uint8_t *bytes, std::int32_t length);
    // The value of the change mark's byte while a change is written.
    static constexpr std::uint8_t kChangeMark = 0xA5;
    // The mark written (or, putBack, written as the journal puts bytes back:
    // also into a file opened to be read).
    void WriteChangeMark(bool on, bool putBack = false);
    // A file held alone carries its mark from its first change under the
    // table's journal until it is closed (RollbackJournal.h): the file's
    // identity as the journal lists it.
    bool FSessionMarked = false;
    TxbFileIdentity FMarkedFile;
    // The session mark cleared and the file off the journal's list (Close,
    // a rebuild that makes the file anew).
    void EndSessionMark(bool clearMark);
    // Sets or clears the mark in bytes about to be written at at (count of
    // them, holding the mark's byte), scrambled as the file is.
    void PutChangeMark(std::uint8_t *bytes, std::int64_t at, std::int64_t count, bool on);
    // Puts a committed or staged change back (DropChange).
    void UndoChange() noexcept;

    // --- the allocator the formats share
    // The file's size in whole units of unitBytes, rounded up (0 without a
    // file); FileEnd: the size rounded up to a multiple of alignBytes, at
    // most INT32_MAX.
    std::int32_t FileUnits(std::int32_t unitBytes);
    std::int32_t FileEnd(std::int32_t alignBytes);
    // The next free page (NextFreeRead when it is not known), FNextFree
    // moved on by step; the file is unusable (2112 raised) when the next
    // free page lies past last.
    std::int32_t TakeNextFree(std::int32_t step, std::int32_t last);
    // For a header that keeps the next free page (a 32-bit field at
    // headerAt + field): writes NextFreeForHeader there when the file has
    // grown past what the header says. A shared file's header is read
    // first (another program may have moved it on); a file held alone is
    // looked at only once it took pages.
    void KeepNextFree(std::int32_t headerAt, std::int32_t field);

    // A file of the table's own name is its production index: the table
    // writable and not marked yet, it is marked.
    void MarkProduction();

    // --- rebuilding whole or not at all (IndexRebuild.cpp)
    // A format's Rebuild runs build through this: build writes the new
    // contents through the usual page I/O while DiskFile() is a journal
    // beside the file that starts as the file's first keep bytes (build
    // may cut it to them, as it would cut the file). Then a file held alone
    // is replaced by the journal, a shared one takes the journal's
    // contents in place. What fails before the new contents are safe
    // leaves the file as it was, the tags read again from it (the error
    // passed on); what fails while they are copied in leaves the file
    // damaged and the journal for SettleJournal.
    void RebuildAside(std::int32_t keep, const std::function<void()> &build);
    // The tags read again from the file on disk (ReadHeaderAgain), their
    // pages in memory unwritten; a format whose tags' headers can move
    // finds them again first. The file is marked damaged when a header
    // cannot be used.
    virtual void ReadTagsAgain();
    // A shared file that another process may have rebuilt since its tags
    // were read (a rebuild moves their headers and roots): where they
    // moved, the tags are read again (FindMovedTags, which may open tags
    // itself: never from within itself); true then. Before anything is
    // written (LockHeader), and when a tag's root no longer holds what it
    // held (TagOpen).
    bool FollowRebuild();
    // FollowRebuild's check, the format's: nothing here, for a format whose
    // only header stays at the start and whose root is read afresh.
    virtual bool FindMovedTags() { return false; }
    // Raises the lock error (65042) of the disk file's last lock.
    [[noreturn]] void LockFailed();

    // --- files of one order, named after the file
    // The order of a file just opened (OpenDiskFile): an empty file opens
    // without one, to take it from TagAdd; another reads the tag's header
    // and stays unopened when the header cannot be used or the key does not
    // compile on this table. True for an empty file.
    bool OpenOnlyOrder(std::unique_ptr<XBobjIndexTag> tag);
    // TagAdd of such a file: the tag is defined first (nothing changes when
    // that refuses or raises); then the new order is built aside from an
    // empty file (emptied resets what the format keeps of the file, the tag
    // is created) and replaces the file whole (RebuildAside): a build that
    // fails leaves the old order, in the file and in memory. 1, or 0 when
    // the tag was refused or there is no file.
    int ReplaceOnlyOrder(std::unique_ptr<XBobjIndexTag> tag, const std::string &keyExpression, bool unique,
                         bool ascending, const std::string &forExpression,
                         const std::function<void()> &emptied = {});

    friend class XBobjIndexTag;
};

// A seek meets every entry of a leaf before the one it stops at: keys of
// the same kind that compare as bytes are compared here, in line.
inline bool TxbLeafSeek::PassesStored(std::string_view bytes, std::uint8_t kind, std::int32_t tie) const
{
    bool equal;
    return Tag->TieOrder(Tag->KeyCompareStored(*Key, bytes, kind, Mode), tie, RecNo, equal) > 0;
}

inline int XBobjIndexTag::CoreCompare(const TxbVariant &a, const TxbVariant &b, int mode) const
{
    int position;
    const int c = a.Compare(&b, position, xbCollation().Order, mode == xbcmPartial ? 0 : -1);
    return FDescending ? -c : c;
}

inline int XBobjIndexTag::KeyCompareStored(const TxbVariant &a, std::string_view b, std::uint8_t kind,
                                           int mode) const
{
    const int c = a.CompareBytes(b, kind, xbCollation().Order, mode == xbcmPartial ? 0 : -1);
    return FDescending ? -c : c;
}

inline int XBobjIndexTag::KeyCompareStored(const TxbVariant &a, std::string_view b, std::uint8_t kind, int mode,
                                           int &position) const
{
    const int c = a.CompareBytes(b, kind, xbCollation().Order, mode == xbcmPartial ? 0 : -1, position);
    return FDescending ? -c : c;
}

inline bool TxbLeafSeek::PassesStored(std::string_view bytes, std::uint8_t kind, std::int32_t tie,
                                      int &differs) const
{
    int position;
    bool equal;
    const bool passes = Tag->TieOrder(Tag->KeyCompareStored(*Key, bytes, kind, Mode, position), tie, RecNo, equal) > 0;
    // Keys of one kind compared byte by byte (xbCompareRuns): a position
    // inside both keys is a byte of different weights.
    const bool inBoth = Key->Kind() == kind && (kind == xbvkCharacter || kind == xbvkRaw) && Key->Length() > 0 &&
                        position > 0 && position <= std::min<std::int64_t>(Key->Length(), bytes.size());
    differs = passes && inBoth ? position - 1 : -1;
    return passes;
}

inline bool XBobjIndexTag::IsTextSentinel(const TxbVariant &key) const
{
    return FKeyLength > 0 && key.Kind() == xbvkCharacter && key.Length() > FKeyLength;
}

inline int XBobjIndexTag::CompareTextSentinel(const TxbVariant &a, const TxbVariant &b, int mode) const
{
    const bool sa = IsTextSentinel(a), sb = IsTextSentinel(b);
    if (sa || sb)
        return sa == sb ? 0 : (sa ? 1 : -1);
    return CoreCompare(a, b, mode);
}

inline int XBobjIndexTag::TieOrder(int c, std::int32_t tie, std::int32_t recNo, bool &equal) const
{
    equal = c == 0;
    if (equal) {
        if (recNo == xbSeekPastEqual)
            c = 1;
        else if (recNo != xbSeekFirst && FIndexFile->OrdersByRecNo())
            c = recNo < tie ? -1 : (recNo > tie ? 1 : 0);
    }
    return c;
}

// Takes the header lock of every file in order; when one fails, the ones
// taken are released before the failure is reported.
void xbLockIndexFiles(const std::vector<XBobjIndexFile *> &files);
void xbUnlockIndexFiles(const std::vector<XBobjIndexFile *> &files);

// Where a rebuild of the index file at indexPath keeps the file's new
// contents: "." + the file's name + ".journal", beside the file a link
// leads to.
std::string xbIndexJournalPath(const std::string &indexPath);

// ---------------------------------------------------------------- verifier

// What xbVerifyIndexTag found: empty Problems when the tag is sound.
struct TxbIndexReport {
    std::vector<std::string> Problems;
    std::int32_t Keys = 0;
    std::int32_t Pages = 0;
    std::int32_t Depth = 0;
    // Interior pages holding fewer entries than MinInteriorEntries: sound
    // (other writers make them), but the engine itself never leaves one.
    std::int32_t ThinInteriorPages = 0;
    bool Ok() const { return Problems.empty(); }
    std::string Text() const;
};

// Releases the tag (its changes written), then checks the tree on disk:
// the file's change mark clear (no change left half-written), pages inside
// the file, no page reached twice (cycles), depth, key order
// in every page and across pages, interior bounds, leaves on one level,
// sibling links for formats that chain them; with withTable also that every
// record of the table that passes the FOR condition is present exactly once
// with its key and nothing else is (a unique tag: each key once, of a record that
// has it; a key whose first record changed may have left it).
TxbIndexReport xbVerifyIndexTag(XBobjIndexTag &tag, bool withTable = true);
