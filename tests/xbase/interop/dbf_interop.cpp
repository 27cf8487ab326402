// Helper of the interop tests: writes a table with a memo through the engine
// for the independent readers to check, and dumps tables the readers' own
// writers made, through the engine, for the script to compare.
//
//   dbf_interop write <folder> <version hex>   writes PEOPLE.DBF and its memo
//   dbf_interop crash <folder>                 memo rewrites killed at each write
//                                              (see Crash below)
//   dbf_interop read <table>                   one line per record:
//       the deletion flag, then each field as name=value, tab-separated;
//       C, N, F, D, L fields as stored with trailing spaces removed, memo
//       fields as their text (or empty), written as hex.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "xbase/interop/TableMaker.h"
#include "xbase/DbfTable.h"
#include "xbase/Fields.h"
#include "xbase/Common.h"

using namespace tablemaker;

// Every write of the engine goes through pwrite: this one counts them and,
// in a child told to, kills the process just before the chosen one.
static long gKillBeforeWrite = 0;
static long gWrites = 0;

extern "C" ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    if (gKillBeforeWrite > 0 && ++gWrites == gKillBeforeWrite)
        kill(getpid(), SIGKILL);
    return syscall(SYS_pwrite64, fd, buffer, count, offset);
}

namespace {

// The values record k (1-based) gets; the script computes the same.
std::string Name(int k)
{
    return "Person " + std::to_string(k);
}
std::string Memo(int k)
{
    if (k == 3)
        return "";
    std::string s;
    for (int i = 0; i < k * 60; ++i)
        s += "Memo line " + std::to_string(k) + "." + std::to_string(i) + " ";
    return s;
}

void PutText(char *field, int width, const std::string &text, bool right)
{
    std::memset(field, ' ', static_cast<size_t>(width));
    const size_t n = std::min(text.size(), static_cast<size_t>(width));
    std::memcpy(field + (right ? width - static_cast<int>(n) : 0), text.data(), n);
}

void PutMemoRef(XBO_dBaseDBF &t, char *field, std::int32_t block)
{
    if (t.Version() == xbDBFVisual) {
        std::memcpy(field, &block, 4);
        return;
    }
    PutText(field, 10, block ? std::to_string(block) : std::string(), true);
}

std::int32_t MemoRef(XBO_dBaseDBF &t, const char *field, int width)
{
    if (t.Version() == xbDBFVisual && width == 4) {
        std::int32_t b;
        std::memcpy(&b, field, 4);
        return b;
    }
    std::string s(field, static_cast<size_t>(width));
    const size_t p = s.find_first_not_of(' ');
    return p == std::string::npos ? 0 : std::atoi(s.c_str() + p);
}

int Write(const std::string &folder, std::uint8_t version)
{
    const bool visual = version == xbDBFVisual;
    const std::vector<Field> fields = {{"NAME", 'C', 20}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8},
                                       {"ACTIVE", 'L', 1}, {"NOTE", 'M', visual ? 4 : 10}};
    const bool memo = version != xbDBFPlain;
    std::vector<Field> used = fields;
    if (!memo)
        used.pop_back();
    const std::string table = folder + "/PEOPLE.DBF";
    WriteFile(table, TableBytes(version, used, {}, visual ? 0x02 : 0));
    if (version == xbDBFMemo3)
        WriteFile(folder + "/PEOPLE.DBT", EmptyDbt3("PEOPLE"));
    else if (version == xbDBFMemo4)
        WriteFile(folder + "/PEOPLE.DBT", EmptyDbt4("PEOPLE"));
    else if (memo)
        WriteFile(folder + "/PEOPLE.FPT", EmptyFpt(64));

    XBO_dBaseDBF t(table, "", true, false);
    std::vector<std::int32_t> blocks;
    for (int k = 1; k <= 5; ++k) {
        char *r = t.Record();
        std::memset(r, ' ', static_cast<size_t>(t.RecordLength()));
        PutText(r + t.FieldDesc(1)->Offset, 20, Name(k), false);
        char amount[16];
        std::snprintf(amount, sizeof amount, "%8.2f", k * 1.25);
        PutText(r + t.FieldDesc(2)->Offset, 8, amount, true);
        PutText(r + t.FieldDesc(3)->Offset, 8, "2026010" + std::to_string(k), false);
        r[t.FieldDesc(4)->Offset] = k % 2 ? 'T' : 'F';
        std::int32_t block = 0;
        if (memo) {
            // Record 2's memo is first written long, then rewritten: the
            // memo file's reuse (or move) is what the readers then see.
            std::string text = k == 2 ? Memo(5) + Memo(5) : Memo(k);
            std::int32_t size = static_cast<std::int32_t>(text.size());
            if (size > 0)
                t.MemoFile()->Write(block, text.data(), size);
            PutMemoRef(t, r + t.FieldDesc(5)->Offset, block);
        }
        blocks.push_back(block);
        t.AppendRec();
    }
    if (memo) {
        t.GetRec(2);
        std::int32_t block = blocks[1];
        const std::string text = Memo(2);
        std::int32_t size = static_cast<std::int32_t>(text.size());
        t.MemoFile()->Write(block, text.data(), size);
        PutMemoRef(t, t.Record() + t.FieldDesc(5)->Offset, block);
        t.PutRec(2);
    }
    return 0;
}

std::string Hex(const std::string &s)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

int Read(const std::string &table)
{
    XBO_dBaseDBF t(table, "", false, false);
    for (std::int32_t n = 1; n <= t.RecordCount(); ++n) {
        t.GetRec(n);
        std::string line(1, t.Record()[0]);
        for (std::int32_t f = 1; f <= t.FieldCount(); ++f) {
            const TxbDBFFieldDesc *d = t.FieldDesc(f);
            const char *p = t.Record() + d->Offset;
            std::string value;
            if (d->Type == 'M') {
                const std::int32_t block = MemoRef(t, p, d->Width());
                if (block > 0 && t.MemoFile()) {
                    std::int32_t size = t.MemoFile()->MemoLength(block);
                    value.assign(static_cast<size_t>(size) + 1, '\0');
                    t.MemoFile()->Read(block, value.data(), size);
                    value.resize(static_cast<size_t>(size));
                }
            } else if (d->Type == 'C' || d->Type == 'N' || d->Type == 'F' || d->Type == 'D' || d->Type == 'L') {
                value.assign(p, static_cast<size_t>(d->Width()));
                while (!value.empty() && value.back() == ' ')
                    value.pop_back();
            } else {
                continue;   // binary and system fields are not compared
            }
            line += "\t" + d->FieldName() + "=" + Hex(value);
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

// ---------------------------------------------------------------- crash

std::string CrashMemo(int k, size_t size)
{
    std::string s;
    while (s.size() < size)
        s += "Record " + std::to_string(k) + " memo text " + std::to_string(s.size()) + ". ";
    s.resize(size);
    return s;
}

// The memos: records 1..3 as written before the rewrite, record 2's new one
// and record 4's, appended after the crash.
const std::string kCrashOld[] = {CrashMemo(1, 700), CrashMemo(2, 600), CrashMemo(3, 900)};
const std::string kCrashNew = CrashMemo(22, 3000);
const std::string kCrashAppended = CrashMemo(4, 1500);

std::string MemoText(XBO_dBaseFld &t, std::int32_t field)
{
    std::string text(static_cast<size_t>(t.MemoSize(field)), '\0');
    std::int32_t size = static_cast<std::int32_t>(text.size());
    t.MemoGet(field, text.data(), size);
    text.resize(static_cast<size_t>(size));
    return text;
}

void MakeCrashTable(const std::string &folder, std::uint8_t version)
{
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string table = folder + "/CRASH.DBF";
    WriteFile(table, TableBytes(version, {{"NAME", 'C', 10}, {"NOTE", 'M', 10}}, {}));
    if (version == xbDBFMemo3)
        WriteFile(folder + "/CRASH.DBT", EmptyDbt3("CRASH"));
    else if (version == xbDBFMemo4)
        WriteFile(folder + "/CRASH.DBT", EmptyDbt4("CRASH"));
    else
        WriteFile(folder + "/CRASH.FPT", EmptyFpt(64));
    XBO_dBaseFld t(table, "", true, false);
    for (int k = 1; k <= 3; ++k) {
        t.BlankRecord();
        t.StringPutN("NAME", "rec" + std::to_string(k));
        t.MemoPut(2, kCrashOld[k - 1].data(), static_cast<std::int32_t>(kCrashOld[k - 1].size()));
        t.AppendRec();
    }
}

// The first block and the block after the last of record n's memo.
std::pair<std::int64_t, std::int64_t> MemoRun(XBO_dBaseFld &t, std::int32_t n)
{
    t.GetRec(n);
    const auto block = static_cast<std::int64_t>(t.NumberGet(2));
    XBobjMemo *m = t.MemoFile();
    const std::int64_t bytes =
        m->MemoLength(static_cast<std::int32_t>(block)) + (m->BlockHeaderSize() ? m->BlockHeaderSize() : 2);
    return {block, block + (bytes + m->BlockSize() - 1) / m->BlockSize()};
}

// Checks the table after a crash and appends record 4; result: "old" or
// "new" for record 2's memo, or the fault found.
std::string CheckAfterCrash(const std::string &table)
{
    XBO_dBaseFld t(table, "", true, false);
    if (t.RecordCount() != 3)
        return "record count " + std::to_string(t.RecordCount());
    t.GetRec(2);
    const std::string two = MemoText(t, 2);
    const std::string state = two == kCrashOld[1] ? "old" : two == kCrashNew ? "new" : "";
    if (state.empty())
        return "record 2 holds neither memo";
    t.BlankRecord();
    t.StringPutN("NAME", "rec4");
    t.MemoPut(2, kCrashAppended.data(), static_cast<std::int32_t>(kCrashAppended.size()));
    t.AppendRec();
    const std::string want[] = {kCrashOld[0], two, kCrashOld[2], kCrashAppended};
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    for (std::int32_t n = 1; n <= 4; ++n) {
        t.GetRec(n);
        if (MemoText(t, 2) != want[n - 1])
            return "record " + std::to_string(n) + " reads another memo";
        runs.push_back(MemoRun(t, n));
    }
    std::sort(runs.begin(), runs.end());
    for (size_t i = 1; i < runs.size(); ++i)
        if (runs[i].first < runs[i - 1].second)
            return "two records share memo blocks";
    return state;
}

// For each version, a child rewrites record 2's memo and is killed before
// its first write, then before its second, ... until one runs through. After
// each, the table is checked and left in <folder>/<version>_<step> for the
// other readers; one line per step: the folder and "old" or "new".
int Crash(const std::string &folder)
{
    int failures = 0;
    for (const std::uint8_t version : {xbDBFMemo3, xbDBFMemo4, xbDBFFoxMemo}) {
        for (long step = 1;; ++step) {
            char name[32];
            std::snprintf(name, sizeof name, "/%02X_%ld", version, step);
            const std::string sub = folder + name;
            MakeCrashTable(sub, version);
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) {
                gWrites = 0;
                gKillBeforeWrite = step;
                {
                    XBO_dBaseFld t(sub + "/CRASH.DBF", "", true, false);
                    t.GetRec(2);
                    t.MemoPut(2, kCrashNew.data(), static_cast<std::int32_t>(kCrashNew.size()));
                    t.PutRec(2);
                }
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            const bool killed = WIFSIGNALED(status);
            const std::string state = CheckAfterCrash(sub + "/CRASH.DBF");
            std::printf("%s\t%s\n", sub.c_str(), state.c_str());
            if (state != "old" && state != "new") {
                std::fprintf(stderr, "%s: %s\n", sub.c_str(), state.c_str());
                ++failures;
            }
            if (!killed) {
                if (state != "new") {
                    std::fprintf(stderr, "%s: the rewrite that ran through is not there\n", sub.c_str());
                    ++failures;
                }
                break;
            }
        }
    }
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 4 && std::string(argv[1]) == "write")
            return Write(argv[2], static_cast<std::uint8_t>(std::stoi(argv[3], nullptr, 16)));
        if (argc == 3 && std::string(argv[1]) == "read")
            return Read(argv[2]);
        if (argc == 3 && std::string(argv[1]) == "crash")
            return Crash(argv[2]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "usage: dbf_interop write <folder> <version hex> | read <table> | crash <folder>\n");
    return 1;
}
