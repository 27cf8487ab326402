// Record writes the disk fails, each left in a folder of its own for the
// disk failure interop check: on NDX, MDX, NTX and CDX files an index change
// failing half-way (refused through the file layer's probe, and by a
// file-size limit the index file may not grow past), the table header's
// write failing after the record, an append cut short at its end mark, a
// refused edit of each memo kind, and a record another program's stop left
// behind the header's count (then Reindex). Each write is then made again.
// The engine's verifier checks every order after each step.
//
// Usage: disk_failure_interop <folder>
// Writes manifest.txt there, one line per state left for the readers:
//   <folder> <index file or -> <tag or -> <reader type C>
// and in each such folder expect.txt, the table as the engine reads it
// after opening it again: one line per record, its number, tab, NAME
// without trailing blanks, tab, its memo in hex (or -).
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xbase/FailingDisk.h"
#include "xbase/interop/TableMaker.h"
#include "xbase/CdxIndex.h"
#include "xbase/MdxIndex.h"
#include "xbase/NdxIndex.h"
#include "xbase/NtxIndex.h"
#include "xbase/TableBuilders.h"
#include "xbase/TableHandler.h"

namespace fs = std::filesystem;
using failingdisk::FailScope;
using failingdisk::Failure;

namespace {

constexpr int kRecords = 600;
int problems = 0;

void Problem(const std::string &text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    ++problems;
}

std::unique_ptr<XBobjIndexFile> NewIndex(XBO_dBaseFld &t, const fs::path &path)
{
    const std::string ext = path.extension().string();
    if (ext == ".NDX")
        return std::make_unique<XBobjNDXFile>(&t, path.string(), true, true);
    if (ext == ".MDX")
        return std::make_unique<XBobjMDXFile>(&t, path.string(), true, true);
    if (ext == ".CDX")
        return std::make_unique<XBobjCDXFile>(&t, path.string(), true, true);
    return std::make_unique<XBobjNTXFile>(&t, path.string(), true, true);
}

// T.DBF (NAME C 10, AMOUNT N 10.2, with a memo NOTE M of the version's kind)
// with kRecords records, and the index file with the tag NAME on NAME (a
// file of one order names it after the file).
void MakeFiles(const fs::path &dir, const std::string &index, std::uint8_t version)
{
    const bool memo = version != 0x03;
    std::vector<tablemaker::Field> fields = {{"NAME", 'C', 10}, {"AMOUNT", 'N', 10, 2}};
    if (memo)
        fields.push_back({"NOTE", 'M', 10});
    tablemaker::WriteFile(dir / "T.DBF", tablemaker::TableBytes(version, fields, {}));
    if (version == 0x83)
        tablemaker::WriteFile(dir / "T.DBT", tablemaker::EmptyDbt3("T"));
    else if (version == 0x8B)
        tablemaker::WriteFile(dir / "T.DBT", tablemaker::EmptyDbt4("T"));
    else if (version == 0xF5)
        tablemaker::WriteFile(dir / "T.FPT", tablemaker::EmptyFpt(64));
    XBO_dBaseFld t((dir / "T.DBF").string(), "", true, false);
    for (int i = 0; i < kRecords; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%04d", (i * 37) % kRecords);
        t.BlankRecord();
        t.FieldPutN("NAME", name);
        t.NumberPutN("AMOUNT", (i % 50 - 20) * 1.5);
        if (memo) {
            const std::string text = "memo of " + std::string(name) + std::string(static_cast<size_t>(i % 300), '.');
            t.MemoPut(3, text.data(), static_cast<std::int32_t>(text.size()));
        }
        t.AppendRec();
    }
    if (index.empty())
        return;
    auto file = NewIndex(t, dir / index);
    const bool named = index == "T.MDX" || index == "T.CDX";
    if (file->TagAdd(named ? "NAME" : "T", "NAME", false, true, "") != 1)
        Problem(index + ": the tag was not made");
    file->Close();
}

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Copies the files of dir into dir/<stage>, opens that copy with the engine,
// checks its orders and writes expect.txt; one manifest line for it.
void Leave(std::ofstream &manifest, const fs::path &dir, const std::string &stage, const std::string &index,
           bool refused)
{
    const fs::path to = dir / stage;
    fs::create_directories(to);
    for (const auto &entry : fs::directory_iterator(dir))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
    XBO_dBHandler h((to / "T.DBF").string(), false, false, "");
    const std::string tag = index == "T.MDX" || index == "T.CDX" ? "NAME" : "T";
    bool opened = false;
    if (!index.empty()) {
        try {
            opened = h.OpenIndexFiles(index, tag) == 0;
        } catch (const std::exception &e) {
            if (!refused)
                Problem(to.string() + ": " + e.what());
        }
        if (opened && refused)
            Problem(to.string() + ": a damaged index file opened");
        if (opened) {
            const TxbIndexReport report = xbVerifyIndexTag(*h.MasterTag());
            if (!report.Ok())
                Problem(to.string() + ": " + report.Text());
            if (report.Keys != h.RecordCount())
                Problem(to.string() + ": " + std::to_string(report.Keys) + " keys for " +
                        std::to_string(h.RecordCount()) + " records");
        }
    }
    std::ofstream expect(to / "expect.txt", std::ios::binary);
    for (std::int32_t n = 1; n <= h.RecordCount(); ++n) {
        h.GetRec(n);
        std::string memo = "-";
        if (h.HasMemo()) {
            std::string text(static_cast<size_t>(h.MemoSize(3)) + 1, '\0');
            std::int32_t size = static_cast<std::int32_t>(text.size());
            h.MemoGet(3, text.data(), size);
            memo = Hex(text.substr(0, static_cast<size_t>(size)));
        }
        expect << n << '\t' << Trimmed(h.FieldGetN("NAME")) << '\t' << memo << '\n';
    }
    manifest << to.string() << ' ' << (opened ? index : "-") << ' ' << (opened ? tag : "-") << " C\n";
}

struct Scenario {
    std::string Name;
    std::string Index;
    std::uint8_t Version = 0x03;
    // Run on the files before the table is opened (none: nothing).
    std::function<void(const fs::path &dir)> Prepare;
    // The write that fails: true when it was refused as expected.
    std::function<bool(XBO_dBHandler &)> Fail;
    // The same write made again, with nothing failing.
    std::function<void(XBO_dBHandler &)> Again;
};

void Run(std::ofstream &manifest, const fs::path &folder, const Scenario &s)
{
    const fs::path dir = folder / s.Name;
    fs::create_directories(dir);
    MakeFiles(dir, s.Index, s.Version);
    if (s.Prepare)
        s.Prepare(dir);
    const std::string tag = s.Index == "T.MDX" || s.Index == "T.CDX" ? "NAME" : "T";
    bool damaged = false;
    {
        XBO_dBHandler h((dir / "T.DBF").string(), true, false, "");
        if (!s.Index.empty())
            h.OpenIndexFiles(s.Index, tag);
        try {
            if (!s.Fail(h))
                Problem(s.Name + ": the write was not refused");
        } catch (const std::exception &e) {
            Problem(s.Name + ": " + e.what());
        }
        damaged = !s.Index.empty() && h.IndexFile(1)->IsDamaged();
        // A state left by a stop (not by a failure) is mended only by the
        // next step: it is not for the readers. Copied while this process
        // has the files open, they are flushed first (an index file the
        // process holds alone carries its mark until then).
        if (!s.Prepare) {
            if (!damaged)
                h.Flush();
            Leave(manifest, dir, "after_failure", s.Index, damaged);
        }
        if (damaged)
            h.Reindex();
        s.Again(h);
    }
    Leave(manifest, dir, "after_retry", s.Index, false);
}

// A refusal: the function raised a disk write error.
bool Refused(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EXBaseError &e) {
        return std::string(e.what()).rfind("Disk write error", 0) == 0;
    }
    return false;
}

void Edit(XBO_dBHandler &h, std::int32_t n, const std::string &name)
{
    h.GetRec(n);
    h.FieldPutN("NAME", name);
    h.PutRec(n);
}

void Append(XBO_dBHandler &h, const std::string &name)
{
    h.BlankRecord();
    h.FieldPutN("NAME", name);
    h.AppendRec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: disk_failure_interop <folder>\n");
        return 2;
    }
    const fs::path folder = argv[1];
    std::ofstream manifest(folder / "manifest.txt");
    std::vector<Scenario> scenarios;
    for (const std::string index : {"T.NDX", "T.MDX", "T.NTX", "T.CDX"}) {
        const std::string stem = index.substr(2);
        // The third write of the index change fails, half of it written;
        // then every write to the file fails, so that it cannot be put back.
        for (const bool gone : {false, true})
            scenarios.push_back({stem + (gone ? "_index_gone" : "_index_fails"), index, 0x03, nullptr,
                                 [index, gone](XBO_dBHandler &h) {
                                     Failure failure("/" + index, 3, EIO, -1, gone);
                                     FailScope scope(failure);
                                     return Refused([&] { Edit(h, 7, "N0123A"); });
                                 },
                                 [](XBO_dBHandler &h) { Edit(h, 7, "N0123A"); }});
        // The index file may not grow: keys moved next to each other until
        // one needs a new page (edits: the table keeps its size).
        scenarios.push_back({stem + "_index_limit", index, 0x03, nullptr,
                             [index](XBO_dBHandler &h) {
                                 const auto size = static_cast<std::int64_t>(
                                     fs::file_size(fs::path(h.FileName()).parent_path() / index));
                                 failingdisk::SizeLimit limit(size);
                                 for (int i = 1; i <= 400; ++i)
                                     if (Refused([&] { Edit(h, i, "N0123" + std::to_string(100 + i)); }))
                                         return true;
                                 return false;
                             },
                             [](XBO_dBHandler &h) { Edit(h, h.RecNo(), "AGAIN"); }});
        // The header, written last, fails after the record and the index.
        scenarios.push_back({stem + "_header_fails", index, 0x03, nullptr,
                             [](XBO_dBHandler &h) {
                                 Failure failure("/T.DBF", 1, EIO, 0);
                                 failure.Match = [](TxbWriteKind, std::int64_t offset, std::int64_t count) {
                                     return offset == 0 && count == 32;
                                 };
                                 FailScope scope(failure);
                                 return Refused([&] { Append(h, "N0123A"); });
                             },
                             [](XBO_dBHandler &h) { Append(h, "N0123A"); }});
    }
    // An append whose record fits but whose end mark does not.
    scenarios.push_back({"append_cut", "T.NTX", 0x03, nullptr,
                         [](XBO_dBHandler &h) {
                             const auto size = static_cast<std::int64_t>(fs::file_size(h.FileName()));
                             failingdisk::SizeLimit limit(size - 1 + h.RecordLength());
                             return Refused([&] { Append(h, "CUT"); });
                         },
                         [](XBO_dBHandler &h) { Append(h, "CUT"); }});
    // A refused edit of a record and its memo, for each memo kind.
    for (const std::uint8_t version : {std::uint8_t{0x83}, std::uint8_t{0x8B}, std::uint8_t{0xF5}}) {
        const auto edit = [](XBO_dBHandler &h) {
            h.GetRec(9);
            h.FieldPutN("NAME", "MEMOEDIT");
            const std::string text = "a new memo";
            h.MemoPut(3, text.data(), static_cast<std::int32_t>(text.size()));
            h.PutRec(9);
        };
        scenarios.push_back({"memo_" + std::to_string(version), "T.NDX", version, nullptr,
                             [edit](XBO_dBHandler &h) {
                                 Failure failure("/T.NDX", 2, EIO);
                                 FailScope scope(failure);
                                 return Refused([&] { edit(h); });
                             },
                             [](XBO_dBHandler &h) { h.PutRec(9); }});
    }
    // A record behind the header's count: Reindex brings the count up.
    scenarios.push_back({"behind_count", "T.CDX", 0x03,
                         [](const fs::path &dir) {
                             {
                                 XBO_dBHandler h((dir / "T.DBF").string(), true, false, "");
                                 h.OpenIndexFiles("T.CDX", "NAME");
                                 Append(h, "LATE");
                             }
                             std::string bytes = tablemaker::ReadFile(dir / "T.DBF");
                             tablemaker::PutLE32(bytes, 4, kRecords);
                             tablemaker::WriteFile(dir / "T.DBF", bytes);
                         },
                         [](XBO_dBHandler &) { return true; }, [](XBO_dBHandler &h) { h.Reindex(); }});
    for (const Scenario &s : scenarios)
        Run(manifest, folder, s);
    return problems == 0 ? 0 : 1;
}
