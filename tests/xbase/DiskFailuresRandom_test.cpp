// A long run of random record writes (edits of keys and memos, appends,
// deletions) on a table with a memo file and an NDX, an MDX, an NTX and a
// CDX file open at once, the disk failing at random points: writes refused
// through the file layer's probe (at a random write of a random file, part
// of it let through, sometimes every write after it too), a file-size limit
// at a random file's size, and a small file system with little room left
// (where this process may mount one). After every step the write is done,
// or refused with every file as it was; a file the disk would not let put
// back is damaged and refuses writes; a reopen puts it back from the table's
// rollback journal, or takes the index damaged. The verifier, the record
// count and the records' fields and memos are checked against a model after
// every step.
//
// PROGNOVIK_DISK_FAILURE_STEPS sets the steps of each run (default 250),
// PROGNOVIK_DISK_FAILURE_SEED the seed (default: from the clock); the seed
// is printed.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "xbase/EngineError.h"
#include "xbase/FailingDisk.h"
#include "xbase/interop/TableMaker.h"
#include "xbase/CdxIndex.h"
#include "xbase/MdxIndex.h"
#include "xbase/NdxIndex.h"
#include "xbase/NtxIndex.h"
#include "xbase/TableHandler.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using failingdisk::FailScope;
using failingdisk::Failure;

using testsupport::Trimmed;
using testsupport::EnvNumber;

namespace {

struct Rec {
    std::string Name;
    double Amount = 0;
    std::string Memo;
    bool Deleted = false;
};

const char *const kIndexes[] = {"T.NDX", "T.MDX", "T.NTX", "T.CDX"};

class RandomRun {
public:
    RandomRun(const fs::path &dir, std::uint8_t version, bool shared, unsigned seed)
        : FDir(dir), FVersion(version), FShared(shared), FRng(seed)
    {
        Make();
        Open();
    }

    fs::path Table() const { return FDir / "T.DBF"; }
    fs::path Memo() const { return FDir / (FVersion == 0xF5 ? "T.FPT" : "T.DBT"); }
    std::vector<fs::path> Files() const
    {
        std::vector<fs::path> files = {Table(), Memo()};
        for (const char *index : kIndexes)
            files.push_back(FDir / index);
        return files;
    }
    XBO_dBHandler &H() { return *FH; }
    std::mt19937 &Rng() { return FRng; }
    const std::vector<Rec> &Model() const { return FModel; }

    std::string Name()
    {
        // Few names, so that keys repeat and land in the same leaves.
        return "K" + std::to_string(FRng() % 400) + std::string(FRng() % 3, 'x');
    }
    std::string MemoText()
    {
        const std::size_t n = FRng() % 5 == 0 ? 0 : 1 + FRng() % 1500;
        std::string s(n, ' ');
        for (char &c : s)
            c = static_cast<char>('a' + FRng() % 26);
        return s;
    }

    // One random write; answers the error ("" when done). The model follows
    // a write that was done.
    std::string Step()
    {
        const unsigned op = FRng() % 10;
        const auto count = static_cast<std::int32_t>(FModel.size());
        Rec rec;
        std::int32_t n = 0;
        std::string error;
        if (op < 3 || count == 0) {
            rec = {Name(), static_cast<double>(static_cast<int>(FRng() % 2000) - 1000) / 4, MemoText(), false};
            FH->BlankRecord();
            Put(rec);
            error = ErrorOf([&] { FH->AppendRec(); });
        } else {
            n = 1 + static_cast<std::int32_t>(FRng() % static_cast<unsigned>(count));
            rec = FModel[static_cast<size_t>(n - 1)];
            FH->GetRec(n);
            if (op < 8) {
                rec.Name = Name();
                rec.Amount = static_cast<double>(static_cast<int>(FRng() % 2000) - 1000) / 4;
                if (FRng() % 2)
                    rec.Memo = MemoText();
                Put(rec);
                error = ErrorOf([&] { FH->PutRec(n); });
            } else {
                rec.Deleted = !rec.Deleted;
                error = ErrorOf([&] { rec.Deleted ? FH->DeleteRec() : FH->UndeleteRec(); });
            }
        }
        // A refused edit is given up, as a cancelled one.
        FH->DropPendingMemos();
        if (error.empty()) {
            if (n == 0)
                FModel.push_back(rec);
            else
                FModel[static_cast<size_t>(n - 1)] = rec;
        }
        return error;
    }

    // Every file sound and the table as the model says.
    void ExpectSound(const std::string &where)
    {
        ASSERT_EQ(FH->RecordCount(), static_cast<std::int32_t>(FModel.size())) << where;
        for (int t = 1; XBobjIndexTag *tag = FH->TagByNumber(t); ++t) {
            const TxbIndexReport report = xbVerifyIndexTag(*tag);
            ASSERT_TRUE(report.Ok()) << where << ", " << tag->IndexFile()->FileName() << " " << tag->TagName()
                                     << ": " << report.Text();
        }
        // A few records read back whole, memos included.
        for (int k = 0; k < 4 && !FModel.empty(); ++k) {
            const auto n = 1 + static_cast<std::int32_t>(FRng() % FModel.size());
            ExpectRecord(n, where);
        }
    }
    void ExpectRecord(std::int32_t n, const std::string &where)
    {
        const Rec &want = FModel[static_cast<size_t>(n - 1)];
        FH->GetRec(n);
        ASSERT_EQ(Trimmed(FH->FieldGetN("NAME")), want.Name) << where << ", record " << n;
        ASSERT_EQ(FH->NumberGetN("AMOUNT"), want.Amount) << where << ", record " << n;
        ASSERT_EQ(FH->Deleted(), want.Deleted) << where << ", record " << n;
        std::string memo(want.Memo.size() + 16, '\0');
        std::int32_t size = static_cast<std::int32_t>(memo.size());
        FH->MemoGet(3, memo.data(), size);
        ASSERT_EQ(memo.substr(0, static_cast<size_t>(std::max(size, 0))), want.Memo)
            << where << ", record " << n << "'s memo";
    }

    // Closes and opens everything again; answers the index files refused.
    std::vector<std::string> Reopen()
    {
        FH.reset();
        return Open();
    }
    void Close() { FH.reset(); }
    std::vector<std::string> Open()
    {
        FH = std::make_unique<XBO_dBHandler>(Table().string(), true, FShared, "");
        FH->SetUseDeleted(true);
        std::vector<std::string> refused;
        for (const char *index : kIndexes) {
            const std::string error = ErrorOf([&] { FH->OpenIndexFile(index); });
            if (!error.empty())
                refused.push_back(index + (": " + error));
        }
        return refused;
    }
    // Builds every index file anew from the table.
    void Rebuild()
    {
        FH.reset();
        XBO_dBaseFld t(Table().string(), "", true, false);
        MakeIndexes(t);
        t.CloseTable();
        Open();
    }

private:
    void Put(const Rec &rec)
    {
        FH->FieldPutN("NAME", rec.Name);
        FH->NumberPutN("AMOUNT", rec.Amount);
        FH->MemoPut(3, rec.Memo.data(), static_cast<std::int32_t>(rec.Memo.size()));
    }
    void Make()
    {
        using tablemaker::Field;
        tablemaker::WriteFile(Table(), tablemaker::TableBytes(FVersion, {Field{"NAME", 'C', 10},
                                                                         Field{"AMOUNT", 'N', 10, 2},
                                                                         Field{"NOTE", 'M', 10}},
                                                              {}));
        tablemaker::WriteFile(Memo(), FVersion == 0x83   ? tablemaker::EmptyDbt3("T")
                                      : FVersion == 0x8B ? tablemaker::EmptyDbt4("T")
                                                         : tablemaker::EmptyFpt(64));
        XBO_dBaseFld t(Table().string(), "", true, false);
        for (int i = 0; i < 200; ++i) {
            Rec rec{Name(), static_cast<double>(i % 50 - 20), MemoText(), false};
            t.BlankRecord();
            t.FieldPutN("NAME", rec.Name);
            t.NumberPutN("AMOUNT", rec.Amount);
            t.MemoPut(3, rec.Memo.data(), static_cast<std::int32_t>(rec.Memo.size()));
            t.AppendRec();
            FModel.push_back(rec);
        }
        MakeIndexes(t);
    }
    void MakeIndexes(XBO_dBaseFld &t)
    {
        struct Tag {
            const char *Name, *Key, *For;
        };
        const auto make = [&](std::unique_ptr<XBobjIndexFile> file, const std::vector<Tag> &tags) {
            for (const Tag &tag : tags)
                EXPECT_EQ(file->TagAdd(tag.Name, tag.Key, false, true, tag.For), 1) << tag.Name;
            file->Close();
        };
        make(std::make_unique<XBobjNDXFile>(&t, (FDir / "T.NDX").string(), true, true), {{"T", "NAME", ""}});
        make(std::make_unique<XBobjMDXFile>(&t, (FDir / "T.MDX").string(), true, true),
             {{"AMOUNT", "AMOUNT", ""}, {"NAME", "NAME", ""}});
        make(std::make_unique<XBobjNTXFile>(&t, (FDir / "T.NTX").string(), true, true), {{"T", "NAME", ""}});
        make(std::make_unique<XBobjCDXFile>(&t, (FDir / "T.CDX").string(), true, true),
             {{"NAME", "NAME", ""}, {"POS", "AMOUNT", "AMOUNT > 0"}});
    }

    fs::path FDir;
    std::uint8_t FVersion;
    bool FShared;
    std::mt19937 FRng;
    std::vector<Rec> FModel;
    std::unique_ptr<XBO_dBHandler> FH;
};

// The file of the run a failure hits ("" any).
std::string SomeFile(RandomRun &run)
{
    const std::vector<fs::path> files = run.Files();
    const unsigned pick = run.Rng()() % (files.size() + 1);
    return pick == files.size() ? std::string() : "/" + files[pick].filename().string();
}

} // namespace

TEST(DiskFailuresRandom, WritesAreDoneOrRefusedWithEveryFileAsItWas)
{
    const unsigned seed = EnvNumber("PROGNOVIK_DISK_FAILURE_SEED",
                                    static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const unsigned steps = EnvNumber("PROGNOVIK_DISK_FAILURE_STEPS", 250);
    std::printf("disk failure run: seed %u, %u steps a run\n", seed, steps);
    RecordProperty("seed", static_cast<int>(seed));
    failingdisk::SmallDisk small(4 << 20);

    struct Setting {
        std::uint8_t Version;
        bool Shared;
        bool OnSmallDisk;
    };
    const Setting settings[] = {{0x83, false, false}, {0x8B, true, false}, {0xF5, false, true}};
    std::mt19937 seeds(seed);
    for (const Setting &setting : settings) {
        const unsigned runSeed = seeds();
        SCOPED_TRACE("version " + std::to_string(setting.Version) + (setting.Shared ? ", shared" : "") +
                     (setting.OnSmallDisk ? ", small disk" : "") + ", seed " + std::to_string(seed));
        if (setting.OnSmallDisk && !small.Ok()) {
            std::printf("no small file system can be mounted here: that run is on the usual disk\n");
        }
        const bool onSmall = setting.OnSmallDisk && small.Ok();
        tablemaker::TempDir temp("random");
        const fs::path dir = onSmall ? small / "run" : temp.path();
        fs::create_directories(dir);
        RandomRun run(dir, setting.Version, setting.Shared, runSeed);
        ASSERT_NO_FATAL_FAILURE(run.ExpectSound("at the start"));
        int refused = 0, damaged = 0;
        for (unsigned step = 0; step < steps; ++step) {
            const std::string where = "step " + std::to_string(step);
            std::map<fs::path, std::string> before;
            for (const fs::path &p : run.Files())
                before[p] = tablemaker::ReadFile(p);
            std::string error;
            const unsigned way = run.Rng()() % 10;
            if (way < 4) {
                error = run.Step();
            } else if (way < 8) {
                Failure failure(SomeFile(run), 1 + static_cast<int>(run.Rng()() % 8),
                                std::array<int, 3>{EIO, ENOSPC, EFBIG}[run.Rng()() % 3],
                                static_cast<std::int32_t>(run.Rng()() % 3 == 0 ? run.Rng()() % 600 : -1),
                                run.Rng()() % 8 == 0);
                FailScope scope(failure);
                error = run.Step();
            } else if (way < 9 || !onSmall) {
                const fs::path file = run.Files()[run.Rng()() % run.Files().size()];
                failingdisk::SizeLimit limit(static_cast<std::int64_t>(fs::file_size(file) + run.Rng()() % 1500));
                error = run.Step();
            } else {
                small.LeaveFree(run.Rng()() % 12000);
                error = run.Step();
                small.Free();
            }
            if (error.empty()) {
                ASSERT_NO_FATAL_FAILURE(run.ExpectSound(where + ", done"));
                continue;
            }
            ++refused;
            // Refused: every file as it was, unless one is damaged.
            XBO_dBHandler &h = run.H();
            std::vector<std::string> damagedIndexes;
            for (int slot = 1; slot <= h.IndexFileCount(); ++slot)
                if (h.IndexFile(slot)->IsDamaged())
                    damagedIndexes.push_back(h.IndexFile(slot)->FileName());
            const bool tableDamaged = h.Damaged() || (h.MemoFile() && h.MemoFile()->Damaged());
            if (damagedIndexes.empty() && !tableDamaged) {
                for (const auto &[p, bytes] : before) {
                    const std::string now = tablemaker::ReadFile(p);
                    // A file the disk did not let cut back keeps what it
                    // grew by, past its old end, where nothing points.
                    const bool index = p != run.Table() && p != run.Memo();
                    const std::string head = index || p == run.Memo() ? now.substr(0, bytes.size()) : now;
                    ASSERT_EQ(head, bytes) << where << ": " << error << ": " << p.filename() << " was changed";
                }
                ASSERT_NO_FATAL_FAILURE(run.ExpectSound(where + ", refused: " + error));
                continue;
            }
            ++damaged;
            // Damaged: refused naming the file, then refused by a reopen;
            // built anew it is sound again.
            h.GetRec(1);
            const std::string again = ErrorOf([&] { h.PutRec(1); });
            ASSERT_NE(again.find("is damaged"), std::string::npos) << where << ": " << again;
            if (tableDamaged) {
                // The table or memo holds bytes nothing could put back: as a
                // user would, they go back to the last copy, and the index
                // files are built anew (copies taken while this program had
                // them open carry its mark: they open refused).
                run.Close();
                tablemaker::WriteFile(run.Table(), before.at(run.Table()));
                tablemaker::WriteFile(run.Memo(), before.at(run.Memo()));
                run.Rebuild();
            } else {
                // Each damaged index is refused by the reopen, or found
                // sound by it (the disk kept all of a change it would not
                // let put back, and the change left the keys as they were).
                const std::vector<std::string> refusedIndexes = run.Reopen();
                EXPECT_LE(refusedIndexes.size(), damagedIndexes.size()) << where;
                ASSERT_NO_FATAL_FAILURE(run.ExpectSound(where + ", reopened after the damage: " + error));
                if (!refusedIndexes.empty())
                    run.Rebuild();
            }
            ASSERT_NO_FATAL_FAILURE(run.ExpectSound(where + ", after the damage: " + error));
        }
        // Opened again, everything is as the model says.
        ASSERT_TRUE(run.Reopen().empty());
        ASSERT_NO_FATAL_FAILURE(run.ExpectSound("reopened"));
        for (std::int32_t n = 1; n <= static_cast<std::int32_t>(run.Model().size()); ++n)
            ASSERT_NO_FATAL_FAILURE(run.ExpectRecord(n, "reopened"));
        std::printf("  version %d: %d refused, %d left a file damaged\n", setting.Version, refused, damaged);
        run.Close();
        if (onSmall)
            fs::remove_all(dir);
    }
}
