#pragma once
// Small types the engine is built on: an owning collection, a typed byte
// buffer with the comparison keys and expression results use, a growable bit
// set of record numbers, and text helpers.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// An owning list. FreeItem frees one item (by default: deletes it);
// descendants that own items differently, or not at all, override it.
// C++ note: a base destructor cannot reach an override, so a descendant that
// overrides FreeItem calls Clear() in its own destructor.
template <class T>
class TxbCollection {
public:
    TxbCollection() = default;
    TxbCollection(const TxbCollection &) = delete;
    TxbCollection &operator=(const TxbCollection &) = delete;
    virtual ~TxbCollection() { Clear(); }

    int Count() const { return static_cast<int>(FItems.size()); }
    T *Items(int index) const { return FItems.at(static_cast<size_t>(index)); }
    T *operator[](int index) const { return Items(index); }
    int Add(T *item)
    {
        FItems.push_back(item);
        return Count() - 1;
    }
    void Insert(int index, T *item) { FItems.insert(FItems.begin() + index, item); }
    // Room for n items without growing the list again.
    void Reserve(int n) { FItems.reserve(static_cast<size_t>(std::max(n, 0))); }
    int IndexOf(const T *item) const
    {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i] == item)
                return static_cast<int>(i);
        return -1;
    }
    // Takes the item out of the list without freeing it.
    T *Extract(int index)
    {
        T *item = Items(index);
        FItems.erase(FItems.begin() + index);
        return item;
    }
    // Frees every item, then empties the list.
    void Clear()
    {
        std::vector<T *> items;
        items.swap(FItems);
        for (T *item : items)
            FreeItem(item);
        // The room stays for the next items (unless freeing added some).
        if (FItems.empty()) {
            items.clear();
            FItems.swap(items);
        }
    }
    // Takes the item out of the list, then frees it.
    void Remove(T *item)
    {
        const int i = IndexOf(item);
        if (i >= 0)
            Extract(i);
        FreeItem(item);
    }
    // Takes the item at index out of the list, then frees it.
    void Delete(int index) { FreeItem(Extract(index)); }

    typename std::vector<T *>::const_iterator begin() const { return FItems.begin(); }
    typename std::vector<T *>::const_iterator end() const { return FItems.end(); }

protected:
    virtual void FreeItem(T *item) { delete item; }

private:
    std::vector<T *> FItems;
};

// Kinds of a variant.
enum : std::uint8_t {
    xbvkNone = 0,
    xbvkCharacter = 1,
    xbvkNumeric = 2,   // 8-byte IEEE double
    xbvkDate = 3,      // 4-byte signed Julian day
    xbvkLogical = 4,   // 1 byte, non-zero is true
    xbvkRaw = 5,
};

// The bytes of a variant: a size (its capacity) and that many bytes, the
// first 16 kept in place (the keys of most indexes), more on the heap. A
// page of keys is then read and searched without a second allocation per
// key. Growing zero-fills the new bytes; shrinking keeps the room.
class TxbVariantBytes {
public:
    TxbVariantBytes() = default;
    explicit TxbVariantBytes(std::size_t n) { resize(n); }
    TxbVariantBytes(const TxbVariantBytes &other) { *this = other; }
    TxbVariantBytes &operator=(const TxbVariantBytes &other);
    ~TxbVariantBytes() { delete[] FHeap; }

    std::size_t size() const { return FSize; }
    unsigned char *data() { return FHeap ? FHeap : FLocal; }
    const unsigned char *data() const { return FHeap ? FHeap : FLocal; }
    unsigned char &operator[](std::size_t i) { return data()[i]; }
    unsigned char operator[](std::size_t i) const { return data()[i]; }
    void resize(std::size_t n);
    // No bytes, and the heap room given back.
    void release();

private:
    static constexpr std::uint32_t kLocal = 16;
    // Room for n bytes, the first keep of them kept.
    void Reserve(std::size_t n, std::size_t keep);

    unsigned char *FHeap = nullptr;
    std::uint32_t FSize = 0;
    std::uint32_t FRoom = kLocal;
    unsigned char FLocal[kLocal] = {};
};

// Two runs of key bytes in order: -1, 0 or 1, each byte through weights
// (none: the bytes themselves); position as TxbVariant::Compare gives it.
// prefixResult: the answer when a is a proper prefix of b.
inline int xbCompareRuns(const unsigned char *a, std::int32_t aLength, const unsigned char *b, std::int32_t bLength,
                         const unsigned char *weights, int prefixResult, int &position)
{
    const std::int32_t n = std::min(aLength, bLength);
    // Equal bytes weigh the same: runs of them are passed eight at a time,
    // and the first byte that differs in a run of eight is found from the
    // bits that differ (the last run read so as to end with the keys, the
    // bytes already passed masked out).
    std::int32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (n >= 8 && i < n) {
            const std::int32_t at = std::min(i, n - 8);
            std::uint64_t x, y;
            std::memcpy(&x, a + at, 8);
            std::memcpy(&y, b + at, 8);
            const std::uint64_t d = (x ^ y) & (~std::uint64_t{0} << (8 * (i - at)));
            if (d == 0) {
                i = at + 8;
                continue;
            }
            const std::int32_t k = at + std::countr_zero(d) / 8;
            const int ca = weights ? weights[a[k]] : a[k];
            const int cb = weights ? weights[b[k]] : b[k];
            if (ca != cb) {
                position = k + 1;
                return ca < cb ? -1 : 1;
            }
            i = k + 1;
        }
    } else {
        for (std::uint64_t x, y; i + 8 <= n; i += 8) {
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y)
                break;
        }
    }
    for (; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        const int ca = weights ? weights[a[i]] : a[i];
        const int cb = weights ? weights[b[i]] : b[i];
        if (ca != cb) {
            position = i + 1;
            return ca < cb ? -1 : 1;
        }
    }
    position = n + 1;
    if (aLength == bLength)
        return 0;
    return aLength > bLength ? 1 : prefixResult;
}

class TxbVariant {
public:
    explicit TxbVariant(std::uint16_t capacity = 0);
    TxbVariant(const TxbVariant &other);
    TxbVariant &operator=(const TxbVariant &other);
    virtual ~TxbVariant() = default;

    void Clear();
    // Copies the other's bytes, capacity, length and kind; False for none.
    bool Assign(const TxbVariant *other);
    // Grows the buffer to n when needed, keeping the bytes.
    void SetLength(std::int32_t n);

    std::int32_t Length() const { return FLength; }
    std::int32_t Capacity() const { return static_cast<std::int32_t>(FBuffer.size()); }
    std::uint8_t Kind() const { return FKind; }
    void SetKind(std::uint8_t kind) { FKind = kind; }
    unsigned char *Buffer() { return FBuffer.data(); }
    const unsigned char *Buffer() const { return FBuffer.data(); }
    std::string_view Bytes() const
    {
        return {reinterpret_cast<const char *>(FBuffer.data()), static_cast<size_t>(FLength)};
    }

    void SetAsString(std::string_view text);
    void SetAsPChar(const char *text);
    void SetAsDouble(double value);
    void SetAsDate(std::int32_t julianDay);
    void SetAsBoolean(bool value);
    void SetAsRaw(const void *bytes, std::int32_t count);
    void AppendRaw(const void *bytes, std::int32_t count);

    bool AsBoolean() const;
    std::int32_t AsDate() const;
    // Character text that does not read as a number raises EXBaseConvertError.
    double AsDouble() const;
    std::string AsString() const;
    // AsString into a zero-terminated buffer of size bytes (cut to fit).
    void GetAsPChar(char *buffer, std::int32_t size) const;

    // Character kind only: each byte through table; with none, upper case.
    void MapCharacters(const unsigned char *table);
    // Character kind only: spaces up to n; never shortens.
    void Pad(std::int32_t n);
    // Character kind only: drops trailing spaces.
    void TrimRight();

    // -1, 0 or 1. position: 1-based index of the first differing byte of a
    // text comparison (length + 1 when one is a prefix of the other), else 0.
    // weights: collation table for text, or none for unsigned bytes.
    // prefixResult: the result when self is a proper prefix of other (0 lets
    // a shorter search key match a longer key).
    int Compare(const TxbVariant *other, int &position, const unsigned char *weights, int prefixResult) const
    {
        return DoCompare(other, position, weights, prefixResult, false);
    }
    // As Compare, with a numeric self compared as raw bytes (keys holding
    // numbers in an order-keeping byte form).
    int CompareRaw(const TxbVariant *other, int &position, const unsigned char *weights, int prefixResult) const
    {
        return DoCompare(other, position, weights, prefixResult, true);
    }

    // As Compare, the other side given as its bytes and kind (a key as an
    // index page stores it).
    int CompareBytes(std::string_view other, std::uint8_t otherKind, const unsigned char *weights,
                     int prefixResult) const
    {
        int position = 0;
        return CompareBytes(other, otherKind, weights, prefixResult, position);
    }
    // The same, with the position as Compare gives it.
    int CompareBytes(std::string_view other, std::uint8_t otherKind, const unsigned char *weights,
                     int prefixResult, int &position) const
    {
        position = 0;
        if (FKind == xbvkNone)
            return other.empty() ? 0 : -1;
        return CompareTo(reinterpret_cast<const unsigned char *>(other.data()),
                         static_cast<std::int32_t>(other.size()), otherKind, position, weights, prefixResult, false);
    }

private:
    // Every key comparison of the engine comes here.
    int DoCompare(const TxbVariant *other, int &position, const unsigned char *weights, int prefixResult,
                  bool numericAsRaw) const
    {
        position = 0;
        if (FKind == xbvkNone)
            return (!other || other->FLength == 0) ? 0 : -1;
        if (!other)
            return 1;
        return CompareTo(other->FBuffer.data(), other->FLength, other->FKind, position, weights, prefixResult,
                         numericAsRaw);
    }
    // DoCompare past a self of no kind: keys of one kind that compare as
    // bytes (the usual case) in line, the rest in CompareWith.
    int CompareTo(const unsigned char *other, std::int32_t otherLength, std::uint8_t otherKind, int &position,
                  const unsigned char *weights, int prefixResult, bool numericAsRaw) const
    {
        if (FKind == otherKind && (FKind == xbvkCharacter || FKind == xbvkRaw) && FLength > 0) {
            const bool text = FKind == xbvkCharacter;
            return xbCompareRuns(FBuffer.data(), FLength, other, otherLength, text ? weights : nullptr,
                                 text ? prefixResult : -1, position);
        }
        return CompareWith(other, otherLength, otherKind, position, weights, prefixResult, numericAsRaw);
    }
    int CompareWith(const unsigned char *other, std::int32_t otherLength, std::uint8_t otherKind, int &position,
                    const unsigned char *weights, int prefixResult, bool numericAsRaw) const;
    template <class V>
    static V ReadBytes(const unsigned char *p, std::int32_t length);
    template <class V>
    V Read() const;

    TxbVariantBytes FBuffer;
    std::int32_t FLength = 0;
    std::uint8_t FKind = xbvkNone;
};

// A growable bit set of record numbers in pages of 16384 bytes.
class TxbHugeSet {
public:
    static constexpr int PageBytes = 16384;
    static constexpr int PageBits = PageBytes * 8;   // 131072
    enum Operation { opClear = 0, opSet = 1, opToggle = 2 };

    TxbHugeSet() = default;
    TxbHugeSet(const TxbHugeSet &) = delete;
    TxbHugeSet &operator=(const TxbHugeSet &) = delete;

    // Negative indexes are ignored.
    void Set(std::int32_t index, int operation = opSet);
    bool Test(std::int32_t index) const;
    void ClearAll();
    // The highest index ever set or cleared (-1 for none).
    std::int32_t Highest() const { return FHighest; }
    // The first member at or above index / at or below index; -1 when none.
    std::int32_t NextMember(std::int32_t index) const;
    std::int32_t PriorMember(std::int32_t index) const;
    int PageCount() const { return static_cast<int>(FPages.size()); }

private:
    std::vector<std::unique_ptr<unsigned char[]>> FPages;
    std::int32_t FHighest = -1;
};

// Text helpers.
// The name unchanged when it has an extension, else name + extension.
std::string xbDefaultExt(const std::string &name, const std::string &extension);
// File name without its directory and extension.
std::string xbFileStem(const std::string &path);
// The text without its leading and trailing spaces.
std::string xbTrimSpaces(const std::string &text);
// The text with only the letters a-z upper-cased, as names of fields, tags
// and index files are kept; every other byte (Cyrillic ones too) unchanged.
std::string xbAsciiUpper(std::string text);
// Fills a zero-terminated text with c up to length characters (buffer must
// hold length + 1 bytes).
void xbPadPChar(char *text, char c, std::int32_t length);
// Cuts trailing spaces of a zero-terminated text in place.
void xbTrimPChar(char *text);
// The user's text comparison (SysCompareText), case-sensitive or not.
int xbCompareText(std::string_view a, std::string_view b, bool ignoreCase);
// The platform's float-to-text (up to 15 significant digits, the locale's
// decimal separator) and text-to-float (surrounding spaces allowed; '.' or the
// locale's separator). ok is False when the text is not a number.
std::string xbFloatToStr(double value);
double xbStrToFloat(std::string_view text, bool &ok);
