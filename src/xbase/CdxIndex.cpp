/*
 * Encodes, decodes, builds and maintains CDX index files. A leaf stores each key compressed: a
 * small fixed-size entry at the front packs the record number, the count of leading bytes shared
 * with the previous key and the count of trailing pad bytes, while the remaining key bytes are
 * packed backwards from the node's end. Interior nodes store whole padded keys, each followed by a
 * big-endian record number and child page. TxbCDXLeafWriter writes that leaf form and
 * TxbCDXNodeReader reads it back. XBobjSortCDX streams sorted keys into leaves and interior levels
 * from the bottom up. XBobjCDXTag maps the generic tag operations (header, page coding, fit and
 * split sizing, seeks) onto these, and XBobjCDXFile keeps a directory tag at header page 0 that
 * maps each tag name to its header page, and keeps the header's change counter in step with other
 * writers of a shared file.
 */
#include "xbase/CdxIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "xbase/Dates.h"
#include "xbase/Messages.h"
#include "xbase/ErrorTable.h"
#include "xbase/Fields.h"
#include "xbase/Common.h"

namespace {

// Byte offsets of the header fields.
enum : std::int32_t {
    // Offsets into a tag's header page. Encode and Decode read and write every multi-byte field
    // little-endian; the root is a byte position in the file.
    HdrRoot = 0,
    // Encode always writes zero here and Decode never reads it; free pages are taken from the file
    // end instead (NextFreeRead).
    HdrFreeList = 4,
    // The change counter. ChangedByOther reads it straight from the first block of the file to
    // notice other writers.
    HdrVersion = 8,
    HdrKeyLength = 12,
    HdrOptions = 14,
    // Encode writes 2 for GENERAL and 1 otherwise. Decode ignores this byte and takes the
    // collation from the name at HdrCollation.
    HdrSignature = 15,
    // A collation name of up to 8 bytes; Decode maps it to GENERAL, MACHINE or none.
    HdrCollation = 494,
    // A non-zero 16-bit value marks a descending tag.
    HdrOrder = 502,
    // Key expression length plus its terminating zero. Encode writes this one only for a non-empty
    // key expression, so the directory's header leaves it zero.
    HdrKeyLengthA = 504,
    // For expression length plus one; written even when there is no for expression, giving 1.
    HdrForLength = 506,
    // The key expression length plus one again, written unconditionally.
    HdrKeyLengthB = 510,
    // Start of the expression area: the key expression, one zero byte, then the for expression.
    HdrExpressions = 512,
};

// Byte offsets of the node fields.
enum : std::int32_t {
    // Offsets into a node. The attributes hold the leaf and root bits; TxbCDXNodeReader::Begin
    // rejects any value above 3.
    NodeAttributes = 0,
    NodeCount = 2,
    // Sibling links to the left and right nodes of the same level, patched in place by
    // xbCDXSetLeft and xbCDXSetRight.
    NodeLeft = 4,
    NodeRight = 8,
    // Free bytes left in the leaf's area after its entries and key bytes.
    LeafFree = 12,
    // From here to LeafBytesPerEntry the node stores its own TxbCDXLeafLayout, so a reader decodes
    // entries from the node alone, with no knowledge of the table's highest record.
    LeafRecordMask = 14,
    LeafDuplicateMask = 18,
    LeafTrailingMask = 19,
    LeafRecordBits = 20,
    LeafDuplicateBits = 21,
    LeafTrailingBits = 22,
    LeafBytesPerEntry = 23,
    // The packed entries start here and grow upward, while key bytes are placed downward from the
    // node end; LeafEntry checks that the two never overlap.
    LeafEntries = 24,
    // Interior entries follow the shared head directly, each KeyLength + 8 bytes.
    InteriorEntries = 12,
};

// The GENERAL collation's primary and secondary weights by character code.
constexpr std::array<std::uint8_t, 256> kGeneralPrimary = {{
    // 00
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x11, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    // 20
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20,
    0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
    // 40
    0x27, 0x60, 0x61, 0x62, 0x64, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6F, 0x70, 0x72,
    0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x28, 0x29, 0x2A, 0x2B, 0x2C,
    // 60
    0x2D, 0x60, 0x61, 0x62, 0x64, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6F, 0x70, 0x72,
    0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x2E, 0x2F, 0x30, 0x31, 0x10,
    // 80
    0x10, 0x10, 0x18, 0x32, 0x13, 0x33, 0x34, 0x35, 0x36, 0x37, 0x76, 0x18, 0x00, 0x10, 0x10, 0x10,
    0x10, 0x18, 0x18, 0x13, 0x13, 0x38, 0x1E, 0x1E, 0x39, 0x3A, 0x76, 0x18, 0x00, 0x10, 0x10, 0x7D,
    // A0
    0x20, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x13, 0x45, 0x1E, 0x46, 0x47,
    0x48, 0x49, 0x58, 0x59, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x57, 0x4F, 0x13, 0x50, 0x51, 0x52, 0x53,
    // C0
    0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x06, 0x62, 0x66, 0x66, 0x66, 0x66, 0x6A, 0x6A, 0x6A, 0x6A,
    0x65, 0x70, 0x72, 0x72, 0x72, 0x72, 0x72, 0x54, 0x81, 0x78, 0x78, 0x78, 0x78, 0x7D, 0x12, 0x0C,
    // E0
    0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x06, 0x62, 0x66, 0x66, 0x66, 0x66, 0x6A, 0x6A, 0x6A, 0x6A,
    0x65, 0x70, 0x72, 0x72, 0x72, 0x72, 0x72, 0x55, 0x81, 0x78, 0x78, 0x78, 0x78, 0x7D, 0x12, 0x7D,
}};
// Secondary weights by character code. xbCDXGeneralKey skips a zero, takes a 0x80 as a pointer to
// the secondaries in kExpansion, and stores any other value ORed with 0xF0.
constexpr std::array<std::uint8_t, 256> kGeneralSecondary = {{
    // 00
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 20
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 40
    0x00, 0x20, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x20, 0x20,
    0x00, 0x00, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 60
    0x00, 0x20, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x20, 0x20,
    0x00, 0x00, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 80
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x80, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x80, 0x00, 0x00, 0x24,
    // A0
    0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // C0
    0x22, 0x21, 0x23, 0x25, 0x24, 0x26, 0x80, 0x27, 0x22, 0x21, 0x23, 0x24, 0x22, 0x21, 0x23, 0x24,
    0x00, 0x25, 0x22, 0x21, 0x23, 0x25, 0x24, 0x00, 0x00, 0x22, 0x21, 0x23, 0x24, 0x21, 0x80, 0x80,
    // E0
    0x22, 0x21, 0x23, 0x25, 0x24, 0x26, 0x80, 0x27, 0x22, 0x21, 0x23, 0x24, 0x22, 0x21, 0x23, 0x24,
    0x00, 0x25, 0x22, 0x21, 0x23, 0x25, 0x24, 0x00, 0x00, 0x22, 0x21, 0x23, 0x24, 0x21, 0x80, 0x24,
}};

// Expansions of the four characters that weigh as two letters, at 0, 6, 12
// and 18: unused, marker, first primary, first secondary, second primary,
// second secondary.
constexpr std::array<std::uint8_t, 30> kExpansion = {
    0x00, 0x02, 0x72, 0x20, 0x66, 0x20,   // OE
    0x00, 0x02, 0x60, 0x20, 0x66, 0x20,   // AE
    0x00, 0x02, 0x76, 0x20, 0x76, 0x20,   // SS
    0x00, 0x02, 0x77, 0x00, 0x69, 0x00,   // TH
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

} // namespace

// ---------------------------------------------------------------- leaf writer

TxbCDXLeafWriter::TxbCDXLeafWriter(const TxbCDXKeyCodec &codec, const TxbCDXLeafLayout &layout, std::uint8_t *node)
    : FCodec(codec), FLayout(layout), FNode(node)
{
    // The node is zeroed so every byte left unwritten between the entries and the key bytes reads
    // as zero. FKey and FPrevious hold a full padded key each, because ToNode always writes
    // KeyLength bytes.
    std::memset(FNode, 0, xbCDXNodeSize);
    FKey.resize(static_cast<size_t>(codec.KeyLength));
    FPrevious.resize(static_cast<size_t>(codec.KeyLength));
}

// Trailing counts the pad bytes at the end of FKey. Duplicate counts leading bytes equal to the
// previous key, capped at the significant length so the shared and trailing parts never overlap.
// The first key of a leaf (FCount 0) shares nothing. Example: key length 6, pad blank, previous
// "ABCD  ", current "ABX   ": trailing 3, significant 3, duplicate 2, so one byte is stored.
void TxbCDXLeafWriter::Counts(std::int32_t &trailing, std::int32_t &duplicate) const
{
    trailing = FCodec.Trailing(FKey.data());
    const std::int32_t significant = FCodec.KeyLength - trailing;
    duplicate = 0;
    if (FCount > 0)
        while (duplicate < significant &&
               FKey[static_cast<size_t>(duplicate)] == FPrevious[static_cast<size_t>(duplicate)])
            ++duplicate;
}

// The room Add would take for this key, without writing anything. It overwrites FKey but not
// FPrevious, and Add re-encodes the key itself, so calling Cost and then Add with the same key
// gives matching numbers.
std::int32_t TxbCDXLeafWriter::Cost(std::string_view key)
{
    FCodec.ToNode(key, FKey.data());
    std::int32_t trailing, duplicate;
    Counts(trailing, duplicate);
    return FLayout.BytesPerEntry + FCodec.KeyLength - duplicate - trailing;
}

// Returns false, with the node and the previous key left unchanged, when the entry plus its stored
// bytes would push FUsed past xbCDXLeafArea.
bool TxbCDXLeafWriter::Add(std::string_view key, std::uint32_t recNo)
{
    FCodec.ToNode(key, FKey.data());
    std::int32_t trailing, duplicate;
    Counts(trailing, duplicate);
    const std::int32_t stored = FCodec.KeyLength - duplicate - trailing;
    if (FUsed + FLayout.BytesPerEntry + stored > xbCDXLeafArea)
        return false;
    // The record number takes the low bits, then the duplicate count, then the trailing count.
    // Example: key length 10 gives 4 bits for each count and 16 record bits, so record 5 with
    // duplicate 2 and trailing 3 packs to 5 | 2<<16 | 3<<20 = 0x320005. The mask keeps only
    // RecordBits, so the layout must be made for a highest record at least as large as recNo.
    const std::uint64_t value =
        (recNo & FLayout.RecordMask) | static_cast<std::uint64_t>(duplicate) << FLayout.RecordBits |
        static_cast<std::uint64_t>(trailing) << (FLayout.RecordBits + FLayout.DuplicateBits);
    // Entry n sits at LeafEntries + n * BytesPerEntry and is written low byte first, the order
    // LeafEntry reads it in.
    std::uint8_t *entry = FNode + LeafEntries + FCount * FLayout.BytesPerEntry;
    for (std::int32_t i = 0; i < FLayout.BytesPerEntry; ++i)
        entry[i] = static_cast<std::uint8_t>(value >> (8 * i));
    // Key bytes fill downward from the node end, so the first key lies nearest the end; the reader
    // moves its FKeyEnd down by the same stored counts.
    FKeyStart -= stored;
    std::memcpy(FNode + FKeyStart, FKey.data() + duplicate, static_cast<size_t>(stored));
    FUsed += FLayout.BytesPerEntry + stored;
    ++FCount;
    // The swap makes this key the previous one; the old previous bytes left in FKey are
    // overwritten by the next ToNode.
    FPrevious.swap(FKey);
    return true;
}

// Empties the node so the writer can fill the next leaf of a build. FPrevious is left as it is,
// but the next Add has FCount 0, so Counts does not compare against it.
void TxbCDXLeafWriter::Reset()
{
    std::memset(FNode, 0, xbCDXNodeSize);
    FCount = 0;
    FUsed = 0;
    FKeyStart = xbCDXNodeSize;
}

// Writes the head after the last Add, since it records the entry count and the free bytes. Every
// leaf carries its own layout fields, so leaves of one tag may use different layouts.
void TxbCDXLeafWriter::Finish(std::uint16_t attributes, std::uint32_t left, std::uint32_t right)
{
    xbPutLE16(FNode + NodeAttributes, attributes);
    xbPutLE16(FNode + NodeCount, static_cast<std::uint32_t>(FCount));
    xbPutLE32(FNode + NodeLeft, left);
    xbPutLE32(FNode + NodeRight, right);
    xbPutLE16(FNode + LeafFree, static_cast<std::uint32_t>(xbCDXLeafArea - FUsed));
    xbPutLE32(FNode + LeafRecordMask, FLayout.RecordMask);
    FNode[LeafDuplicateMask] = FLayout.DuplicateMask;
    FNode[LeafTrailingMask] = FLayout.TrailingMask;
    FNode[LeafRecordBits] = FLayout.RecordBits;
    FNode[LeafDuplicateBits] = FLayout.DuplicateBits;
    FNode[LeafTrailingBits] = FLayout.TrailingBits;
    FNode[LeafBytesPerEntry] = FLayout.BytesPerEntry;
}

// ---------------------------------------------------------------- header

bool TxbCDXHeader::ExpressionsFit(std::string_view key, std::string_view forExpression)
{
    // Each expression needs its terminating zero inside the expression area, which gives the two
    // added bytes.
    return key.size() + 1 + forExpression.size() + 1 <= static_cast<size_t>(xbCDXExpressionArea);
}

void TxbCDXHeader::Encode(std::uint8_t *page) const
{
    // The page is zeroed first, so the expressions end in zero bytes and every field not set here
    // reads as zero.
    std::memset(page, 0, xbCDXHeaderSize);
    xbPutLE32(page + HdrRoot, Root);
    xbPutLE32(page + HdrFreeList, 0);
    xbPutLE32(page + HdrVersion, Version);
    xbPutLE16(page + HdrKeyLength, KeyLength);
    page[HdrOptions] = Options;
    page[HdrSignature] = Collation == xbCDXCollationGeneral ? 2 : 1;
    if (Collation == xbCDXCollationGeneral)
        std::memcpy(page + HdrCollation, "GENERAL", 7);
    xbPutLE16(page + HdrOrder, Descending ? 1 : 0);
    // The key expression is cut so that two terminators still fit, and the for expression gets
    // only what remains. Example: with a 10-byte area and a 7-byte key expression, the for
    // expression keeps at most 1 byte.
    const size_t keyLength = std::min(KeyExpression.size(), static_cast<size_t>(xbCDXExpressionArea - 2));
    const size_t forLength =
        std::min(ForExpression.size(), static_cast<size_t>(xbCDXExpressionArea - 2) - keyLength);
    if (keyLength)
        xbPutLE16(page + HdrKeyLengthA, static_cast<std::uint32_t>(keyLength + 1));
    xbPutLE16(page + HdrForLength, static_cast<std::uint32_t>(forLength + 1));
    xbPutLE16(page + HdrKeyLengthB, static_cast<std::uint32_t>(keyLength + 1));
    std::memcpy(page + HdrExpressions, KeyExpression.data(), keyLength);
    // The single zero between the two expressions comes from the memset above.
    std::memcpy(page + HdrExpressions + keyLength + 1, ForExpression.data(), forLength);
}

// The free list and the signature byte are not read. An unknown collation name gives
// xbCDXCollationNone.
void TxbCDXHeader::Decode(const std::uint8_t *page)
{
    Root = xbGetLE32(page + HdrRoot);
    Version = xbGetLE32(page + HdrVersion);
    KeyLength = xbGetLE16(page + HdrKeyLength);
    Options = page[HdrOptions];
    // strnlen with a limit of 8 stops a name that has no zero byte after 8 bytes.
    const std::string_view name(reinterpret_cast<const char *>(page + HdrCollation),
                                strnlen(reinterpret_cast<const char *>(page + HdrCollation), 8));
    Collation = name == "GENERAL" ? xbCDXCollationGeneral
                : name == "MACHINE" ? xbCDXCollationMachine
                                    : xbCDXCollationNone;
    Descending = xbGetLE16(page + HdrOrder) != 0;
    const auto *area = reinterpret_cast<const char *>(page + HdrExpressions);
    // The key expression runs to the first zero in the area. The for expression is read only when
    // it starts inside the area, and it ends at the next zero or at the area end.
    const size_t keyLength = strnlen(area, xbCDXExpressionArea);
    KeyExpression.assign(area, keyLength);
    ForExpression.clear();
    if (keyLength + 1 < static_cast<size_t>(xbCDXExpressionArea))
        ForExpression.assign(area + keyLength + 1, strnlen(area + keyLength + 1, xbCDXExpressionArea - keyLength - 1));
}

// ---------------------------------------------------------------- leaf layout and key bytes

TxbCDXLeafLayout TxbCDXLeafLayout::For(std::int32_t keyLength, std::uint32_t highestRecord)
{
    // The count fields get just enough bits to hold 0 to keyLength, and the record number gets
    // what is left of three bytes, gaining a whole byte at a time until it covers highestRecord.
    // Example: key length 10 gives 4 bits per count, 16 record bits and a mask of 65535; a highest
    // record of 70000 moves to 4 bytes per entry, 24 record bits and a mask of 16777215.
    TxbCDXLeafLayout l;
    const auto bits = static_cast<std::uint8_t>(std::bit_width(static_cast<std::uint32_t>(std::max(keyLength, 1))));
    l.DuplicateBits = l.TrailingBits = bits;
    l.DuplicateMask = l.TrailingMask = static_cast<std::uint8_t>((1u << bits) - 1);
    l.BytesPerEntry = 3;
    l.RecordBits = static_cast<std::uint8_t>(24 - 2 * bits);
    std::uint64_t mask = (std::uint64_t{1} << l.RecordBits) - 1;
    while (highestRecord > mask) {
        ++l.BytesPerEntry;
        l.RecordBits = static_cast<std::uint8_t>(l.RecordBits + 8);
        mask = (std::uint64_t{1} << l.RecordBits) - 1;
        // Record numbers are capped at 31 bits so they stay within the signed 32-bit values the
        // tag code works with.
        if (mask > 0x7FFFFFFF) {
            mask = 0x7FFFFFFF;
            l.RecordBits = 31;
            break;
        }
    }
    l.RecordMask = static_cast<std::uint32_t>(mask);
    return l;
}

// Copies the key cut to KeyLength and fills the rest with Pad(). For a GENERAL key, the last bytes
// of the copied key that are 0xF0 or above keep only their low four bits, working back from the
// end and stopping at the first byte below 0xF0. Example: 60 66 F1 F2 becomes 60 66 01 02.
void TxbCDXKeyCodec::ToNode(std::string_view key, std::uint8_t *out) const
{
    const size_t n = std::min(key.size(), static_cast<size_t>(KeyLength));
    if (n)
        std::memcpy(out, key.data(), n);
    std::memset(out + n, Pad(), static_cast<size_t>(KeyLength) - n);
    if (General)
        for (size_t i = n; i-- > 0 && out[i] >= 0xF0;)
            out[i] &= 0x0F;
}

// Gives the same byte count as TxbCDXLeafWriter::Cost, taken from two plain keys with no writer or
// node. PageFits and SplitCount use it to size leaves before any page is written.
std::int32_t TxbCDXKeyCodec::LeafCost(std::string_view previous, bool first, std::string_view key,
                                      std::int32_t bytesPerEntry) const
{
    // ToNode rewrites a GENERAL key's tail, so the counts here must come from the node form and
    // not from the key as given.
    if (General) {
        // The tail of such a key changes in the node: measured there.
        std::uint8_t a[xbCDXMaxKeyLength], b[xbCDXMaxKeyLength];
        ToNode(key, b);
        const std::int32_t significant = KeyLength - Trailing(b);
        std::int32_t duplicate = 0;
        if (!first) {
            ToNode(previous, a);
            while (duplicate < significant && a[duplicate] == b[duplicate])
                ++duplicate;
        }
        return bytesPerEntry + significant - duplicate;
    }
    // The node form is the key cut to the key length and padded.
    const auto n = static_cast<std::int32_t>(std::min(key.size(), static_cast<size_t>(KeyLength)));
    const auto p = static_cast<std::int32_t>(std::min(previous.size(), static_cast<size_t>(KeyLength)));
    const char pad = static_cast<char>(Pad());
    std::int32_t significant = n;
    while (significant > 0 && key[static_cast<size_t>(significant - 1)] == pad)
        --significant;
    std::int32_t duplicate = 0;
    if (!first)
        while (duplicate < significant &&
               key[static_cast<size_t>(duplicate)] == (duplicate < p ? previous[static_cast<size_t>(duplicate)] : pad))
            ++duplicate;
    return bytesPerEntry + significant - duplicate;
}

// A key made only of pad bytes gives KeyLength.
std::int32_t TxbCDXKeyCodec::Trailing(const std::uint8_t *bytes) const
{
    const std::uint8_t pad = Pad();
    std::int32_t n = KeyLength;
    while (n > 0 && bytes[n - 1] == pad)
        --n;
    return KeyLength - n;
}

// ---------------------------------------------------------------- nodes

std::int32_t xbCDXLeafBytes(const TxbCDXKeyCodec &codec, const TxbCDXLeafLayout &layout,
                            const std::vector<TxbCDXEntry> &entries, size_t from, size_t to)
{
    // Measures by writing the keys into a scratch node, so the result matches what xbCDXLeafEncode
    // would take exactly.
    std::vector<std::uint8_t> scratch(xbCDXNodeSize);
    TxbCDXLeafWriter w(codec, layout, scratch.data());
    std::int32_t total = 0;
    for (size_t i = from; i < to; ++i) {
        const std::int32_t cost = w.Cost(entries[i].Key);
        total += cost;
        if (!w.Add(entries[i].Key, entries[i].RecNo)) {
            // Past the node's room: keep measuring without storing.
            for (size_t j = i + 1; j < to; ++j)
                total += layout.BytesPerEntry + codec.KeyLength;
            return std::max(total, xbCDXLeafArea + 1);
        }
    }
    return total;
}

// Returns false at the first key that does not fit; the node is then left partly filled and
// without a head.
bool xbCDXLeafEncode(const TxbCDXKeyCodec &codec, const TxbCDXLeafLayout &layout, std::uint16_t attributes,
                     std::uint32_t left, std::uint32_t right, const std::vector<TxbCDXEntry> &entries, size_t from,
                     size_t to, std::uint8_t *node)
{
    TxbCDXLeafWriter w(codec, layout, node);
    for (size_t i = from; i < to; ++i)
        if (!w.Add(entries[i].Key, entries[i].RecNo))
            return false;
    w.Finish(attributes, left, right);
    return true;
}

// The count is checked against the interior capacity before the node is touched. Each key is
// padded to KeyLength and followed by its record number and child page, both big-endian.
bool xbCDXInteriorEncode(const TxbCDXKeyCodec &codec, std::uint16_t attributes, std::uint32_t left,
                         std::uint32_t right, const std::vector<TxbCDXEntry> &entries, size_t from, size_t to,
                         std::uint8_t *node)
{
    const std::int32_t size = codec.KeyLength + 8;
    if (to - from > static_cast<size_t>(xbCDXInteriorCapacity(codec.KeyLength)))
        return false;
    std::memset(node, 0, xbCDXNodeSize);
    xbPutLE16(node + NodeAttributes, attributes);
    xbPutLE16(node + NodeCount, static_cast<std::uint32_t>(to - from));
    xbPutLE32(node + NodeLeft, left);
    xbPutLE32(node + NodeRight, right);
    std::uint8_t *p = node + InteriorEntries;
    for (size_t i = from; i < to; ++i, p += size) {
        codec.ToNode(entries[i].Key, p);
        xbPutBE32(p + codec.KeyLength, entries[i].RecNo);
        xbPutBE32(p + codec.KeyLength + 4, entries[i].Child);
    }
    return true;
}

// Reads the head and checks it. It fails on attributes above 3, a key length out of range, an
// interior count above capacity, or leaf layout fields that cannot fit together. Head is filled
// even when it fails, and xbCDXNodeRead hands it out in that case.
bool TxbCDXNodeReader::Begin(const TxbCDXKeyCodec &codec, const std::uint8_t *node)
{
    FCodec = &codec;
    FNode = node;
    FIndex = 0;
    Head.Attributes = xbGetLE16(node + NodeAttributes);
    Head.Left = xbGetLE32(node + NodeLeft);
    Head.Right = xbGetLE32(node + NodeRight);
    Head.Count = xbGetLE16(node + NodeCount);
    const std::int32_t keyLength = codec.KeyLength;
    if (Head.Attributes > 3 || keyLength < 1 || keyLength > xbCDXMaxKeyLength)
        return false;
    if (!Leaf())
        return Head.Count <= xbCDXInteriorCapacity(keyLength);
    FBytes = node[LeafBytesPerEntry];
    FRecordBits = node[LeafRecordBits];
    FDuplicateBits = node[LeafDuplicateBits];
    const std::int32_t trailingBits = node[LeafTrailingBits];
    FRecordMask = xbGetLE32(node + LeafRecordMask);
    FDuplicateMask = node[LeafDuplicateMask];
    FTrailingMask = node[LeafTrailingMask];
    if (FBytes < 1 || FBytes > 8 || FRecordBits + FDuplicateBits + trailingBits > FBytes * 8 ||
        Head.Count * FBytes > xbCDXLeafArea)
        return false;
    // With eight bytes read at once, this mask keeps only the entry's own bytes.
    FEntryMask = FBytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * FBytes)) - 1;
    // FCurrent is the key rebuilt entry by entry, each entry taking its shared leading bytes from
    // the one before. It starts as all pad bytes.
    std::memset(FCurrent, codec.Pad(), static_cast<size_t>(keyLength));
    // Key bytes are read from the node end downward, the same order the writer placed them in.
    FKeyEnd = xbCDXNodeSize;
    return true;
}

// Every entry of a leaf goes through here, twice for a seek: inlined.
[[gnu::always_inline]] inline bool TxbCDXNodeReader::LeafEntry(std::int32_t index, std::int32_t keyEnd, std::uint32_t &recNo,
                                 std::int32_t &duplicate, std::int32_t &trailing, std::int32_t &stored) const
{
    // Decodes one entry without moving the reader. An entry is rejected when its counts exceed the
    // key length, when the first entry claims shared bytes, or when its stored bytes would reach
    // down into the entry area. Example: 10 entries of 3 bytes end at LeafEntries + 30, so keyEnd
    // - stored must not fall below that.
    const std::int32_t at = LeafEntries + index * FBytes;
    std::uint64_t value = 0;
    // Near the node end, the entry is put together one byte at a time from its highest byte.
    if (at + 8 <= xbCDXNodeSize) {
        // Eight bytes read at once (the node goes on past the entry), little-endian.
        std::memcpy(&value, FNode + at, 8);
        // A big-endian host swaps the bytes so the value reads as the little-endian entry was
        // written.
        if constexpr (std::endian::native == std::endian::big)
            value = __builtin_bswap64(value);
        value &= FEntryMask;
    } else {
        for (std::int32_t b = FBytes - 1; b >= 0; --b)
            value = value << 8 | FNode[at + b];
    }
    duplicate = static_cast<std::int32_t>((value >> FRecordBits) & FDuplicateMask);
    trailing = static_cast<std::int32_t>((value >> (FRecordBits + FDuplicateBits)) & FTrailingMask);
    stored = FCodec->KeyLength - duplicate - trailing;
    recNo = static_cast<std::uint32_t>(value) & FRecordMask;
    return stored >= 0 && (index > 0 || duplicate == 0) && keyEnd - stored >= LeafEntries + Head.Count * FBytes;
}

// Returns false at the end of the node, and also at a broken entry, which sets FBroken and stops
// every later read. Interior keys are copied whole; leaf keys are put together in FCurrent from
// the shared bytes, the stored bytes and the pad bytes.
bool TxbCDXNodeReader::Next(std::string_view &key, std::uint32_t &recNo, std::uint32_t &child)
{
    if (FIndex >= Head.Count)
        return false;
    const TxbCDXKeyCodec &codec = *FCodec;
    const std::int32_t keyLength = codec.KeyLength;
    if (!Leaf()) {
        const std::uint8_t *p = FNode + InteriorEntries + FIndex * (keyLength + 8);
        std::memcpy(FKey, p, static_cast<size_t>(keyLength));
        key = codec.FromNode(FKey, codec.Trailing(FKey));
        recNo = xbGetBE32(p + keyLength);
        child = xbGetBE32(p + keyLength + 4);
        ++FIndex;
        return true;
    }
    std::int32_t duplicate, trailing, stored;
    if (!LeafEntry(FIndex, FKeyEnd, recNo, duplicate, trailing, stored)) {
        FIndex = Head.Count;
        FBroken = true;
        return false;
    }
    // FKeyEnd moves down by the stored count, mirroring the writer's FKeyStart.
    FKeyEnd -= stored;
    FDuplicate = duplicate;
    // The conditions keep both the 16-byte read from the node and the 16-byte write into FCurrent
    // inside their buffers.
    if (stored <= 16 && FKeyEnd + 16 <= xbCDXNodeSize && duplicate + 16 <= xbCDXMaxKeyLength) {
        // The usual few bytes at once: what goes past them lands in the
        // padding set below or past the key.
        std::memcpy(FCurrent + duplicate, FNode + FKeyEnd, 16);
    } else {
        std::memcpy(FCurrent + duplicate, FNode + FKeyEnd, static_cast<size_t>(stored));
    }
    // The trailing pad is restored last, since duplicate + stored + trailing always equals the key
    // length here.
    if (trailing > 0)
        std::memset(FCurrent + keyLength - trailing, codec.Pad(), static_cast<size_t>(trailing));
    // Only a GENERAL key is changed on its way out; the others are handed
    // out from the key being put together.
    std::uint8_t *out = FCurrent;
    // FCurrent must stay as it is, because the next entry takes its leading bytes from it; so a
    // GENERAL key goes out through its own copy in FKey.
    if (codec.General) {
        std::memcpy(FKey, FCurrent, static_cast<size_t>(keyLength));
        out = FKey;
    }
    key = codec.FromNode(out, trailing);
    child = 0;
    ++FIndex;
    return true;
}

// Checks every entry from FIndex to the end, using a local keyEnd so the reader does not move.
// DecodeSome calls it when it stops decoding a leaf early.
bool TxbCDXNodeReader::RestFits() const
{
    if (!Leaf())
        return true;
    std::int32_t keyEnd = FKeyEnd;
    std::uint32_t recNo;
    std::int32_t duplicate, trailing, stored;
    for (std::int32_t i = FIndex; i < Head.Count; ++i) {
        if (!LeafEntry(i, keyEnd, recNo, duplicate, trailing, stored))
            return false;
        keyEnd -= stored;
    }
    return true;
}

// A visitor that returns false stops the walk and the result is false. A broken entry also gives
// false, after the entries before it were visited.
bool xbCDXNodeRead(const TxbCDXKeyCodec &codec, const std::uint8_t *node, TxbCDXNodeHead &head,
                   const TxbCDXEntryVisitor &each)
{
    TxbCDXNodeReader reader;
    const bool ok = reader.Begin(codec, node);
    head = reader.Head;
    if (!ok)
        return false;
    std::string_view key;
    std::uint32_t recNo, child;
    while (reader.Next(key, recNo, child))
        if (!each(key, recNo, child))
            return false;
    return !reader.Broken();
}

// Keys are copied into owned strings. The head fields of out are set even when the decode fails.
bool xbCDXNodeDecode(const TxbCDXKeyCodec &codec, const std::uint8_t *node, TxbCDXNode &out)
{
    out.Entries.clear();
    TxbCDXNodeHead head;
    const bool ok = xbCDXNodeRead(codec, node, head, [&out](std::string_view key, std::uint32_t recNo, std::uint32_t child) {
        out.Entries.push_back({std::string(key), recNo, child});
        return true;
    });
    out.Attributes = head.Attributes;
    out.Left = head.Left;
    out.Right = head.Right;
    return ok;
}

// Changes only the link field of a node already in memory; LinkPatch uses this and xbCDXSetLeft.
void xbCDXSetRight(std::uint8_t *node, std::uint32_t right)
{
    xbPutLE32(node + NodeRight, right);
}

void xbCDXSetLeft(std::uint8_t *node, std::uint32_t left)
{
    xbPutLE32(node + NodeLeft, left);
}

// ---------------------------------------------------------------- key forms

std::string xbCDXNumericKey(double value)
{
    // The comparison is true for -0 as well, and the assignment turns it into +0; otherwise its
    // sign bit would give it a different key from 0.
    if (value == 0.0)
        value = 0.0;   // -0 is 0
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    // Negative values have all their bits flipped, and other values get the sign bit set. Written
    // big-endian, the bytes then compare as unsigned bytes in numeric order. Example: 1.0 becomes
    // BF F0 00.., -1.0 becomes 40 0F FF.., and 0 becomes 80 00.., so the order is -1 < 0 < 1.
    bits = (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
    std::string key(8, '\0');
    for (int i = 0; i < 8; ++i)
        key[static_cast<size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
    return key;
}

// The file constructor puts these two tables into the engine's collation slot.
const std::array<std::uint8_t, 256> &xbCDXGeneralPrimary()
{
    return kGeneralPrimary;
}

const std::array<std::uint8_t, 256> &xbCDXGeneralSecondary()
{
    return kGeneralSecondary;
}

// All the primary weights come first and then the secondary weights, so keys first compare on
// primaries alone. Each character with primary P and an ordinary non-zero secondary S adds P to
// the first half and S | 0xF0 to the second; a zero secondary adds nothing there.
std::string xbCDXGeneralKey(std::string_view text)
{
    std::string primary, secondary;
    primary.reserve(text.size() * 2);
    secondary.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        const std::uint8_t p = kGeneralPrimary[c];
        // An expansion row starts at the same offset as the primary value that selects it, and the
        // non-zero marker at offset +1 tells an expanding row apart.
        const bool expands = (p == 0 || p == 6 || p == 12 || p == 18) && kExpansion[p + 1u] != 0;
        if (expands) {
            primary += static_cast<char>(kExpansion[p + 2u]);
            primary += static_cast<char>(kExpansion[p + 4u]);
        } else {
            primary += static_cast<char>(p);
        }
        const std::uint8_t s = kGeneralSecondary[c];
        // The 0x80 secondary takes the row's one or two secondaries, skipping zero ones.
        if (s == 0x80) {
            if (p + 5u < kExpansion.size()) {
                if (kExpansion[p + 3u])
                    secondary += static_cast<char>(kExpansion[p + 3u] | 0xF0);
                if (kExpansion[p + 5u])
                    secondary += static_cast<char>(kExpansion[p + 5u] | 0xF0);
            }
        } else if (s != 0) {
            secondary += static_cast<char>(s | 0xF0);
        }
    }
    std::string key = primary + secondary;
    // A secondary whose low four bits are zero becomes 0xF0, and such bytes are dropped from the
    // end, so they take no key room.
    while (!key.empty() && static_cast<std::uint8_t>(key.back()) == 0xF0)
        key.pop_back();
    return key;
}

// ---------------------------------------------------------------- build

XBobjSortCDX::XBobjSortCDX(const TxbCDXKeyCodec &codec, bool unique, std::uint32_t highestRecord,
                           const unsigned char *collation)
    : TxbSort(codec.KeyLength + 1, unique, true, collation), FCodec(codec),
      FLayout(TxbCDXLeafLayout::For(codec.KeyLength, highestRecord)),
      FCapacity(xbCDXInteriorCapacity(codec.KeyLength)), FNode(xbCDXNodeSize), FLeafNode(xbCDXNodeSize)
{
}

// Levels count from 1, the interior level just above the leaves. Every missing level up to the one
// asked for is created with its page allocated at once, and going past xbCDXMaxLevels throws.
XBobjSortCDX::Level &XBobjSortCDX::LevelAt(std::int32_t level)
{
    if (level >= xbCDXMaxLevels)
        throw EXBaseError("Index tree deeper than " + std::to_string(xbCDXMaxLevels) + " levels");
    while (static_cast<std::int32_t>(FLevels.size()) < level) {
        Level l;
        l.Page = FSink->CDXPageAllocate();
        FLevels.push_back(std::move(l));
    }
    return FLevels[static_cast<size_t>(level - 1)];
}

// Writes the level's open node with all its entries; the left link comes from the level, the right
// link from the caller.
void XBobjSortCDX::WriteInterior(Level &l, std::uint16_t attributes, std::uint32_t right)
{
    if (!xbCDXInteriorEncode(FCodec, attributes, l.Left, right, l.Entries, 0, l.Entries.size(), FNode.data()))
        throw EXBaseError("Index node overflow while building");
    FSink->CDXPageWrite(l.Page, FNode.data());
}

// The first call allocates the first leaf page and the writer. Later leaves reuse the same writer
// and node buffer, since a closed leaf has already gone to the sink.
void XBobjSortCDX::AddLeaf(std::string_view key, std::uint32_t recNo, bool more)
{
    if (!FLeaf) {
        FLeafPage = FSink->CDXPageAllocate();
        FLeaf = std::make_unique<TxbCDXLeafWriter>(FCodec, FLayout, FLeafNode.data());
    }
    // A leaf stays open while the next key surely fits, so this one does.
    if (!FLeaf->Add(key, recNo))
        throw EXBaseError("Index node overflow while building");
    FLeafLastKey.assign(key);
    FLeafLastRec = recNo;
    // A leaf closes when less room is left than two entries that share nothing, plus 8 spare
    // bytes. Example: 3-byte entries and key length 10 close it with fewer than 42 bytes free, so
    // the next key, at most 13 bytes, always fits in the leaf still open.
    const bool full = xbCDXLeafArea - FLeaf->Used() < 2 * (FLayout.BytesPerEntry + FCodec.KeyLength + 8);
    // The last leaf is never closed here; Build finishes it with no right link.
    if (!full || !more)
        return;
    // Closed: linked to the next leaf, its highest key passed up.
    const std::uint32_t next = FSink->CDXPageAllocate();
    FLeaf->Finish(xbCDXLeaf, FLeafLeft, next);
    FSink->CDXPageWrite(FLeafPage, FLeafNode.data());
    TxbCDXEntry up{FLeafLastKey, FLeafLastRec, FLeafPage};
    FLeafLeft = FLeafPage;
    FLeafPage = next;
    FLeaf->Reset();
    AddAt(1, std::move(up), more);
}

// Appends the entry to the level's open node. Once that node is full and more keys follow, it is
// written with a right link to a new page, and its last entry, now pointing at it, goes up a
// level. LevelAt's limit bounds the recursion.
void XBobjSortCDX::AddAt(std::int32_t level, TxbCDXEntry entry, bool more)
{
    Level &l = LevelAt(level);
    l.Entries.push_back(std::move(entry));
    if (static_cast<std::int32_t>(l.Entries.size()) < FCapacity || !more)
        return;
    const std::uint32_t next = FSink->CDXPageAllocate();
    WriteInterior(l, xbCDXInterior, next);
    // The entry going up keeps the key and record number of the node's last entry, with the child
    // set to this node's page.
    TxbCDXEntry up = l.Entries.back();
    up.Child = l.Page;
    l.Left = l.Page;
    l.Page = next;
    l.Entries.clear();
    AddAt(level + 1, std::move(up), more);
}

// Takes keys in sorted order from FirstKey and NextKey and returns the root page. The next key is
// always read before the current one is added, so AddLeaf and AddAt know whether more keys follow.
std::uint32_t XBobjSortCDX::Build(TxbCDXPageSink &sink, const std::function<void(std::int32_t)> &progress)
{
    FSink = &sink;
    FLevels.clear();
    FLeaf.reset();
    FLeafLeft = xbCDXNone;
    // Two buffers in turn, so reading the next key never overwrites the one being added.
    TxbVariant keys[2] = {TxbVariant(static_cast<std::uint16_t>(FCodec.KeyLength + 8)),
                          TxbVariant(static_cast<std::uint16_t>(FCodec.KeyLength + 8))};
    std::int32_t recs[2] = {0, 0};
    int cur = 0;
    // With no keys, the root is a single empty leaf. It is written through FNode because the leaf
    // buffer has no writer yet.
    if (!FirstKey(keys[cur], recs[cur])) {
        // No key: an empty root leaf with the smallest entries.
        const std::uint32_t root = FSink->CDXPageAllocate();
        const TxbCDXLeafLayout layout = TxbCDXLeafLayout::For(FCodec.KeyLength, 0);
        TxbCDXLeafWriter w(FCodec, layout, FNode.data());
        w.Finish(xbCDXLeaf | xbCDXRootBit, xbCDXNone, xbCDXNone);
        FSink->CDXPageWrite(root, FNode.data());
        return root;
    }
    for (std::int32_t taken = 1;; ++taken) {
        const bool more = NextKey(keys[1 - cur], recs[1 - cur]);
        const std::string_view bytes = keys[cur].Bytes();
        // Keys are cut to the key length; the sort holds one byte more (see the constructor).
        AddLeaf(bytes.substr(0, std::min(bytes.size(), static_cast<size_t>(FCodec.KeyLength))),
                static_cast<std::uint32_t>(recs[cur]), more);
        if (progress)
            progress(taken);
        if (!more)
            break;
        cur = 1 - cur;
    }

    // Finishing: each level's open node ends its level; all but the top one
    // pass their highest key up; the top one is the root.
    const std::int32_t top = static_cast<std::int32_t>(FLevels.size());
    FLeaf->Finish(static_cast<std::uint16_t>(xbCDXLeaf | (top == 0 ? xbCDXRootBit : 0)), FLeafLeft, xbCDXNone);
    FSink->CDXPageWrite(FLeafPage, FLeafNode.data());
    std::uint32_t root = FLeafPage;
    // Without interior levels the single leaf is the root and nothing goes up.
    if (top > 0)
        FLevels[0].Entries.push_back({FLeafLastKey, FLeafLastRec, FLeafPage});
    for (std::int32_t level = 1; level <= top; ++level) {
        Level &l = FLevels[static_cast<size_t>(level - 1)];
        const bool isTop = level == top;
        // Each level's open node ends its level, so its right link is none.
        WriteInterior(l, static_cast<std::uint16_t>(xbCDXInterior | (isTop ? xbCDXRootBit : 0)), xbCDXNone);
        if (isTop) {
            root = l.Page;
            break;
        }
        TxbCDXEntry up = l.Entries.back();
        up.Child = l.Page;
        // FLevels[level] is the level above, because the vector counts from 0 while levels count
        // from 1.
        FLevels[static_cast<size_t>(level)].Entries.push_back(std::move(up));
    }
    // The build state is dropped so the sort object holds no pages or pointer to the sink
    // afterwards.
    FLevels.clear();
    FLeaf.reset();
    return root;
}

// ---------------------------------------------------------------- tag

XBobjCDXTag::XBobjCDXTag(XBobjCDXFile *file, const std::string &tagName, std::int32_t headerPage)
    : XBobjIndexTag(file, tagName, headerPage)
{
    // The directory tag has header page 0, and its keys are tag names of up to 10 characters.
    FKindName = "CDX";
    if (headerPage == 0) {
        // The tag directory: names of up to 10 characters.
        FOptions = xbCDXOptDirectory;
        FKeyType = 'C';
        FKeyLength = 10;
        SetCodec();
    }
}

XBobjCDXFile &XBobjCDXTag::File() const
{
    return *static_cast<XBobjCDXFile *>(FIndexFile);
}

// Works out the codec from the key type, length and collation; it must run again after any of them
// changes. GENERAL coding applies only to character keys of a non-directory tag. FEntrySize is the
// size of an interior entry.
void XBobjCDXTag::SetCodec()
{
    FCodec.KeyLength = FKeyLength;
    FCodec.Text = FKeyType == 'C';
    FCodec.General = FCodec.Text && FCollation == xbCDXCollationGeneral && !IsDirectory();
    FEntrySize = static_cast<std::uint16_t>(FKeyLength + 8);
    FKeysPerPage = static_cast<std::uint16_t>(xbCDXInteriorCapacity(FKeyLength));
}

// Numeric and date keys become the 8-byte order-keeping form of xbCDXNumericKey, and a raw key is
// taken to be in that form already. Character keys take the base form, and GENERAL tags then
// replace it with its weight bytes.
void XBobjCDXTag::KeyForm(XBobjIndexKeyData &key, bool trim)
{
    if (FKeyType == 'N' || FKeyType == 'D') {
        if (key.Kind() == xbvkRaw)
            return;   // already in stored form
        double value = 0;
        switch (key.Kind()) {
        case xbvkNumeric:
            value = key.AsDouble();
            break;
        case xbvkDate:
            value = key.AsDate();
            break;
        case xbvkCharacter: {
            // A sought value given as text.
            std::string text = xbTrimSpaces(key.AsString());
            if (FKeyType == 'D') {
                try {
                    value = text.empty() ? 0 : xbDBFDate().FromText(text);
                } catch (const EXBaseError &) {
                    value = 0;
                }
            } else {
                bool ok = false;
                value = xbStrToFloat(text, ok);
                if (!ok)
                    value = 0;
            }
            break;
        }
        default:
            // Other kinds, logical values among them, become 1 or 0.
            value = key.AsBoolean() ? 1 : 0;
            break;
        }
        const std::string bytes = xbCDXNumericKey(value);
        key.SetAsRaw(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        return;
    }
    XBobjIndexTag::KeyForm(key, trim);
    if (FCodec.General) {
        const std::string weights = xbCDXGeneralKey(key.Bytes());
        key.SetAsRaw(weights.data(), static_cast<std::int32_t>(weights.size()));
    }
}

// Sizes the key from one trial evaluation of the expression. Character keys take the trial text's
// length capped at 16000, doubled for GENERAL weights; every other key is 8 bytes. Define checks
// the range afterwards.
bool XBobjCDXTag::SizeKey()
{
    XBobjIndexKeyData trial(xbKeyRoom);
    if (!KeyTypeFromTrial(trial))
        return false;
    if (FKeyType == 'C') {
        const std::int32_t n = static_cast<std::int32_t>(std::min<size_t>(trial.AsString().size(), 16000));
        FKeyLength = static_cast<std::int16_t>(FCollation == xbCDXCollationGeneral ? 2 * n : n);
    } else {
        FKeyLength = 8;
    }
    return true;
}

bool XBobjCDXTag::Define(const std::string &keyExpression, bool unique, bool ascending,
                         const std::string &forExpression)
{
    XBobjIndexTag::Define(keyExpression, unique, ascending, forExpression);
    // A descending tag keeps its keys in ascending order and is walked
    // backwards.
    FDescending = false;
    FReversed = !ascending;
    FOptions = xbCDXOptTag;
    // New tags get GENERAL only when the engine's collation slot asks for it, and MACHINE
    // otherwise.
    FCollation = xbCollation().NewTagCollation == xbCDXCollationGeneral ? xbCDXCollationGeneral
                                                                          : xbCDXCollationMachine;
    if (!SizeKey())
        return false;
    // The sort that builds the tag holds keys of up to 239 bytes (it is
    // given the key length + 1).
    if (FKeyLength < 1 || FKeyLength >= TxbSort::MaxKeyLength)
        throw EXBaseError(xbFormat(SxbIndexKeyLength,
                                   {std::to_string(FKeyLength), std::to_string(TxbSort::MaxKeyLength - 1)}));
    // The codec is set only once the key length is known and checked.
    SetCodec();
    return true;
}

// Writes a root leaf with no entries, laid out for highest record 0. It only marks the header
// changed; the caller writes the header.
void XBobjCDXTag::CreateEmpty()
{
    std::vector<std::uint8_t> node(xbCDXNodeSize);
    const TxbCDXLeafLayout layout = TxbCDXLeafLayout::For(FCodec.KeyLength, 0);
    TxbCDXLeafWriter w(FCodec, layout, node.data());
    w.Finish(xbCDXLeaf | xbCDXRootBit, xbCDXNone, xbCDXNone);
    FRootPage = FIndexFile->PageAllocate();
    FIndexFile->BlockWrite(FRootPage, node.data(), xbCDXNodeSize);
    FHeaderChanged = true;
}

void XBobjCDXTag::Create()
{
    XBobjIndexFile &file = *FIndexFile;
    // A tag without a header gets one. The header takes two pages, so a second one is allocated
    // right after.
    if (FHeaderPage < 0) {
        FHeaderPage = file.PageAllocate();
        file.PageAllocate();
    }
    std::vector<std::uint8_t> header(xbCDXHeaderSize, 0);
    // The header is written zeroed first, so its pages exist on disk before the build allocates
    // pages after them.
    file.BlockWrite(FHeaderPage, header.data(), xbCDXHeaderSize);
    XBO_dBaseFld *table = file.Table();
    // The directory, or a file with no table, gets an empty root. Otherwise the tag is built from
    // the table, the record count setting the leaf layout's highest record.
    if (IsDirectory() || !table) {
        CreateEmpty();
    } else {
        const std::int32_t records = table->RecordCount();
        XBobjSortCDX sort(FCodec, FUnique, static_cast<std::uint32_t>(std::max(records, 0)),
                          xbCollation().Order);
        // The tag itself is the page sink, so Build writes through CDXPageAllocate and
        // CDXPageWrite.
        FeedAndBuild(sort, [&](const auto &progress) { return sort.Build(*this, progress); });
    }
    FHeaderChanged = true;
    HeaderWrite();
}

std::uint32_t XBobjCDXTag::CDXPageAllocate()
{
    return static_cast<std::uint32_t>(FIndexFile->PageAllocate());
}

void XBobjCDXTag::CDXPageWrite(std::uint32_t position, const std::uint8_t *node)
{
    FIndexFile->BlockWrite(static_cast<std::int32_t>(position), node, xbCDXNodeSize);
}

// Points generic code at the root field of this tag's header; false for a tag that has no header
// page yet.
bool XBobjCDXTag::RootField(std::int32_t &headerAt, std::int32_t &field) const
{
    headerAt = FHeaderPage;
    field = HdrRoot;
    return FHeaderPage >= 0;
}

// Rejects a misaligned or unreadable header, a zero root, a key length out of range, a misaligned
// root or one past the file end, and a non-directory tag with no key expression. The key and for
// expressions are compiled again only when they changed or have no handler.
bool XBobjCDXTag::HeaderRead()
{
    FHeaderChanged = false;
    std::vector<std::uint8_t> b(xbCDXHeaderSize);
    XBO_DiskFile *disk = FIndexFile->DiskFile();
    if (FHeaderPage < 0 || FHeaderPage % xbCDXNodeSize != 0 ||
        !FIndexFile->BlockRead(FHeaderPage, b.data(), xbCDXHeaderSize))
        return false;
    TxbCDXHeader h;
    h.Decode(b.data());
    if (h.Root == 0 || h.KeyLength < 1 || h.KeyLength > xbCDXMaxKeyLength)
        return false;
    if (disk && (h.Root % xbCDXNodeSize != 0 || static_cast<std::int64_t>(h.Root) >= disk->FileSize()))
        return false;
    if (!IsDirectory() && h.KeyExpression.empty())
        return false;
    FRootPage = static_cast<std::int32_t>(h.Root);
    FVersion = h.Version;
    FKeyLength = static_cast<std::int16_t>(h.KeyLength);
    FUnique = (h.Options & xbCDXOptUnique) != 0;
    FCollation = h.Collation;
    FAscending = !h.Descending;
    // Keys are ascending on disk, so a descending tag is read in reverse.
    FReversed = h.Descending;
    FDescending = false;
    FOptions = IsDirectory() ? xbCDXOptDirectory : xbCDXOptTag;
    if (IsDirectory()) {
        FKeyType = 'C';
    } else {
        if (h.KeyExpression != FKeyExpression || !FKeyHandler) {
            FKeyExpression = h.KeyExpression;
            CompileKey();
        }
        // The stored for expression counts only when the header's for option bit is set.
        const std::string condition = (h.Options & xbCDXOptFor) ? h.ForExpression : std::string();
        if (condition != FForExpression || (!condition.empty() && !FForHandler)) {
            FForExpression = condition;
            CompileFor();
        }
        FHasFor = !FForExpression.empty();
        KeyTypeFromTrial();
        // Numeric and date keys must be 8 bytes, the size of the order-keeping form.
        if (FKeyType != 'C' && FKeyLength != 8)
            return false;
    }
    SetCodec();
    return true;
}

// Returns false without writing when nothing changed. The directory writes no expressions.
bool XBobjCDXTag::HeaderWrite()
{
    if (!FHeaderChanged)
        return false;
    TxbCDXHeader h;
    h.Root = static_cast<std::uint32_t>(FRootPage);
    h.Version = FVersion;
    h.KeyLength = static_cast<std::uint16_t>(FKeyLength);
    h.Options = FOptions;
    if (FUnique)
        h.Options |= xbCDXOptUnique;
    if (FHasFor)
        h.Options |= xbCDXOptFor;
    h.Collation = FCollation;
    h.Descending = !FAscending;
    if (!IsDirectory()) {
        h.KeyExpression = FKeyExpression;
        h.ForExpression = FHasFor ? FForExpression : std::string();
    }
    std::vector<std::uint8_t> b(xbCDXHeaderSize);
    h.Encode(b.data());
    FIndexFile->BlockWrite(FHeaderPage, b.data(), xbCDXHeaderSize);
    FHeaderChanged = false;
    return true;
}

bool XBobjCDXTag::DecodePage(const std::uint8_t *buffer, XBobjIndexKey &page)
{
    return DecodeSome(buffer, page, 0, nullptr);
}

// Decodes the keys from index `from` onward into page. For a seek in a leaf, it keeps only the
// first key the seek does not pass (the last key when it passes them all), and keeps the raw node
// so the rest can be decoded later.
bool XBobjCDXTag::DecodeSome(const std::uint8_t *buffer, XBobjIndexKey &page, int from, const TxbLeafSeek *seek)
{
    TxbCDXNodeReader reader;
    if (!reader.Begin(FCodec, buffer))
        return false;
    // Plain character keys go out as text. GENERAL and numeric keys go out as raw bytes, since
    // they compare byte by byte.
    const bool text = FCodec.Text && !FCodec.General;
    const bool leaf = reader.Leaf();
    const auto put = [&](XBobjIndexKeyData &key, std::string_view bytes, std::uint32_t recNo, std::uint32_t child) {
        if (text)
            key.SetAsString(bytes);
        else
            key.SetAsRaw(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        key.TieRecNo = static_cast<std::int32_t>(recNo);
        // TieRecNo is always the entry's record number; Reference is the record number in a leaf
        // and the child page in an interior node.
        key.Reference = static_cast<std::int32_t>(leaf ? recNo : child);
    };
    // A seek needs only a leaf's first key it does not pass (the last key
    // when it passes them all): the keys before it are left out.
    const bool seeking = leaf && seek && from == 0;
    const std::uint8_t kind = text ? xbvkCharacter : xbvkRaw;
    std::string_view bytes;
    std::uint32_t recNo, child;
    // Where the sought key differs from the last key it passed (see
    // TxbLeafSeek::PassesStored): a key that shares more bytes with that
    // one is passed too. Not for GENERAL keys, whose stored bytes are not
    // the bytes compared.
    int differs = -1;
    for (int index = 0; reader.Next(bytes, recNo, child); ++index) {
        // A child page must be non-zero, node-aligned and within the signed 32-bit range.
        if (!leaf && (child == 0 || child % xbCDXNodeSize != 0 || child > INT32_MAX))
            return false;
        if (index < from)
            continue;
        if (seeking) {
            const bool last = index + 1 >= reader.Head.Count;
            // Example: if the sought key passed the last key and differs from it at some byte, an
            // entry that shares more leading bytes with that key than that holds the same bytes at
            // that point, so it is passed without a comparison.
            if (!last && differs >= 0 && reader.Duplicate() > differs && static_cast<int>(bytes.size()) > differs)
                continue;
            if (!last && seek->PassesStored(bytes, kind, static_cast<std::int32_t>(recNo), differs)) {
                // Resetting differs to -1 keeps the shortcut from ever being used for GENERAL
                // keys.
                if (FCodec.General)
                    differs = -1;
                continue;
            }
            // A leaf decoded in part is checked whole now: the rest cannot fail.
            if (!reader.RestFits())
                return false;
            page.SkipKeys(index);
            XBobjIndexKeyData *key = page.NewKey();
            put(*key, bytes, recNo, child);
            page.Add(key);
            // The node is kept for later decoding only when the leaf holds keys other than the one
            // taken.
            if (!last || index > 0)
                page.KeepRest(buffer, xbCDXNodeSize, reader.Head.Count);
            break;
        }
        XBobjIndexKeyData *key = page.NewKey();
        put(*key, bytes, recNo, child);
        page.Add(key);
    }
    if (reader.Broken())
        return false;
    // Level and sibling links come from the node head, the same for a full decode and a partial
    // one.
    page.Level = leaf ? xbLeafLevel : xbInteriorLevel;
    page.LeftLink = static_cast<std::int32_t>(reader.Head.Left);
    page.RightLink = static_cast<std::int32_t>(reader.Head.Right);
    return true;
}

// Finds the child to descend into straight from the raw bytes of an interior node, without
// decoding it. A false result sends the caller to the decoded path: for GENERAL tags, leaves,
// empty nodes, or a count different from the caller's.
bool XBobjCDXTag::SeekStored(const std::uint8_t *bytes, int entries, const TxbLeafSeek &seek, int &index,
                             std::int32_t &child) const
{
    const std::int32_t count = xbGetLE16(bytes + NodeCount);
    if (FCodec.General || count != entries || count <= 0 || (xbGetLE16(bytes + NodeAttributes) & xbCDXLeaf) != 0)
        return false;
    const std::int32_t keyLength = FCodec.KeyLength;
    const std::int32_t size = keyLength + 8;
    const std::uint8_t *entriesAt = bytes + InteriorEntries;
    // Each key as the node hands it out: text without its trailing blanks,
    // other keys whole.
    const auto passes = [&](std::int32_t i) {
        const std::uint8_t *p = entriesAt + i * size;
        std::int32_t length = keyLength;
        if (FCodec.Text)
            while (length > 0 && p[length - 1] == ' ')
                --length;
        return seek.PassesStored(std::string_view(reinterpret_cast<const char *>(p), static_cast<size_t>(length)),
                                 FCodec.Text ? xbvkCharacter : xbvkRaw,
                                 static_cast<std::int32_t>(xbGetBE32(p + keyLength)));
    };
    // The first key the seek does not pass, else the last.
    index = xbFirstNotPassed(0, count - 1, passes);
    // The child page follows the key and its record number, big-endian.
    child = static_cast<std::int32_t>(xbGetBE32(entriesAt + index * size + keyLength + 4));
    return true;
}

// The highest value a leaf entry's record field must hold. The directory's references are header
// positions, so it uses the file size; tags use the table's record count. Either is raised to the
// largest reference on the page and clamped to the signed 32-bit range.
std::uint32_t XBobjCDXTag::HighestRecord(const XBobjIndexKey &page, int first, int count) const
{
    std::int64_t highest = 0;
    if (IsDirectory()) {
        if (XBO_DiskFile *disk = FIndexFile->DiskFile())
            highest = disk->FileSize();
    } else if (XBO_dBaseFld *table = FIndexFile->Table()) {
        highest = table->RecordCount();
    }
    for (int i = first; i < first + count; ++i)
        highest = std::max<std::int64_t>(highest, page.Items(i)->Reference);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(highest, 0, INT32_MAX));
}

// Interior pages fit by count; leaf pages by the summed LeafCost under the layout this page would
// be written with. The loop stops as soon as the total passes the area.
bool XBobjCDXTag::PageFits(const XBobjIndexKey &page, int first, int count)
{
    if (!page.IsLeaf())
        return count <= xbCDXInteriorCapacity(FCodec.KeyLength);
    const std::int32_t bytes =
        TxbCDXLeafLayout::For(FCodec.KeyLength, HighestRecord(page, first, count)).BytesPerEntry;
    std::int32_t total = 0;
    for (int i = first; i < first + count && total <= xbCDXLeafArea; ++i)
        total += FCodec.LeafCost(i > first ? page.Items(i - 1)->Bytes() : std::string_view(), i == first,
                                 page.Items(i)->Bytes(), bytes);
    return total <= xbCDXLeafArea;
}

// Interior pages split in half, with the extra key going left: 7 keys leave 4. A leaf sends left
// the keys before the one that brings the running cost to 250. Example: costs 100, 100 and 60
// reach 260 at the third key, so two go left. The clamp keeps at least one key on each side.
int XBobjCDXTag::SplitCount(const XBobjIndexKey &page, int first, int count)
{
    if (!page.IsLeaf())
        return count - count / 2;
    // The keys that take less than 250 bytes go left.
    const std::int32_t bytes =
        TxbCDXLeafLayout::For(FCodec.KeyLength, HighestRecord(page, first, count)).BytesPerEntry;
    std::int32_t total = 0;
    int k = 0;
    for (; k < count; ++k) {
        const int i = first + k;
        total += FCodec.LeafCost(k > 0 ? page.Items(i - 1)->Bytes() : std::string_view(), k == 0,
                                 page.Items(i)->Bytes(), bytes);
        if (total >= 250)
            break;
    }
    return std::clamp(k, 1, std::max(1, count - 1));
}

void XBobjCDXTag::EncodePage(const XBobjIndexKey &page, int first, int count, const TxbIndexPageFacts &facts,
                             std::uint8_t *buffer)
{
    const auto left = static_cast<std::uint32_t>(facts.LeftLink);
    const auto right = static_cast<std::uint32_t>(facts.RightLink);
    const std::uint16_t root = facts.Root ? xbCDXRootBit : 0;
    // Each leaf picks its layout from its own highest reference. A leaf the caller did not first
    // check with PageFits can overflow and throw here.
    if (facts.Level >= xbLeafLevel) {
        const TxbCDXLeafLayout layout = TxbCDXLeafLayout::For(FCodec.KeyLength, HighestRecord(page, first, count));
        TxbCDXLeafWriter w(FCodec, layout, buffer);
        for (int i = first; i < first + count; ++i)
            if (!w.Add(page.Items(i)->Bytes(), static_cast<std::uint32_t>(page.Items(i)->Reference)))
                throw std::logic_error("CDX leaf written with more keys than fit");
        w.Finish(static_cast<std::uint16_t>(xbCDXLeaf | root), left, right);
        return;
    }
    std::memset(buffer, 0, xbCDXNodeSize);
    xbPutLE16(buffer + NodeAttributes, static_cast<std::uint32_t>(xbCDXInterior | root));
    xbPutLE16(buffer + NodeCount, static_cast<std::uint32_t>(count));
    xbPutLE32(buffer + NodeLeft, left);
    xbPutLE32(buffer + NodeRight, right);
    const std::int32_t size = FCodec.KeyLength + 8;
    if (count > xbCDXInteriorCapacity(FCodec.KeyLength))
        throw std::logic_error("CDX interior node written with more keys than fit");
    std::uint8_t *p = buffer + InteriorEntries;
    // The interior form matches xbCDXInteriorEncode: padded key, then TieRecNo and Reference
    // big-endian.
    for (int i = first; i < first + count; ++i, p += size) {
        const XBobjIndexKeyData &k = *page.Items(i);
        FCodec.ToNode(k.Bytes(), p);
        xbPutBE32(p + FCodec.KeyLength, static_cast<std::uint32_t>(k.TieRecNo));
        xbPutBE32(p + FCodec.KeyLength + 4, static_cast<std::uint32_t>(k.Reference));
    }
}

// The version counter is saved with the rest of the tag's state and restored before the base
// state.
void XBobjCDXTag::SaveState()
{
    XBobjIndexTag::SaveState();
    FSavedVersion = FVersion;
}

void XBobjCDXTag::RestoreState()
{
    FVersion = FSavedVersion;
    XBobjIndexTag::RestoreState();
}

// A directory entry's key is the tag name; both its record number and its reference are the tag's
// header page.
void XBobjCDXTag::DirectoryInsert(const std::string &name, std::int32_t headerPage)
{
    XBobjIndexKeyData key(xbKeyRoom);
    key.SetAsString(name);
    key.Reference = key.TieRecNo = headerPage;
    KeyAdd(key);
}

// The key is put into stored form and sought by name and header page together, with the tag opened
// at its root only. A non-zero Seek result is taken as not found and returns false; otherwise the
// entry at the seek stack is deleted.
bool XBobjCDXTag::DirectoryRemove(const std::string &name, std::int32_t headerPage)
{
    XBobjIndexKeyData key(xbKeyRoom);
    key.SetAsString(name);
    StoreForm(key, true);
    key.Reference = key.TieRecNo = headerPage;
    TagOpen(xbtoRootOnly);
    if (Seek(key, headerPage, xbcmFull) != 0)
        return false;
    DeleteAtStack();
    return true;
}

// ---------------------------------------------------------------- file

XBobjCDXFile::XBobjCDXFile(XBO_dBaseFld *table, const std::string &fileName, bool overwrite, bool create,
                           bool readWrite, bool shared)
    : XBobjIndexFile(table)
{
    FOrdersByRecNo = true;
    // If the disk file cannot be opened, the constructor returns without setting FOpened.
    if (!OpenDiskFile(fileName, overwrite, create, readWrite, shared, ".CDX"))
        return;
    try {
        const std::int64_t size = DiskFile()->FileSize();
        // An empty file gets a new directory skeleton.
        if (size == 0) {
            CreateSkeleton();
        } else {
            // A file too short for the directory's header and root is
            // unusable, never made anew: its tags would be lost.
            if (size < xbCDXHeaderSize + xbCDXNodeSize)
                return;
            FDirectory = std::make_unique<XBobjCDXTag>(this, "", 0);
            if (!FDirectory->HeaderRead())
                return;
            // New pages are taken from the current file end.
            NextFreeRead();
            if (!ReadDirectory())
                return;
        }
        // New tags take the collation of this file family; the engine's
        // collation slot holds the GENERAL weights.
        TxbCollation &collation = xbCollation();
        // These are set on every successful open: new tags get MACHINE, and the GENERAL tables
        // fill the engine's collation slot.
        collation.NewTagCollation = xbCDXCollationMachine;
        collation.GeneralPrimary = xbCDXGeneralPrimary().data();
        collation.GeneralSecondary = xbCDXGeneralSecondary().data();
        MarkProduction();
        FOpened = true;
    } catch (const std::exception &) {
        // A header or directory that cannot be read: the file is unusable.
        FOpened = false;
    }
}

XBobjCDXFile::~XBobjCDXFile()
{
    CloseQuietly();
}

// The directory is released before the base close; by the comment in RecordChanged, that release
// is what writes its header and change counter.
void XBobjCDXFile::Close()
{
    if (FDirectory && WritesBack())
        FDirectory->TagRelease();
    XBobjIndexFile::Close();
}

void XBobjCDXFile::SaveState()
{
    XBobjIndexFile::SaveState();
    if (FDirectory)
        FDirectory->SaveState();
}

void XBobjCDXFile::RestoreState()
{
    XBobjIndexFile::RestoreState();
    if (FDirectory)
        FDirectory->RestoreState();
}

// With FNextFree at 0 and a header page of -1, Create allocates the directory's two header pages
// at the start of the file.
void XBobjCDXFile::CreateSkeleton()
{
    FNextFree = 0;
    FDirectory = std::make_unique<XBobjCDXTag>(this, "", 0);
    FDirectory->SetHeaderPage(-1);
    FDirectory->Create();
    FDirectory->TagOpen(xbtoTop);
}

// Compares the directory's entries with the open tags by name and header page. An unreadable
// directory, a different count, or any tag missing from it triggers ReadTagsAgain. Returns true
// when that happened.
bool XBobjCDXFile::FindMovedTags()
{
    std::vector<std::pair<std::string, std::int32_t>> entries;
    bool moved = !FDirectory || !DirectoryEntries(entries) || static_cast<int>(entries.size()) != TagCount();
    for (const XBobjIndexTag *tag : FTags)
        moved = moved || std::none_of(entries.begin(), entries.end(), [&](const auto &e) {
                    return e.first == tag->TagName() && e.second == tag->HeaderPage();
                });
    if (moved)
        ReadTagsAgain();
    return moved;
}

// Reads the directory in key order, one name and header position per entry, with trailing blanks
// and zeros cut from the names. It fails on a position that is not positive or not node-aligned,
// and stops after 4096 entries, so a damaged directory cannot loop without end. Exceptions become
// false.
bool XBobjCDXFile::DirectoryEntries(std::vector<std::pair<std::string, std::int32_t>> &entries)
{
    entries.clear();
    try {
        FDirectory->TagOpen(xbtoRootOnly);
        for (std::int32_t pos = FDirectory->KeyRead(xbkrTop); pos != 0; pos = FDirectory->KeyRead(xbkrNext)) {
            std::string name = FDirectory->CurrentKey().AsString();
            while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
                name.pop_back();
            if (pos <= 0 || pos % xbCDXNodeSize != 0 || entries.size() >= 4096)
                return false;
            entries.emplace_back(name, pos);
        }
        FDirectory->TagRelease();
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// Fills FTags afresh from the directory. One tag whose header cannot be read fails the whole read.
bool XBobjCDXFile::ReadDirectory()
{
    FTags.Clear();
    std::vector<std::pair<std::string, std::int32_t>> entries;
    if (!DirectoryEntries(entries))
        return false;
    for (const auto &[name, pos] : entries) {
        auto tag = std::make_unique<XBobjCDXTag>(this, name, pos);
        if (!tag->HeaderRead())
            return false;
        // Ownership passes to FTags only after HeaderRead succeeds, so a failed tag is freed by
        // the unique_ptr.
        FTags.Add(tag.release());
    }
    return true;
}

int XBobjCDXFile::TagAdd(const std::string &tagName, const std::string &keyExpression, bool unique, bool ascending,
                         const std::string &forExpression)
{
    // Names are stored trimmed and with ASCII letters upper-cased.
    const std::string name = xbAsciiUpper(xbTrimSpaces(tagName));
    // Everything is checked before a tag of the same name goes.
    auto tag = std::make_unique<XBobjCDXTag>(this, name, -1);
    if (!tag->Define(keyExpression, unique, ascending, forExpression))
        return 0;
    if (TagByName(name))
        TagDelete(name);
    // The tag joins the file's tags once the directory holds it: a shared
    // file's tags are checked against the directory before every write
    // (FindMovedTags), and one the directory lacks marks the file damaged.
    tag->Create();
    FDirectory->DirectoryInsert(name, tag->HeaderPage());
    FDirectory->TagRelease();
    FTags.Add(tag.release());
    return 1;
}

// Takes the directory entry out and drops the tag. When no tags remain, Rebuild cuts the file back
// to its skeleton.
int XBobjCDXFile::TagDelete(const std::string &tagName)
{
    XBobjIndexTag *tag = TagByName(xbTrimSpaces(tagName));
    if (!tag)
        return 0;
    FDirectory->DirectoryRemove(tag->TagName(), tag->HeaderPage());
    FDirectory->TagRelease();
    FTags.Remove(tag);
    if (TagCount() == 0)
        Rebuild();
    return 1;
}

// The next page is set from FileEnd for node-sized pages.
std::int32_t XBobjCDXFile::NextFreeRead()
{
    FNextFree = FileEnd(xbCDXNodeSize);
    return FNextFree;
}

// One node-sized page; the limit keeps every page position within a signed 32-bit value.
std::int32_t XBobjCDXFile::PageAllocate()
{
    return TakeNextFree(xbCDXNodeSize, INT32_MAX - xbCDXNodeSize);
}

// Rewrites the file compactly: it is cut to three pages (the directory's two header pages and its
// empty root), then every tag gets a new header and is built again from the table, all with
// version 0.
void XBobjCDXFile::Rebuild()
{
    if (!DiskFile() || !FDirectory)
        return;
    constexpr std::int32_t skeleton = 3 * xbCDXNodeSize;
    RebuildAside(skeleton, [this] {
        // Every tag and the directory are released before the file is cut under them.
        for (XBobjIndexTag *tag : FTags)
            tag->TagRelease();
        FDirectory->TagRelease();
        DiskFile()->Truncate(skeleton);
        // The directory: header at 0, an empty root leaf at 1024.
        FNextFree = 2 * xbCDXNodeSize;
        FDirectory->SetVersion(0);
        FDirectory->CreateEmpty();
        FDirectory->HeaderWrite();
        for (XBobjIndexTag *t : FTags) {
            auto *tag = static_cast<XBobjCDXTag *>(t);
            const std::int32_t header = PageAllocate();
            PageAllocate();
            tag->SetHeaderPage(header);
            tag->SetVersion(0);
            tag->Create();
            FDirectory->DirectoryInsert(tag->TagName(), header);
        }
        FDirectory->TagRelease();
    });
}

void XBobjCDXFile::ReadTagsAgain()
{
    // Headers are found again by name, since a rebuild by another writer moves them. A missing or
    // unreadable one marks the file damaged instead of failing.
    FNextFree = -1;
    // A rebuild moves the tags' headers: they are found again by name.
    std::vector<std::pair<std::string, std::int32_t>> entries;
    if (!FDirectory || !FDirectory->ReadHeaderAgain(0) || !DirectoryEntries(entries)) {
        FDamaged = true;
        return;
    }
    for (XBobjIndexTag *tag : FTags) {
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto &e) { return e.first == tag->TagName(); });
        if (entry == entries.end() || !tag->ReadHeaderAgain(entry->second))
            FDamaged = true;
    }
}

// Every record change adds one to the directory's change counter, after first taking up the count
// another writer left.
bool XBobjCDXFile::RecordChanged(std::int32_t recNo, bool append)
{
    if (FDirectory) {
        // A shared file counts on from what the other writers left (the
        // header lock is held): a change of theirs and one of ours never
        // give the same count.
        ChangedByOther();
        FDirectory->SetVersion(FDirectory->Version() + 1);
        FDirectory->MarkHeaderChanged();
        // Others read the counter of a shared file: it goes to disk at once,
        // before the header lock is let go. A file opened for this program
        // alone gets it when the directory is released (at the latest when
        // the file is closed).
        if (DiskFile() && DiskFile()->Shared())
            FDirectory->HeaderWrite();
    }
    return XBobjIndexFile::RecordChanged(recNo, append);
}

// Reads the counter straight from the first block. When it differs from ours it becomes ours and
// the result is true, so each foreign change is reported once.
bool XBobjCDXFile::ChangedByOther()
{
    XBO_DiskFile *disk = DiskFile();
    if (!disk || !disk->Shared() || !FDirectory)
        return false;
    std::uint8_t b[xbCDXNodeSize];
    if (!BlockRead(0, b, xbCDXNodeSize))
        return false;
    // Each change of another is told once: its count becomes ours.
    const std::uint32_t version = xbGetLE32(b + HdrVersion);
    if (version == FDirectory->Version())
        return false;
    FDirectory->SetVersion(version);
    return true;
}

// Reads, patches and writes back one node's sibling links; -2 leaves a link unchanged. A read
// failure is reported through ReportError.
void XBobjCDXFile::LinkPatch(std::int32_t pageNo, std::int32_t leftLink, std::int32_t rightLink)
{
    std::uint8_t b[xbCDXNodeSize];
    if (!BlockRead(pageNo, b, xbCDXNodeSize))
        ReportError(xbeIndexUnusable, xbNoSubCode, FFileName);
    if (leftLink != -2)
        xbCDXSetLeft(b, static_cast<std::uint32_t>(leftLink));
    if (rightLink != -2)
        xbCDXSetRight(b, static_cast<std::uint32_t>(rightLink));
    BlockWrite(pageNo, b, xbCDXNodeSize);
}

// The Default and FoxLock protocols lock one byte at this fixed offset; every other protocol takes
// the base class range.
TxbLockRange XBobjCDXFile::HeaderLockRange() const
{
    // Where other programs of this format lock the header.
    if (FLockProtocol == TxbLokProtocol::Default || FLockProtocol == TxbLokProtocol::FoxLock)
        return {0x7FFFFFFE, 1};
    return XBobjIndexFile::HeaderLockRange();
}
