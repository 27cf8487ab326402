// Memo files of the three flavours: block layouts, reading, writing, reuse of
// blocks, and refusal of damaged lengths, block sizes and free lists.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "xbase/interop/TableMaker.h"
#include "xbase/DbfTable.h"
#include "xbase/Encryption.h"
#include "xbase/Fields.h"
#include "xbase/Common.h"
#include "xbase/MemoFile.h"

#include "EngineError.h"

using namespace tablemaker;

namespace {

std::string Text(size_t n, char seed = 'a')
{
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + static_cast<char>(i % 23));
    return s;
}

// A table of the given version with one memo field and its memo file.
struct MemoTable {
    TempDir dir{"memo"};
    std::string table;
    std::filesystem::path memoPath;

    MemoTable(std::uint8_t version, const std::string &memoBytes, bool scrambled = false)
    {
        table = (dir / "T.DBF").string();
        std::string bytes = TableBytes(version, {{"NOTE", 'M', version == 0x30 ? 4 : 10}}, {},
                                       version == 0x30 ? 0x02 : 0);
        if (scrambled) {
            bytes[15] = 1;
            // descriptors scrambled with the password "pw"
            xbEncryptBuffer("pw", &bytes[32], &bytes[32], 1, 32);
        }
        WriteFile(table, bytes);
        memoPath = dir / (version == 0xF5 || version == 0x30 ? "T.FPT" : "T.DBT");
        WriteFile(memoPath, memoBytes);
    }
    std::string Memo() const { return ReadFile(memoPath); }
};

std::string ReadBack(XBobjMemo *m, std::int32_t block)
{
    std::int32_t size = m->MemoLength(block);
    std::string out(static_cast<size_t>(size) + 1, '\0');
    m->Read(block, out.data(), size);
    out.resize(static_cast<size_t>(size));
    return out;
}

std::int32_t Put(XBobjMemo *m, std::int32_t block, const std::string &text)
{
    std::int32_t size = static_cast<std::int32_t>(text.size());
    return m->Write(block, text.data(), size);
}

} // namespace

TEST(MemoFile, DBase3BlocksAndEndMarks)
{
    MemoTable f(0x83, EmptyDbt3("T"));
    XBO_dBaseDBF t(f.table, "", true, false);
    XBobjMemo *m = t.MemoFile();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->BlockSize(), 512);

    // 510 bytes and the two end marks fill one block; 511 need two.
    EXPECT_EQ(Put(m, 0, Text(510)), 1);
    EXPECT_EQ(Put(m, 0, Text(511, 'b')), 2);
    m->FlushHeader();
    EXPECT_EQ(GetLE32(f.Memo(), 0), 4u);
    const std::string file = f.Memo();
    EXPECT_EQ(file.size(), 4u * 512);
    EXPECT_EQ(file.substr(512 + 510, 2), "\x1A\x1A");
    EXPECT_EQ(ReadBack(m, 1), Text(510));
    EXPECT_EQ(ReadBack(m, 2), Text(511, 'b'));

    // Shorter text keeps its block; longer text that needs more blocks moves
    // to the end of the file.
    EXPECT_EQ(Put(m, 2, "short"), 2);
    EXPECT_EQ(ReadBack(m, 2), "short");
    EXPECT_EQ(Put(m, 1, Text(600, 'c')), 4);
    EXPECT_EQ(ReadBack(m, 4), Text(600, 'c'));
    m->FlushHeader();
    EXPECT_EQ(GetLE32(f.Memo(), 0), 6u);
}

TEST(MemoFile, DBase3LongMemosReadInFull)
{
    MemoTable f(0x83, EmptyDbt3("T"));
    XBO_dBaseDBF t(f.table, "", true, false);
    XBobjMemo *m = t.MemoFile();
    const std::string big = Text(70000);
    const std::int32_t b = Put(m, 0, big);
    EXPECT_EQ(m->MemoLength(b), 70000);
    EXPECT_EQ(ReadBack(m, b), big);

    // Text that runs to the end of the file without an end mark.
    std::string bytes = EmptyDbt3("T");
    bytes.resize(512);
    bytes += "no end mark here";
    WriteFile(f.dir / "U.DBT", bytes);
    XBobjMemo raw(nullptr, 0x83, false, false, "", (f.dir / "U.DBF").string());
    EXPECT_EQ(ReadBack(&raw, 1), "no end mark here");
}

TEST(MemoFile, ScrambledDBase3MemoKeepsItsLength)
{
    MemoTable f(0x83, EmptyDbt3("T"), true);
    XBO_dBaseDBF t(f.table, "pw", true, false);
    XBobjMemo *m = t.MemoFile();
    ASSERT_TRUE(m->Scrambled());
    const std::string text = "secret \x1A text with an end mark inside";
    const std::int32_t b = Put(m, 0, text);
    const std::string file = f.Memo();
    EXPECT_EQ(GetLE32(file, 512), text.size());
    EXPECT_EQ(file.find("secret"), std::string::npos);
    EXPECT_EQ(ReadBack(m, b), text);
}

TEST(MemoFile, DBase4PadsBlockZeroOnlyForWriters)
{
    MemoTable f(0x8B, EmptyDbt4("T"));
    {
        XBO_dBaseDBF t(f.table, "", false, false);
        EXPECT_EQ(t.MemoFile()->BlockSize(), 512);
        EXPECT_EQ(f.Memo().size(), 24u);
    }
    XBO_dBaseDBF t(f.table, "", true, false);
    XBobjMemo *m = t.MemoFile();
    EXPECT_EQ(f.Memo().size(), 512u);
    EXPECT_EQ(Put(m, 0, "first"), 1);
    const std::string file = f.Memo();
    EXPECT_EQ(file.substr(512, 4), std::string("\xFF\xFF\x08\x00", 4));
    EXPECT_EQ(GetLE32(file, 516), 5u + 8);
    EXPECT_EQ(ReadBack(m, 1), "first");
}

TEST(MemoFile, DBase4RewritesToNewBlocksAndReusesFreedRuns)
{
    MemoTable f(0x8B, EmptyDbt4("T"));
    XBO_dBaseDBF t(f.table, "", true, false);
    XBobjMemo *m = t.MemoFile();
    const std::int32_t a = Put(m, 0, Text(1200));   // 3 blocks: 1..3
    const std::int32_t b = Put(m, 0, "after");      // block 4
    ASSERT_EQ(a, 1);
    ASSERT_EQ(b, 4);
    EXPECT_EQ(m->ReplacedBlock(), 0);

    // A rewrite goes to blocks of its own; the old memo stays readable until
    // its run is given back.
    EXPECT_EQ(Put(m, a, "tiny"), 5);
    EXPECT_EQ(m->ReplacedBlock(), 1);
    EXPECT_EQ(m->ReplacedBlockCount(), 3);
    EXPECT_EQ(ReadBack(m, 1), Text(1200));
    m->FreeRun(1, 3);
    std::string file = f.Memo();
    EXPECT_EQ(GetLE32(file, 0), 1u);         // first free run
    EXPECT_EQ(GetLE32(file, 512 + 4), 3u);   // of three blocks
    // A run given back twice (it holds no memo any more) is left alone.
    m->FreeRun(1, 3);
    EXPECT_EQ(f.Memo(), file);

    // A one-block memo reuses the first of those blocks and leaves a 2-block
    // run behind it.
    EXPECT_EQ(Put(m, 0, "x"), 1);
    file = f.Memo();
    EXPECT_EQ(GetLE32(file, 0), 2u);
    EXPECT_EQ(GetLE32(file, 2 * 512 + 4), 2u);
    EXPECT_EQ(ReadBack(m, 1), "x");
    EXPECT_EQ(ReadBack(m, 4), "after");
    EXPECT_EQ(ReadBack(m, 5), "tiny");

    // A two-block memo takes that run exactly; the list then ends past the file.
    EXPECT_EQ(Put(m, 0, Text(700)), 2);
    file = f.Memo();
    EXPECT_GE(GetLE32(file, 0), file.size() / 512);
    // The next one goes to the end.
    EXPECT_EQ(Put(m, 0, "end"), 6);
    EXPECT_EQ(ReadBack(m, 2), Text(700));
}

TEST(MemoFile, DBase4AppendPointRoundsUp)
{
    // A file whose last block is only partly written (another program left
    // no padding): a new memo must start behind it, not inside it.
    std::string bytes = EmptyDbt4("T");
    bytes.resize(512);
    PutLE32(bytes, 0, 2);   // list ends at 2 = past the file once written
    std::string memo(8, '\0');
    memo[0] = memo[1] = '\xFF';
    memo[2] = 8;
    PutLE32(memo, 4, 8 + 10);
    bytes += memo + "0123456789";   // block 1, 18 bytes of it
    MemoTable f(0x8B, bytes);
    XBO_dBaseDBF t(f.table, "", true, false);
    XBobjMemo *m = t.MemoFile();
    EXPECT_EQ(Put(m, 0, "new"), 2);
    EXPECT_EQ(ReadBack(m, 1), "0123456789");
    EXPECT_EQ(ReadBack(m, 2), "new");
}

TEST(MemoFile, DBase4LinkToTheHeaderEndsTheList)
{
    // A free run whose link is 0 (the header): the list ends there, and the
    // link is set past the memo appended at the end of the file.
    std::string bytes = EmptyDbt4("T");
    bytes.resize(2 * 512);
    PutLE32(bytes, 0, 1);
    PutLE32(bytes, 512, 0);
    PutLE32(bytes, 516, 1);
    MemoTable f(0x8B, bytes);
    XBO_dBaseDBF t(f.table, "", true, false);
    XBobjMemo *m = t.MemoFile();
    EXPECT_EQ(Put(m, 0, Text(2000)), 2);
    EXPECT_EQ(GetLE32(f.Memo(), 512), 2u + 4);
    EXPECT_EQ(ReadBack(m, 2), Text(2000));
}

TEST(MemoFile, FoxProBigEndianBlocks)
{
    MemoTable f(0xF5, EmptyFpt(64));
    XBO_dBaseDBF t(f.table, "", true, false);
    XBobjMemo *m = t.MemoFile();
    EXPECT_EQ(m->BlockSize(), 64);
    EXPECT_EQ(Put(m, 0, Text(56)), 8);   // 8 + 56 fills one block
    m->FlushHeader();
    EXPECT_EQ(GetBE32(f.Memo(), 0), 9u);
    EXPECT_EQ(Put(m, 0, Text(57, 'k')), 9);
    m->FlushHeader();
    std::string file = f.Memo();
    EXPECT_EQ(GetBE32(file, 0), 11u);
    EXPECT_EQ(GetBE32(file, 8 * 64), 1u);
    EXPECT_EQ(GetBE32(file, 8 * 64 + 4), 56u);
    EXPECT_EQ(ReadBack(m, 8), Text(56));
    EXPECT_EQ(ReadBack(m, 9), Text(57, 'k'));
    // Rewriting in the same number of blocks stays in place.
    EXPECT_EQ(Put(m, 9, Text(100, 'z')), 9);
    EXPECT_EQ(ReadBack(m, 9), Text(100, 'z'));
    EXPECT_EQ(Put(m, 8, Text(200)), 11);
    m->FlushHeader();
    EXPECT_EQ(GetBE32(f.Memo(), 0), 15u);
}

TEST(MemoFile, FoxProObjectBlocksReadAsBinaryMemos)
{
    // Type 2 (an object, as other writers store general fields).
    std::string bytes = EmptyFpt(64);
    bytes.resize(576);
    bytes[3] = 9;
    bytes[512 + 3] = 2;
    bytes[512 + 7] = 5;
    std::memcpy(&bytes[520], "\x01\x02\x00\xFF\x1A", 5);
    MemoTable f(0xF5, bytes);
    XBO_dBaseDBF t(f.table, "", false, false);
    EXPECT_EQ(t.MemoFile()->MemoLength(8), 5);
    EXPECT_EQ(ReadBack(t.MemoFile(), 8), std::string("\x01\x02\x00\xFF\x1A", 5));
}

namespace {
// Notes the memo file's next free block on disk whenever a record goes out.
class RecordWriteSpy : public XBO_dBaseFld {
public:
    RecordWriteSpy(const std::string &name, bool shared, std::filesystem::path memo)
        : XBO_dBaseFld(name, "", true, shared), FMemoPath(std::move(memo))
    {
    }
    void WriteAt(std::int32_t offset, const void *buffer, std::int32_t count) override
    {
        if (offset >= HeaderLength())
            nextFreeAtRecordWrite.push_back(GetLE32(ReadFile(FMemoPath), 0));
        XBO_dBaseFld::WriteAt(offset, buffer, count);
    }
    std::vector<std::uint32_t> nextFreeAtRecordWrite;

private:
    std::filesystem::path FMemoPath;
};
} // namespace

TEST(MemoFile, NextFreeBlockIsOnDiskBeforeARecordPointsAtItsMemo)
{
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        MemoTable f(0x83, EmptyDbt3("T"));
        {
            RecordWriteSpy t(f.table, shared, f.memoPath);
            const std::string text = Text(600);
            t.BlankRecord();
            t.MemoPut(1, text.data(), 600);   // written with the record
            EXPECT_EQ(GetLE32(f.Memo(), 0), 1u);
            t.AppendRec();
            EXPECT_EQ(t.NumberGet(1), 1);
            t.MemoPut(1, text.data(), 100);   // would fit in place
            t.MemoPut(1, Text(1200).data(), 1200);
            t.PutRec(1);
            EXPECT_EQ(t.NumberGet(1), 3);
            EXPECT_EQ(t.nextFreeAtRecordWrite, std::vector<std::uint32_t>({3, 6}));
            t.BlankRecord();
            t.MemoPut(1, text.data(), 600);
        }
        // A memo whose record was never written is not written either.
        EXPECT_EQ(GetLE32(f.Memo(), 0), 6u);
    }
}

TEST(MemoFile, ReadOfNothing)
{
    MemoTable f(0xF5, EmptyFpt(64));
    XBO_dBaseDBF t(f.table, "", true, false);
    XBobjMemo *m = t.MemoFile();
    Put(m, 0, "abc");
    char buf[8] = "xyz";
    std::int32_t size = 0;
    m->Read(8, buf, size);
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(buf, "xyz");
    size = 5;
    m->Read(0, buf, size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(buf[0], 0);
    size = 2;   // the caller's size limits the read
    m->Read(8, buf, size);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(std::string(buf, 2), "ab");
}

TEST(MemoFile, MissingMemoFile)
{
    MemoTable f(0x83, EmptyDbt3("T"));
    std::filesystem::remove(f.memoPath);
    XBO_dBaseDBF t(f.table, "", true, false);
    EXPECT_TRUE(StartsWith(ErrorOf([&] { t.MemoFile(); }), "File not found - "));
}

TEST(MemoFile, DamagedFilesAreRefused)
{
    struct Case {
        const char *what;
        std::uint8_t version;
        std::function<std::string()> bytes;
        std::function<void(XBO_dBaseDBF &)> act;
    };
    auto write = [](XBO_dBaseDBF &t, std::int32_t block) { Put(t.MemoFile(), block, "data"); };
    auto read = [](XBO_dBaseDBF &t, std::int32_t block) { ReadBack(t.MemoFile(), block); };
    const Case cases[] = {
        {"dBase III next free 0 would overwrite the header", 0x83,
         [] {
             std::string s = EmptyDbt3("T");
             PutLE32(s, 0, 0);
             return s;
         },
         [&](XBO_dBaseDBF &t) { write(t, 0); }},
        {"dBase III next free far past the end of the file", 0x83,
         [] {
             std::string s = EmptyDbt3("T");
             PutLE32(s, 0, 1000000);
             return s;
         },
         [&](XBO_dBaseDBF &t) { write(t, 0); }},
        {"FoxPro next free far past the end of the file", 0xF5,
         [] {
             std::string s = EmptyFpt(64);
             s[1] = 0x10;
             return s;
         },
         [&](XBO_dBaseDBF &t) { write(t, 0); }},
        {"dBase IV free run reaching past the file", 0x8B,
         [] {
             std::string s = EmptyDbt4("T");
             s.resize(2 * 512);
             PutLE32(s, 0, 1);
             PutLE32(s, 512, 9);
             PutLE32(s, 516, 1000000);
             return s;
         },
         [&](XBO_dBaseDBF &t) { write(t, 0); }},
        {"block beyond the file", 0x83, [] { return EmptyDbt3("T"); }, [&](XBO_dBaseDBF &t) { read(t, 40); }},
        {"negative block", 0x83, [] { return EmptyDbt3("T"); }, [&](XBO_dBaseDBF &t) { read(t, -3); }},
        {"dBase IV block size 0", 0x8B, [] { return EmptyDbt4("T", 0); }, [](XBO_dBaseDBF &t) { t.MemoFile(); }},
        {"dBase IV stored length below its header", 0x8B,
         [] {
             std::string s = EmptyDbt4("T");
             s.resize(1024);
             s[512] = s[513] = '\xFF';
             PutLE32(s, 516, 3);
             return s;
         },
         [&](XBO_dBaseDBF &t) { read(t, 1); }},
        {"dBase IV length past the file", 0x8B,
         [] {
             std::string s = EmptyDbt4("T");
             s.resize(1024);
             s[512] = s[513] = '\xFF';
             PutLE32(s, 516, 0x7FFFFFF0);
             return s;
         },
         [&](XBO_dBaseDBF &t) { read(t, 1); }},
        {"dBase IV block without its header", 0x8B,
         [] {
             std::string s = EmptyDbt4("T");
             s.resize(1024, 'x');
             return s;
         },
         [&](XBO_dBaseDBF &t) { read(t, 1); }},
        {"dBase IV free list in a circle", 0x8B,
         [] {
             std::string s = EmptyDbt4("T");
             s.resize(3 * 512);
             PutLE32(s, 0, 1);
             PutLE32(s, 512, 2);       // run 1 -> 2, one block
             PutLE32(s, 516, 1);
             PutLE32(s, 1024, 1);      // run 2 -> 1, one block
             PutLE32(s, 1028, 1);
             return s;
         },
         [&](XBO_dBaseDBF &t) { Put(t.MemoFile(), 0, Text(2000)); }},
        {"FoxPro block size 0", 0xF5, [] { return EmptyFpt(0); }, [](XBO_dBaseDBF &t) { t.MemoFile(); }},
        {"FoxPro next free inside the header", 0xF5,
         [] {
             std::string s = EmptyFpt(64);
             s[3] = 2;
             return s;
         },
         [&](XBO_dBaseDBF &t) { write(t, 0); }},
        {"FoxPro unknown block type", 0xF5,
         [] {
             std::string s = EmptyFpt(64);
             s.resize(640);
             s[512 + 3] = 7;
             return s;
         },
         [&](XBO_dBaseDBF &t) { read(t, 8); }},
        {"FoxPro length past the file", 0xF5,
         [] {
             std::string s = EmptyFpt(64);
             s.resize(640);
             s[512 + 3] = 1;
             s[512 + 4] = '\x7F';
             return s;
         },
         [&](XBO_dBaseDBF &t) { read(t, 8); }},
        {"file shorter than its header", 0xF5, [] { return std::string("\0\0", 2); },
         [](XBO_dBaseDBF &t) { t.MemoFile(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MemoTable f(c.version, c.bytes());
        const size_t size = f.Memo().size();
        XBO_dBaseDBF t(f.table, "", true, false);
        const std::string msg = ErrorOf([&] { c.act(t); });
        EXPECT_TRUE(StartsWith(msg, "dBase memo record has format error - ")) << msg;
        EXPECT_LE(f.Memo().size(), std::max<size_t>(size, 512));   // nothing written far out
    }
}

TEST(MemoFile, HeaderLockIsReleasedWhenAWriteFails)
{
    std::string bytes = EmptyDbt3("T");
    PutLE32(bytes, 0, 0);   // a write will be refused
    MemoTable f(0x83, bytes);
    XBO_dBaseDBF a(f.table, "", true, true);
    EXPECT_FALSE(ErrorOf([&] { Put(a.MemoFile(), 0, "x"); }).empty());
    EXPECT_EQ(a.MemoFile()->LockCount(), 0);

    // And another writer of the same memo file can have the lock at once.
    XBO_dBaseDBF b(f.table, "", true, true);
    EXPECT_TRUE(b.MemoFile()->LockRange(0x7FFFFFFDu, 1)); // the memo header's lock byte
    b.MemoFile()->Unlock();
}

TEST(MemoFile, SharedWritersTakeTheHeaderLockByProtocol)
{
    MemoTable f(0xF5, EmptyFpt(64));
    XBO_dBaseDBF a(f.table, "", true, true);
    XBO_dBaseDBF b(f.table, "", true, true);
    a.SetLockProtocol(TxbLokProtocol::DB4Lock);
    EXPECT_EQ(a.MemoFile()->LockProtocol(), TxbLokProtocol::DB4Lock);
    b.SetLockProtocol(TxbLokProtocol::DB4Lock);
    const std::int32_t x = Put(a.MemoFile(), 0, "from a");
    const std::int32_t y = Put(b.MemoFile(), 0, "from b");
    EXPECT_NE(x, y);   // b read a's next free block under the lock
    EXPECT_EQ(ReadBack(a.MemoFile(), y), "from b");
    EXPECT_EQ(a.MemoFile()->LockCount(), 0);
}
