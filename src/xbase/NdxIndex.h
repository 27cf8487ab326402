#pragma once
// NDX index files: one order per file, named after the file's stem.
//
// Layout (little-endian; page n lies at n x 512):
//   header, page 0
//     0  u32  root page
//     4  u32  next free page (other programs take new pages from it: it is
//             kept at least the file's size in pages whenever the file is
//             let go of)
//     8  u32  0
//    12  u16  key length: the key's for 'C', 8 for 'N' and 'D'
//    14  u16  keys per page
//    16  u16  key type: 0 text, 1 number or date
//    18  u16  entry size
//    22  u8   0xA5 while a change is being written, else 0 (IndexCore.h)
//    23  u8   bit 0: unique
//    24  488  key expression, NUL-terminated; the rest zero
//   tree page
//     0  u16  key count
//     4       entries of the entry size: u32 child page (0 in a leaf), u32
//             record number (0 in an interior page), the key ('C' padded
//             with blanks, 'N' and 'D' an 8-byte double), zero padding
//   A page is interior when its first entry has a child. An interior page
//   holds one entry more than its count: the last one carries only the
//   child above the page's last key. An interior page therefore needs two
//   entries to hold a key; other programs walk one without a key as empty,
//   so the engine never leaves one.
//
// Sizes: entry size = key length + 8 rounded up to a multiple of 4; keys per
// page = 504 div entry size, counting 12 bytes for an 'N' key (entry 20,
// 25 keys a page). A page holds at most keys-per-page entries, interior
// pages included. A file that is opened keeps the sizes of its header.
//
// Key forms: 'C' the text (trailing blanks dropped in memory); 'N' the
// number as a double; 'D' the Julian day as a double, 1e100 for a blank
// date, so that blank dates sort after every date. NDX files hold no FOR
// condition and no descending order: both are refused.
#include <cstdint>
#include <string>

#include "xbase/IndexCore.h"
#include "xbase/KeySort.h"

inline constexpr std::int32_t xbNDXPageSize = 512;
inline constexpr std::int32_t xbNDXMaxExpression = 487;
// The longest text key: three entries a page, so that an interior page
// that splits keeps a key on both sides.
inline constexpr std::int32_t xbNDXMaxKeyLength = 160;
// The key of a blank date, and the key above every key of a number or date
// order.
inline constexpr double xbNDXBlankDate = 1e100;
inline constexpr double xbNDXHighest = 1.7e308;

// Byte offsets of the header fields.
enum : std::int32_t {
    xbNDXHdrRoot = 0,
    xbNDXHdrNextFree = 4,
    xbNDXHdrKeyLength = 12,
    xbNDXHdrKeysPerPage = 14,
    xbNDXHdrKeyType = 16,
    xbNDXHdrEntrySize = 18,
    xbNDXHdrUnique = 23,
    xbNDXHdrExpression = 24,
};

struct TxbNDXHeader {
    std::uint32_t Root = 0;
    std::uint32_t NextFree = 0;
    std::uint16_t KeyLength = 0;
    std::uint16_t KeysPerPage = 0;
    std::uint16_t KeyType = 0;   // 0 text, 1 number or date
    std::uint16_t EntrySize = 0;
    bool Unique = false;
    std::string KeyExpression;

    // Fills 512 bytes.
    void Encode(std::uint8_t *page) const;
    // Reads 512 bytes; on reading only bit 0 of the unique byte counts.
    void Decode(const std::uint8_t *page);
};

// Entry size and keys per page of a key length (12 for an 'N' key).
std::int32_t xbNDXEntrySize(std::int32_t keyLength);
std::int32_t xbNDXKeysPerPage(std::int32_t entrySize);

class XBobjNDXFile;

class XBobjNDXTag : public XBobjIndexTag {
public:
    XBobjNDXTag(XBobjNDXFile *file, const std::string &tagName, std::int32_t headerPage);

    // 'C' the text (trim: trailing blanks removed), 'N' a double, 'D' the
    // Julian day as a double (1e100 for none). Numbers and dates sought as
    // text are read from it.
    void KeyForm(XBobjIndexKeyData &key, bool trim) override;
    // Entries hold no tie record number.
    std::int32_t KeyTie(const XBobjIndexKeyData &) const override { return 0; }
    bool RootField(std::int32_t &headerAt, std::int32_t &field) const override;
    // False for a header whose sizes, root or key cannot be used.
    bool HeaderRead() override;
    bool HeaderWrite() override;

    bool DecodePage(const std::uint8_t *buffer, XBobjIndexKey &page) override;
    // A leaf a seek reads is decoded up to the key the seek stops at.
    bool DecodeSome(const std::uint8_t *buffer, XBobjIndexKey &page, int from, const TxbLeafSeek *seek) override;
    bool DecodesInPart() const override { return true; }
    // Interior pages are searched as they are stored.
    bool SearchesStored() const override { return true; }
    bool SeekStored(const std::uint8_t *bytes, int entries, const TxbLeafSeek &seek, int &index,
                    std::int32_t &child) const override;
    void EncodePage(const XBobjIndexKey &page, int first, int count, const TxbIndexPageFacts &facts,
                    std::uint8_t *buffer) override;
    // The text key that stands above every key (the root's keyless entry)
    // sorts after every key.
    int KeyCompare(const TxbVariant &a, const TxbVariant &b, int mode) const override;
    int MinInteriorEntries() const override { return 2; }

    // The first half of TagCreate: stores and compiles the key, sizes it
    // from a trial evaluation; raises for a FOR condition, a descending
    // order or a key the file cannot hold; writes nothing. False when the
    // key gives no value.
    bool Define(const std::string &keyExpression, bool unique, bool ascending,
                const std::string &forExpression) override;
    // The second half: header page, then an empty root leaf or the tree.
    void Create() override;
    // The tree bottom-up from the table's keys (XBobjSortNdx), then the
    // header.
    void Build();

    void SetRoot(std::int32_t root)
    {
        FRootPage = root;
        FHeaderChanged = true;
    }

private:
    XBobjNDXFile &File() const;
    bool SizeKey();
    // The key above every key, for the root's keyless entry.
    void SetSentinel(XBobjIndexKeyData &key) const override;
};

// The key sort of an NDX build: keys of the tag's length, ascending, unique
// as the tag; Build feeds it every record's key and lays the tree out.
class XBobjSortNdx : public TxbSort {
public:
    explicit XBobjSortNdx(XBobjNDXTag &tag);
    // Reads the table, sorts, writes the pages; the tag's root is set and
    // its header marked changed.
    void Build();

private:
    XBobjNDXTag &FTag;
};

class XBobjNDXFile : public XBobjIndexFile {
public:
    // Opens fileName (".NDX" when it has no extension; in the table's
    // folder when it has no folder), or creates it when create is set and
    // overwrite is set or it does not exist. Opened() tells whether the file
    // can be used.
    XBobjNDXFile(XBO_dBaseFld *table, const std::string &fileName, bool overwrite = false, bool create = false,
                 bool readWrite = true, bool shared = false);
    ~XBobjNDXFile() override;

    // The file's one order: replaces any the file had.
    int TagAdd(const std::string &tagName, const std::string &keyExpression, bool unique, bool ascending,
               const std::string &forExpression) override;
    std::int32_t PageAllocate() override;
    std::int32_t NextFreeRead() override;
    // EmptyIndex, then the tag built again from page 1 on, beside the file
    // until it is whole (RebuildAside).
    void Rebuild() override;
    // The core's, then the header's next free page brought up to the file.
    bool RecordChanged(std::int32_t recNo, bool append) override;
    void Close() override;
    TxbIndexTagLimits TagLimits() const override { return {0, xbNDXMaxExpression, 0}; }
    // Header bytes 20-22 are written 0 and not read.
    std::int32_t ChangeMarkOffset() const override { return 22; }

    // Cuts the file to its header and an empty root leaf at page 1.
    void EmptyIndex();
    // Writes the header's next free page when the file has grown past it.
    void KeepNextFree();

    XBobjNDXTag *Tag() const { return static_cast<XBobjNDXTag *>(TagByIndex(0)); }
    void SetNextFree(std::int32_t page) { FNextFree = page; }
    void NoteHeaderNextFree(std::uint32_t page) { FHeaderNextFree = page; }
};
