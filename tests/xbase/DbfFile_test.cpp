// The DBF table file: header and descriptors, record reads by number and by
// move, appends and overwrites, locks and the deferred header, and refusal
// of damaged headers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "xbase/interop/TableMaker.h"
#include "xbase/DbfTable.h"
#include "xbase/DiskFile.h"
#include "xbase/Encryption.h"
#include "xbase/Common.h"

#include "EngineError.h"

using namespace tablemaker;

namespace {

// Each record is 21 bytes: the deletion flag plus 2, 8 and 10 for the fields. The header is 32 + 3
// * 32 + 1 = 129 bytes, and the fields sit at offsets 1, 3 and 11.
const std::vector<Field> kFields = {{"NUM1", 'N', 2}, {"DDATE", 'D', 8}, {"NAME", 'C', 10}};

// Record k of the test table: number k, a date, a name.
std::string Rec(int k, char flag = ' ')
{
    char buf[32];
    // The pieces are the flag, k % 100 in two places, "2026010" with k % 10 as the date, and
    // "NAME" with k left-aligned in six places. For example, Rec(12) is " 1220260102NAME12    ".
    // Because the number wraps at 100, Rec(1712) and Rec(12) share their first eight bytes.
    std::snprintf(buf, sizeof buf, "%c%2d2026010%dNAME%-6d", flag, k % 100, k % 10, k);
    // snprintf also writes a terminating null as byte 22, so only the first 21 bytes are kept as
    // the record.
    return std::string(buf, 21);
}

std::vector<std::string> Recs(int n)
{
    std::vector<std::string> r;
    for (int k = 1; k <= n; ++k)
        r.push_back(Rec(k));
    return r;
}

// Only RecordLength bytes are copied, so the 0x1A byte the buffer keeps after the record (checked
// further down) is not part of the result.
std::string Current(const XBO_dBaseDBF &t)
{
    return std::string(t.Record(), static_cast<size_t>(t.RecordLength()));
}

// Quick lock waits for the tests that wait for a refused lock.
struct ShortLockWait {
    // Saves the global wait settings on construction and puts them back in the destructor, so
    // later tests run with the usual waits.
    std::uint16_t total = xbLockWaitTotal, interval = xbLockRetryInterval;
    ShortLockWait()
    {
        xbLockWaitTotal = 50;
        xbLockRetryInterval = 10;
    }
    ~ShortLockWait()
    {
        xbLockWaitTotal = total;
        xbLockRetryInterval = interval;
    }
};

} // namespace

TEST(DbfFile, OpenReadsHeaderAndDescriptors)
{
    TempDir dir("dbf");
    const std::vector<Field> fields = {{"NUM1", 'N', 2}, {"DDATE", 'D', 8}, {"LONGTEXT", 'C', 300}};
    std::string bytes = TableBytes(0x03, fields, {});
    // Clears byte 15, the byte the scrambled-table test sets to 1, so the table opens without a
    // password.
    bytes[15] = 0;
    WriteFile(dir / "T.DBF", bytes);

    XBO_dBaseDBF t((dir / "T").string(), "", false, false);   // ".DBF" added
    EXPECT_EQ(t.Version(), 0x03);
    // 32 bytes of header, three 32-byte descriptors and the one-byte terminator: 129.
    EXPECT_EQ(t.HeaderLength(), 32 + 3 * 32 + 1);
    // 1 (deletion flag) + 2 + 8 + 300 = 311.
    EXPECT_EQ(t.RecordLength(), 311);
    ASSERT_EQ(t.FieldCount(), 3);
    const TxbDBFFieldDesc *c = t.FieldDesc(3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->FieldName(), "LONGTEXT");
    // A character field wider than 255 keeps its width in two bytes: 300 = 1 * 256 + 44, so Length
    // holds 44, Decimals holds 1, and Width() joins them back into 300.
    EXPECT_EQ(c->Length, 44);
    EXPECT_EQ(c->Decimals, 1);
    EXPECT_EQ(c->Width(), 300);
    // Offsets are cumulative after the one-byte flag: 1, then 1 + 2 = 3, then 3 + 8 = 11.
    EXPECT_EQ(t.FieldDesc(1)->Offset, 1u);
    EXPECT_EQ(t.FieldDesc(2)->Offset, 3u);
    EXPECT_EQ(c->Offset, 11u);
    EXPECT_EQ(c->FieldNo, 3);
    // Field numbers start at 1, so 0 and FieldCount() + 1 both give null.
    EXPECT_EQ(t.FieldDesc(0), nullptr);
    EXPECT_EQ(t.FieldDesc(4), nullptr);
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_FALSE(t.HasMemo());
    // The buffer has one byte past the record, and it holds the 0x1A end-of-file marker.
    EXPECT_EQ(t.Record()[t.RecordLength()], 0x1A);
}

TEST(DbfFile, RecordCountComesFromTheFileSize)
{
    TempDir dir("dbf");
    std::string bytes = TableBytes(0x03, kFields, Recs(12));
    // Offset 4 holds the header's record count. The open ignores it and divides the data after the
    // header by the record length instead, which gives 12.
    PutLE32(bytes, 4, 10);   // the header claims 10
    WriteFile(dir / "T.DBF", bytes);
    XBO_dBaseDBF t((dir / "T.DBF").string(), "", false, false);
    EXPECT_EQ(t.RecordCount(), 12);
}

TEST(DbfFile, GetRecMovesAndEnds)
{
    TempDir dir("dbf");
    WriteFile(dir / "T.DBF", TableBytes(0x03, kFields, Recs(5)));
    XBO_dBaseDBF t((dir / "T.DBF").string(), "", false, false);

    struct Step {
        std::int32_t arg;
        std::int32_t recNo;
        bool eof, bof;
    };
    // From record 5 the steps go First, Next, Last, Prior and Current, then 3. Six is one past the
    // end, so Eof is set while record 3 stays current. After that, 1 then Prior sets Bof on record
    // 1, and 0 changes nothing.
    const Step steps[] = {
        {xbgrFirst, 1, false, false}, {xbgrNext, 2, false, false}, {xbgrLast, 5, false, false},
        {xbgrPrior, 4, false, false}, {xbgrCurrent, 4, false, false}, {3, 3, false, false},
        {6, 3, true, false},          // count + 1: end of file, record 3 stays
        {1, 1, false, false},         {xbgrPrior, 1, false, true},   // before the first
        {0, 1, false, true},          // 0 changes nothing
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.arg);
        t.GetRec(s.arg);
        EXPECT_EQ(t.RecNo(), s.recNo);
        EXPECT_EQ(t.Eof(), s.eof);
        EXPECT_EQ(t.Bof(), s.bof);
        // The buffer keeps the last record read, so even at Eof or Bof it still holds Rec(recNo).
        EXPECT_EQ(Current(t), Rec(s.recNo));
    }
    // Seven is two past the end and raises an error, where six (one past) only set Eof. A negative
    // number below the first record raises the same error.
    EXPECT_TRUE(StartsWith(ErrorOf([&] { t.GetRec(7); }), "dBase record request beyond EOF - "));
    EXPECT_TRUE(StartsWith(ErrorOf([&] { t.GetRec(-6); }), "dBase record request beyond EOF"));
}

TEST(DbfFile, ReadsAcrossTheReadWindowAndBackwards)
{
    // Enough records for several read windows; exclusive and shared opens
    // must read the same records going forward, backward and at random.
    TempDir dir("dbf");
    // The file is written again on each pass because the first pass changes record 1700.
    for (bool shared : {false, true}) {
        WriteFile(dir / "T.DBF", TableBytes(0x03, kFields, Recs(4000)));
        // Opened for writing, exclusive on the first pass and shared on the second, with 4000
        // records spread over several read windows.
        XBO_dBaseDBF t((dir / "T.DBF").string(), "", true, shared);
        t.GetRec(xbgrFirst);
        for (int k = 2; k <= 4000; ++k) {
            t.GetRec(xbgrNext);
            ASSERT_EQ(Current(t), Rec(k));
        }
        for (int k = 3999; k >= 1; --k) {
            t.GetRec(xbgrPrior);
            ASSERT_EQ(Current(t), Rec(k));
        }
        // A write lands in the read window as well.
        t.GetRec(1700);
        // Offset 11 is the 10-byte NAME field.
        std::memcpy(t.Record() + 11, "CHANGED   ", 10);
        t.PutRec(1700);
        // Reaching 1700 from 1699 with Next reads it through the window rather than by its number,
        // so the write must already be in the window.
        t.GetRec(1699);
        t.GetRec(xbgrNext);
        EXPECT_EQ(std::string(t.Record() + 11, 10), "CHANGED   ");
        for (int k : {3999, 17, 2500, 1}) {
            t.GetRec(k);
            EXPECT_EQ(t.Record()[3], Rec(k)[3]);
        }
    }
}

TEST(DbfFile, EmptyTableSetsBothEndsForEveryRequest)
{
    TempDir dir("dbf");
    WriteFile(dir / "T.DBF", TableBytes(0x03, kFields, {}));
    XBO_dBaseDBF t((dir / "T.DBF").string(), "", false, false);
    // An empty table answers every request, positive or negative, by setting both ends and raises
    // nothing. A 5-record table, by contrast, raises an error for 7.
    for (std::int32_t arg : {std::int32_t(xbgrFirst), std::int32_t(xbgrNext), std::int32_t(xbgrCurrent), 7, -9}) {
        t.GetRec(arg);
        EXPECT_TRUE(t.Eof());
        EXPECT_TRUE(t.Bof());
    }
}

TEST(DbfFile, NoCurrentRecordIsNeitherReadNorWritten)
{
    TempDir dir("dbf");
    WriteFile(dir / "T.DBF", TableBytes(0x03, kFields, Recs(3)));
    const std::string before = ReadFile(dir / "T.DBF");
    // The file is kept as it was before opening, so the test can show that the refused write left
    // every byte alone.
    XBO_dBaseDBF t((dir / "T.DBF").string(), "", true, false);

    // Re-reading the current record before any was read.
    EXPECT_TRUE(StartsWith(ErrorOf([&] { t.GetRec(xbgrCurrent); }), "dBase record request beyond EOF"));
    // The prior record before any was read: before the first.
    t.GetRec(xbgrPrior);
    EXPECT_TRUE(t.Bof());
    // Record number 0 means there is no current record.
    EXPECT_EQ(t.RecNo(), 0);
    // Writing "the current record" (a delete, say) when there is none adds
    // no record.
    t.Record()[0] = '*';
    // PutRec(0) is refused. A number past the end appends instead, as PutRec(10) further down
    // shows.
    EXPECT_TRUE(StartsWith(ErrorOf([&] { t.PutRec(t.RecNo()); }), "dBase record request beyond EOF"));
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_EQ(ReadFile(dir / "T.DBF"), before);
}

TEST(DbfFile, AppendAndPutRoundTrip)
{
    TempDir dir("dbf");
    WriteFile(dir / "T.DBF", TableBytes(0x03, kFields, {}));
    // The time is taken before the writes, so the header date can be checked against either side
    // of midnight.
    const std::time_t before = std::time(nullptr);
    {
        XBO_dBaseDBF t((dir / "T.DBF").string(), "", true, false);
        // The user id appears at header offset 20, as the check on the file further down shows.
        t.SetUserId(77);
        for (int k = 1; k <= 3; ++k) {
            std::memcpy(t.Record(), Rec(k).data(), 21);
            t.Record()[0] = 'x';   // the deletion flag is reset by the append
            t.AppendRec();
            EXPECT_EQ(t.RecNo(), k);
            EXPECT_EQ(t.RecordCount(), k);
        }
        // After an append, the buffer counts as unmodified.
        EXPECT_FALSE(t.RecordModified());
        std::memcpy(t.Record(), Rec(9, '*').data(), 21);
        // The '*' flag written into record 2 makes Deleted() true when the record is read back
        // after the reopen. SavedRecord holds the bytes that were written.
        t.PutRec(2);
        EXPECT_EQ(t.RecNo(), 2);
        EXPECT_TRUE(t.RecordWritten());
        EXPECT_EQ(std::string(t.SavedRecord(), 21), Rec(9, '*'));
        // A number past the end appends.
        std::memcpy(t.Record(), Rec(4).data(), 21);
        // Ten is past the count of 3, so the record is appended as record 4 instead of being
        // refused.
        t.PutRec(10);
        EXPECT_EQ(t.RecordCount(), 4);
    }
    const std::string file = ReadFile(dir / "T.DBF");
    const size_t hl = 32 + 3 * 32 + 1;
    // 129 + 4 * 21 + 1 = 214 bytes: the header, four records and the trailing 0x1A.
    ASSERT_EQ(file.size(), hl + 4 * 21 + 1);
    EXPECT_EQ(file.back(), '\x1A');
    EXPECT_EQ(GetLE32(file, 4), 4u);
    EXPECT_EQ(GetLE32(file, 20), 77u);
    EXPECT_EQ(file.substr(hl, 21), Rec(1));
    EXPECT_EQ(file.substr(hl + 21, 21), Rec(9, '*'));
    // The offset hl + 63 is the start of the fourth record (3 * 21).
    EXPECT_EQ(file.substr(hl + 63, 21), Rec(4));
    // The header date is the day of the last write, year mod 100: the day
    // before the writes or the day after them (they may span midnight). The
    // stamp's milliseconds part stays below 1000.
    const auto day = [](std::time_t t) {
        // The stamp in header bytes 1 to 3 is compared as the local date: year mod 100, month and
        // day, one byte each.
        std::tm tm{};
        localtime_r(&t, &tm);
        return std::string{static_cast<char>((tm.tm_year + 1900) % 100), static_cast<char>(tm.tm_mon + 1),
                           static_cast<char>(tm.tm_mday)};
    };
    const std::string stamped = file.substr(1, 3);
    if (stamped != day(before)) {
        EXPECT_EQ(stamped, day(std::time(nullptr)));
    }
    // Taking % 1024 keeps the low ten bits of the 32-bit value at offset 16.
    EXPECT_LT(GetLE32(file, 16) % 1024, 1000u);

    // The writer was closed when its block ended, so this read-only open sees the file as it was
    // finally written.
    XBO_dBaseDBF t((dir / "T.DBF").string(), "", false, false);
    t.GetRec(2);
    EXPECT_TRUE(t.Deleted());
    t.GetRec(3);
    EXPECT_FALSE(t.Deleted());
    EXPECT_EQ(Current(t), Rec(3));
}

TEST(DbfFile, DamagedHeadersAreRefused)
{
    struct Case {
        const char *what;
        std::function<void(std::string &)> damage;
    };
    const std::string good = TableBytes(0x03, kFields, Recs(2));
    // Offset 8 is the header length and offset 10 the record length. Byte 32 + 64 + 16 is the
    // length of the third descriptor, NAME, and 200 would carry that field past the 21-byte
    // record. Version 0x30 needs 263 extra header bytes, which this file lacks.
    const Case cases[] = {
        {"unknown version", [](std::string &s) { s[0] = 0x04; }},
        {"record length 0", [](std::string &s) { PutLE16(s, 10, 0); }},
        {"header length below 33", [](std::string &s) { PutLE16(s, 8, 32); }},
        {"header length beyond the file", [](std::string &s) { PutLE16(s, 8, 5000); }},
        {"fields longer than the record", [](std::string &s) { PutLE16(s, 10, 20); }},
        {"field length past the record", [](std::string &s) { s[32 + 64 + 16] = static_cast<char>(200); }},
        {"shorter than a header", [](std::string &s) { s.resize(20); }},
        {"version 0x30 without its 263 bytes", [](std::string &s) { s[0] = 0x30; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own directory, so a file from one damaged case never reaches the
        // next.
        TempDir dir("dbf");
        std::string bytes = good;
        c.damage(bytes);
        WriteFile(dir / "T.DBF", bytes);
        const std::string msg = ErrorOf([&] { XBO_dBaseDBF t((dir / "T.DBF").string(), "", false, false); });
        EXPECT_TRUE(StartsWith(msg, "dBase DBF file header invalid - ")) << msg;
    }
}

TEST(DbfFile, LimitsOfRecordLengthAndFieldCount)
{
    TempDir dir("dbf");
    // Records of up to 65519 bytes, the deletion flag included, are opened;
    // one byte more is refused.
    for (const int width : {65518, 65519}) {
        SCOPED_TRACE(width);
        WriteFile(dir / "T.DBF", TableBytes(0x03, {{"TEXT", 'C', width}}, {" " + std::string(static_cast<size_t>(width), 'x')}));
        const std::string name = (dir / "T.DBF").string();
        if (width == 65518) {
            XBO_dBaseDBF t(name, "", false, false);
            EXPECT_EQ(t.RecordLength(), 65519);
            EXPECT_EQ(t.RecordCount(), 1);
            t.GetRec(1);
            EXPECT_EQ(t.Record()[65518], 'x');
            // The 0x1A marker still follows the record in the buffer, even at the largest length.
            EXPECT_EQ(t.Record()[65519], 0x1A);
        } else {
            const std::string msg = ErrorOf([&] { XBO_dBaseDBF t(name, "", false, false); });
            EXPECT_TRUE(StartsWith(msg, "dBase DBF file header invalid - ")) << msg;
        }
    }

    // The header length is 16 bits: at most 2046 descriptors fit, and a
    // table with that many fields opens with all of them.
    std::vector<Field> many;
    // 32 + 2046 * 32 + 1 = 65505 bytes. One more descriptor would make the header 65537, past the
    // 16-bit limit of 65535.
    for (int i = 0; i < 2046; ++i)
        many.push_back({"F" + std::to_string(i), 'C', 1});
    WriteFile(dir / "M.DBF", TableBytes(0x03, many, {" " + std::string(2046, 'y')}));
    XBO_dBaseDBF m((dir / "M.DBF").string(), "", false, false);
    EXPECT_EQ(m.HeaderLength(), 65505);
    EXPECT_EQ(m.FieldCount(), 2046);
    ASSERT_NE(m.FieldDesc(2046), nullptr);
    EXPECT_EQ(m.FieldDesc(2046)->FieldName(), "F2045");
    // Each field is one byte wide after the flag, so field k sits at offset k, and the last one,
    // F2045, is at 2046.
    EXPECT_EQ(m.FieldDesc(2046)->Offset, 2046u);
    m.GetRec(1);
    EXPECT_EQ(m.Record()[2046], 'y');
}

TEST(DbfFile, ARecordCutShortIsNotCountedOrReportsTheShortRead)
{
    TempDir dir("dbf");
    const size_t hl = 32 + 3 * 32 + 1;
    // The last record broken off when the table is opened: not counted.
    std::string bytes = TableBytes(0x03, kFields, Recs(3));
    // This keeps two whole records and 10 bytes of the third: 129 + 42 + 10 = 181 bytes. Integer
    // division counts 2 records.
    bytes.resize(hl + 2 * 21 + 10);
    WriteFile(dir / "T.DBF", bytes);
    const std::string name = (dir / "T.DBF").string();
    {
        XBO_dBaseDBF t(name, "", false, false);
        EXPECT_EQ(t.RecordCount(), 2);
        t.GetRec(2);
        EXPECT_EQ(Current(t), Rec(2));
    }

    // Cut short by another program while a shared table is open: the read
    // of the broken record reports it.
    WriteFile(dir / "T.DBF", TableBytes(0x03, kFields, Recs(3)));
    XBO_dBaseDBF t(name, "", false, true);
    ASSERT_EQ(t.RecordCount(), 3);
    t.GetRec(1);
    // The count of 3 was taken at open. After the cut, only 10 bytes of record 3 are left for the
    // read to find.
    std::filesystem::resize_file(dir / "T.DBF", hl + 2 * 21 + 10);
    const std::string msg = ErrorOf([&] { t.GetRec(3); });
    EXPECT_TRUE(StartsWith(msg, "XBase Error 221, SubCode 1207")) << msg;
}

TEST(DbfFile, DescriptorsEndAtTheTerminator)
{
    // A header length with room for four descriptors but a 0x0D after two.
    TempDir dir("dbf");
    const std::vector<Field> two = {{"NUM1", 'N', 2}, {"NAME", 'C', 10}};
    std::string bytes = TableBytes(0x03, two, {});
    // The 64 'Z' bytes go in after the 0x0D at byte 96, so the terminator stays in place. The
    // header length is then raised to 161 so records start after the 'Z' bytes.
    bytes.insert(32 + 64 + 1, std::string(64, 'Z'));
    PutLE16(bytes, 8, 32 + 4 * 32 + 1);
    WriteFile(dir / "T.DBF", bytes);
    XBO_dBaseDBF t((dir / "T.DBF").string(), "", false, false);
    // Descriptors stop at the 0x0D, so the 'Z' bytes are never read as fields, while the header
    // length stays 161.
    EXPECT_EQ(t.FieldCount(), 2);
    EXPECT_EQ(t.HeaderLength(), 32 + 4 * 32 + 1);
}

TEST(DbfFile, VisualVersionAndMemoFlags)
{
    TempDir dir("dbf");
    // The last argument is the flag byte that the HasMemo checks below depend on: 0x02 for A and
    // 0x00 for B.
    WriteFile(dir / "A.DBF", TableBytes(0x30, kFields, Recs(1), 0x02));
    WriteFile(dir / "A.FPT", EmptyFpt());
    WriteFile(dir / "B.DBF", TableBytes(0x30, kFields, Recs(1), 0x00));
    XBO_dBaseDBF a((dir / "A.DBF").string(), "", false, false);
    // Version 0x30 adds 263 bytes after the terminator: 32 + 96 + 1 + 263 = 392.
    EXPECT_EQ(a.HeaderLength(), 32 + 96 + 1 + 263);
    EXPECT_TRUE(a.HasMemo());
    EXPECT_NE(dynamic_cast<XBobjFXMemo20 *>(a.MemoFile()), nullptr);
    a.GetRec(1);
    EXPECT_EQ(Current(a), Rec(1));
    XBO_dBaseDBF b((dir / "B.DBF").string(), "", false, false);
    EXPECT_FALSE(b.HasMemo());
    EXPECT_EQ(b.MemoFile(), nullptr);
    // Memo fields with the flag left clear, as some writers leave it.
    WriteFile(dir / "C.DBF", TableBytes(0x30, {{"NOTE", 'M', 4}}, {}, 0x00));
    XBO_dBaseDBF c((dir / "C.DBF").string(), "", false, false);
    // An 'M' field alone is enough for the table to report a memo.
    EXPECT_TRUE(c.HasMemo());
}

TEST(DbfFile, PasswordsAndScrambledRecords)
{
    TempDir dir("dbf");
    // A scrambled table: descriptors and records scrambled, header plain.
    std::string bytes = TableBytes(0x03, kFields, {});
    // Byte 15 set to 1 marks the table as scrambled. The three 32-byte descriptors starting at
    // offset 32 are then scrambled in place with "key", while the header and the terminator stay
    // plain.
    bytes[15] = 1;
    xbEncryptBuffer("key", &bytes[32], &bytes[32], 1, 96);
    WriteFile(dir / "S.DBF", bytes);
    WriteFile(dir / "P.DBF", TableBytes(0x03, kFields, {}));

    // A scrambled table opened without a password is refused, and so is a plain table opened with
    // one. Both errors name the file.
    EXPECT_EQ(ErrorOf([&] { XBO_dBaseDBF t((dir / "S.DBF").string(), "", false, false); }),
              "encryption: No Password for encrypted file " + (dir / "S.DBF").string());
    EXPECT_EQ(ErrorOf([&] { XBO_dBaseDBF t((dir / "P.DBF").string(), "key", false, false); }),
              "encryption: A Password is included for unencrypted file " + (dir / "P.DBF").string());
    {
        XBO_dBaseDBF t((dir / "S.DBF").string(), "key", true, false);
        ASSERT_EQ(t.FieldCount(), 3);
        EXPECT_EQ(t.FieldDesc(3)->FieldName(), "NAME");
        for (int k = 1; k <= 2; ++k) {
            std::memcpy(t.Record(), Rec(k).data(), 21);
            t.AppendRec();
        }
    }
    const std::string file = ReadFile(dir / "S.DBF");
    const size_t hl = 32 + 96 + 1;
    // The appended record is stored scrambled, while the trailing marker and byte 15 are left as
    // they were.
    EXPECT_NE(file.substr(hl, 21), Rec(1));
    EXPECT_EQ(file.back(), '\x1A');
    EXPECT_EQ(file[15], 1);
    XBO_dBaseDBF t((dir / "S.DBF").string(), "key", false, false);
    t.GetRec(2);
    EXPECT_EQ(Current(t), Rec(2));
}

TEST(DbfFile, SharedTablesSeeEachOthersAppends)
{
    TempDir dir("dbf");
    WriteFile(dir / "T.DBF", TableBytes(0x03, kFields, Recs(2)));
    const std::string name = (dir / "T.DBF").string();
    // Two shared openers of the same file.
    XBO_dBaseDBF a(name, "", true, true);
    XBO_dBaseDBF b(name, "", true, true);
    std::memcpy(a.Record(), Rec(3).data(), 21);
    a.AppendRec();
    std::memcpy(b.Record(), Rec(4).data(), 21);
    b.AppendRec();   // refreshes first: lands behind a's record
    EXPECT_EQ(b.RecNo(), 4);
    a.GetRec(4);     // beyond a's count: refresh, then read
    EXPECT_EQ(Current(a), Rec(4));
    EXPECT_EQ(a.RecordCount(), 4);
    // a has just read the new count, so a Refresh finds nothing changed. After b's next append, it
    // does.
    a.Refresh();
    EXPECT_FALSE(a.Changed());
    std::memcpy(b.Record(), Rec(5).data(), 21);
    b.AppendRec();
    a.Refresh();
    EXPECT_TRUE(a.Changed());
    // Without a table lock, each append writes the count to the header, so the file already reads
    // 5.
    EXPECT_EQ(GetLE32(ReadFile(dir / "T.DBF"), 4), 5u);
    // A record the other one writes over is read as it is now.
    a.GetRec(2);
    b.GetRec(2);
    std::memcpy(b.Record(), Rec(6).data(), 21);
    b.PutRec(2);
    // A shared open reads record 2 again from the file, so it sees b's new bytes.
    a.GetRec(2);
    EXPECT_EQ(Current(a), Rec(6));
}

TEST(DbfFile, AppendWaitsForTheAppendLockAndGivesUp)
{
    ShortLockWait quick;
    TempDir dir("dbf");
    WriteFile(dir / "T.DBF", TableBytes(0x03, kFields, Recs(1)));
    const std::string name = (dir / "T.DBF").string();
    const std::string before = ReadFile(dir / "T.DBF");
    XBO_dBaseDBF holder(name, "", true, true);
    XBO_dBaseDBF writer(name, "", true, true);
    // While the holder keeps the append lock, the writer's append waits the short 50 given by
    // ShortLockWait and then gives up.
    ASSERT_TRUE(holder.LockAppend());

    std::memcpy(writer.Record(), Rec(2).data(), 21);
    EXPECT_TRUE(StartsWith(ErrorOf([&] { writer.AppendRec(); }), "Record locked by another user - "));
    EXPECT_EQ(ReadFile(dir / "T.DBF"), before);
    // The locks the failed append took for itself are all released.
    EXPECT_EQ(writer.LockCount(), 0);

    // A record lock the writer holds itself stays held after a refused append.
    writer.GetRec(1);
    ASSERT_TRUE(writer.LockRecord());
    EXPECT_TRUE(StartsWith(ErrorOf([&] { writer.AppendRec(); }), "Record locked by another user"));
    EXPECT_EQ(writer.LockCount(), 1);
    // Only once the holder lets go does the append go through, and then it leaves no lock behind.
    writer.ReleaseLock();

    holder.ReleaseLock();
    writer.AppendRec();
    EXPECT_EQ(writer.RecordCount(), 2);
    EXPECT_EQ(writer.LockCount(), 0);
}

namespace {
// Notes the header's record count on disk at the moment the lock goes.
class UnlockSpy : public XBO_dBaseDBF {
public:
    using XBO_dBaseDBF::XBO_dBaseDBF;
    std::vector<std::uint32_t> countsAtUnlock;
    bool Unlock() override
    {
        std::uint8_t h[8];
        // Reads header bytes 4 to 7 straight from the file, as a little-endian count, before the
        // real unlock runs.
        XBO_DiskFile::ReadAt(0, h, 8);
        countsAtUnlock.push_back(static_cast<std::uint32_t>(h[4] | h[5] << 8 | h[6] << 16 | h[7] << 24));
        return XBO_dBaseDBF::Unlock();
    }
};
} // namespace

TEST(DbfFile, TableLockDefersTheHeaderUntilTheLastRelease)
{
    TempDir dir("dbf");
    WriteFile(dir / "T.DBF", TableBytes(0x03, kFields, Recs(1)));
    const std::string name = (dir / "T.DBF").string();
    UnlockSpy t(name, "", true, true);
    ASSERT_TRUE(t.LockTable());
    EXPECT_TRUE(t.TableLocked());
    // The header lock taken inside the table lock raises the count to 2.
    ASSERT_TRUE(t.LockHeader());   // counted inside the table lock
    EXPECT_EQ(t.LockCount(), 2);
    for (int k = 2; k <= 3; ++k) {
        std::memcpy(t.Record(), Rec(k).data(), 21);
        t.AppendRec();
    }
    // Appends under a table lock leave the header's count on disk at 1.
    EXPECT_EQ(GetLE32(ReadFile(dir / "T.DBF"), 4), 1u);   // deferred
    EXPECT_TRUE(t.ReleaseLock());
    // The first release only lowers the count. The table stays locked and the header is still not
    // written.
    EXPECT_TRUE(t.TableLocked());
    EXPECT_EQ(GetLE32(ReadFile(dir / "T.DBF"), 4), 1u);
    EXPECT_TRUE(t.ReleaseLock());
    EXPECT_FALSE(t.TableLocked());
    EXPECT_EQ(t.LockCount(), 0);
    // The header was on disk before the lock was let go.
    ASSERT_FALSE(t.countsAtUnlock.empty());
    // The last unlock saw 3 on disk, so the header was written before the lock was let go.
    EXPECT_EQ(t.countsAtUnlock.back(), 3u);
    EXPECT_EQ(GetLE32(ReadFile(dir / "T.DBF"), 4), 3u);

    // Another opener can take the table lock now.
    XBO_dBaseDBF other(name, "", true, true);
    EXPECT_TRUE(other.LockTable());
    // While the other opener holds the table lock, t is refused.
    EXPECT_FALSE(t.LockTable());
    other.ReleaseLock();
}

TEST(DbfFile, RecordLocksFollowTheProtocol)
{
    TempDir dir("dbf");
    WriteFile(dir / "T.DBF", TableBytes(0x03, kFields, Recs(3)));
    const std::string name = (dir / "T.DBF").string();
    XBO_dBaseDBF a(name, "", true, true);
    XBO_dBaseDBF b(name, "", true, true);
    // Without a current record there is nothing to lock, so the call answers false.
    EXPECT_FALSE(a.LockRecord());   // no current record
    a.GetRec(2);
    b.GetRec(2);
    ASSERT_TRUE(a.LockRecord());
    // 1 GiB past the record's place in the file: header 129 bytes, records of 21.
    EXPECT_EQ(a.LockOffset(), 0x40000000u + 129 + 21);
    // b is refused the record a holds, but another record can still be locked.
    EXPECT_FALSE(b.LockRecord());
    b.GetRec(3);
    EXPECT_TRUE(b.LockRecord());
    b.ReleaseLock();
    a.ReleaseLock();

    // With the ClipLock protocol, the append lock is taken at 1000000000.
    a.SetLockProtocol(TxbLokProtocol::ClipLock);
    ASSERT_TRUE(a.LockAppend());
    EXPECT_EQ(a.LockOffset(), 1000000000u);
    a.ReleaseLock();
}

TEST(DbfFile, ExclusiveTableLocksOnlyCount)
{
    TempDir dir("dbf");
    WriteFile(dir / "T.DBF", TableBytes(0x03, kFields, Recs(1)));
    // Opened exclusively, where the lock calls only count, so a second LockAppend also succeeds.
    XBO_dBaseDBF t((dir / "T.DBF").string(), "", true, false);
    EXPECT_TRUE(t.LockAppend());
    EXPECT_TRUE(t.LockAppend());
    EXPECT_EQ(t.LockCount(), 2);
    t.ReleaseLock();
    t.ReleaseLock();
    // Appending while the caller holds the append lock keeps the caller's count.
    ASSERT_TRUE(t.LockAppend());
    std::memcpy(t.Record(), Rec(2).data(), 21);
    t.AppendRec();
    // The append takes and drops its own append lock, which leaves the caller's single lock
    // counted.
    EXPECT_EQ(t.LockCount(), 1);
    t.ReleaseLock();
}

TEST(DbfFile, RenameTakesTheMemoAlong)
{
    TempDir dir("dbf");
    WriteFile(dir / "OLD.DBF", TableBytes(0x83, {{"NOTE", 'M', 10}}, {}));
    // The memo header carries the table name, which the check at the end reads back.
    WriteFile(dir / "OLD.DBT", EmptyDbt3("OLD"));
    {
        XBO_dBaseDBF t((dir / "OLD.DBF").string(), "", true, false);
        // The rename carries the memo file along, so the DBT takes the new table name too.
        EXPECT_TRUE(t.Rename((dir / "NEWNAME.DBF").string()));
        EXPECT_EQ(t.MemoFile()->FileName(), (dir / "NEWNAME.DBT").string());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "OLD.DBT"));
    const std::string memo = ReadFile(dir / "NEWNAME.DBT");
    // Bytes 8 to 16 of the memo header now hold the new name padded with nulls, and the old DBT is
    // gone.
    EXPECT_EQ(memo.substr(8, 9), std::string("NEWNAME\0\0", 9));
}

namespace {
// Records the events the table signals, as the table handler sees them.
class EventSpy : public XBO_dBaseDBF {
public:
    using XBO_dBaseDBF::XBO_dBaseDBF;
    std::vector<std::pair<int, int>> events;
    // The event is noted and then passed on to the base class, so the table behaves as it would
    // without the spy.
    void RecordEvent(std::uint8_t event, std::int32_t value) override
    {
        events.emplace_back(event, value);
        XBO_dBaseDBF::RecordEvent(event, value);
    }
};
} // namespace

TEST(DbfFile, EventsTellReadsWritesAndFlushes)
{
    TempDir dir("dbf");
    WriteFile(dir / "T.DBF", TableBytes(0x03, kFields, Recs(3)));
    EventSpy t((dir / "T.DBF").string(), "", true, false);
    t.GetRec(xbgrLast);
    t.GetRec(xbgrPrior);
    t.PutRec(2);
    // While the state is xbdsAppendPending, PutRec(2) appends record 4 instead of overwriting, and
    // the state returns to xbdsNormal afterwards.
    t.SetState(xbdsAppendPending);
    t.PutRec(2);   // appends
    EXPECT_EQ(t.State(), xbdsNormal);
    t.Flush();
    // Each GetRec gives a 4 pair with the request, then a 6 pair with the record reached. The
    // plain PutRec(2) gives 5 and 7 pairs carrying 2. The appending one gives a 5 pair with 2, a 5
    // pair with 0 and a 7 pair with 0. Flush gives 8 with 4.
    const std::vector<std::pair<int, int>> want = {
        {4, xbgrLast}, {6, 3}, {4, xbgrPrior}, {6, 2}, {5, 2}, {7, 2}, {5, 2}, {5, 0}, {7, 0}, {8, 4},
    };
    EXPECT_EQ(t.events, want);
}

TEST(DbfFile, HeaderDeferredByATableLockIsWrittenAtClose)
{
    TempDir dir("dbf");
    WriteFile(dir / "T.DBF", TableBytes(0x03, kFields, Recs(1)));
    {
        // The table lock defers the header, so the count on disk stays 1 until the table is closed
        // at the end of this block.
        XBO_dBaseDBF t((dir / "T.DBF").string(), "", true, true);
        ASSERT_TRUE(t.LockTable());
        std::memcpy(t.Record(), Rec(2).data(), 21);
        t.AppendRec();
        EXPECT_EQ(GetLE32(ReadFile(dir / "T.DBF"), 4), 1u);
    }
    EXPECT_EQ(GetLE32(ReadFile(dir / "T.DBF"), 4), 2u);
}
