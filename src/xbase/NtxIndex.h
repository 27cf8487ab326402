#pragma once
// NTX index files: one order per file, named after the file's stem.
//
// Layout (little-endian, positions are byte offsets, multiples of 1024):
//   header, 1024 bytes at 0
//     0  u16  signature: 6, or 7 when a FOR expression follows
//     2  u16  version counter (raised on every record change; 32767 -> 1)
//     4  u32  root page
//     8  u32  0
//    12  u16  item size = key length + 8
//    14  u16  key length
//    16  u16  decimals of a numeric key
//    18  u16  maximum keys per page = 2 x ((1020 div (item size + 2) - 1) div 2)
//    20  u16  half page = maximum keys div 2
//    22  256  key expression, NUL-terminated
//   278  u8   bit 0: unique
//   280  u8   bit 0: descending (read at 279 too, where older files of ours
//             kept it)
//   281  u8   0xA5 while a change is being written, else 0 (IndexCore.h)
//   282  742  FOR expression, NUL-terminated (signature 7)
//   page, 1024 bytes
//     0  u16  number of keys
//     2  u16 x (maximum keys + 1)  offsets of the item slots, in key order
//     then the slots: u32 left child page (0 in a leaf), u32 record number,
//     the key padded with spaces to the key length.
//   An interior page holds one item more than its count: the last one gives
//   only the rightmost child.
//
// Every key is stored once, interior pages included. The engine's B-tree
// core wants every page's last key to bound the page from above, so a page
// read from disk is given the separator that follows it in the parent (the
// root, when interior, a stand-in key above every key: key length + 1 bytes
// of 0xFF, which no stored key can equal), and a page write drops that
// borrowed key again; the last leaf of the tree has none.
//
// Key forms: 'C' the text; 'D' "yyyymmdd", eight blanks for no date (files
// of earlier writers hold "00000000": read, sought and replaced as the same
// key, a blank date; pages written again get the blanks); 'N' the
// absolute value in fixed point, right-aligned in the key length, blanks
// made "0", and for a negative value every digit c replaced by the
// character 92 - c ("0" -> ",", "9" -> "#") so that negative keys sort
// below the others and by falling magnitude.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/IndexCore.h"
#include "xbase/KeySort.h"

inline constexpr std::int32_t xbNTXPageSize = 1024;
inline constexpr std::int32_t xbNTXMaxExpression = 255;
inline constexpr std::int32_t xbNTXMaxForExpression = 741;
// Most tree levels a build or a walk goes through.
inline constexpr std::int32_t xbNTXMaxLevels = 32;
// No date as earlier writers of these files stored it.
inline constexpr std::string_view xbNTXZeroDate = "00000000";

// Signatures.
enum : std::uint16_t {
    xbNTXSignature = 6,
    xbNTXSignatureFor = 7,
};

// Byte offsets of the header fields.
enum : std::int32_t {
    xbNTXHdrSignature = 0,
    xbNTXHdrVersion = 2,
    xbNTXHdrRoot = 4,
    xbNTXHdrItemSize = 12,
    xbNTXHdrKeyLength = 14,
    xbNTXHdrDecimals = 16,
    xbNTXHdrMaxKeys = 18,
    xbNTXHdrHalfPage = 20,
    xbNTXHdrExpression = 22,
    xbNTXHdrUnique = 278,
    xbNTXHdrDescendingOld = 279,
    xbNTXHdrDescending = 280,
    xbNTXHdrFor = 282,
};

// The sizes that follow from a key length.
struct TxbNTXGeometry {
    std::int32_t KeyLength = 0;
    std::int32_t ItemSize = 8;
    std::int32_t MaxKeys = 0;
    std::int32_t HalfPage = 0;

    static TxbNTXGeometry ForKeyLength(std::int32_t keyLength);
    // Offset of slot i (0-based) from the page start.
    std::int32_t SlotOffset(std::int32_t i) const { return (MaxKeys + 2) * 2 + i * ItemSize; }
    // Whether a page of these sizes fits 1024 bytes and can hold two keys.
    bool Usable() const;
};

struct TxbNTXHeader {
    std::uint16_t Signature = xbNTXSignature;
    std::uint16_t Version = 1;
    std::uint32_t Root = 0;
    TxbNTXGeometry Geometry;
    std::uint16_t Decimals = 0;
    bool Unique = false;
    bool Descending = false;
    std::string KeyExpression;
    std::string ForExpression;

    // Fills 1024 bytes; the signature follows from the FOR expression.
    void Encode(std::uint8_t *page) const;
    // Reads 1024 bytes; item size, maximum keys and half page as stored.
    void Decode(const std::uint8_t *page);
};

// One item of a page.
struct TxbNTXItem {
    std::uint32_t Child = 0;
    std::uint32_t RecNo = 0;
    std::string Key;   // without trailing spaces
};

// A page decoded: the counted items, then for an interior page the item
// that gives the rightmost child.
struct TxbNTXPage {
    bool Interior = false;
    std::vector<TxbNTXItem> Items;
    std::uint32_t RightChild = 0;   // interior only
};

// Empty page of the geometry: count 0 and the offsets of the slots in order.
void xbNTXPageInit(const TxbNTXGeometry &g, std::uint8_t *page);
// Writes an item into slot i (0-based) of a page made by xbNTXPageInit.
void xbNTXPutItem(const TxbNTXGeometry &g, std::uint8_t *page, std::int32_t slot, std::uint32_t child,
                  std::uint32_t recNo, std::string_view key);
void xbNTXSetCount(std::uint8_t *page, std::int32_t count);
std::int32_t xbNTXCount(const std::uint8_t *page);
// Item i of a page (its slot at the i-th offset), none when the slot does
// not lie inside the page; its key without trailing spaces.
const std::uint8_t *xbNTXItem(const TxbNTXGeometry &g, const std::uint8_t *page, std::int32_t i);
std::string_view xbNTXItemKey(const TxbNTXGeometry &g, const std::uint8_t *item);
// Whether the first items offsets of a page all give a slot inside the page
// (as xbNTXItem has it).
bool xbNTXOffsetsInside(const TxbNTXGeometry &g, const std::uint8_t *page, std::int32_t items);
// Each counted item of a page in key order: its key without trailing spaces
// (valid during the call), child and record number; false stops the
// reading.
using TxbNTXItemVisitor = std::function<bool(std::string_view key, std::uint32_t child, std::uint32_t recNo)>;
// Reads a page: whether it is interior (the first slot's child is not 0),
// its rightmost child, its items. False when the page does not fit the
// geometry (a count above the maximum, a slot offset outside the page) or
// when the visitor said so.
bool xbNTXPageRead(const TxbNTXGeometry &g, const std::uint8_t *page, bool &interior, std::uint32_t &rightChild,
                   const TxbNTXItemVisitor &each);
// Reads a page into memory. False as xbNTXPageRead.
bool xbNTXPageDecode(const TxbNTXGeometry &g, const std::uint8_t *page, TxbNTXPage &out);

// Key forms.
std::string xbNTXNumericKey(double value, std::int32_t width, std::int32_t decimals);
std::string xbNTXDateKey(std::int32_t julianDay);

// Where a build puts its pages.
class TxbNTXPageSink {
public:
    virtual ~TxbNTXPageSink() = default;
    // A new page position.
    virtual std::int32_t NTXPageAllocate() = 0;
    virtual void NTXPageWrite(std::int32_t position, const std::uint8_t *page) = 0;
};

// Builds a tag bottom-up from the sorted keys: pages filled evenly (the page
// fill follows from the key count and the page maximum), each full leaf
// followed by a separator key one level up. Ascending or descending as the
// tag, unique as the tag.
class XBobjSortNTX : public TxbSort {
public:
    // collation: the weights of text bytes (see TxbSort), none for byte order.
    XBobjSortNTX(const TxbNTXGeometry &geometry, bool unique, bool ascending,
                 const unsigned char *collation = nullptr);

    // Takes every key out and writes the tree. Result: the root page (an
    // empty leaf when there were no keys). progress, when given, is called
    // with the running count of keys written.
    std::int32_t Build(TxbNTXPageSink &sink, const std::function<void(std::int32_t)> &progress = {});

    // The page fill for n keys and m keys per page.
    static std::int32_t PageFill(std::int32_t n, std::int32_t m);

private:
    struct Level {
        std::vector<std::uint8_t> Page;
        std::int32_t Count = 0;   // items placed
    };
    // Places a key (space-padded) at a level. last: no further key follows,
    // so the key is kept in a leaf and a full page of a higher level takes
    // it without closing.
    void AddAt(std::int32_t level, std::uint32_t child, std::uint32_t recNo, std::string_view key, bool last);
    void Place(Level &l, std::uint32_t child, std::uint32_t recNo, std::string_view key);
    Level &LevelAt(std::int32_t level);
    std::int32_t WritePage(Level &l, std::int32_t count);

    TxbNTXGeometry FGeometry;
    TxbNTXPageSink *FSink = nullptr;
    std::int32_t FFill = 0;
    std::deque<Level> FLevels;   // references stay valid while levels are added
    std::string FPadded;
};

// ---------------------------------------------------------------- the file and its tag

class XBobjNTXFile;

class XBobjNTXTag : public XBobjIndexTag, private TxbNTXPageSink {
public:
    // headerPage: the header's position; -1 takes the first position the
    // file allocates.
    XBobjNTXTag(XBobjNTXFile *file, const std::string &tagName, std::int32_t headerPage);

    // 'C' the text, 'D' "yyyymmdd" (eight blanks for no date), 'N' the
    // zero-padded fixed point form; trim removes trailing blanks.
    void KeyForm(XBobjIndexKeyData &key, bool trim) override;
    bool RootField(std::int32_t &headerAt, std::int32_t &field) const override;
    // False for a header whose sizes or root do not fit a file of this kind.
    bool HeaderRead() override;
    bool HeaderWrite() override;
    void CompileKey() override;

    bool DecodePage(const std::uint8_t *buffer, XBobjIndexKey &page) override;
    // A leaf a seek reads is decoded up to the key the seek stops at (its
    // bound, which comes from the parent, only when asked for).
    bool DecodeSome(const std::uint8_t *buffer, XBobjIndexKey &page, int from, const TxbLeafSeek *seek) override;
    bool DecodesInPart() const override { return true; }
    // Interior pages are searched as they are stored.
    bool SearchesStored() const override { return true; }
    bool SeekStored(const std::uint8_t *bytes, int entries, const TxbLeafSeek &seek, int &index,
                    std::int32_t &child) const override;
    void EncodePage(const XBobjIndexKey &page, int first, int count, const TxbIndexPageFacts &facts,
                    std::uint8_t *buffer) override;
    bool PageFits(const XBobjIndexKey &page, int first, int count) override;
    // An interior page keeps its last entry as the right pointer only: one
    // entry would be a page without a key, which other programs walk as
    // empty.
    int MinInteriorEntries() const override { return 2; }
    bool InteriorKeysAreEntries() const override { return true; }
    // The key that stands in for the right pointer of a page that has no
    // separator above it sorts after every key, whatever the order.
    int KeyCompare(const TxbVariant &a, const TxbVariant &b, int mode) const override;

    // The first half of TagCreate: stores and compiles the texts and sizes
    // the key; raises for a key the file cannot hold; writes nothing.
    bool Define(const std::string &keyExpression, bool unique, bool ascending,
                const std::string &forExpression) override;
    // The second half: header and tree (a tag that Define accepted).
    void Create() override;

    const TxbNTXGeometry &Geometry() const { return FGeometry; }
    std::int32_t Decimals() const { return FDecimals; }
    void SetRoot(std::int32_t root)
    {
        FRootPage = root;
        FHeaderChanged = true;
    }
    void MarkHeaderChanged() { FHeaderChanged = true; }

private:
    std::int32_t NTXPageAllocate() override;
    void NTXPageWrite(std::int32_t position, const std::uint8_t *page) override;
    XBobjNTXFile &File() const;
    // Key type and length from the key's value on the current record.
    bool SizeKey();
    // An item's key as the tag holds it (no date as earlier writers stored
    // it: a blank date); the item as a key of an interior page or a leaf.
    std::string_view StoredKey(const std::uint8_t *item) const;
    void DecodeItem(const std::uint8_t *item, bool interior, XBobjIndexKeyData &key) const;
    // The key of the parent's entry for page (the separator kept there),
    // its tie record number the separator's record; false when the parent
    // holds no entry for it.
    bool Separator(const XBobjIndexKey &page, XBobjIndexKeyData &key) const;
    // Whether the seek passes an item's key, compared as its bytes.
    bool StoredKeyPassed(const TxbLeafSeek &seek, const std::uint8_t *item) const;

    TxbNTXGeometry FGeometry;
    std::int32_t FDecimals = 0;
};

class XBobjNTXFile : public XBobjIndexFile {
public:
    // Opens fileName (".NTX" when it has no extension; in the table's
    // folder when it has no folder), or creates it when create is set and
    // overwrite is set or it does not exist. Opened() tells whether the file
    // can be used.
    XBobjNTXFile(XBO_dBaseFld *table, const std::string &fileName, bool overwrite = false, bool create = false,
                 bool readWrite = true, bool shared = false);
    ~XBobjNTXFile() override;

    // The file's one order: replaces any tag the file had.
    int TagAdd(const std::string &tagName, const std::string &keyExpression, bool unique, bool ascending,
               const std::string &forExpression) override;
    std::int32_t PageAllocate() override;
    std::int32_t NextFreeRead() override;
    void Rebuild() override;
    // The tag read again when the header's root is not its own (the header
    // written at every change must not take an old root back).
    bool FindMovedTags() override;
    // Raises the version counter: in the header at once for a shared file.
    bool RecordChanged(std::int32_t recNo, bool append) override;
    bool ChangedByOther() override;
    std::int32_t PageSize() const override { return xbNTXPageSize; }
    std::int64_t PageOffset(std::int32_t pageNo) const override { return pageNo; }
    TxbIndexTagLimits TagLimits() const override { return {0, xbNTXMaxExpression, xbNTXMaxForExpression}; }
    // The header byte between the descending flag and the FOR expression,
    // written 0 and not read.
    std::int32_t ChangeMarkOffset() const override { return xbNTXHdrDescending + 1; }
    TxbLockRange HeaderLockRange() const override;

    // Writes a version counter not yet written, then the framework's.
    void Close() override;
    // The version counter goes back with a dropped record write.
    void SaveState() override;
    void RestoreState() override;

    // Cuts the file to its header and one empty leaf.
    void EmptyIndex();

    XBobjNTXTag *Tag() const { return static_cast<XBobjNTXTag *>(TagByIndex(0)); }
    std::uint16_t Version() const { return FVersion; }
    void SetVersion(std::uint16_t version) { FVersion = version; }
    void SetNextFree(std::int32_t position) { FNextFree = position; }

private:
    std::uint16_t FVersion = 1;
    bool FVersionUnwritten = false;
    std::uint16_t FSavedVersion = 1;
    bool FSavedVersionUnwritten = false;
};
