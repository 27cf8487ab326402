// Kills a process inside Reindex, inside a TagAdd that builds an order the
// file holds anew (the one order of an NDX or NTX file; AMOUNT of an MDX or
// CDX file, in place of the tag of that name) and inside the TagDelete of
// AMOUNT from an MDX or CDX file, for every index format with the table held
// alone and shared: at each of the first writes, cuts and growths, and at
// some random ones. After each kill the table and the
// index file are opened again (which finishes or rolls back what the
// rebuild left), the record count and every order checked against the
// table with our verifier, and the folder left for check_reindex_kill.py,
// which reads every order with XBase::Index; a copy is then re-indexed and
// checked again. Every order must be there afterwards, but the one a
// compound file's TagAdd replaced or TagDelete removed, which a kill may
// leave out.
//
// Usage: reindex_kill <folder> [seed]
// Writes manifest.txt there, one line per order of every case:
//   <case folder> <table> <index file> <tag or -> <reader type C|N> <field> <FOR field or -> <unique 0|1> <descending 0|1>
// (the FOR condition, when there is one, is "<field> > 0").
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "xbase/KilledChild.h"
#include "xbase/RebuildFixture.h"
#include "xbase/TableHandler.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 1500;
constexpr int kFirstKills = 12;
constexpr int kRandomKills = 6;
using killedchild::kKilled;

int failures = 0;

void Fail(const std::string &what)
{
    ++failures;
    std::fprintf(stderr, "%s\n", what.c_str());
}

// What the child does to the index file.
enum class Op { Reindex, TagAdd, TagDelete };

// The tag a compound file's TagAdd builds anew or TagDelete removes.
constexpr const char *kAddedTag = "AMOUNT";

bool OneOrder(const rebuildfixture::IndexFile &file)
{
    return file.Orders[0].Tag[0] == '-';
}

// The operation in a child process on the table in dir with the index
// file, killed at the probe's call killAt (-1: never). The child's exit
// status; without a kill the number of calls comes back in *calls.
int RunInChild(const fs::path &dir, const rebuildfixture::IndexFile &file, Op op, bool shared, long killAt,
               long *calls = nullptr)
{
    return killedchild::RunKilledAt(
        killAt,
        [&](killedchild::Probe &probe) {
            XBO_dBHandler h((dir / "T.DBF").string(), true, shared, "");
            if (h.OpenIndexFiles(file.Name, "") != 0)
                return false;
            probe.Arm();
            if (op == Op::Reindex)
                h.Reindex();
            else if (op == Op::TagDelete)
                h.IndexFile(1)->TagDelete(kAddedTag);
            else if (OneOrder(file))
                h.IndexFile(1)->TagAdd("NAME", "NAME", false, true, "");
            else
                h.IndexFile(1)->TagAdd(kAddedTag, "AMOUNT", false, true, "");
            probe.Disarm();
            return true;
        },
        calls);
}

// Opens the table with the index file and checks the record count and
// every order against the table; with reindex, re-indexes first. The
// orders found, by name ("-" for a file of one order).
std::set<std::string> Check(const fs::path &dir, const rebuildfixture::IndexFile &file, Op op, bool shared,
                            std::int32_t records, bool reindex, const std::string &what)
{
    const std::string index = file.Name;
    std::set<std::string> found;
    try {
        XBO_dBHandler h((dir / "T.DBF").string(), true, shared, "");
        if (h.OpenIndexFiles(index, "") != 0) {
            Fail(what + ": the index file does not open");
            return found;
        }
        if (fs::exists(xbIndexJournalPath((dir / index).string())))
            Fail(what + ": the journal is still there");
        if (reindex)
            h.Reindex();
        if (h.RecordCount() != records)
            Fail(what + ": " + std::to_string(h.RecordCount()) + " records, not " + std::to_string(records));
        for (int n = 1; XBobjIndexTag *tag = h.TagByNumber(n); ++n) {
            const TxbIndexReport r = xbVerifyIndexTag(*tag);
            if (!r.Ok())
                Fail(what + " " + tag->TagName() + ": " + r.Text());
            found.insert(OneOrder(file) ? std::string("-") : tag->TagName());
        }
        std::set<std::string> all, others;
        for (const auto &o : file.Orders) {
            all.insert(o.Tag);
            if (op != Op::Reindex && !OneOrder(file) && std::string(o.Tag) != kAddedTag)
                others.insert(o.Tag);
        }
        if (found != all && (others.empty() || found != others))
            Fail(what + ": " + std::to_string(found.size()) + " tags");
    } catch (const std::exception &e) {
        Fail(what + ": " + e.what());
    }
    return found;
}

void Manifest(std::ofstream &manifest, const std::string &caseName, const rebuildfixture::IndexFile &file,
              const std::set<std::string> &found)
{
    for (const auto &o : file.Orders)
        if (found.count(o.Tag))
            manifest << caseName << " T.DBF " << file.Name << ' ' << o.Tag << ' ' << o.ReaderType << ' ' << o.Field << ' '
                 << (o.ForAmount ? "AMOUNT" : "-") << " 0 " << o.Descending << '\n';
}

int Run(const fs::path &folder, unsigned seed)
{
    const fs::path base = folder / "base";
    fs::create_directories(base);
    rebuildfixture::Make(base, kRecords, 300, seed);
    std::int32_t records = 0;
    {
        XBO_dBaseDBF t((base / "T.DBF").string(), "", false, false);
        records = t.RecordCount();
    }
    std::mt19937 rng(seed);
    std::ofstream manifest(folder / "manifest.txt");
    const std::pair<Op, const char *> ops[] = {
        {Op::Reindex, "reindex"}, {Op::TagAdd, "tagadd"}, {Op::TagDelete, "tagdelete"}};
    for (const auto &[op, opName] : ops) {
    for (const auto &file : rebuildfixture::IndexFiles()) {
        if (op == Op::TagDelete && OneOrder(file))
            continue;
        for (bool shared : {false, true}) {
            const std::string mode = std::string(opName) + "-" + (shared ? "shared" : "alone");
            const fs::path counted = folder / (std::string(file.Name) + "-" + mode + "-count");
            rebuildfixture::CopyFolder(base, counted);
            long calls = 0;
            if (RunInChild(counted, file, op, shared, -1, &calls) != 0 || calls < 1) {
                Fail(std::string(file.Name) + " " + mode + ": the build did not run (" + std::to_string(calls) +
                     " writes)");
                continue;
            }
            fs::remove_all(counted);
            std::set<long> kills;
            for (long n = 1; n <= std::min<long>(kFirstKills, calls); ++n)
                kills.insert(n);
            for (int i = 0; i < kRandomKills && calls > kFirstKills; ++i)
                kills.insert(std::uniform_int_distribution<long>(kFirstKills + 1, calls)(rng));
            kills.insert(calls);
            for (long n : kills) {
                const std::string caseName = std::string(file.Name) + "-" + mode + "-" + std::to_string(n);
                const std::string what = std::string(file.Name) + " " + mode + " killed at write " +
                                         std::to_string(n) + " of " + std::to_string(calls);
                const fs::path dir = folder / caseName;
                rebuildfixture::CopyFolder(base, dir);
                if (const int code = RunInChild(dir, file, op, shared, n); code != kKilled) {
                    Fail(what + ": the child ended with " + std::to_string(code));
                    continue;
                }
                Manifest(manifest, caseName, file, Check(dir, file, op, shared, records, false, what));
                const fs::path again = folder / (caseName + "-reindexed");
                rebuildfixture::CopyFolder(dir, again);
                Check(again, file, op, shared, records, true, what + ", re-indexed");
                fs::remove_all(again);
            }
            std::printf("%s %s: killed at %zu of %ld writes\n", file.Name, mode.c_str(), kills.size(), calls);
        }
    }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: reindex_kill <folder> [seed]\n");
        return 2;
    }
    const unsigned seed = argc == 3 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                    : static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count());
    std::printf("seed %u\n", seed);
    std::fflush(stdout);
    try {
        return Run(argv[1], seed);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
