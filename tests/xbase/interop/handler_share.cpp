// Two processes share one table with a CDX and an NTX file through the table
// handler: each appends 2,000 records and edits 2,000 records under record
// locks, while a third process reads the table in index order. Afterwards
// no record may be lost or doubled, the header's record count must be the
// file's, every tag must pass our verifier against the table, and no
// record the reader saw may have been torn (each record carries a check
// text made of its other fields).
//
// Usage: handler_share <folder> <default|clip> [records per writer]
// Writes manifest.txt there for check_index_interop's order check (the
// independent reader): one line per order, as index_interop writes them.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "xbase/TableBuilders.h"
#include "xbase/CdxIndex.h"
#include "xbase/TableHandler.h"
#include "xbase/NtxIndex.h"

namespace {

constexpr int kWriters = 2;

std::string Folder;
TxbLokProtocol Protocol = TxbLokProtocol::Default;
int PerWriter = 2000;

std::string TablePath() { return Folder + "/SHARE.DBF"; }

// The check text of a record: its id, name and count, mixed.
std::string Check(double id, const std::string &name, double count)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f|%s|%.0f", id, name.c_str(), count);
    std::uint64_t h = 1469598103934665603ull;
    for (const char *p = text; *p; ++p)
        h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

bool Sound(XBO_dBHandler &t)
{
    return t.FieldGetN("CHK") == Check(t.NumberGetN("AMOUNT"), t.FieldGetN("NAME"), t.NumberGetN("COUNT"));
}

std::unique_ptr<XBO_dBHandler> Open(bool shared)
{
    auto t = std::make_unique<XBO_dBHandler>(TablePath(), true, shared, "");
    t->SetLockProtocol(Protocol);
    if (t->OpenIndexFiles("SHARE.CDX NAMES.NTX", "") != 0)
        throw std::runtime_error("index files did not open");
    return t;
}

void Make()
{
    {
        XBO_DBFBuild build(TablePath());
        build.InsertField("NAME", 'C', 10, 0);
        build.InsertField("AMOUNT", 'N', 10, 2);   // the record's id
        build.InsertField("COUNT", 'N', 6, 0);     // edits it has had
        build.InsertField("CHK", 'C', 16, 0);
        build.Complete();
    }
    XBO_dBaseFld t(TablePath(), "", true, false);
    XBobjCDXFile cdx(&t, Folder + "/SHARE.CDX", true, true);
    cdx.TagAdd("AMOUNT", "AMOUNT", false, true, "");
    cdx.TagAdd("NAME", "NAME", false, true, "");
    cdx.Close();
    XBobjNTXFile ntx(&t, Folder + "/NAMES.NTX", true, true);
    ntx.TagAdd("NAMES", "NAME", false, true, "");
    ntx.Close();
}

std::string Name(std::mt19937 &rng)
{
    char name[16];
    std::snprintf(name, sizeof name, "K%04u", static_cast<unsigned>(rng() % 500));
    return name;
}

// One writer: appends and edits in turn; the edits it made go to a file.
int Writer(int w)
{
    auto t = Open(true);
    std::mt19937 rng(static_cast<unsigned>(w * 7919));
    int edits = 0;
    for (int i = 0; i < PerWriter; ++i) {
        const double id = w * 100000 + i;
        const std::string name = Name(rng);
        t->BlankRecord();
        t->FieldPutN("NAME", name);
        t->NumberPutN("AMOUNT", id);
        t->NumberPutN("COUNT", 0);
        t->FieldPutN("CHK", Check(id, t->FieldGetN("NAME"), 0));
        t->AppendRec();

        t->Refresh();
        const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % static_cast<unsigned>(t->RecordCount()));
        t->GetRec(n);
        bool locked = false;
        for (int tries = 0; tries < 4000 && !(locked = t->LockRecord()); ++tries)
            usleep(250);
        if (!locked) {
            std::fprintf(stderr, "writer %d: record %d stayed locked\n", w, n);
            return 1;
        }
        t->GetRec(n);   // as stored, now that nobody else may write it
        const double count = t->NumberGetN("COUNT") + 1;
        const std::string newName = Name(rng);
        t->FieldPutN("NAME", newName);
        t->NumberPutN("COUNT", count);
        t->FieldPutN("CHK", Check(t->NumberGetN("AMOUNT"), t->FieldGetN("NAME"), count));
        t->PutRec(n);
        t->Unlock();
        ++edits;
    }
    std::ofstream(Folder + "/W" + std::to_string(w) + ".EDITS") << edits << "\n";
    return 0;
}

// The reader: walks the table in the order of one tag after another until
// both writers are done; every record it stops on must be whole.
int Reader()
{
    auto t = Open(true);
    const char *tags[] = {"NAME", "NAMES", "AMOUNT"};
    long seen = 0;
    int passes = 0;
    const auto done = [] {
        for (int w = 1; w <= kWriters; ++w)
            if (!std::filesystem::exists(Folder + "/W" + std::to_string(w) + ".DONE"))
                return false;
        return true;
    };
    // In the ClipLock protocol the handler reads under the index files'
    // locks itself; in the others the reader takes them around each step.
    const bool lockAround = Protocol != TxbLokProtocol::ClipLock;
    const auto step = [&](std::int32_t code) {
        if (lockAround && !t->LockIndexFiles())
            throw std::runtime_error(t->IndexLockError());
        try {
            t->GetRec(code);
        } catch (...) {
            if (lockAround)
                t->UnlockIndexFiles();
            throw;
        }
        const bool whole = t->Eof() || t->Bof() || Sound(*t);
        if (lockAround)
            t->UnlockIndexFiles();
        return whole;
    };
    while (!done() && passes < 100000) {
        t->SetMasterTag(tags[passes % 3], false);
        long steps = 0;
        for (bool ok = step(xbgrFirst); !t->Eof() && !t->Bof(); ok = step(xbgrNext)) {
            if (!ok) {
                std::fprintf(stderr, "reader: record %d is torn: [%.*s]\n", t->RecNo(), t->RecordLength(),
                             t->Record());
                return 1;
            }
            ++seen;
            if (++steps > 100000) {
                std::fprintf(stderr, "reader: the walk does not end\n");
                return 1;
            }
        }
        ++passes;
    }
    std::printf("reader: %d passes, %ld records read\n", passes, seen);
    return 0;
}

int RunChild(int (*body)(int), int arg)
{
    try {
        return body(arg);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "child %d: %s\n", arg, e.what());
        return 1;
    }
}

int Verify()
{
    int failures = 0;
    const auto fail = [&failures](const std::string &text) {
        if (++failures < 20)
            std::fprintf(stderr, "%s\n", text.c_str());
    };
    long edits = 0;
    for (int w = 1; w <= kWriters; ++w) {
        long e = 0;
        std::ifstream(Folder + "/W" + std::to_string(w) + ".EDITS") >> e;
        edits += e;
    }
    auto t = Open(false);
    const std::int32_t want = kWriters * PerWriter;
    if (t->RecordCount() != want)
        fail("records: " + std::to_string(t->RecordCount()) + ", want " + std::to_string(want));
    // The header's count and the file's size.
    std::ifstream in(TablePath(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::uint32_t headerCount;
    std::memcpy(&headerCount, bytes.data() + 4, 4);
    if (static_cast<std::int32_t>(headerCount) != want)
        fail("header count " + std::to_string(headerCount));
    if (bytes.size() != static_cast<size_t>(t->HeaderLength()) + static_cast<size_t>(want) * t->RecordLength() + 1 ||
        bytes.back() != 0x1A)
        fail("file of " + std::to_string(bytes.size()) + " bytes");
    // Every id once, every record whole, every edit counted.
    std::set<long> ids;
    long counted = 0;
    for (std::int32_t n = 1; n <= t->RecordCount(); ++n) {
        t->GetRec(n);
        const long id = static_cast<long>(t->NumberGetN("AMOUNT"));
        if (!ids.insert(id).second)
            fail("id " + std::to_string(id) + " twice");
        if (!Sound(*t))
            fail("record " + std::to_string(n) + " is torn");
        counted += static_cast<long>(t->NumberGetN("COUNT"));
    }
    for (int w = 1; w <= kWriters; ++w)
        for (int i = 0; i < PerWriter; ++i)
            if (!ids.count(w * 100000L + i))
                fail("id " + std::to_string(w * 100000L + i) + " lost");
    if (counted != edits)
        fail("edits counted " + std::to_string(counted) + ", made " + std::to_string(edits));
    for (int n = 1; XBobjIndexTag *tag = t->TagByNumber(n); ++n) {
        const TxbIndexReport r = xbVerifyIndexTag(*tag);
        if (!r.Ok())
            fail(tag->TagName() + ": " + r.Text());
    }
    std::ofstream manifest(Folder + "/manifest.txt");
    manifest << "SHARE.DBF SHARE.CDX AMOUNT N AMOUNT - 0 0\n"
             << "SHARE.DBF SHARE.CDX NAME C NAME - 0 0\n"
             << "SHARE.DBF NAMES.NTX - C NAME - 0 0\n";
    std::printf("%d records, %ld edits, %s\n", t->RecordCount(), edits, failures ? "FAILED" : "sound");
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: handler_share <folder> <default|clip> [records per writer]\n");
        return 2;
    }
    Folder = argv[1];
    Protocol = std::string(argv[2]) == "clip" ? TxbLokProtocol::ClipLock : TxbLokProtocol::Default;
    if (argc > 3)
        PerWriter = std::atoi(argv[3]);
    try {
        Make();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "making the table: %s\n", e.what());
        return 1;
    }
    std::fflush(nullptr);
    std::vector<pid_t> children;
    for (int w = 1; w <= kWriters + 1; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int rc = w <= kWriters ? RunChild(Writer, w) : RunChild([](int) { return Reader(); }, 0);
            if (w <= kWriters)
                std::ofstream(Folder + "/W" + std::to_string(w) + ".DONE") << rc << "\n";
            std::fflush(nullptr);
            _exit(rc);
        }
        children.push_back(pid);
    }
    int bad = 0;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "process %d ended with status %d\n", static_cast<int>(pid), status);
            ++bad;
        }
    }
    if (bad)
        return 1;
    try {
        return Verify();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "checking: %s\n", e.what());
        return 1;
    }
}
