/*
 * Builds a new, empty table file and, when a field needs one, an empty memo file. InsertField
 * checks each descriptor, folds it into the format's fixed widths and adds its width to the
 * running record length. Complete runs once: it writes the 32-byte header, the descriptors and the
 * two end bytes in a single write, then the memo header of the most derived builder. Each
 * destructor calls CompleteOnDestroy first, so the files are written unless an exception is
 * unwinding. Any disk or validation failure goes through xbError.
 */
#include "xbase/TableBuilders.h"

#include <time.h>

#include <cstring>
#include <exception>
#include <string_view>

#include "xbase/SystemLayer.h"
#include "xbase/ErrorTable.h"
#include "xbase/Common.h"
#include "xbase/MemoFile.h"
#include "xbase/BasicTypes.h"

namespace {

// Least significant byte first; for example, 512 is stored as 00 02 00 00.
void PutLE32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutLE16(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Writes the whole buffer at offset; a write the disk file could not do
// raises even when the error routine returns.
void WriteAll(XBO_DiskFile &file, std::int32_t offset, const void *data, std::int32_t count)
{
    file.WriteAt(offset, data, count);
    if (file.Error() != 0)
        xbError(file.Error(), xbscDiskWrite, file.FileName());
}

void CreateEmpty(XBO_DiskFile &file)
{
    file.CreateNew();
    if (file.Error() != 0)
        xbError(file.Error(), xbscDiskCreate, file.FileName());
}

} // namespace

// ---------------------------------------------------------------- XBO_DBFBuild

XBO_DBFBuild::XBO_DBFBuild(const std::string &fileName)
    : FFileName(xbDefaultExt(xbTrimSpaces(fileName), ".DBF")), FUncaught(std::uncaught_exceptions())
{
    // The upper-cased stem, cut to 8 characters, is copied into the memo headers at offset 8.
    FStem = SysUpperCase(xbFileStem(FFileName)).substr(0, 8);
    FOk = true;
}

XBO_DBFBuild::~XBO_DBFBuild()
{
    CompleteOnDestroy();
    FTable.reset();
}

void XBO_DBFBuild::CompleteOnDestroy() noexcept
{
    // The count of exceptions in flight is compared with the count taken at construction. A
    // builder destroyed while an exception unwinds writes nothing.
    if (FCompleted || std::uncaught_exceptions() != FUncaught)
        return;
    try {
        Complete();
    } catch (...) {
        // Nothing can be reported from a destructor; an owner that needs to
        // know calls Complete() itself.
    }
}

void XBO_DBFBuild::Fail(int code, int subcode, const std::string &info)
{
    xbError(code, subcode, info);
}

int XBO_DBFBuild::InsertField(const std::string &name, char type, std::int32_t length, std::int32_t decimals)
{
    if (name.empty())
        return -1;
    auto d = std::make_unique<TxbDBFFieldDesc>();
    std::memset(d.get(), 0, sizeof(TxbDBFFieldDesc));
    // The memset leaves the bytes after a name cut to 10 characters zero, so the name is padded
    // with NULs.
    const size_t n = std::min<size_t>(name.size(), 10);
    std::memcpy(d->Name, name.data(), n);
    SysCharUpperBuff(d->Name, static_cast<std::uint32_t>(n));
    d->Type = SysCharUpper(type);
    // The upper-cased name is what error messages show.
    const std::string shown = d->FieldName();

    std::int32_t width = length;
    switch (d->Type) {
    case 'B':
    case 'G':
    case 'M':
        length = width = 10;
        decimals = 0;
        break;
    case 'C':
        if (length < 1 || length > 65535)
            Fail(1004, xbscBuildField, shown);
        // A 'C' width above 255 is split across two bytes. For example, 300 gives decimals 1 and
        // length 44, while width stays 300 for the record length.
        decimals = length / 256;
        length %= 256;
        break;
    case 'D':
        length = width = 8;
        decimals = 0;
        break;
    case 'L':
        length = width = 1;
        decimals = 0;
        break;
    default:
        if (length < 1 || length > 255 || decimals < 0 || decimals > 255)
            Fail(1004, xbscBuildField, shown);
    }
    // FRecordLength starts at 1 for the byte in front of the fields, so the new field's width is
    // checked against the running total.
    if (Count() >= xbMaxBuildFields || FRecordLength + width > xbMaxRecordLength)
        Fail(1001, xbscBuildHeader, FFileName + "->" + shown);

    d->Length = static_cast<std::uint8_t>(length);
    d->Decimals = static_cast<std::uint8_t>(decimals);
    if (d->Type == 'B' || d->Type == 'G' || d->Type == 'M')
        FNeedsMemo = true;
    FRecordLength += width;
    return Add(d.release());
}

void XBO_DBFBuild::Complete()
{
    if (!FOk || FCompleted)
        return;
    // The flag is set before anything is written, so a failed write is not tried again by the
    // destructor.
    FCompleted = true;
    if (Count() == 0)
        Fail(1001, xbscBuildHeader, FFileName);
    // The table file is created empty first; the memo file follows only after the table file is
    // written and closed.
    FTable = std::make_unique<XBO_DiskFile>(FFileName, true, false);
    CreateEmpty(*FTable);
    WriteTableFile();
    FTable->Close();
    if (FNeedsMemo)
        WriteMemoFile();
}

void XBO_DBFBuild::WriteTableFile()
{
    const std::int32_t fields = Count();
    const time_t now = time(nullptr);
    tm today{};
    localtime_r(&now, &today);
    FHeader.fill(0);
    FHeader[0] = FNeedsMemo ? FMemoVersion : FPlainVersion;
    // tm_year counts from 1900; the header keeps only the last two digits of the year.
    FHeader[1] = static_cast<std::uint8_t>((today.tm_year + 1900) % 100);
    FHeader[2] = static_cast<std::uint8_t>(today.tm_mon + 1);
    FHeader[3] = static_cast<std::uint8_t>(today.tm_mday);
    // The header length covers the 32-byte header, 32 bytes per descriptor and the 0x0D. For
    // example, 3 fields give 129, and the image is one byte longer for the 0x1A.
    PutLE16(&FHeader[8], static_cast<std::uint32_t>(32 * fields + 33));
    PutLE16(&FHeader[10], static_cast<std::uint32_t>(FRecordLength));

    // Header, descriptors, the 0x0D that ends them and the 0x1A where the
    // first record will go, in one write.
    std::string image(static_cast<size_t>(32 * fields + 34), '\0');
    std::memcpy(image.data(), FHeader.data(), 32);
    for (std::int32_t k = 0; k < fields; ++k)
        std::memcpy(&image[static_cast<size_t>(32 * (k + 1))], Items(k), 32);
    image[static_cast<size_t>(32 * (fields + 1))] = 0x0D;
    image[static_cast<size_t>(32 * (fields + 1) + 1)] = 0x1A;
    WriteAll(*FTable, 0, image.data(), static_cast<std::int32_t>(image.size()));
}

std::unique_ptr<XBO_DiskFile> XBO_DBFBuild::CreateMemoFile()
{
    auto memo = std::make_unique<XBO_DiskFile>(XBobjMemo::MemoFileName(FFileName, FMemoVersion), true, false);
    CreateEmpty(*memo);
    return memo;
}

void XBO_DBFBuild::WriteMemoFile()
{
    // Block 0 of 512 bytes: the next free block and the stem, then 0x1A.
    std::uint8_t image[513] = {};
    // Block 0 is the header, so the first free block is 1.
    PutLE32(image, 1);
    std::memcpy(image + 8, FStem.data(), FStem.size());
    image[512] = 0x1A;
    auto memo = CreateMemoFile();
    WriteAll(*memo, 0, image, sizeof image);
    memo->Close();
}

// ---------------------------------------------------------------- XBO_DB4Build

XBO_DB4Build::XBO_DB4Build(const std::string &fileName) : XBO_DBFBuild(fileName)
{
    FMemoVersion = xbDBFMemo4;
}

XBO_DB4Build::~XBO_DB4Build()
{
    CompleteOnDestroy();
}

void XBO_DB4Build::WriteMemoFile()
{
    // The next free block, the stem, the version bytes and the block size.
    std::uint8_t image[24] = {};
    PutLE32(image, 1);
    std::memcpy(image + 8, FStem.data(), FStem.size());
    image[18] = 2;
    image[19] = 1;
    // The block size is written as 512, least significant byte first.
    PutLE16(image + 20, 512);
    auto memo = CreateMemoFile();
    WriteAll(*memo, 0, image, sizeof image);
    memo->Close();
}

// ---------------------------------------------------------------- XBO_DBFoxBuild

XBO_DBFoxBuild::XBO_DBFoxBuild(const std::string &fileName) : XBO_DBFBuild(fileName)
{
    FMemoVersion = xbDBFFoxMemo;
}

XBO_DBFoxBuild::~XBO_DBFoxBuild()
{
    CompleteOnDestroy();
}

void XBO_DBFoxBuild::WriteMemoFile()
{
    // Big-endian: the next free block (the header fills blocks 0..7 of 64
    // bytes) and the block size.
    std::uint8_t image[512] = {};
    // Block 8 is the next free block because the 512-byte header fills 8 blocks of 64. Byte 3 is
    // the low byte of that number and byte 7 the low byte of the block size.
    image[3] = 8;
    image[7] = 64;
    auto memo = CreateMemoFile();
    WriteAll(*memo, 0, image, sizeof image);
    memo->Close();
}
