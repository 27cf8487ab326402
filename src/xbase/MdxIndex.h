#pragma once
// MDX index files: up to 47 named tags in one file, each with its own
// B-tree; the file of a table's own name is its production index.
//
// The file is addressed in units of 512 bytes; a block (a tag header or a
// node) is two units, 1024 bytes. All integers little-endian.
//   file header, 2048 bytes at 0
//     0  u8   version: 2
//     1  3    date of creation (year mod 100, month, day), again at closing
//             when tags were added or deleted
//     4  16   the table's stem, at most 8 characters, NUL-terminated
//    20  u16  units per block: 2
//    22  u16  block size: 1024
//    24  u8   production flag: 1
//    25  u8   most tags: 48 (the tag table has room for 47)
//    26  u16  size of a tag-table entry: 32
//    28  u16  number of tags
//    32  u32  next free unit (other programs take new blocks from it: it is
//             kept at least the file's size in units whenever the file is
//             let go of)
//    44  3    date of creation
//    48  u8   0xA5 while a change is being written, else 0 (IndexCore.h)
//   512  32   head of the tag table; its byte 17 leads to entry 1
//   512 + 32k  tag-table entry k = 1 .. number of tags, in tag-name order:
//          0 u32 unit of the tag's header, 4 name (upper case, at most 10
//          characters, NUL-terminated), 17 u8 number of the next entry (0
//          in the last), 19 u8 2, 20 u8 key type 'C', 'N' or 'D'
//   tag header, one block
//     0  u32  root node (a unit)
//     8  u8   0x10, + 0x40 unique, + 0x08 descending
//     9  u8   key type
//    12  u16  key length: the key's for 'C', 12 for 'N', 8 for 'D'
//    14  u16  most keys a node: (1016 div entry size) - 1
//    18  u16  entry size: key length + 4 rounded up to a multiple of 4
//    23  u8   0x40 when unique
//    24  221  key expression, NUL-terminated
//   245  u8   1 when a FOR condition follows
//   246  u8   1
//   248  u32  first node written for the tag
//   252  u32  last node written for the tag
//   762  262  FOR expression, NUL-terminated
//   node, one block
//     0  u32  number of keys
//     4  u32  the node written for the tag before this one
//     8       entries of the entry size: u32 record number (leaf) or child
//             unit (interior), the key ('C' padded with blanks, 'D' a
//             double, 'N' 12 bytes of packed decimal)
//   An interior node holds one entry more than its count, whose key is not
//   used; a node is interior when the entry after the counted ones has a
//   pointer. An interior node needs two entries to hold a key: the engine
//   never leaves one with fewer.
//
// Packed decimal (12 bytes): byte 0 the decimal exponent + 52 of the value
// as 0.d1d2d3... x 10^exponent; byte 1 bit 7 the sign, bits 2-6 the number
// of digits, bit 0 set; from byte 2 the digits, two a byte, high nibble
// first. At most 15 significant digits are stored; 10^15 and above become
// fifteen nines with exponent 15.
//
// Keys in memory: 'C' the text without trailing blanks; 'N' the packed
// decimal turned into 10 bytes that sort as the numbers do (a class: 1
// negative, 2 zero, 3 positive; the exponent byte; the eight digit bytes;
// exponent and digits turned over for a negative number), so that a node is
// read without arithmetic; 'D' the Julian day as a double, 1e100 for a blank
// date (after every date). Descending tags are stored descending.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "xbase/IndexCore.h"
#include "xbase/KeySort.h"

inline constexpr std::int32_t xbMDXUnit = 512;
inline constexpr std::int32_t xbMDXBlockSize = 1024;
inline constexpr std::int32_t xbMDXUnitsPerBlock = 2;
inline constexpr std::int32_t xbMDXHeaderSize = 2048;
inline constexpr std::int32_t xbMDXHeaderUnits = xbMDXHeaderSize / xbMDXUnit;
// What the header declares, and what its tag table has room for.
inline constexpr std::int32_t xbMDXDeclaredTags = 48;
inline constexpr std::int32_t xbMDXMaxTags = 47;
inline constexpr std::int32_t xbMDXTagEntrySize = 32;
inline constexpr std::int32_t xbMDXTagTable = 512;
inline constexpr std::int32_t xbMDXMaxTagName = 10;
inline constexpr std::int32_t xbMDXMaxExpression = 220;
inline constexpr std::int32_t xbMDXMaxForExpression = 261;
// The longest text key the key sort takes (it is given the length + 1).
inline constexpr std::int32_t xbMDXMaxKeyLength = 239;
inline constexpr std::int32_t xbMDXNumberSize = 12;
inline constexpr std::int32_t xbMDXSortKeySize = 10;
inline constexpr double xbMDXBlankDate = 1e100;
// The keys that stand above every number or date: ascending and descending.
inline constexpr double xbMDXHighest = 1.7e308;
inline constexpr double xbMDXLowest = -1.7e308;

// Byte offsets of the file header.
enum : std::int32_t {
    xbMDXHdrVersion = 0,
    xbMDXHdrDate = 1,
    xbMDXHdrStem = 4,
    xbMDXHdrUnitsPerBlock = 20,
    xbMDXHdrBlockSize = 22,
    xbMDXHdrProduction = 24,
    xbMDXHdrDeclaredTags = 25,
    xbMDXHdrEntrySize = 26,
    xbMDXHdrTagCount = 28,
    xbMDXHdrNextFree = 32,
    xbMDXHdrCreated = 44,
};

// Byte offsets of a tag header.
enum : std::int32_t {
    xbMDXTagRoot = 0,
    xbMDXTagFlags = 8,
    xbMDXTagKeyType = 9,
    xbMDXTagKeyLength = 12,
    xbMDXTagMaxKeys = 14,
    xbMDXTagEntryBytes = 18,
    xbMDXTagUnique = 23,
    xbMDXTagExpression = 24,
    xbMDXTagHasFor = 245,
    xbMDXTagOne = 246,
    xbMDXTagFirstNode = 248,
    xbMDXTagLastNode = 252,
    xbMDXTagFor = 762,
};

// Tag header flags.
enum : std::uint8_t {
    xbMDXFlagBase = 0x10,
    xbMDXFlagDescending = 0x08,
    xbMDXFlagUnique = 0x40,
};

// The packed decimal form of a number (12 bytes), and back. Decoding takes
// the digit count from bits 2-6 of byte 1, odd counts included.
void xbMDXNumberEncode(double value, std::uint8_t *out);
double xbMDXNumberDecode(const std::uint8_t *bytes);
// The packed decimal as the 10 bytes that sort as the numbers do (leading
// zero digits of other programs' files moved into the exponent), and back.
// Sort keys of class 0 and 4 stand below and above every number.
void xbMDXNumberSortKey(const std::uint8_t *packed, std::uint8_t *sortable);
void xbMDXNumberFromSortKey(const std::uint8_t *sortable, std::uint8_t *packed);

// Entry size and most keys a node for a key length and block size.
std::int32_t xbMDXEntrySize(std::int32_t keyLength);
std::int32_t xbMDXMaxKeys(std::int32_t entrySize, std::int32_t blockSize = xbMDXBlockSize);

class XBobjMDXFile;

class XBobjMDXTag : public XBobjIndexTag {
public:
    // headerUnit: the unit of the tag's header; -1 takes a new block.
    XBobjMDXTag(XBobjMDXFile *file, const std::string &tagName, std::int32_t headerUnit);

    // 'C' the text (trim: trailing blanks removed), 'N' the sort key of its
    // packed decimal, 'D' the Julian day as a double (1e100 for none).
    // Numbers and dates sought as text are read from it.
    void KeyForm(XBobjIndexKeyData &key, bool trim) override;
    // Entries hold no tie record number.
    std::int32_t KeyTie(const XBobjIndexKeyData &) const override { return 0; }
    bool RootField(std::int32_t &headerAt, std::int32_t &field) const override;
    // False for a header whose sizes, root or expressions cannot be used.
    bool HeaderRead() override;
    bool HeaderWrite() override;

    bool DecodePage(const std::uint8_t *buffer, XBobjIndexKey &page) override;
    // A leaf a seek reads is decoded up to the key the seek stops at.
    bool DecodeSome(const std::uint8_t *buffer, XBobjIndexKey &page, int from, const TxbLeafSeek *seek) override;
    bool DecodesInPart() const override { return true; }
    // Interior nodes are searched as they are stored.
    bool SearchesStored() const override { return true; }
    bool SeekStored(const std::uint8_t *bytes, int entries, const TxbLeafSeek &seek, int &index,
                    std::int32_t &child) const override;
    void EncodePage(const XBobjIndexKey &page, int first, int count, const TxbIndexPageFacts &facts,
                    std::uint8_t *buffer) override;
    // The first floor(n / 2) keys go to the new node.
    int SplitCount(const XBobjIndexKey &page, int first, int count) override;
    // The text key that stands above every key sorts last in either order.
    int KeyCompare(const TxbVariant &a, const TxbVariant &b, int mode) const override;
    int MinInteriorEntries() const override { return 2; }
    // A new node: the tag's first node when it has none, its last node
    // always; the node is written with a link to the node made before it.
    std::int32_t AllocatePage() override;
    // The first and last node go back with a dropped record write.
    void SaveState() override;
    void RestoreState() override;

    // The first half of TagCreate: stores and compiles the texts, sizes the
    // key from a trial evaluation; raises for a key the file cannot hold;
    // writes nothing. False when the key gives no value.
    bool Define(const std::string &keyExpression, bool unique, bool ascending,
                const std::string &forExpression) override;
    // The second half: a header block (a new one when it has none), then an
    // empty root node or the tree, then the header.
    void Create() override;
    void ForgetHeaderBlock() { FHeaderPage = -1; }

    std::int32_t FirstNode() const { return FFirstNode; }
    std::int32_t LastNode() const { return FLastNode; }

private:
    XBobjMDXFile &File() const;
    bool SizeKey();
    // The key of entry e (keyBytes of text at most) and its pointer.
    void DecodeEntry(const std::uint8_t *e, std::int32_t keyBytes, XBobjIndexKeyData &key) const;
    // Whether the seek passes a key as an entry stores it (in the core's
    // order of its bytes: not the text above every key): text up to a NUL
    // without its trailing blanks, a packed decimal as its sort key, a
    // date's double.
    bool StoredKeyPassed(const TxbLeafSeek &seek, const std::uint8_t *key, std::int32_t keyBytes) const;
    void SetSentinel(XBobjIndexKeyData &key) const override;

    std::int32_t FFirstNode = 0;
    std::int32_t FLastNode = 0;
    std::int32_t FSavedFirstNode = 0;
    std::int32_t FSavedLastNode = 0;
    // Nodes made since the tag was opened: the node made before each.
    std::unordered_map<std::int32_t, std::int32_t> FNodeLinks;
};

// The key sort of an MDX build: ascending or descending and unique as the
// tag; Build feeds it the key of every record that passes the FOR condition
// and lays the tree out.
class XBobjSortMDX : public TxbSort {
public:
    explicit XBobjSortMDX(XBobjMDXTag &tag);
    void Build();

private:
    XBobjMDXTag &FTag;
};

class XBobjMDXFile : public XBobjIndexFile {
public:
    // Opens fileName (".MDX" when it has no extension; in the table's folder
    // when it has no folder), or creates it when create is set and overwrite
    // is set or it does not exist. Opened() tells whether the file can be
    // used. A file of the table's own name sets the table's production-index
    // flag.
    XBobjMDXFile(XBO_dBaseFld *table, const std::string &fileName, bool overwrite = false, bool create = false,
                 bool readWrite = true, bool shared = false);
    ~XBobjMDXFile() override;

    // Adds the tag in name order, replacing one of the same name; raises
    // when the file already holds 47 others.
    int TagAdd(const std::string &tagName, const std::string &keyExpression, bool unique, bool ascending,
               const std::string &forExpression) override;
    // 1 when the tag was there. The last tag gone, the file is cut to its
    // header.
    int TagDelete(const std::string &tagName) override;
    std::int32_t PageAllocate() override;
    std::int32_t NextFreeRead() override;
    // Every tag built again into a file cut to its header.
    void Rebuild() override;
    // Each tag's header where the tag table lists it.
    void ReadTagsAgain() override;
    // The tags read again when the tag table lists one elsewhere.
    bool FindMovedTags() override;
    // The framework's renaming, then the table stem in the header.
    bool FileRename(const std::string &newName) override;
    bool RecordChanged(std::int32_t recNo, bool append) override;
    void Close() override;
    std::int32_t PageSize() const override { return FBlockSize; }
    std::int64_t PageOffset(std::int32_t unit) const override { return static_cast<std::int64_t>(unit) * xbMDXUnit; }
    TxbIndexTagLimits TagLimits() const override
    {
        return {xbMDXMaxTagName, xbMDXMaxExpression, xbMDXMaxForExpression};
    }
    // The file header is zero from byte 48 to its tag table.
    std::int32_t ChangeMarkOffset() const override { return 48; }

    // The next free unit to write into the header: at least the units the
    // file has.
    std::uint32_t NextFreeForHeader() override;
    // Writes the header's next free unit when the file has grown past it.
    void KeepNextFree();

    std::int32_t BlockSize() const { return FBlockSize; }
    std::int32_t UnitsPerBlock() const { return FUnitsPerBlock; }
    XBobjMDXTag *Tag(int index) const { return static_cast<XBobjMDXTag *>(TagByIndex(index)); }

private:
    // A new file's header.
    void WriteNewHeader();
    // The tag table's entries, tag name and header unit, with the header's
    // sizes and next free unit; false when they cannot be used.
    bool ReadTagTable(std::vector<std::pair<std::string, std::int32_t>> &entries);
    // Reads the header and makes the tags; false when it cannot be used.
    bool ReadHeader();
    // Count and tag table rewritten from the tag list.
    void WriteTagTable();
    // The table's stem, upper case, at most 8 characters.
    std::string TableStem() const;

    std::int32_t FBlockSize = xbMDXBlockSize;
    std::int32_t FHeaderSize = xbMDXHeaderSize;
    std::int32_t FMaxTags = xbMDXDeclaredTags;
    std::int32_t FUnitsPerBlock = xbMDXUnitsPerBlock;
    bool FTagsChanged = false;
};
