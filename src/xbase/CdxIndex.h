#pragma once
// CDX compound index files: any number of named tags in one file, each with
// its own B-tree of 512-byte nodes; a further tag, the tag directory, holds
// the tag names with the file positions of their headers.
//
// Layout (little-endian unless marked BE; nodes and headers on 512-byte
// boundaries). A fresh file: 0-1023 the directory's header, 1024-1535 the
// directory's root node, then each tag's header and nodes. New nodes are
// always taken from the end of the file.
//
//   tag header, 1024 bytes
//     0  u32  root node
//     4  u32  free list, always 0
//     8  u32  version; in the directory's header the file's change counter
//    12  u16  key length (at most 240)
//    14  u8   options: 0x60 a tag, 0xE0 the directory; +0x01 unique,
//             +0x08 FOR condition
//    15  u8   signature: 1, or 2 for the GENERAL collation
//    16  u8   in the directory's header: 0xA5 while a change is being
//             written, else 0 (IndexCore.h)
//   494  8    collation name: "GENERAL", or zero bytes
//   502  u16  order: 0 ascending, 1 descending
//   504  u16  key expression length + 1 (when there is one)
//   506  u16  FOR expression length + 1; 1 when there is none
//   510  u16  key expression length + 1; 1 when there is none
//   512  512  key expression, NUL, FOR expression, NUL
//
//   node, common part: u16 attributes (0 interior, 1 interior root, 2 leaf,
//   3 leaf root), u16 key count, u32 left and u32 right sibling (0xFFFFFFFF
//   for none)
//   interior node: from 12, entries of key length + 8 bytes: the key (padded
//   with spaces for text, zero bytes otherwise), BE u32 record number, BE
//   u32 child; the key of an entry is the highest key of its child
//   leaf node: 12 u16 free bytes, 14 u32 record-number mask, 18 u8
//   duplicate mask, 19 u8 trailing mask, 20 u8 record bits, 21 u8 duplicate
//   bits, 22 u8 trailing bits, 23 u8 bytes per entry, then from 24 the
//   entries, and the key bytes from the back of the node. An entry is a
//   little-endian integer: record number, then the count of leading bytes
//   shared with the previous key, then the count of trailing bytes cut
//   (spaces of a text key, zero bytes of a number or date).
//
// Key forms: text as it is; numbers and dates (as Julian day numbers) as the
// double's 8 bytes most significant first, the sign bit set for a value
// >= 0 and every bit inverted for a negative one, so that the bytes sort as
// the numbers do. Only trailing zero bytes are ever cut from such a key.
// Text under the GENERAL collation: the primary weights of its characters,
// then their secondary weights (each ORed with 0xF0), the trailing run of
// 0xF0 removed; in a node the run of bytes >= 0xF0 at the end of such a key
// is kept with its high four bits cleared.
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/IndexCore.h"
#include "xbase/KeySort.h"

inline constexpr std::int32_t xbCDXNodeSize = 512;
inline constexpr std::int32_t xbCDXHeaderSize = 1024;
inline constexpr std::int32_t xbCDXMaxKeyLength = 240;
// Room of a leaf for entries and key bytes.
inline constexpr std::int32_t xbCDXLeafArea = 488;
inline constexpr std::int32_t xbCDXInteriorArea = 500;
inline constexpr std::uint32_t xbCDXNone = 0xFFFFFFFF;
// Most tree levels a build or a walk goes through.
inline constexpr std::int32_t xbCDXMaxLevels = 32;
// The expression area of a header: key, NUL, FOR, NUL.
inline constexpr std::int32_t xbCDXExpressionArea = 512;

// Node attributes.
enum : std::uint16_t {
    xbCDXInterior = 0,
    xbCDXRootBit = 1,
    xbCDXLeaf = 2,
};

// Header options.
enum : std::uint8_t {
    xbCDXOptUnique = 0x01,
    xbCDXOptFor = 0x08,
    xbCDXOptTag = 0x60,
    xbCDXOptDirectory = 0xE0,
};

// Collations of a tag.
enum : std::uint8_t {
    xbCDXCollationNone = 0,
    xbCDXCollationMachine = 1,
    xbCDXCollationGeneral = 2,
};

struct TxbCDXHeader {
    std::uint32_t Root = 0;
    std::uint32_t Version = 0;
    std::uint16_t KeyLength = 0;
    std::uint8_t Options = xbCDXOptTag;
    std::uint8_t Collation = xbCDXCollationMachine;
    bool Descending = false;
    std::string KeyExpression;
    std::string ForExpression;

    // Fills 1024 bytes.
    void Encode(std::uint8_t *page) const;
    // Reads 1024 bytes: options, collation and order as stored.
    void Decode(const std::uint8_t *page);
    // Whether both expressions fit the header's expression area.
    static bool ExpressionsFit(std::string_view key, std::string_view forExpression);
};

// How the entries of a leaf are packed.
struct TxbCDXLeafLayout {
    std::uint32_t RecordMask = 0;
    std::uint8_t DuplicateMask = 0;
    std::uint8_t TrailingMask = 0;
    std::uint8_t RecordBits = 0;
    std::uint8_t DuplicateBits = 0;
    std::uint8_t TrailingBits = 0;
    std::uint8_t BytesPerEntry = 0;

    // Duplicate and trailing bits: the significant bits of the key length;
    // 3 bytes per entry and more while the highest record number does not
    // fit the record bits.
    static TxbCDXLeafLayout For(std::int32_t keyLength, std::uint32_t highestRecord);
};

// How a tag's keys look in its nodes.
struct TxbCDXKeyCodec {
    std::int32_t KeyLength = 10;
    bool Text = true;      // padded with spaces; else zero bytes
    bool General = false;  // GENERAL collation weights

    std::uint8_t Pad() const { return Text ? ' ' : 0; }
    // The node bytes of an in-memory key: padded to the key length, a
    // GENERAL key's tail run of bytes >= 0xF0 cleared to its low four bits.
    void ToNode(std::string_view key, std::uint8_t *out) const;
    // The in-memory key of node bytes (key length of them) whose last
    // `trailing` bytes are padding: text without trailing spaces, numbers
    // and dates all 8 bytes. A GENERAL key's tail is restored in place.
    std::string_view FromNode(std::uint8_t *bytes, std::int32_t trailing) const;
    // Trailing padding bytes of node bytes.
    std::int32_t Trailing(const std::uint8_t *bytes) const;
    // Bytes an in-memory key takes in a leaf after the previous key of the
    // leaf (none for the first): its entry and the bytes neither shared
    // with the previous key nor cut as padding.
    std::int32_t LeafCost(std::string_view previous, bool first, std::string_view key,
                          std::int32_t bytesPerEntry) const;
};

// Every key a node hands out comes through here: in line.
inline std::string_view TxbCDXKeyCodec::FromNode(std::uint8_t *bytes, std::int32_t trailing) const
{
    std::int32_t kept = KeyLength - std::clamp(trailing, 0, KeyLength);
    if (!Text)
        return {reinterpret_cast<const char *>(bytes), static_cast<size_t>(KeyLength)};
    while (kept > 0 && bytes[kept - 1] == ' ')
        --kept;
    if (General)
        for (std::int32_t i = kept - 1; i >= 1 && bytes[i] < 16; --i)
            bytes[i] |= 0xF0;
    return {reinterpret_cast<const char *>(bytes), static_cast<size_t>(kept)};
}

// One key of a node in memory.
struct TxbCDXEntry {
    std::string Key;
    std::uint32_t RecNo = 0;
    std::uint32_t Child = 0;   // interior nodes
};

struct TxbCDXNode {
    std::uint16_t Attributes = xbCDXLeaf;
    std::uint32_t Left = xbCDXNone;
    std::uint32_t Right = xbCDXNone;
    std::vector<TxbCDXEntry> Entries;

    bool Leaf() const { return (Attributes & xbCDXLeaf) != 0; }
};

// Packs leaf entries one by one into a node image (which it zeroes first).
class TxbCDXLeafWriter {
public:
    TxbCDXLeafWriter(const TxbCDXKeyCodec &codec, const TxbCDXLeafLayout &layout, std::uint8_t *node);
    // Bytes the key would take after the keys added so far.
    std::int32_t Cost(std::string_view key);
    // False (and nothing added) when the key does not fit.
    bool Add(std::string_view key, std::uint32_t recNo);
    // Writes the node's common part and leaf layout.
    void Finish(std::uint16_t attributes, std::uint32_t left, std::uint32_t right);
    // Empties the node for the next leaf.
    void Reset();
    std::int32_t Count() const { return FCount; }
    std::int32_t Used() const { return FUsed; }

private:
    void Counts(std::int32_t &trailing, std::int32_t &duplicate) const;

    const TxbCDXKeyCodec &FCodec;
    const TxbCDXLeafLayout &FLayout;
    std::uint8_t *FNode;
    std::vector<std::uint8_t> FKey;
    std::vector<std::uint8_t> FPrevious;
    std::int32_t FCount = 0;
    std::int32_t FUsed = 0;
    std::int32_t FKeyStart = xbCDXNodeSize;
};

// Interior entries a node holds for a key length.
inline std::int32_t xbCDXInteriorCapacity(std::int32_t keyLength)
{
    return xbCDXInteriorArea / (keyLength + 8);
}

// Bytes the entries [from, to) take in one leaf (entries and key bytes).
std::int32_t xbCDXLeafBytes(const TxbCDXKeyCodec &codec, const TxbCDXLeafLayout &layout,
                            const std::vector<TxbCDXEntry> &entries, size_t from, size_t to);
// Packs the entries [from, to) into a leaf node. False when they do not fit.
bool xbCDXLeafEncode(const TxbCDXKeyCodec &codec, const TxbCDXLeafLayout &layout, std::uint16_t attributes,
                     std::uint32_t left, std::uint32_t right, const std::vector<TxbCDXEntry> &entries, size_t from,
                     size_t to, std::uint8_t *node);
// Packs the entries [from, to) into an interior node. False when more than
// the capacity.
bool xbCDXInteriorEncode(const TxbCDXKeyCodec &codec, std::uint16_t attributes, std::uint32_t left,
                         std::uint32_t right, const std::vector<TxbCDXEntry> &entries, size_t from, size_t to,
                         std::uint8_t *node);
// The common part of a node.
struct TxbCDXNodeHead {
    std::uint16_t Attributes = 0;
    std::uint16_t Count = 0;
    std::uint32_t Left = xbCDXNone;
    std::uint32_t Right = xbCDXNone;
};
// Reads a node's entries one by one.
class TxbCDXNodeReader {
public:
    // False when the node's counts or bits do not fit a node.
    bool Begin(const TxbCDXKeyCodec &codec, const std::uint8_t *node);
    // The next entry: its key (valid until the next call), record number
    // and child (0 in a leaf). False at the end, or for key bytes that do
    // not fit the node (Broken() then tells).
    bool Next(std::string_view &key, std::uint32_t &recNo, std::uint32_t &child);
    bool Leaf() const { return (Head.Attributes & xbCDXLeaf) != 0; }
    bool Broken() const { return FBroken; }
    // The bytes the leaf entry Next read last shares with the one before
    // (its stored bytes, padding included).
    std::int32_t Duplicate() const { return FDuplicate; }
    // Whether the key bytes of every entry Next has not read yet fit the
    // node (what Next checks entry by entry), without putting the keys
    // together.
    bool RestFits() const;

    TxbCDXNodeHead Head;

private:
    const TxbCDXKeyCodec *FCodec = nullptr;
    const std::uint8_t *FNode = nullptr;
    std::int32_t FIndex = 0;
    std::int32_t FBytes = 0;
    std::int32_t FRecordBits = 0;
    std::int32_t FDuplicateBits = 0;
    std::uint32_t FRecordMask = 0;
    std::uint32_t FDuplicateMask = 0;
    std::uint32_t FTrailingMask = 0;
    std::uint64_t FEntryMask = 0;   // the bytes of one entry in a 64-bit value
    std::int32_t FKeyEnd = xbCDXNodeSize;
    std::int32_t FDuplicate = 0;
    bool FBroken = false;
    // Leaf entry index, its key bytes ending at keyEnd: its record number,
    // bytes shared with the key before, trailing padding and bytes stored
    // (before keyEnd); false when they do not fit the node.
    bool LeafEntry(std::int32_t index, std::int32_t keyEnd, std::uint32_t &recNo, std::int32_t &duplicate,
                   std::int32_t &trailing, std::int32_t &stored) const;
    std::uint8_t FCurrent[xbCDXMaxKeyLength];   // set by Begin for a leaf
    std::uint8_t FKey[xbCDXMaxKeyLength];       // written before every use
};

// Each entry of a node in order: its key (valid during the call), record
// number and child (0 in a leaf); false stops the reading.
using TxbCDXEntryVisitor = std::function<bool(std::string_view key, std::uint32_t recNo, std::uint32_t child)>;
// Reads a node. False when its counts, bits or key bytes do not fit a node,
// or when the visitor said so.
bool xbCDXNodeRead(const TxbCDXKeyCodec &codec, const std::uint8_t *node, TxbCDXNodeHead &head,
                   const TxbCDXEntryVisitor &each);
// Reads a node into memory. False as xbCDXNodeRead.
bool xbCDXNodeDecode(const TxbCDXKeyCodec &codec, const std::uint8_t *node, TxbCDXNode &out);
// Rewrites the right (or left) sibling link of a node image.
void xbCDXSetRight(std::uint8_t *node, std::uint32_t right);
void xbCDXSetLeft(std::uint8_t *node, std::uint32_t left);

// Key forms.
std::string xbCDXNumericKey(double value);
// The GENERAL collation's weights of a text (8-bit, Windows-1252 layout).
std::string xbCDXGeneralKey(std::string_view text);
// The collation's primary and secondary weights by character code.
const std::array<std::uint8_t, 256> &xbCDXGeneralPrimary();
const std::array<std::uint8_t, 256> &xbCDXGeneralSecondary();

// Where a build puts its nodes.
class TxbCDXPageSink {
public:
    virtual ~TxbCDXPageSink() = default;
    virtual std::uint32_t CDXPageAllocate() = 0;
    virtual void CDXPageWrite(std::uint32_t position, const std::uint8_t *node) = 0;
};

// Builds a tag bottom-up from the sorted keys (always ascending: a
// descending tag is walked backwards): leaves are filled while the next key
// surely fits, interior nodes to their capacity, each node linked to its
// neighbours; the top node becomes the root.
class XBobjSortCDX : public TxbSort {
public:
    // highestRecord: the table's record count (sizes the leaf entries);
    // collation: the weights of text bytes (see TxbSort), none for byte order.
    XBobjSortCDX(const TxbCDXKeyCodec &codec, bool unique, std::uint32_t highestRecord,
                 const unsigned char *collation = nullptr);

    // Takes every key out and writes the tree. Result: the root node (an
    // empty leaf when there were no keys).
    std::uint32_t Build(TxbCDXPageSink &sink, const std::function<void(std::int32_t)> &progress = {});

private:
    // An interior level under construction.
    struct Level {
        std::uint32_t Page = 0;   // where the node goes
        std::uint32_t Left = xbCDXNone;
        std::vector<TxbCDXEntry> Entries;
    };
    // Adds a key to the open leaf, or an entry at an interior level (1 and
    // up); more: further keys follow (a node is closed only then, so no
    // empty node is ever written).
    void AddLeaf(std::string_view key, std::uint32_t recNo, bool more);
    void AddAt(std::int32_t level, TxbCDXEntry entry, bool more);
    Level &LevelAt(std::int32_t level);
    void WriteInterior(Level &l, std::uint16_t attributes, std::uint32_t right);

    TxbCDXKeyCodec FCodec;
    TxbCDXLeafLayout FLayout;
    std::int32_t FCapacity = 0;
    TxbCDXPageSink *FSink = nullptr;
    std::deque<Level> FLevels;   // levels 1 and up
    std::vector<std::uint8_t> FNode;
    // The open leaf: packed as its keys come.
    std::vector<std::uint8_t> FLeafNode;
    std::unique_ptr<TxbCDXLeafWriter> FLeaf;
    std::uint32_t FLeafPage = 0;
    std::uint32_t FLeafLeft = xbCDXNone;
    std::string FLeafLastKey;
    std::uint32_t FLeafLastRec = 0;
};

// ---------------------------------------------------------------- the file and its tags

class XBobjCDXFile;

class XBobjCDXTag : public XBobjIndexTag, private TxbCDXPageSink {
public:
    // headerPage: the header's position; -1 takes two new pages at the end.
    XBobjCDXTag(XBobjCDXFile *file, const std::string &tagName, std::int32_t headerPage);

    // 'C' the text (trim removes trailing blanks; GENERAL weights under
    // that collation), 'N' and 'D' the 8 order-keeping bytes.
    void KeyForm(XBobjIndexKeyData &key, bool trim) override;
    // Equal keys stand in record order: a key ties by its record.
    std::int32_t KeyTie(const XBobjIndexKeyData &key) const override { return key.Reference; }
    bool RootField(std::int32_t &headerAt, std::int32_t &field) const override;
    // False for a header that fails the validity tests.
    bool HeaderRead() override;
    bool HeaderWrite() override;

    bool DecodePage(const std::uint8_t *buffer, XBobjIndexKey &page) override;
    // A leaf's keys are put together one from the one before: a seek
    // decodes them only up to the key it stops at.
    bool DecodeSome(const std::uint8_t *buffer, XBobjIndexKey &page, int from, const TxbLeafSeek *seek) override;
    bool DecodesInPart() const override { return true; }
    // Interior nodes are searched as they are stored (not those of GENERAL
    // keys, whose stored form is not the form they are compared in).
    bool SearchesStored() const override { return !FCodec.General; }
    bool SeekStored(const std::uint8_t *bytes, int entries, const TxbLeafSeek &seek, int &index,
                    std::int32_t &child) const override;
    void EncodePage(const XBobjIndexKey &page, int first, int count, const TxbIndexPageFacts &facts,
                    std::uint8_t *buffer) override;
    // A leaf fits while its entries and key bytes take at most 488 bytes,
    // an interior node up to its capacity.
    bool PageFits(const XBobjIndexKey &page, int first, int count) override;
    // A leaf gives its new left neighbour the keys that take less than 250
    // bytes; an interior node the first half.
    int SplitCount(const XBobjIndexKey &page, int first, int count) override;
    bool ChainsSiblings() const override { return true; }

    // The first half of TagCreate: stores and compiles the texts and sizes
    // the key; raises for a key the file cannot hold; writes nothing.
    bool Define(const std::string &keyExpression, bool unique, bool ascending,
                const std::string &forExpression) override;
    // The second half: header and tree (a tag that Define accepted).
    void Create() override;
    // The tag directory's side: a name with its header position.
    void DirectoryInsert(const std::string &name, std::int32_t headerPage);
    bool DirectoryRemove(const std::string &name, std::int32_t headerPage);
    // An empty root leaf at a new page (the directory of a new file).
    void CreateEmpty();

    bool IsDirectory() const { return (FOptions & 0x80) != 0; }
    std::uint8_t Collation() const { return FCollation; }
    std::uint32_t Version() const { return FVersion; }
    void SetVersion(std::uint32_t version) { FVersion = version; }
    void SetHeaderPage(std::int32_t page) { FHeaderPage = page; }
    void SetRoot(std::int32_t root)
    {
        FRootPage = root;
        FHeaderChanged = true;
    }
    void MarkHeaderChanged() { FHeaderChanged = true; }
    const TxbCDXKeyCodec &Codec() const { return FCodec; }
    // The change counter goes back with a dropped record write.
    void SaveState() override;
    void RestoreState() override;

private:
    friend class XBobjCDXFile;
    std::uint32_t CDXPageAllocate() override;
    void CDXPageWrite(std::uint32_t position, const std::uint8_t *node) override;
    XBobjCDXFile &File() const;
    bool SizeKey();
    void SetCodec();
    // The highest record number a leaf written now must hold.
    std::uint32_t HighestRecord(const XBobjIndexKey &page, int first, int count) const;

    std::uint8_t FOptions = xbCDXOptTag;
    std::uint8_t FCollation = xbCDXCollationMachine;
    std::uint32_t FVersion = 0;
    std::uint32_t FSavedVersion = 0;
    TxbCDXKeyCodec FCodec;
};

class XBobjCDXFile : public XBobjIndexFile {
public:
    // Opens fileName (".CDX" when it has no extension; in the table's
    // folder when it has no folder), or creates it when create is set and
    // overwrite is set or it does not exist. Opened() tells whether the file
    // can be used.
    XBobjCDXFile(XBO_dBaseFld *table, const std::string &fileName, bool overwrite = false, bool create = false,
                 bool readWrite = true, bool shared = false);
    ~XBobjCDXFile() override;

    // Replaces a tag of the same name (any case); refuses what the file
    // cannot hold before the old tag goes.
    int TagAdd(const std::string &tagName, const std::string &keyExpression, bool unique, bool ascending,
               const std::string &forExpression) override;
    // 1 when the tag was there; the file is cut back to its skeleton when
    // no tag is left.
    int TagDelete(const std::string &tagName) override;
    std::int32_t PageAllocate() override;
    std::int32_t NextFreeRead() override;
    void Rebuild() override;
    // The directory first, then each tag's header where it lists it.
    void ReadTagsAgain() override;
    // The tags read again when the directory lists one elsewhere.
    bool FindMovedTags() override;
    // Raises the file's change counter; a shared file's is written at once,
    // so that it is on disk before the header lock is let go.
    bool RecordChanged(std::int32_t recNo, bool append) override;
    bool ChangedByOther() override;
    std::int32_t PageSize() const override { return xbCDXNodeSize; }
    std::int64_t PageOffset(std::int32_t pageNo) const override { return pageNo; }
    TxbIndexTagLimits TagLimits() const override { return {10, 255, 255}; }
    // The tag directory's header is zero from byte 16 to 493.
    std::int32_t ChangeMarkOffset() const override { return 16; }
    void LinkPatch(std::int32_t pageNo, std::int32_t leftLink, std::int32_t rightLink) override;
    TxbLockRange HeaderLockRange() const override;
    void Close() override;
    // The directory's state with the tags'.
    void SaveState() override;
    void RestoreState() override;

    XBobjCDXTag *Directory() const { return FDirectory.get(); }
    XBobjCDXTag *Tag(int index) const { return static_cast<XBobjCDXTag *>(TagByIndex(index)); }

private:
    // The directory's entries, tag name and header position, in its
    // order; false when it cannot be read or an entry makes no sense.
    bool DirectoryEntries(std::vector<std::pair<std::string, std::int32_t>> &entries);
    // Reads the directory and makes one tag per entry; false when a header
    // fails its tests.
    bool ReadDirectory();
    void CreateSkeleton();

    std::unique_ptr<XBobjCDXTag> FDirectory;
};
