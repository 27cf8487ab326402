#pragma once
// A small index format of the tests' own, on top of the index core: one tag
// per file, a 512-byte header at page 0 and 512-byte pages that hold at most
// a handful of keys, so that a few hundred records make a deep tree with runs
// of equal keys across many pages. Options choose record-number order,
// sibling links and descending comparison, the features the real formats
// differ in, and the fewest entries an interior page may keep.
//
// Header: "FAKEIDX" at 0, root (u32) at 8, key type at 12, key length (u16)
// at 14, flags at 16 (1 unique, 2 descending, 4 FOR), key expression at 32,
// FOR expression at 272.
// Page: count (u16) at 0, level at 2, left and right links (i32) at 4 and 8,
// then the entries: reference (i32), tie (i32), kind, length, the bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "xbase/Fields.h"
#include "xbase/IndexCore.h"
#include "xbase/KeySort.h"

namespace fakeindex {

struct Options {
    int Capacity = 4;         // keys per page
    bool ByRecNo = false;     // equal keys ordered by record number
    bool Chains = false;      // pages carry sibling links
    bool Descending = false;  // every comparison inverted
    int FixedKeyLength = 0;   // key length of 'C' tags (0: the value's)
    int MinInterior = 1;      // fewest entries of an interior page
};

constexpr std::int32_t kPage = 512;
constexpr int kEntryHead = 10;

inline void Put32(std::uint8_t *p, std::int32_t v) { std::memcpy(p, &v, 4); }
inline std::int32_t Get32(const std::uint8_t *p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

class FakeFile;

class FakeTag : public XBobjIndexTag {
public:
    FakeTag(FakeFile *file, const std::string &name, const Options &options);

    void KeyForm(XBobjIndexKeyData &key, bool trim) override
    {
        switch (FKeyType) {
        case 'N':
            if (key.Kind() != xbvkNumeric)
                key.SetAsDouble(key.AsDouble());
            break;
        case 'D':
            if (key.Kind() != xbvkDate)
                key.SetAsDate(key.AsDate());
            break;
        default:
            XBobjIndexTag::KeyForm(key, trim);
        }
    }

    bool TagCreate(const std::string &keyExpression, bool unique, bool ascending,
                   const std::string &forExpression) override
    {
        XBobjIndexTag::TagCreate(keyExpression, unique, ascending, forExpression);
        XBobjIndexKeyData trial(xbKeyRoom);
        if (!KeyEvaluate(trial))
            return false;
        switch (trial.Kind()) {
        case xbvkNumeric: FKeyType = 'N'; FKeyLength = 8; break;
        case xbvkDate: FKeyType = 'D'; FKeyLength = 4; break;
        default:
            FKeyType = 'C';
            FKeyLength = static_cast<std::int16_t>(FOptions.FixedKeyLength ? FOptions.FixedKeyLength : trial.Length());
        }
        Build();
        return true;
    }

    void Build()
    {
        TxbSort sort(std::max<std::int32_t>(FKeyLength, 1), FUnique, !FDescending, xbCollation().Order);
        FeedSort(sort);
        BuildFromSort(sort);
        HeaderWrite();
    }

    bool HeaderRead() override;
    bool HeaderWrite() override;

    bool DecodePage(const std::uint8_t *b, XBobjIndexKey &page) override
    {
        const int count = b[0] | b[1] << 8;
        if (count > FOptions.Capacity)
            return false;
        page.Level = b[2];
        page.LeftLink = Get32(b + 4);
        page.RightLink = Get32(b + 8);
        int at = 12;
        for (int i = 0; i < count; ++i) {
            if (at + kEntryHead > kPage)
                return false;
            XBobjIndexKeyData *key = page.NewKey();
            key->Reference = Get32(b + at);
            key->TieRecNo = Get32(b + at + 4);
            const std::uint8_t kind = b[at + 8], length = b[at + 9];
            page.Add(key);
            if (at + kEntryHead + length > kPage || kind < xbvkCharacter || kind > xbvkRaw)
                return false;
            key->SetAsRaw(b + at + kEntryHead, length);
            key->SetKind(kind);
            at += kEntryHead + length;
        }
        return true;
    }

    void EncodePage(const XBobjIndexKey &page, int first, int count, const TxbIndexPageFacts &facts,
                    std::uint8_t *b) override
    {
        b[0] = static_cast<std::uint8_t>(count);
        b[1] = static_cast<std::uint8_t>(count >> 8);
        b[2] = facts.Level;
        Put32(b + 4, facts.LeftLink);
        Put32(b + 8, facts.RightLink);
        int at = 12;
        for (int i = first; i < first + count; ++i) {
            const XBobjIndexKeyData &key = *page.Items(i);
            Put32(b + at, key.Reference);
            Put32(b + at + 4, key.TieRecNo);
            b[at + 8] = key.Kind();
            b[at + 9] = static_cast<std::uint8_t>(key.Length());
            std::memcpy(b + at + kEntryHead, key.Buffer(), static_cast<size_t>(key.Length()));
            at += kEntryHead + key.Length();
        }
    }

    bool PageFits(const XBobjIndexKey &page, int first, int count) override
    {
        if (count > FOptions.Capacity)
            return false;
        int bytes = 12;
        for (int i = first; i < first + count; ++i)
            bytes += kEntryHead + page.Items(i)->Length();
        return bytes <= kPage;
    }

    bool ChainsSiblings() const override { return FOptions.Chains; }
    int MinInteriorEntries() const override { return FOptions.MinInterior; }
    bool BuildAllocatesOnStart() const override { return FOptions.Chains; }

    std::int32_t RootPage() override
    {
        HeaderRead();
        return FRootPage;
    }

    Options FOptions;
};

class FakeFile : public XBobjIndexFile {
public:
    // Opens the file, or creates it when create is set.
    FakeFile(XBO_dBaseFld *table, const std::string &name, bool create, bool shared = false,
             const Options &options = {})
        : XBobjIndexFile(table), FOptions(options)
    {
        FOrdersByRecNo = options.ByRecNo;
        if (!OpenDiskFile(name, create, create, true, shared, ".FIX"))
            return;
        if (!create) {
            auto *tag = new FakeTag(this, FFileName, options);
            FTags.Add(tag);
            if (!tag->HeaderRead())
                return;
        }
        FOpened = true;
    }
    ~FakeFile() override
    {
        try {
            Close();
        } catch (...) {
        }
    }

    int TagAdd(const std::string &tagName, const std::string &keyExpression, bool unique, bool ascending,
               const std::string &forExpression) override
    {
        CheckTagDefinition(tagName, keyExpression, forExpression);
        FTags.Clear();
        std::uint8_t header[kPage] = {};
        BlockWrite(0, header, kPage);
        FNextFree = 1;
        auto *tag = new FakeTag(this, tagName, FOptions);
        FTags.Add(tag);
        return tag->TagCreate(keyExpression, unique, ascending, forExpression) ? 1 : 0;
    }

    std::int32_t PageAllocate() override
    {
        if (FNextFree < 0)
            NextFreeRead();
        return FNextFree++;
    }
    std::int32_t NextFreeRead() override
    {
        FNextFree = std::max<std::int32_t>(1, DiskFile()->FileSize() / kPage);
        return FNextFree;
    }
    TxbIndexTagLimits TagLimits() const override { return {10, 200, 200}; }

    void LinkPatch(std::int32_t pageNo, std::int32_t left, std::int32_t right) override
    {
        std::uint8_t b[kPage];
        BlockRead(pageNo * kPage, b, kPage);
        if (left != -2)
            Put32(b + 4, left);
        if (right != -2)
            Put32(b + 8, right);
        BlockWrite(pageNo * kPage, b, kPage);
    }

    FakeTag *Tag() const { return static_cast<FakeTag *>(TagByIndex(0)); }
    Options FOptions;
};

inline FakeTag::FakeTag(FakeFile *file, const std::string &name, const Options &options)
    : XBobjIndexTag(file, name, 0), FOptions(options)
{
    FKindName = "FIX";
    FDescending = options.Descending;
}

inline bool FakeTag::HeaderRead()
{
    std::uint8_t b[kPage];
    if (!FIndexFile->BlockRead(0, b, kPage) || std::memcmp(b, "FAKEIDX", 7) != 0)
        return false;
    FRootPage = Get32(b + 8);
    FKeyType = static_cast<char>(b[12]);
    FKeyLength = static_cast<std::int16_t>(b[14] | b[15] << 8);
    FUnique = b[16] & 1;
    FDescending = b[16] & 2;
    const std::string key(reinterpret_cast<const char *>(b + 32));
    const std::string condition(reinterpret_cast<const char *>(b + 272));
    if (FKeyExpression != key || FForExpression != condition) {
        FKeyExpression = key;
        FForExpression = condition;
        FHasFor = !condition.empty();
        CompileKey();
        CompileFor();
    }
    FHeaderChanged = false;
    return true;
}

inline bool FakeTag::HeaderWrite()
{
    std::uint8_t b[kPage] = {};
    std::memcpy(b, "FAKEIDX", 7);
    Put32(b + 8, FRootPage);
    b[12] = static_cast<std::uint8_t>(FKeyType);
    b[14] = static_cast<std::uint8_t>(FKeyLength);
    b[15] = static_cast<std::uint8_t>(FKeyLength >> 8);
    b[16] = static_cast<std::uint8_t>((FUnique ? 1 : 0) | (FDescending ? 2 : 0) | (FHasFor ? 4 : 0));
    std::memcpy(b + 32, FKeyExpression.data(), std::min<size_t>(FKeyExpression.size(), 239));
    std::memcpy(b + 272, FForExpression.data(), std::min<size_t>(FForExpression.size(), 239));
    FIndexFile->BlockWrite(0, b, kPage);
    FHeaderChanged = false;
    return true;
}

} // namespace fakeindex
