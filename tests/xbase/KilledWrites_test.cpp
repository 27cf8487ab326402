// Record writes stay whole when the process making them is killed. A child
// with a memo and an NDX, an NTX, an MDX (two tags) and a CDX (two tags, one
// with FOR) open is killed at every write, cut and growth of a step: an
// edit whose memo is written over in place (dBase III, FoxPro; dBase IV
// takes new blocks), an edit whose memo grows, an edit of a memo alone, an
// append, a deletion and a recall, on each memo kind; held alone, and
// (one edit of each kind) shared with a second process that holds the
// table open and writes next. Some recovering opens are killed in turn. Then a longer run of random
// steps, killed at random writes. After each kill a fresh open finds every
// record and memo as before the step or after it, every tag sound by the
// verifier, no index file damaged and no hidden file left beside the table.
//
// PROGNOVIK_KILL_ROUNDS sets the rounds of each random run (default 6),
// PROGNOVIK_KILL_SEED its seed (default: from the clock); the seed and the
// kill counts are printed. PROGNOVIK_KILL_SIGNALS=1 kills the random runs'
// children with SIGKILL after a random time instead of at a chosen write.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "xbase/EngineError.h"
#include "xbase/KilledChild.h"
#include "xbase/interop/TableMaker.h"
#include "xbase/CdxIndex.h"
#include "xbase/MdxIndex.h"
#include "xbase/NdxIndex.h"
#include "xbase/NtxIndex.h"
#include "xbase/TableHandler.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using killedchild::kKilled;
using killedchild::Probe;
using killedchild::RunKilledAt;

using testsupport::Trimmed;
using testsupport::EnvNumber;
using testsupport::HiddenFiles;

namespace {

struct Rec {
    std::string Name;
    double Amount = 0;
    std::string Memo;
    bool Deleted = false;
    bool operator==(const Rec &) const = default;
};
using Model = std::vector<Rec>;

const char *const kIndexes[] = {"T.NDX", "T.NTX", "T.MDX", "T.CDX"};
constexpr int kRecords = 120;
// The record the holder of a shared table writes after the kill: no step
// touches it.
constexpr std::int32_t kHolderRecord = 5;

std::string Text(std::size_t n, unsigned seed)
{
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (seed + i * 7) % 26);
    return s;
}

const char *VersionName(std::uint8_t v)
{
    return v == 0x83 ? "dBase III" : v == 0x8B ? "dBase IV" : "FoxPro";
}

// The table's files as bytes, made once per memo kind, and the records
// they hold.
struct Template {
    std::uint8_t Version = 0;
    Model Recs;
    std::map<std::string, std::string> Files;

    std::string MemoName() const { return Version == 0xF5 ? "T.FPT" : "T.DBT"; }
    void Lay(const fs::path &dir) const
    {
        for (const auto &[name, bytes] : Files)
            tablemaker::WriteFile(dir / name, bytes);
    }
};

void MakeIndexes(XBO_dBaseFld &t, const fs::path &dir)
{
    struct Tag {
        const char *Name, *Key, *For;
    };
    const auto make = [&](std::unique_ptr<XBobjIndexFile> file, const std::vector<Tag> &tags) {
        for (const Tag &tag : tags)
            ASSERT_EQ(file->TagAdd(tag.Name, tag.Key, false, true, tag.For), 1) << tag.Name;
        file->Close();
    };
    make(std::make_unique<XBobjNDXFile>(&t, (dir / "T.NDX").string(), true, true), {{"T", "NAME", ""}});
    make(std::make_unique<XBobjNTXFile>(&t, (dir / "T.NTX").string(), true, true), {{"T", "NAME", ""}});
    make(std::make_unique<XBobjMDXFile>(&t, (dir / "T.MDX").string(), true, true),
         {{"AMOUNT", "AMOUNT", ""}, {"NAME", "NAME", ""}});
    make(std::make_unique<XBobjCDXFile>(&t, (dir / "T.CDX").string(), true, true),
         {{"NAME", "NAME", ""}, {"POS", "AMOUNT", "AMOUNT > 0"}});
}

Template MakeTemplate(std::uint8_t version)
{
    Template t;
    t.Version = version;
    tablemaker::TempDir dir("killtemplate");
    using tablemaker::Field;
    tablemaker::WriteFile(dir / "T.DBF", tablemaker::TableBytes(version, {Field{"NAME", 'C', 10}, Field{"AMOUNT", 'N', 10, 2},
                                                                          Field{"NOTE", 'M', 10}},
                                                                {}));
    tablemaker::WriteFile(dir / t.MemoName(), version == 0x83   ? tablemaker::EmptyDbt3("T")
                                              : version == 0x8B ? tablemaker::EmptyDbt4("T")
                                                                : tablemaker::EmptyFpt(64));
    {
        XBO_dBaseFld table((dir / "T.DBF").string(), "", true, false);
        for (int i = 0; i < kRecords; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "N%03d", (i * 37) % kRecords);
            Rec rec{name, (i % 50 - 20) * 1.5, i % 4 == 0 ? "" : Text(100 + (i * 53) % 600, i), i % 17 == 3};
            table.BlankRecord();
            table.FieldPutN("NAME", rec.Name);
            table.NumberPutN("AMOUNT", rec.Amount);
            table.MemoPut(3, rec.Memo.data(), static_cast<std::int32_t>(rec.Memo.size()));
            table.AppendRec();
            if (rec.Deleted)
                table.DeleteRec();
            t.Recs.push_back(rec);
        }
        MakeIndexes(table, dir.path());
    }
    for (const auto &entry : fs::directory_iterator(dir.path()))
        t.Files[entry.path().filename().string()] = tablemaker::ReadFile(entry.path());
    return t;
}

const Template &TemplateOf(std::uint8_t version)
{
    static std::map<std::uint8_t, Template> made;
    auto it = made.find(version);
    if (it == made.end())
        it = made.emplace(version, MakeTemplate(version)).first;
    return it->second;
}

// A record write: what the record becomes (RecNo 0: appended).
struct Step {
    enum Kind { Edit, Append, Delete, Recall } What = Edit;
    std::int32_t RecNo = 0;
    Rec Becomes;
    bool Flushed = false;   // the table asks for every write to be flushed
};

void Put(XBO_dBHandler &h, const Rec &rec)
{
    h.FieldPutN("NAME", rec.Name);
    h.NumberPutN("AMOUNT", rec.Amount);
    h.MemoPut(3, rec.Memo.data(), static_cast<std::int32_t>(rec.Memo.size()));
}

// The step made ready in the table (nothing written), then written.
void Prepare(XBO_dBHandler &h, const Step &s)
{
    h.SetAutoFlush(s.Flushed);
    if (s.What == Step::Append) {
        h.BlankRecord();
        Put(h, s.Becomes);
        return;
    }
    h.GetRec(s.RecNo);
    if (s.What == Step::Edit)
        Put(h, s.Becomes);
}

void Write(XBO_dBHandler &h, const Step &s)
{
    switch (s.What) {
    case Step::Edit:
        h.PutRec(s.RecNo);
        break;
    case Step::Append:
        h.AppendRec();
        break;
    case Step::Delete:
        h.DeleteRec();
        break;
    case Step::Recall:
        h.UndeleteRec();
        break;
    }
}

Model After(Model m, const Step &s)
{
    if (s.What == Step::Append)
        m.push_back(s.Becomes);
    else
        m[static_cast<std::size_t>(s.RecNo - 1)] = s.Becomes;
    return m;
}

std::unique_ptr<XBO_dBHandler> OpenAll(const fs::path &dir, bool shared)
{
    auto h = std::make_unique<XBO_dBHandler>((dir / "T.DBF").string(), true, shared, "");
    h->SetUseDeleted(true);
    for (const char *index : kIndexes)
        h->OpenIndexFile(index);
    return h;
}

// The folder opened afresh: which of the states it holds (their index),
// or -1 with the reason.
int StateOf(const fs::path &dir, const std::vector<Model> &states, std::string &why)
{
    std::vector<Rec> found;
    {
        XBO_dBHandler h((dir / "T.DBF").string(), true, false, "");
        h.SetUseDeleted(true);
        for (const char *index : kIndexes) {
            why = ErrorOf([&] { h.OpenIndexFile(index); });
            if (!why.empty())
                return -1;
            if (h.IndexFile(h.IndexFileNumber(index))->IsDamaged()) {
                why = std::string(index) + " opened damaged";
                return -1;
            }
        }
        for (int t = 1; XBobjIndexTag *tag = h.TagByNumber(t); ++t) {
            const TxbIndexReport report = xbVerifyIndexTag(*tag);
            if (!report.Ok()) {
                why = tag->IndexFile()->FileName() + " " + tag->TagName() + ": " + report.Text();
                return -1;
            }
        }
        for (std::int32_t n = 1; n <= h.RecordCount(); ++n) {
            h.GetRec(n);
            Rec rec{Trimmed(h.FieldGetN("NAME")), h.NumberGetN("AMOUNT"), "", h.Deleted()};
            std::string memo(4096, '\0');
            std::int32_t size = static_cast<std::int32_t>(memo.size());
            h.MemoGet(3, memo.data(), size);
            rec.Memo = memo.substr(0, static_cast<std::size_t>(std::max(size, 0)));
            found.push_back(rec);
        }
    }
    if (const std::string hidden = HiddenFiles(dir); !hidden.empty()) {
        why = "left beside the table: " + hidden;
        return -1;
    }
    for (std::size_t i = 0; i < states.size(); ++i)
        if (found == states[i])
            return static_cast<int>(i);
    why = "the records are in none of the states (" + std::to_string(found.size()) + " records)";
    for (std::size_t i = 0; i < states.size(); ++i) {
        const Model &m = states[i];
        for (std::size_t n = 0; n < std::min(m.size(), found.size()); ++n)
            if (!(m[n] == found[n])) {
                why += "; state " + std::to_string(i) + " differs at record " + std::to_string(n + 1) + " (\"" +
                       found[n].Name + "\", memo of " + std::to_string(found[n].Memo.size()) + " bytes)";
                break;
            }
    }
    return -1;
}

// What the kills of one kind of step and table ended in.
struct Tally {
    int Kills = 0, Before = 0, After = 0, RecoveriesKilled = 0;
};
std::map<std::string, Tally> &Tallies()
{
    static std::map<std::string, Tally> tallies;
    return tallies;
}

// The tallies whose kind holds part.
void PrintTallies(const std::string &part)
{
    for (const auto &[what, t] : Tallies())
        if (what.find(part) != std::string::npos)
            std::printf("  %-46s %4d kills: %4d before, %4d after; %d recovering opens killed\n", what.c_str(),
                        t.Kills, t.Before, t.After, t.RecoveriesKilled);
}

// A process that holds a shared table open (with its index files) while
// another writes to it, and writes one record when told: one process for
// many folders, told each in turn.
class Holder {
public:
    Holder()
    {
        if (pipe(FToHolder) != 0 || pipe(FFromHolder) != 0)
            return;
        FChild = fork();
        if (FChild == 0) {
            close(FToHolder[1]);
            close(FFromHolder[0]);
            Serve();
            _exit(0);
        }
        close(FToHolder[0]);
        close(FFromHolder[1]);
    }
    ~Holder()
    {
        close(FToHolder[1]);
        close(FFromHolder[0]);
        if (FChild > 0)
            waitpid(FChild, nullptr, 0);
    }
    // Opens the table in dir; answers whether it did.
    bool Open(const fs::path &dir)
    {
        const std::string path = dir.string();
        const auto size = static_cast<std::uint32_t>(path.size());
        return write(FToHolder[1], &size, sizeof size) == static_cast<ssize_t>(sizeof size) &&
               write(FToHolder[1], path.data(), path.size()) == static_cast<ssize_t>(path.size()) && Answer();
    }
    // Writes its record and closes the table; answers whether it did.
    bool WriteAndClose()
    {
        const std::uint32_t go = 0;
        return write(FToHolder[1], &go, sizeof go) == static_cast<ssize_t>(sizeof go) && Answer();
    }

private:
    bool Answer()
    {
        char c = 0;
        return read(FFromHolder[0], &c, 1) == 1 && c == 'y';
    }
    void Reply(bool ok)
    {
        const char c = ok ? 'y' : 'n';
        (void)!write(FFromHolder[1], &c, 1);
    }
    void Serve()
    {
        for (std::uint32_t size; read(FToHolder[0], &size, sizeof size) == static_cast<ssize_t>(sizeof size);) {
            std::string dir(size, '\0');
            if (read(FToHolder[0], dir.data(), size) != static_cast<ssize_t>(size))
                return;
            std::unique_ptr<XBO_dBHandler> h;
            try {
                h = OpenAll(dir, true);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "holder: %s\n", e.what());
            }
            Reply(h != nullptr);
            std::uint32_t go;
            if (read(FToHolder[0], &go, sizeof go) != static_cast<ssize_t>(sizeof go))
                return;
            bool ok = false;
            try {
                if (h) {
                    h->GetRec(kHolderRecord);
                    h->FieldPutN("NAME", "HOLDER");
                    h->PutRec(kHolderRecord);
                    h.reset();
                    ok = true;
                }
            } catch (const std::exception &e) {
                std::fprintf(stderr, "holder: %s\n", e.what());
            }
            h.reset();
            Reply(ok);
        }
    }

    int FToHolder[2] = {-1, -1}, FFromHolder[2] = {-1, -1};
    pid_t FChild = -1;
};

Model WithHolder(Model m)
{
    m[kHolderRecord - 1].Name = "HOLDER";
    return m;
}

// The step's child killed at each of its writes in turn, each on a fresh
// copy of the template; the recovering open of every fourth kill killed in
// turn at one of its own writes.
void KillAtEveryWrite(const Template &t, const std::string &what, const Step &step, bool shared)
{
    const std::string key = std::string(VersionName(t.Version)) + (shared ? ", shared, " : ", alone, ") + what;
    SCOPED_TRACE(key);
    const auto work = [&](const fs::path &dir) {
        return [&step, dir, shared](Probe &probe) {
            auto h = OpenAll(dir, shared);
            Prepare(*h, step);
            probe.Arm();
            Write(*h, step);
            probe.Disarm();
            h.reset();
            return true;
        };
    };
    std::vector<Model> states = {t.Recs, After(t.Recs, step)};
    if (shared)
        states = {WithHolder(states[0]), WithHolder(states[1])};
    long calls = 0;
    {
        tablemaker::TempDir dir("killed");
        t.Lay(dir.path());
        ASSERT_EQ(RunKilledAt(-1, work(dir.path()), &calls), 0);
        std::string why;
        ASSERT_EQ(StateOf(dir.path(), {After(t.Recs, step)}, why), 0) << why;
    }
    Tally &tally = Tallies()[key];
    std::unique_ptr<Holder> holder;
    if (shared)
        holder = std::make_unique<Holder>();
    for (long at = 1; at <= calls; ++at) {
        SCOPED_TRACE("killed at call " + std::to_string(at) + " of " + std::to_string(calls));
        tablemaker::TempDir dir("killed");
        t.Lay(dir.path());
        if (holder) {
            ASSERT_TRUE(holder->Open(dir.path()));
        }
        ASSERT_EQ(RunKilledAt(at, work(dir.path())), kKilled);
        ++tally.Kills;
        if (holder) {
            // The holder put everything back before its write: the journal
            // went with its close.
            ASSERT_TRUE(holder->WriteAndClose()) << "the holder's write after the kill";
            ASSERT_EQ(HiddenFiles(dir.path()), "") << "after the holder's write";
        } else if (at % 4 == 0 && !HiddenFiles(dir.path()).empty()) {
            // The recovering open killed at one of its writes: the next
            // open still puts everything back.
            const int status = RunKilledAt(1 + at / 4 % 3, [&](Probe &probe) {
                probe.Arm();
                OpenAll(dir.path(), false);
                return true;
            });
            ASSERT_TRUE(status == kKilled || status == 0) << status;
            tally.RecoveriesKilled += status == kKilled;
        }
        std::string why;
        const int state = StateOf(dir.path(), states, why);
        ASSERT_GE(state, 0) << why;
        ++(state == 0 ? tally.Before : tally.After);
    }
}

// The steps of the kill runs on a table's template.
std::vector<std::pair<std::string, Step>> StepsOf(const Template &t)
{
    const Model &m = t.Recs;
    // A live record with a memo of at least min bytes, from the n-th on.
    const auto withMemo = [&](std::size_t min, std::int32_t from) {
        for (std::int32_t n = from; n <= static_cast<std::int32_t>(m.size()); ++n)
            if (!m[static_cast<std::size_t>(n - 1)].Deleted && m[static_cast<std::size_t>(n - 1)].Memo.size() >= min &&
                n != kHolderRecord)
                return n;
        return std::int32_t{0};
    };
    std::vector<std::pair<std::string, Step>> steps;
    {
        // The new memo fits the old one's blocks: dBase III and FoxPro
        // write it over the old text.
        const std::int32_t n = withMemo(400, 10);
        Rec r = m[static_cast<std::size_t>(n - 1)];
        r.Name = "EDITED";
        r.Amount = 77.5;
        r.Memo = Text(r.Memo.size() - 40, 3);
        steps.push_back({"edit, memo in place", {Step::Edit, n, r}});
    }
    {
        const std::int32_t n = withMemo(150, 30);
        Rec r = m[static_cast<std::size_t>(n - 1)];
        r.Name = "GROWN";
        r.Amount = -3.25;
        r.Memo = Text(1800, 5);
        steps.push_back({"edit, memo grows", {Step::Edit, n, r}});
    }
    {
        const std::int32_t n = withMemo(300, 50);
        Rec r = m[static_cast<std::size_t>(n - 1)];
        r.Memo = Text(r.Memo.size(), 9);
        steps.push_back({"edit of the memo alone", {Step::Edit, n, r}});
    }
    steps.push_back({"append", {Step::Append, 0, {"APPENDED", 12.25, Text(700, 11), false}}});
    if (t.Version == 0x8B)
        steps.push_back({"append, every write flushed", {Step::Append, 0, {"FLUSHED", 2.5, Text(90, 13), false}, true}});
    for (std::int32_t n = 60; n <= kRecords; ++n) {
        if (!m[static_cast<std::size_t>(n - 1)].Deleted) {
            Rec r = m[static_cast<std::size_t>(n - 1)];
            r.Deleted = true;
            steps.push_back({"deletion", {Step::Delete, n, r}});
            break;
        }
    }
    for (std::int32_t n = 1; n <= kRecords; ++n) {
        if (m[static_cast<std::size_t>(n - 1)].Deleted) {
            Rec r = m[static_cast<std::size_t>(n - 1)];
            r.Deleted = false;
            steps.push_back({"recall", {Step::Recall, n, r}});
            break;
        }
    }
    return steps;
}

// Every step on the table held alone; sharing it, one edit of each kind of
// write (an edit reaching every file, an append, a deletion and a recall).
void KillEveryStep(std::uint8_t version, bool shared)
{
    const Template &t = TemplateOf(version);
    for (const auto &[what, step] : StepsOf(t)) {
        if (shared && what.starts_with("edit") && what != "edit, memo in place")
            continue;
        KillAtEveryWrite(t, what, step, shared);
        if (testing::Test::HasFatalFailure())
            return;
    }
    PrintTallies(std::string(VersionName(version)) + (shared ? ", shared" : ", alone"));
}

// ---------------------------------------------------------------- random

// A random step on the model.
Step RandomStep(const Model &m, std::mt19937 &rng)
{
    const auto memo = [&] {
        const unsigned k = rng() % 6;
        return k == 0 ? std::string() : Text(k < 3 ? 20 + rng() % 200 : 200 + rng() % 1800, rng());
    };
    const unsigned op = rng() % 10;
    if (op < 3)
        return {Step::Append, 0, {"R" + std::to_string(rng() % 300), static_cast<double>(static_cast<int>(rng() % 800) - 400) / 4, memo(), false}};
    std::int32_t n = 1 + static_cast<std::int32_t>(rng() % m.size());
    if (n == kHolderRecord)
        ++n;
    Rec r = m[static_cast<std::size_t>(n - 1)];
    if (op < 8) {
        r.Name = "R" + std::to_string(rng() % 300);
        r.Amount = static_cast<double>(static_cast<int>(rng() % 800) - 400) / 4;
        // A memo shortened a little is written over in place (dBase III,
        // FoxPro).
        if (rng() % 2)
            r.Memo = r.Memo.size() > 30 && rng() % 2 ? Text(r.Memo.size() - rng() % 30, rng()) : memo();
        return {Step::Edit, n, r};
    }
    r.Deleted = !r.Deleted;
    return {r.Deleted ? Step::Delete : Step::Recall, n, r};
}

// Rounds of random steps, each in a child killed at a random write (or, with
// signals, after a random time); after each kill the table is checked
// against the states after the steps the child finished and the one after,
// and goes on from the one it holds.
void KillRandomly(std::uint8_t version, unsigned seed, unsigned rounds, bool signals)
{
    const Template &t = TemplateOf(version);
    tablemaker::TempDir dir("killrandom");
    t.Lay(dir.path());
    Model model = t.Recs;
    std::mt19937 rng(seed);
    Tally &tally = Tallies()[std::string(VersionName(version)) + ", alone, random steps"];
    constexpr int kSteps = 12;
    for (unsigned round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
        std::vector<Step> steps;
        std::vector<Model> states = {model};
        for (int i = 0; i < kSteps; ++i) {
            steps.push_back(RandomStep(states.back(), rng));
            states.push_back(After(states.back(), steps.back()));
        }
        int progress[2];
        ASSERT_EQ(pipe(progress), 0);
        const auto work = [&](Probe &probe) {
            close(progress[0]);
            auto h = OpenAll(dir.path(), false);
            probe.Arm();
            for (int i = 0; i < kSteps; ++i) {
                Prepare(*h, steps[static_cast<std::size_t>(i)]);
                Write(*h, steps[static_cast<std::size_t>(i)]);
                (void)!write(progress[1], &i, sizeof i);
            }
            probe.Disarm();
            h.reset();
            return true;
        };
        int status;
        if (!signals) {
            status = RunKilledAt(1 + static_cast<long>(rng() % (kSteps * 16)), work);
        } else {
            const pid_t child = fork();
            if (child == 0) {
                Probe idle(-1);
                _exit(work(idle) ? 0 : 1);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 4000));
            kill(child, SIGKILL);
            int raw = 0;
            waitpid(child, &raw, 0);
            status = WIFSIGNALED(raw) ? kKilled : WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        }
        close(progress[1]);
        int done = 0;
        for (int i; read(progress[0], &i, sizeof i) == static_cast<ssize_t>(sizeof i);)
            done = i + 1;
        close(progress[0]);
        ASSERT_TRUE(status == kKilled || status == 0) << status;
        tally.Kills += status == kKilled;
        // Finished steps, and the one under way.
        std::vector<Model> possible = {states[static_cast<std::size_t>(done)]};
        if (done < kSteps)
            possible.push_back(states[static_cast<std::size_t>(done + 1)]);
        std::string why;
        const int state = StateOf(dir.path(), possible, why);
        ASSERT_GE(state, 0) << why << " (" << done << " steps finished)";
        ++(state == 0 ? tally.Before : tally.After);
        model = possible[static_cast<std::size_t>(state)];
    }
}

unsigned RandomSeed()
{
    static const unsigned seed = EnvNumber(
        "PROGNOVIK_KILL_SEED", static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return seed;
}

} // namespace

TEST(KilledWrites, EveryWriteOfAStepOnADBase3TableIsWholeAfterAKill)
{
    KillEveryStep(0x83, false);
}

TEST(KilledWrites, EveryWriteOfAStepOnADBase4TableIsWholeAfterAKill)
{
    KillEveryStep(0x8B, false);
}

TEST(KilledWrites, EveryWriteOfAStepOnAFoxProTableIsWholeAfterAKill)
{
    KillEveryStep(0xF5, false);
}

TEST(KilledWrites, ASharedDBase3TableIsPutBackByTheProcessThatHeldItOpenAtItsNextWrite)
{
    KillEveryStep(0x83, true);
}

TEST(KilledWrites, ASharedDBase4TableIsPutBackByTheProcessThatHeldItOpenAtItsNextWrite)
{
    KillEveryStep(0x8B, true);
}

TEST(KilledWrites, ASharedFoxProTableIsPutBackByTheProcessThatHeldItOpenAtItsNextWrite)
{
    KillEveryStep(0xF5, true);
}

TEST(KilledWrites, RandomStepsKilledAtRandomWrites)
{
    const unsigned seed = RandomSeed();
    const unsigned rounds = EnvNumber("PROGNOVIK_KILL_ROUNDS", 6);
    const bool signals = EnvNumber("PROGNOVIK_KILL_SIGNALS", 0) != 0;
    std::printf("killed writes: seed %u, %u rounds of random steps a memo kind%s\n", seed, rounds,
                signals ? ", killed by signals" : "");
    RecordProperty("seed", static_cast<int>(seed));
    std::mt19937 seeds(seed);
    for (const std::uint8_t version : {0x83, 0x8B, 0xF5}) {
        KillRandomly(version, seeds(), rounds, signals);
        if (HasFatalFailure())
            return;
    }
    PrintTallies("random steps");
}
