/*
 * Reads and writes MDX multiple-index files: a file header with a tag table, and for each tag a
 * header block plus nodes whose entries are a 4-byte pointer followed by the key. Numeric keys are
 * stored in a packed-decimal form. In memory and during seeks, xbMDXNumberEncode and
 * xbMDXNumberSortKey turn them into a 10-byte sortable form whose byte order is numeric order, and
 * EncodePage turns that form back into packed bytes on write. XBobjMDXTag checks and converts its
 * header and nodes and chains the nodes it allocates through FNodeLinks. XBobjMDXFile validates
 * the tag table, keeps tags sorted by name, allocates blocks from the next-free unit and builds
 * tags through XBobjSortMDX.
 */
#include "xbase/MdxIndex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xbase/SystemLayer.h"
#include "xbase/Dates.h"
#include "xbase/Messages.h"
#include "xbase/ErrorTable.h"
#include "xbase/Fields.h"
#include "xbase/Common.h"

namespace {

// Every node starts with a 4-byte key count and a 4-byte link, ahead of its entries.
constexpr std::int32_t kNodeHead = 8;
// The exponent byte holds the decimal exponent plus this bias, so 0.12345 x 10^3 is stored as 55.
constexpr int kExponentBias = 52;
constexpr int kMaxDigits = 15;

// Today as year mod 100, month, day.
void PutDate(std::uint8_t *p)
{
    int year = 0, month = 0, day = 0;
    TxbDBFDate &dates = xbDBFDate();
    dates.Decode(dates.Today(), year, month, day);
    p[0] = static_cast<std::uint8_t>(year % 100);
    p[1] = static_cast<std::uint8_t>(month);
    p[2] = static_cast<std::uint8_t>(day);
}

// Powers of ten a double holds exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

} // namespace

// ---------------------------------------------------------------- packed decimal

namespace {

// The value's fifteen significant digits as an integer m (10^14 <= m <
// 10^15) and its exponent e: value = 0.d1d2...d15 x 10^e. False when the
// value lies where one scaling by an exact power of ten cannot give them.
bool QuickDigits(double magnitude, std::uint64_t &m, int &e)
{
    // From the binary exponent: magnitude < 2^b, so e is this or one more.
    int b;
    // frexp gives magnitude = f x 2^b with 0.5 <= f < 1, so 2^(b-1) <= magnitude < 2^b.
    std::frexp(magnitude, &b);
    // (b - 1) times log10(2) gives a first guess at e. For 123.45, b is 7 and the guess is 2.
    e = static_cast<int>(std::floor((b - 1) * 0.30102999566398120)) + 1;
    for (int tries = 0; tries < 3; ++tries) {
        // Scaling by 10^(15 - e) should put the fifteen digits in [10^14, 10^15). k must index
        // kPow10, so the product is a single exactly rounded multiplication.
        const int k = kMaxDigits - e;
        if (k < 0 || k > 22)
            return false;
        const double scaled = std::nearbyint(magnitude * kPow10[k]);
        // For 123.45 with e = 2 the product is 1.2345e15, so e becomes 3 and the next try gives m
        // = 123450000000000.
        if (scaled >= 1e15) {
            ++e;   // the logarithm fell short, or rounding carried
            continue;
        }
        if (scaled < 1e14) {
            --e;
            continue;
        }
        m = static_cast<std::uint64_t>(scaled);
        return true;
    }
    return false;
}

} // namespace

// Writes the packed form. Byte 0 is the biased exponent. Byte 1 holds the sign in bit 7 and the
// stored digit count in bits 2-6, with bit 0 set. The digits follow, two BCD digits per byte, the
// first in the high nibble.
void xbMDXNumberEncode(double value, std::uint8_t *out)
{
    std::memset(out, 0, xbMDXNumberSize);
    // NaN and both zeros are stored as exponent 0 with no digits.
    if (std::isnan(value) || value == 0) {
        out[0] = kExponentBias;
        out[1] = 1;
        return;
    }
    const bool negative = value < 0;
    const double magnitude = std::fabs(value);
    char digits[kMaxDigits];
    int count = kMaxDigits;
    int exponent;
    std::uint64_t m = 0;
    // Infinities and values of 10^15 or more skip digit extraction and are clamped below, so a
    // negative one becomes -999999999999999.
    if (std::isinf(magnitude) || magnitude >= 1e15) {
        exponent = kMaxDigits + 1;
    } else if (QuickDigits(magnitude, m, exponent)) {
        // Peels m's digits off from the least significant end into digits[14] down to digits[0].
        for (int i = kMaxDigits - 1; i >= 0; --i, m /= 10)
            digits[i] = static_cast<char>(m % 10);
    } else {
        // Fifteen significant digits: d.dddddddddddddde+XX.
        char text[40];
        // Handles magnitudes QuickDigits cannot reach. The text is one digit, the point at
        // text[1], fourteen digits, then the exponent. The printed exponent is one less than that
        // of the 0.d form.
        std::snprintf(text, sizeof text, "%.*e", kMaxDigits - 1, magnitude);
        digits[0] = static_cast<char>(text[0] - '0');
        for (int i = 1; i < kMaxDigits; ++i)
            digits[i] = static_cast<char>(text[i + 1] - '0');
        exponent = std::atoi(std::strchr(text, 'e') + 1) + 1;
    }
    if (exponent > kMaxDigits) {
        // 10^15 and above: fifteen nines.
        exponent = kMaxDigits;
        std::memset(digits, 9, sizeof digits);
    }
    if (exponent < -kExponentBias) {
        // Too small for the exponent byte: zero.
        out[0] = kExponentBias;
        out[1] = 1;
        return;
    }
    // Trailing zero digits are not stored.
    while (count > 0 && digits[count - 1] == 0)
        --count;
    for (int i = 0; i < count; ++i)
        out[2 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? digits[i] << 4 : digits[i]);
    // For 123.45: digits 1,2,3,4,5, count 5, bytes 3 (0x12 0x34 0x50), byte 0 = 55 and byte 1 = 6
    // x 4 + 1 = 25. The count written is always even, rounded up from the real one.
    const int bytes = (count + 1) / 2;
    out[0] = static_cast<std::uint8_t>(exponent + kExponentBias);
    out[1] = static_cast<std::uint8_t>((2 * bytes) * 4 + 1 + (negative ? 0x80 : 0));
}

double xbMDXNumberDecode(const std::uint8_t *bytes)
{
    // Bits 2-6 count the digits; an odd count leaves the last low nibble
    // unused. value = 0.d1d2...dn x 10^exponent = d1d2...dn x 10^(exponent - n)
    const int digits = std::min((bytes[1] >> 2) & 0x1F, 2 * (xbMDXNumberSize - 2));
    // At most 19 digits are taken, so the mantissa stays below 10^19 and fits in 64 bits. Nibbles
    // above 9 read as 9.
    const int taken = std::min(digits, 19);
    std::uint64_t mantissa = 0;
    int i = 0;
    for (; i + 1 < taken; i += 2) {
        const std::uint8_t b = bytes[2 + i / 2];
        mantissa = mantissa * 100 + std::min(b >> 4, 9) * 10 + std::min(b & 0x0F, 9);
    }
    if (i < taken)
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(std::min(bytes[2 + i / 2] >> 4, 9));
    // For bytes 55, 25, 0x12 0x34 0x50: 6 digits, mantissa 123450, scale 3 - 6 = -3, giving 123450
    // / 1000 = 123.45.
    const int scale = (bytes[0] - kExponentBias) - taken;
    double value;
    if (mantissa == 0) {
        value = 0;
    } else if (mantissa < (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
        // Both exact: one correctly rounded step.
        const double m = static_cast<double>(mantissa);
        value = scale < 0 ? m / kPow10[-scale] : m * kPow10[scale];
    } else {
        char text[48];
        // Otherwise the value is written out as decimal text, mantissa then e and scale, and
        // parsed with strtod.
        std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(mantissa), scale);
        value = std::strtod(text, nullptr);
    }
    // Bit 7 of byte 1 is the sign.
    return (bytes[1] & 0x80) ? -value : value;
}

namespace {

// xbMDXNumberSortKey of a number normalised as this engine writes them (a
// digit count, a first digit that is not 0; every key a seek compares): the
// eight digit bytes as one word, those past the count cleared, each turned
// over for a negative number. False for any other form.
inline bool NormalisedSortKey(const std::uint8_t *packed, std::uint8_t *sortable)
{
    static_assert(xbMDXSortKeySize - 2 == 8);
    // The masks below need the word's lowest byte to be the first digit byte. Other hosts
    // therefore always take the general path of xbMDXNumberSortKey.
    if constexpr (std::endian::native != std::endian::little)
        return false;
    const int count = std::min((packed[1] >> 2) & 0x1F, 2 * (xbMDXSortKeySize - 2));
    if (count == 0 || (packed[2] >> 4) == 0)
        return false;
    const int bytes = (count + 1) / 2;
    std::uint64_t digits;
    std::memcpy(&digits, packed + 2, 8);
    // The mask keeps the first bytes digit bytes, which are the word's low bytes; 8 is
    // special-cased because shifting a 64-bit value by 64 is undefined. For count 5, bytes is 3
    // and kept is 0xFFFFFF. The odd count then clears the unused low nibble of the third byte,
    // giving 0xF0FFFF.
    std::uint64_t kept = bytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
    if (count % 2)
        kept &= ~(std::uint64_t{0x0F} << (8 * (bytes - 1)));
    digits &= kept;
    const bool negative = packed[1] & 0x80;
    // Every digit byte is inverted, the zeros past the count included. This matches the general
    // path's 0xFF - digit and makes larger magnitudes compare lower.
    if (negative)
        digits = ~digits;
    // Lead byte 1 for negatives, 2 for zero (from the general path) and 3 for positives puts every
    // negative below zero and zero below every positive. Bytes 0 and 4 are left for the sentinels.
    sortable[0] = negative ? 1 : 3;
    // Among negatives the exponent is turned over, so a larger exponent, meaning a larger
    // magnitude, sorts lower.
    sortable[1] = static_cast<std::uint8_t>(negative ? 0xFF - packed[0] : packed[0]);
    std::memcpy(sortable + 2, &digits, 8);
    return true;
}

} // namespace

// Builds the 10-byte sortable key: a lead byte, an exponent byte, then eight digit bytes
// left-aligned with a nonzero first digit, all compared byte by byte.
void xbMDXNumberSortKey(const std::uint8_t *packed, std::uint8_t *sortable)
{
    if (NormalisedSortKey(packed, sortable))
        return;
    const int count = std::min((packed[1] >> 2) & 0x1F, 2 * (xbMDXSortKeySize - 2));
    std::memset(sortable, 0, xbMDXSortKeySize);
    int exponent = packed[0];
    std::uint8_t *digits = sortable + 2;
    // Gives the same bytes as NormalisedSortKey for these inputs. It is reached on hosts where
    // that function returns false.
    if (count > 0 && (packed[2] >> 4) != 0) {
        // Normalised, as this engine writes them: the digit bytes as they
        // are, nothing past the count.
        const int bytes = (count + 1) / 2;
        std::memcpy(digits, packed + 2, static_cast<size_t>(bytes));
        if (count % 2)
            digits[bytes - 1] &= 0xF0;
    } else {
        // Leading zero digits move into the exponent.
        int at = 0;
        // Each leading zero digit lowers the exponent by one. Digits 0,1,2 with exponent byte 55
        // (0.012 x 10^3) become digits 1,2 with 54 (0.12 x 10^2).
        for (int i = 0; i < count; ++i) {
            const int d = (i % 2 == 0 ? packed[2 + i / 2] >> 4 : packed[2 + i / 2] & 0x0F);
            if (at == 0 && d == 0) {
                --exponent;
                continue;
            }
            digits[at / 2] |= static_cast<std::uint8_t>(at % 2 == 0 ? d << 4 : d);
            ++at;
        }
        // No nonzero digit, or an exponent pushed below the byte's range, gives the zero key.
        if (at == 0 || exponent < 0) {
            std::memset(sortable, 0, xbMDXSortKeySize);
            sortable[0] = 2;   // zero
            return;
        }
    }
    if (packed[1] & 0x80) {
        sortable[0] = 1;
        // On a byte, 0xFF - x equals ~x, so this matches NormalisedSortKey's word inversion.
        sortable[1] = static_cast<std::uint8_t>(0xFF - exponent);
        for (int i = 0; i < xbMDXSortKeySize - 2; ++i)
            digits[i] = static_cast<std::uint8_t>(0xFF - digits[i]);
    } else {
        sortable[0] = 3;
        sortable[1] = static_cast<std::uint8_t>(exponent);
    }
}

// Turns a sortable key back into packed bytes for storing. The stored digit count is twice the
// number of digit bytes up to the last nonzero one, so trailing zero bytes are dropped.
void xbMDXNumberFromSortKey(const std::uint8_t *sortable, std::uint8_t *packed)
{
    switch (sortable[0]) {
    case 1:
    case 3: {
        std::memset(packed, 0, xbMDXNumberSize);
        const bool negative = sortable[0] == 1;
        packed[0] = negative ? static_cast<std::uint8_t>(0xFF - sortable[1]) : sortable[1];
        int bytes = 0;
        for (int i = 0; i < xbMDXSortKeySize - 2; ++i) {
            // For a negative key, inverting back also turns the 0xFF bytes past the digits into 0
            // again.
            packed[2 + i] = negative ? static_cast<std::uint8_t>(0xFF - sortable[2 + i]) : sortable[2 + i];
            if (packed[2 + i] != 0)
                bytes = i + 1;
        }
        packed[1] = static_cast<std::uint8_t>(2 * bytes * 4 + 1 + (negative ? 0x80 : 0));
        break;
    }
    // Lead byte 0 is the descending sentinel and 4 the ascending one. Both are stored as fifteen
    // nines with the matching sign, the packed values furthest out.
    case 0:
        xbMDXNumberEncode(-HUGE_VAL, packed);   // the keys above every key
        break;
    case 4:
        xbMDXNumberEncode(HUGE_VAL, packed);
        break;
    // Any other lead byte, including 2 for the zero key, is stored as zero.
    default:
        xbMDXNumberEncode(0, packed);
        break;
    }
}

std::int32_t xbMDXEntrySize(std::int32_t keyLength)
{
    // A 4-byte pointer plus the key, rounded up to a multiple of 4, so a key length of 10 gives
    // 16.
    return (keyLength + 4 + 3) / 4 * 4;
}

std::int32_t xbMDXMaxKeys(std::int32_t entrySize, std::int32_t blockSize)
{
    // One slot beyond what fits after the node head is held back for the keyless last entry an
    // interior node carries. For a 512-byte block and 16-byte entries that is 504 / 16 - 1 = 30.
    return entrySize > 0 ? (blockSize - kNodeHead) / entrySize - 1 : 0;
}

// ---------------------------------------------------------------- tag

XBobjMDXTag::XBobjMDXTag(XBobjMDXFile *file, const std::string &tagName, std::int32_t headerUnit)
    : XBobjIndexTag(file, tagName, headerUnit)
{
    FKindName = "MDX";
}

XBobjMDXFile &XBobjMDXTag::File() const
{
    return *static_cast<XBobjMDXFile *>(FIndexFile);
}

void XBobjMDXTag::KeyForm(XBobjIndexKeyData &key, bool trim)
{
    switch (FKeyType) {
    case 'N': {
        // A raw key of the sortable size is taken as already converted, so applying KeyForm twice
        // changes nothing.
        if (key.Kind() == xbvkRaw && key.Length() == xbMDXSortKeySize)
            break;   // in stored form already
        std::uint8_t packed[xbMDXNumberSize], sortable[xbMDXSortKeySize];
        // Numbers pass through the packed form first, so a sought key gets the same fifteen-digit
        // rounding as the stored keys.
        xbMDXNumberEncode(xbKeyNumber(key, 'N'), packed);
        xbMDXNumberSortKey(packed, sortable);
        key.SetAsRaw(sortable, xbMDXSortKeySize);
        break;
    }
    case 'D': {
        // A logical key, and any day below 0.1, map to the blank-date value.
        const double day = key.Kind() == xbvkLogical ? 0 : xbKeyNumber(key, 'D');
        key.SetAsDouble(day < 0.1 ? xbMDXBlankDate : day);
        break;
    }
    default:
        XBobjIndexTag::KeyForm(key, trim);
        break;
    }
}

void XBobjMDXTag::SetSentinel(XBobjIndexKeyData &key) const
{
    if (FKeyType == 'C') {
        SetTextSentinel(key);
    } else if (FKeyType == 'N') {
        // Above every number in the tag's order: below them all for a
        // descending tag.
        std::uint8_t sortable[xbMDXSortKeySize] = {static_cast<std::uint8_t>(FDescending ? 0 : 4)};
        // Lead byte 4 lies above the positives' 3, and 0 lies below the negatives' 1. The other
        // nine bytes are zero.
        key.SetAsRaw(sortable, xbMDXSortKeySize);
    } else {
        // Dates use the lowest or highest date value in the same way.
        key.SetAsDouble(FDescending ? xbMDXLowest : xbMDXHighest);
    }
}

int XBobjMDXTag::KeyCompare(const TxbVariant &a, const TxbVariant &b, int mode) const
{
    return FKeyType == 'C' ? CompareTextSentinel(a, b, mode) : CoreCompare(a, b, mode);
}

bool XBobjMDXTag::SizeKey()
{
    // On failure the entry size and keys per page are left as they were.
    if (!SizeFromTrial(xbMDXNumberSize, xbMDXMaxKeyLength))
        return false;
    FEntrySize = static_cast<std::uint16_t>(xbMDXEntrySize(FKeyLength));
    FKeysPerPage = static_cast<std::uint16_t>(xbMDXMaxKeys(FEntrySize, File().BlockSize()));
    return true;
}

bool XBobjMDXTag::Define(const std::string &keyExpression, bool unique, bool ascending,
                         const std::string &forExpression)
{
    XBobjIndexTag::Define(keyExpression, unique, ascending, forExpression);
    // HeaderWrite and the numeric sentinel read FDescending, which mirrors the ascending argument.
    FDescending = !ascending;
    return SizeKey();
}

void XBobjMDXTag::Create()
{
    XBobjMDXFile &file = File();
    const std::int32_t block = file.BlockSize();
    // A header page below 0 means none has been taken for this tag yet.
    if (FHeaderPage < 0)
        FHeaderPage = file.PageAllocate();
    std::vector<std::uint8_t> zero(static_cast<size_t>(block), 0);
    file.BlockWrite(FHeaderPage * xbMDXUnit, zero.data(), block);
    // The node chain starts empty. AllocatePage links each node taken during the build to the one
    // taken before it.
    FFirstNode = FLastNode = 0;
    FNodeLinks.clear();
    XBO_dBaseFld *table = file.Table();
    // With records, the sort builds the tree. An empty table gets one zeroed block as root, which
    // decodes as a leaf with no keys.
    if (table && table->RecordCount() > 0) {
        XBobjSortMDX sort(*this);
        sort.Build();
    } else {
        FRootPage = AllocatePage();
        file.BlockWrite(FRootPage * xbMDXUnit, zero.data(), block);
    }
    // The links are needed only while this build writes its nodes.
    FNodeLinks.clear();
    FHeaderChanged = true;
    // HeaderWrite records the root and the first and last nodes of the chain.
    HeaderWrite();
}

void XBobjMDXTag::SaveState()
{
    XBobjIndexTag::SaveState();
    FSavedFirstNode = FFirstNode;
    FSavedLastNode = FLastNode;
}

void XBobjMDXTag::RestoreState()
{
    // Links of nodes made meanwhile are given again when a node is taken.
    FFirstNode = FSavedFirstNode;
    FLastNode = FSavedLastNode;
    XBobjIndexTag::RestoreState();
}

std::int32_t XBobjMDXTag::AllocatePage()
{
    const std::int32_t node = FIndexFile->PageAllocate();
    // Each new node records the previously last node as its link, which EncodePage writes into
    // bytes 4-7 of the node. A tag's first node links to 0.
    FNodeLinks[node] = FLastNode;
    if (FFirstNode == 0)
        FFirstNode = node;
    FLastNode = node;
    FHeaderChanged = true;
    return node;
}

bool XBobjMDXTag::RootField(std::int32_t &headerAt, std::int32_t &field) const
{
    headerAt = FHeaderPage * xbMDXUnit;
    field = xbMDXTagRoot;
    // Reports where the root field sits in the header block; returns false while the tag has no
    // header page.
    return FHeaderPage > 0;
}

bool XBobjMDXTag::HeaderRead()
{
    FHeaderChanged = false;
    XBO_DiskFile *disk = FIndexFile->DiskFile();
    const std::int32_t block = File().BlockSize();
    std::vector<std::uint8_t> b(static_cast<size_t>(block));
    // A failed read leaves the tag's fields unchanged and returns false.
    if (!disk || FHeaderPage <= 0 || !FIndexFile->BlockRead(FHeaderPage * xbMDXUnit, b.data(), block))
        return false;
    const std::uint32_t root = xbGetLE32(b.data() + xbMDXTagRoot);
    const char type = static_cast<char>(b[xbMDXTagKeyType]);
    const std::int32_t keyLength = xbGetLE16(b.data() + xbMDXTagKeyLength);
    const std::int32_t maxKeys = xbGetLE16(b.data() + xbMDXTagMaxKeys);
    const std::int32_t entry = xbGetLE16(b.data() + xbMDXTagEntryBytes);
    const std::string key = xbTextAt(b.data() + xbMDXTagExpression, xbMDXMaxExpression + 1);
    const bool hasFor = b[xbMDXTagHasFor] != 0;
    // The for expression is read only when its flag byte is set.
    const std::string condition = hasFor ? xbTextAt(b.data() + xbMDXTagFor, xbMDXMaxForExpression + 1) : std::string();
    // Sizes that would lead node reads astray make the file unusable.
    const bool lengthFits = type == 'C'   ? keyLength >= 1 && keyLength <= xbMDXMaxKeyLength
                            : type == 'N' ? keyLength == xbMDXNumberSize
                            : type == 'D' ? keyLength == 8
                                          : false;
    const std::int64_t size = disk->FileSize();
    // Geometry is checked against the block and the file before anything is kept. A numeric tag's
    // key length must equal the packed size, and entries must hold a pointer plus the key. The
    // counted entries must fit after the 8-byte node head, and the root block must lie within the
    // file.
    if (!lengthFits || entry < keyLength + 4 || maxKeys < 1 || kNodeHead + std::int64_t{maxKeys} * entry > block ||
        root == 0 || static_cast<std::int64_t>(root) * xbMDXUnit + block > size || key.empty())
        return false;
    FRootPage = static_cast<std::int32_t>(root);
    FKeyType = type;
    FKeyLength = static_cast<std::int16_t>(keyLength);
    FKeysPerPage = static_cast<std::uint16_t>(maxKeys);
    FEntrySize = static_cast<std::uint16_t>(entry);
    FUnique = b[xbMDXTagUnique] != 0;
    FAscending = (b[xbMDXTagFlags] & xbMDXFlagDescending) == 0;
    FDescending = !FAscending;
    FFirstNode = static_cast<std::int32_t>(xbGetLE32(b.data() + xbMDXTagFirstNode));
    FLastNode = static_cast<std::int32_t>(xbGetLE32(b.data() + xbMDXTagLastNode));
    FNodeLinks.clear();
    // Expressions are compiled again only when their text changed or no handler exists yet, so
    // rereading an unchanged header does not recompile.
    if (key != FKeyExpression || !FKeyHandler) {
        FKeyExpression = key;
        CompileKey();
    }
    if (condition != FForExpression || (!condition.empty() && !FForHandler)) {
        FForExpression = condition;
        CompileFor();
    }
    FHasFor = !FForExpression.empty();
    return true;
}

bool XBobjMDXTag::HeaderWrite()
{
    // Returns false without writing when nothing was marked changed.
    if (!FHeaderChanged)
        return false;
    const std::int32_t block = File().BlockSize();
    // The whole block is written starting from zeros, so any field not set below is stored as 0.
    std::vector<std::uint8_t> b(static_cast<size_t>(block), 0);
    xbPutLE32(b.data() + xbMDXTagRoot, static_cast<std::uint32_t>(FRootPage));
    b[xbMDXTagFlags] = static_cast<std::uint8_t>(xbMDXFlagBase | (FUnique ? xbMDXFlagUnique : 0) |
                                                 (FDescending ? xbMDXFlagDescending : 0));
    b[xbMDXTagKeyType] = static_cast<std::uint8_t>(FKeyType);
    xbPutLE16(b.data() + xbMDXTagKeyLength, static_cast<std::uint32_t>(FKeyLength));
    xbPutLE16(b.data() + xbMDXTagMaxKeys, FKeysPerPage);
    xbPutLE16(b.data() + xbMDXTagEntryBytes, FEntrySize);
    b[xbMDXTagUnique] = FUnique ? xbMDXFlagUnique : 0;
    // Expressions longer than the field are cut to its size. The zeroed block leaves a 0 after
    // them, inside the size that HeaderRead reads back.
    std::memcpy(b.data() + xbMDXTagExpression, FKeyExpression.data(),
                std::min<size_t>(FKeyExpression.size(), xbMDXMaxExpression));
    b[xbMDXTagHasFor] = FHasFor ? 1 : 0;
    b[xbMDXTagOne] = 1;
    xbPutLE32(b.data() + xbMDXTagFirstNode, static_cast<std::uint32_t>(FFirstNode));
    xbPutLE32(b.data() + xbMDXTagLastNode, static_cast<std::uint32_t>(FLastNode));
    if (FHasFor)
        std::memcpy(b.data() + xbMDXTagFor, FForExpression.data(),
                    std::min<size_t>(FForExpression.size(), xbMDXMaxForExpression));
    FIndexFile->BlockWrite(FHeaderPage * xbMDXUnit, b.data(), block);
    FHeaderChanged = false;
    return true;
}

bool XBobjMDXTag::DecodePage(const std::uint8_t *buffer, XBobjIndexKey &page)
{
    // Decodes every entry, with no seek.
    return DecodeSome(buffer, page, 0, nullptr);
}

bool XBobjMDXTag::StoredKeyPassed(const TxbLeafSeek &seek, const std::uint8_t *key, std::int32_t keyBytes) const
{
    switch (FKeyType) {
    case 'C':
        return seek.PassesStored(xbEntryText(key, keyBytes), xbvkCharacter, 0);
    case 'N': {
        std::uint8_t sortable[xbMDXSortKeySize];
        // The fast path is tried first; xbMDXNumberSortKey covers stored numbers that are not
        // normalised.
        if (!NormalisedSortKey(key, sortable))
            xbMDXNumberSortKey(key, sortable);
        // A sought key in the stored form (KeyForm gives it) orders as its
        // ten bytes against these, as PassesStored would order them.
        const XBobjIndexKeyData &sought = *seek.Key;
        if (sought.Kind() == xbvkRaw && sought.Length() == xbMDXSortKeySize) {
            const int bytes = std::memcmp(sought.Buffer(), sortable, xbMDXSortKeySize);
            // Byte order is ascending order, so the sign of the memcmp result is turned over for a
            // descending tag. TieOrder then settles equal keys with the seek's record number.
            const int c = bytes == 0 ? 0 : ((bytes > 0) != FDescending ? 1 : -1);
            bool equal;
            return TieOrder(c, 0, seek.RecNo, equal) > 0;
        }
        return seek.PassesStored(std::string_view(reinterpret_cast<const char *>(sortable), xbMDXSortKeySize),
                                 xbvkRaw, 0);
    }
    default:
        // Date keys pass the stored double's 8 bytes to PassesStored as a numeric key.
        return seek.PassesStored(std::string_view(reinterpret_cast<const char *>(key), 8), xbvkNumeric, 0);
    }
}

// Decodes from entry from on. For a seek in a leaf starting at 0, only the one entry the seek
// needs is decoded, and the rest of the block is kept.
bool XBobjMDXTag::DecodeSome(const std::uint8_t *buffer, XBobjIndexKey &page, int from, const TxbLeafSeek *seek)
{
    const std::int32_t block = File().BlockSize();
    const std::int32_t entry = FEntrySize;
    const std::uint32_t count = xbGetLE32(buffer);
    // An entry too small for pointer plus key, or a count that cannot fit in the block, makes the
    // node unreadable.
    if (entry < 5 || count > static_cast<std::uint32_t>((block - kNodeHead) / entry))
        return false;
    const std::int32_t n = static_cast<std::int32_t>(count);
    // A node is interior when one more entry fits after the counted ones and that entry's pointer
    // is nonzero. For count 3, entry 3 is then the keyless entry leading to the last child.
    const bool interior =
        kNodeHead + (n + 1) * entry <= block && xbGetLE32(buffer + kNodeHead + n * entry) != 0;
    const std::int32_t entries = interior ? n + 1 : n;
    const std::int32_t keyBytes = std::min<std::int32_t>(FKeyLength, entry - 4);
    const auto at = [&](std::int32_t i) { return buffer + kNodeHead + i * entry; };
    // Every entry of an interior node leads to a node, every leaf entry to
    // a record: all are checked now, also those left for later.
    for (std::int32_t i = 0; i < entries; ++i) {
        const std::uint32_t pointer = xbGetLE32(at(i));
        // A zero pointer, or one above INT32_MAX, refuses the whole node, even when that entry
        // would not be decoded now.
        if (pointer == 0 || pointer > INT32_MAX)
            return false;
    }
    // A seek needs only a leaf's first key it does not pass, found by
    // halving the stored keys (in the core's order of their bytes unless
    // the sought key is the text above every key); the others wait until
    // asked for.
    std::int32_t end = entries;
    if (seek && !interior && from == 0 && n > 1) {
        from = SeekInLeaf(
            page, *seek, n, FKeyType != 'C' || !IsTextSentinel(*seek->Key),
            [&](std::int32_t i) { return StoredKeyPassed(*seek, at(i) + 4, keyBytes); },
            [&](std::int32_t i, XBobjIndexKeyData &key) { DecodeEntry(at(i), keyBytes, key); });
        // Only the found entry is decoded now.
        end = from + 1;
    }
    for (std::int32_t i = from; i < end; ++i) {
        XBobjIndexKeyData *key = page.NewKey();
        if (interior && i == n) {
            // The keyless entry: bounded by the parent's entry for the node,
            // the root's by a key above every key.
            if (!KeylessBound(page, *key)) {
                page.Add(key);
                return false;
            }
            key->TieRecNo = 0;
            // Its reference is the child node taken from the entry's pointer.
            key->Reference = static_cast<std::int32_t>(xbGetLE32(at(i)));
        } else {
            DecodeEntry(at(i), keyBytes, *key);
        }
        page.Add(key);
    }
    // Entries not decoded yet are kept with the block through KeepRest.
    if (end < entries || page.Skipped() > 0)
        page.KeepRest(buffer, block, entries);
    page.Level = interior ? xbInteriorLevel : xbLeafLevel;
    // Bytes 4-7 hold the node's link, clamped into int range. No right link is stored.
    page.LeftLink = static_cast<std::int32_t>(std::min<std::uint32_t>(xbGetLE32(buffer + 4), INT32_MAX));
    page.RightLink = -1;
    return true;
}

void XBobjMDXTag::DecodeEntry(const std::uint8_t *e, std::int32_t keyBytes, XBobjIndexKeyData &key) const
{
    // Numeric keys come out in the 10-byte sortable form and dates as the stored double, so stored
    // and sought keys meet in the same forms KeyForm gives.
    if (FKeyType == 'C') {
        key.SetAsString(xbEntryText(e + 4, keyBytes));
    } else if (FKeyType == 'N') {
        std::uint8_t sortable[xbMDXSortKeySize];
        xbMDXNumberSortKey(e + 4, sortable);
        key.SetAsRaw(sortable, xbMDXSortKeySize);
    } else {
        double day;
        std::memcpy(&day, e + 4, 8);
        key.SetAsDouble(day);
    }
    key.TieRecNo = 0;
    key.Reference = static_cast<std::int32_t>(xbGetLE32(e));
}

bool XBobjMDXTag::SeekStored(const std::uint8_t *bytes, int entries, const TxbLeafSeek &seek, int &index,
                             std::int32_t &child) const
{
    // The keys of the counted entries, as a leaf's are halved; past them
    // all, the keyless last entry.
    const std::int32_t count = static_cast<std::int32_t>(xbGetLE32(bytes));
    // Returns false when the layout is not counted entries plus one, or when the sought key is the
    // text sentinel.
    if (count + 1 != entries || (FKeyType == 'C' && IsTextSentinel(*seek.Key)))
        return false;
    const std::int32_t entry = FEntrySize;
    const std::int32_t keyBytes = std::min<std::int32_t>(FKeyLength, entry - 4);
    const auto at = [&](std::int32_t i) { return bytes + kNodeHead + i * entry; };
    // index can equal count, which selects the keyless last entry's child.
    index = xbFirstNotPassed(0, count, [&](std::int32_t i) { return StoredKeyPassed(seek, at(i) + 4, keyBytes); });
    child = static_cast<std::int32_t>(xbGetLE32(at(index)));
    return true;
}

void XBobjMDXTag::EncodePage(const XBobjIndexKey &page, int first, int count, const TxbIndexPageFacts &facts,
                             std::uint8_t *buffer)
{
    const bool leaf = facts.Level >= xbLeafLevel;
    const std::int32_t entry = FEntrySize;
    // count is clamped to the entries that fit after the node head.
    count = std::min(count, (File().BlockSize() - kNodeHead) / std::max<std::int32_t>(entry, 1));
    // An interior node's last entry is keyless and not counted, so its stored count is one less
    // than its entries.
    xbPutLE32(buffer, static_cast<std::uint32_t>(leaf ? count : std::max(count - 1, 0)));
    const auto made = FNodeLinks.find(facts.PageNo);
    // Nodes allocated during this build take their link from FNodeLinks. Other nodes keep the left
    // link they were read with, or 0 when they have none.
    const std::int32_t link = made != FNodeLinks.end() ? made->second : std::max(facts.LeftLink, 0);
    xbPutLE32(buffer + 4, static_cast<std::uint32_t>(link));
    for (int i = 0; i < count; ++i) {
        const XBobjIndexKeyData &k = *page.Items(first + i);
        std::uint8_t *e = buffer + kNodeHead + i * entry;
        xbPutLE32(e, static_cast<std::uint32_t>(k.Reference));
        switch (FKeyType) {
        case 'C':
            // Character keys are padded with spaces to the key length and cut to it.
            std::memset(e + 4, ' ', static_cast<size_t>(FKeyLength));
            if (k.Length() > 0)
                std::memcpy(e + 4, k.Buffer(), static_cast<size_t>(std::min<std::int32_t>(k.Length(), FKeyLength)));
            break;
        case 'N':
            // A numeric key that is not in sortable form is stored as zero.
            if (k.Kind() == xbvkRaw && k.Length() == xbMDXSortKeySize)
                xbMDXNumberFromSortKey(k.Buffer(), e + 4);
            else
                xbMDXNumberEncode(0, e + 4);
            break;
        default: {
            // Only a numeric key carries a day; anything else is stored as 0.
            const double day = k.Kind() == xbvkNumeric ? k.AsDouble() : 0;
            std::memcpy(e + 4, &day, 8);
            break;
        }
        }
    }
}

int XBobjMDXTag::SplitCount(const XBobjIndexKey &, int, int count)
{
    // Splits at half of count, rounded down.
    return count / 2;
}

// ---------------------------------------------------------------- sort

XBobjSortMDX::XBobjSortMDX(XBobjMDXTag &tag)
    : TxbSort(tag.KeyType() == 'C' ? tag.KeyLength() + 1 : xbMDXSortKeySize, tag.Unique(), tag.Ascending(),
              xbCollation().Order),
      FTag(tag)
{
}

// FeedSort fills this sort from the tag, then BuildFromSort builds the tag's nodes from it. The
// sort's key length is the character key length plus 1, or the sortable size for other keys.
void XBobjSortMDX::Build()
{
    FTag.FeedSort(*this);
    FTag.BuildFromSort(*this);
}

// ---------------------------------------------------------------- file

XBobjMDXFile::XBobjMDXFile(XBO_dBaseFld *table, const std::string &fileName, bool overwrite, bool create,
                           bool readWrite, bool shared)
    : XBobjIndexFile(table)
{
    if (!OpenDiskFile(fileName, overwrite, create, readWrite, shared, ".MDX"))
        return;
    try {
        // A zero-length file is new and gets a fresh header. An unreadable tag table or tag header
        // returns before FOpened is set.
        if (DiskFile()->FileSize() == 0) {
            WriteNewHeader();
        } else if (!ReadHeader()) {
            return;
        }
        // NextFreeRead takes the file's end, in units, as the next free block.
        NextFreeRead();
        MarkProduction();
        FOpened = true;
    } catch (const std::exception &) {
        // An expression that does not compile on this table: unusable.
        FOpened = false;
    }
}

XBobjMDXFile::~XBobjMDXFile()
{
    CloseQuietly();
}

std::string XBobjMDXFile::TableStem() const
{
    // Uses the stem of the table's file name, or of the index file's own name when there is no
    // table, upper-cased and cut to 8 characters.
    std::string stem = xbAsciiUpper(xbFileStem(FTable ? FTable->FileName() : FFileName));
    if (stem.size() > 8)
        stem.resize(8);
    return stem;
}

void XBobjMDXFile::WriteNewHeader()
{
    std::vector<std::uint8_t> h(static_cast<size_t>(xbMDXHeaderSize), 0);
    // The new header lists no tags. Its next-free unit is the first unit after the header.
    h[xbMDXHdrVersion] = 2;
    PutDate(h.data() + xbMDXHdrDate);
    const std::string stem = TableStem();
    std::memcpy(h.data() + xbMDXHdrStem, stem.data(), stem.size());
    xbPutLE16(h.data() + xbMDXHdrUnitsPerBlock, xbMDXUnitsPerBlock);
    xbPutLE16(h.data() + xbMDXHdrBlockSize, xbMDXBlockSize);
    h[xbMDXHdrProduction] = 1;
    h[xbMDXHdrDeclaredTags] = xbMDXDeclaredTags;
    xbPutLE16(h.data() + xbMDXHdrEntrySize, xbMDXTagEntrySize);
    xbPutLE32(h.data() + xbMDXHdrNextFree, xbMDXHeaderUnits);
    PutDate(h.data() + xbMDXHdrCreated);
    BlockWrite(0, h.data(), xbMDXHeaderSize);
    FBlockSize = xbMDXBlockSize;
    FUnitsPerBlock = xbMDXUnitsPerBlock;
    FMaxTags = xbMDXDeclaredTags;
    FHeaderNextFree = xbMDXHeaderUnits;
}

bool XBobjMDXFile::ReadTagTable(std::vector<std::pair<std::string, std::int32_t>> &entries)
{
    entries.clear();
    XBO_DiskFile *disk = DiskFile();
    std::uint8_t first[xbMDXUnit];
    // The first unit is read alone to learn the block geometry before the whole header is read.
    if (!BlockRead(0, first, xbMDXUnit))
        return false;
    const std::int32_t units = xbGetLE16(first + xbMDXHdrUnitsPerBlock);
    const std::int32_t block = xbGetLE16(first + xbMDXHdrBlockSize);
    const std::int32_t count = xbGetLE16(first + xbMDXHdrTagCount);
    // A block must span 2 to 64 units and be exactly units x xbMDXUnit bytes, and the tag count
    // must fit the table.
    if (units < 2 || units > 64 || block != units * xbMDXUnit || count > xbMDXMaxTags)
        return false;
    FUnitsPerBlock = units;
    FBlockSize = block;
    FMaxTags = first[xbMDXHdrDeclaredTags];
    std::vector<std::uint8_t> h(static_cast<size_t>(FHeaderSize));
    if (!BlockRead(0, h.data(), FHeaderSize))
        return false;
    FHeaderNextFree = xbGetLE32(h.data() + xbMDXHdrNextFree);
    const std::int64_t size = disk->FileSize();
    // Table slot 0 holds no tag, so tags are read from slot 1 on, as WriteTagTable writes them.
    for (std::int32_t k = 1; k <= count; ++k) {
        const std::uint8_t *e = h.data() + xbMDXTagTable + k * xbMDXTagEntrySize;
        const std::uint32_t unit = xbGetLE32(e);
        // A tag header inside the file header, or past the file's end, makes the whole table
        // unreadable.
        if (unit < static_cast<std::uint32_t>(xbMDXHeaderUnits) ||
            static_cast<std::int64_t>(unit) * xbMDXUnit + FBlockSize > size)
            return false;
        entries.emplace_back(xbAsciiUpper(xbTextAt(e + 4, xbMDXMaxTagName + 1)), static_cast<std::int32_t>(unit));
    }
    return true;
}

bool XBobjMDXFile::ReadHeader()
{
    std::vector<std::pair<std::string, std::int32_t>> entries;
    if (!ReadTagTable(entries))
        return false;
    for (const auto &[name, unit] : entries) {
        // Each tag joins FTags before its header is read, so it stays with the file even when
        // reading fails.
        auto *tag = new XBobjMDXTag(this, name, unit);
        FTags.Add(tag);
        if (!tag->HeaderRead())
            return false;
    }
    return true;
}

bool XBobjMDXFile::FindMovedTags()
{
    std::vector<std::pair<std::string, std::int32_t>> entries;
    // Starts as moved, so a read that throws counts as moved.
    bool moved = true;
    try {
        moved = !ReadTagTable(entries) || static_cast<int>(entries.size()) != TagCount();
    } catch (const std::exception &) {
    }
    for (const XBobjIndexTag *tag : FTags)
        moved = moved || std::none_of(entries.begin(), entries.end(), [&](const auto &e) {
                    // A tag counts as unmoved only when one entry has both its upper-cased name
                    // and its header page.
                    return e.first == xbAsciiUpper(tag->TagName()) && e.second == tag->HeaderPage();
                });
    if (moved)
        ReadTagsAgain();
    return moved;
}

void XBobjMDXFile::ReadTagsAgain()
{
    FNextFree = -1;
    // A rebuild moves the tags' headers: they are found again by name.
    std::vector<std::pair<std::string, std::int32_t>> entries;
    // A table read that fails or throws marks the file damaged and leaves the tags as they are.
    bool read = false;
    try {
        read = ReadTagTable(entries);
    } catch (const std::exception &) {
    }
    if (!read) {
        FDamaged = true;
        return;
    }
    for (XBobjIndexTag *tag : FTags) {
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto &e) { return e.first == xbAsciiUpper(tag->TagName()); });
        // A tag whose name is gone, or whose header cannot be read at its new place, also marks
        // the file damaged.
        if (entry == entries.end() || !tag->ReadHeaderAgain(entry->second))
            FDamaged = true;
    }
}

void XBobjMDXFile::WriteTagTable()
{
    std::vector<std::uint8_t> h(static_cast<size_t>(FHeaderSize), 0);
    // The existing header is read first, so fields outside the tag table are kept.
    BlockRead(0, h.data(), FHeaderSize);
    const std::int32_t count = TagCount();
    xbPutLE16(h.data() + xbMDXHdrTagCount, static_cast<std::uint32_t>(count));
    std::memset(h.data() + xbMDXTagTable, 0, static_cast<size_t>(FHeaderSize - xbMDXTagTable));
    // Slot 0's byte 17 is 1 when any tag exists. In each tag's slot the same byte holds the next
    // slot number, 0 on the last. For three tags this chains 0 to 1, 1 to 2, 2 to 3, and 3 ends.
    h[xbMDXTagTable + 17] = count > 0 ? 1 : 0;
    for (std::int32_t k = 1; k <= count; ++k) {
        const XBobjMDXTag &tag = *Tag(k - 1);
        std::uint8_t *e = h.data() + xbMDXTagTable + k * xbMDXTagEntrySize;
        xbPutLE32(e, static_cast<std::uint32_t>(tag.HeaderPage()));
        const std::string name = xbAsciiUpper(tag.TagName());
        std::memcpy(e + 4, name.data(), std::min<size_t>(name.size(), xbMDXMaxTagName));
        e[17] = static_cast<std::uint8_t>(k < count ? k + 1 : 0);
        e[19] = 2;
        e[20] = static_cast<std::uint8_t>(tag.KeyType());
    }
    // The next-free unit only moves forward: it becomes the larger of the stored value and the one
    // this file has reached.
    const std::uint32_t next = std::max(xbGetLE32(h.data() + xbMDXHdrNextFree), NextFreeForHeader());
    xbPutLE32(h.data() + xbMDXHdrNextFree, next);
    BlockWrite(0, h.data(), FHeaderSize);
    FHeaderNextFree = next;
}

int XBobjMDXFile::TagAdd(const std::string &tagName, const std::string &keyExpression, bool unique, bool ascending,
                         const std::string &forExpression)
{
    if (!DiskFile())
        return 0;
    // Tag names are stored upper-cased. A tag of the same name is replaced, and only a new name
    // counts against the limit.
    const std::string name = xbAsciiUpper(tagName);
    XBobjIndexTag *old = TagByName(name);
    // The tag table has room for 47 entries inside the header.
    if (!old && TagCount() >= xbMDXMaxTags)
        throw EXBaseError(xbFormat(SxbTooManyTags, {FFileName, std::to_string(xbMDXMaxTags)}));
    // Everything is checked before a tag of the same name goes.
    auto tag = std::make_unique<XBobjMDXTag>(this, name, -1);
    // Define compiles and sizes the new tag first. If it fails, 0 is returned and the old tag
    // stays in place.
    if (!tag->Define(keyExpression, unique, ascending, forExpression))
        return 0;
    if (old) {
        old->TagRelease();
        FTags.Remove(old);
    }
    int at = 0;
    // The new tag goes after every tag whose name compares not above it, which keeps FTags ordered
    // by name.
    while (at < TagCount() && SysCompareText(TagByIndex(at)->TagName(), name, true) <= 0)
        ++at;
    XBobjMDXTag *t = tag.release();
    FTags.Insert(at, t);
    // Create takes the header page and builds the nodes before WriteTagTable records that page.
    t->Create();
    WriteTagTable();
    FTagsChanged = true;
    return 1;
}

int XBobjMDXFile::TagDelete(const std::string &tagName)
{
    if (!DiskFile())
        return 0;
    XBobjIndexTag *tag = TagByName(tagName);
    if (tag) {
        tag->TagRelease();
        FTags.Remove(tag);
    }
    // The table is rewritten even when no tag of that name existed.
    WriteTagTable();
    FTagsChanged = true;
    // With no tags left, the file is rebuilt down to its header.
    if (TagCount() == 0)
        Rebuild();
    return tag ? 1 : 0;
}

std::int32_t XBobjMDXFile::NextFreeRead()
{
    // Block numbers are in units. The next free one is the file's end, but at least the first unit
    // after the header.
    FNextFree = std::max(FileUnits(xbMDXUnit), xbMDXHeaderUnits);
    return FNextFree;
}

std::int32_t XBobjMDXFile::PageAllocate()
{
    // The limit keeps a block's byte offset, unit x xbMDXUnit, within int32 range.
    return TakeNextFree(FUnitsPerBlock, INT32_MAX / xbMDXUnit - FUnitsPerBlock - 1);
}

std::uint32_t XBobjMDXFile::NextFreeForHeader()
{
    // Takes the largest of the in-memory next-free unit, the file's end and the first unit after
    // the header.
    return static_cast<std::uint32_t>(std::max({FNextFree, FileUnits(xbMDXUnit), xbMDXHeaderUnits}));
}

void XBobjMDXFile::KeepNextFree()
{
    XBobjIndexFile::KeepNextFree(0, xbMDXHdrNextFree);
}

void XBobjMDXFile::Rebuild()
{
    if (!DiskFile())
        return;
    // Inside RebuildAside the tags are released and the file is cut back to its header. Each tag
    // is then created anew in table order, with blocks taken from the first unit after the header.
    RebuildAside(FHeaderSize, [this] {
        for (XBobjIndexTag *tag : FTags)
            tag->TagRelease();
        DiskFile()->Truncate(FHeaderSize);
        FNextFree = xbMDXHeaderUnits;
        FHeaderNextFree = 0;
        for (int i = 0; i < TagCount(); ++i) {
            XBobjMDXTag &tag = *Tag(i);
            tag.ForgetHeaderBlock();
            tag.Create();
        }
        WriteTagTable();
    });
}

bool XBobjMDXFile::FileRename(const std::string &newName)
{
    if (!XBobjIndexFile::FileRename(newName))
        return false;
    std::uint8_t b[xbMDXUnit];
    if (BlockRead(0, b, xbMDXUnit)) {
        // The 9-byte stem field is cleared first, so a shorter new stem leaves no old characters
        // behind.
        std::memset(b + xbMDXHdrStem, 0, 9);
        std::string stem = xbAsciiUpper(xbFileStem(newName));
        if (stem.size() > 8)
            stem.resize(8);
        std::memcpy(b + xbMDXHdrStem, stem.data(), stem.size());
        BlockWrite(0, b, xbMDXUnit);
    }
    return true;
}

bool XBobjMDXFile::RecordChanged(std::int32_t recNo, bool append)
{
    XBobjIndexFile::RecordChanged(recNo, append);
    // Each record change also brings the header's next-free unit up to date.
    KeepNextFree();
    return true;
}

void XBobjMDXFile::Close()
{
    XBO_DiskFile *disk = DiskFile();
    // Tags are released and header fields updated only when WritesBack is true; the base Close
    // runs in every case.
    if (WritesBack()) {
        for (XBobjIndexTag *tag : FTags)
            tag->TagRelease();
        // The date, tag count and next-free unit in the first unit are refreshed only when tags
        // changed and the file is writable.
        if (FTagsChanged && disk->ReadWrite()) {
            std::uint8_t b[xbMDXUnit];
            if (BlockRead(0, b, xbMDXUnit)) {
                PutDate(b + xbMDXHdrDate);
                xbPutLE16(b + xbMDXHdrTagCount, static_cast<std::uint32_t>(TagCount()));
                const std::uint32_t next = std::max(xbGetLE32(b + xbMDXHdrNextFree), NextFreeForHeader());
                xbPutLE32(b + xbMDXHdrNextFree, next);
                BlockWrite(0, b, xbMDXUnit);
                FHeaderNextFree = next;
            }
            FTagsChanged = false;
        }
        KeepNextFree();
    }
    XBobjIndexFile::Close();
}
