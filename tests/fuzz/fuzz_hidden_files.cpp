// The hidden files that come with a folder of bases: swap lists, work
// folders, temporary lists, rebuild journals and the table's rollback
// journal, made of the input as regular files, links, folders, pipes and
// second names of a file, beside a table and its index in a sandbox's base
// folder; then the table is opened (to read and shared, or alone to write,
// its index with it, and rebuilt).
// Whatever the folder holds, nothing outside it changes (the sandbox's key,
// and another table through which links lead), and the open ends within a
// second without taking more than 64 MB.
//
// The input: a byte of flags (1 for writing, 2 shared, 4 the index opened
// too, 8 the index rebuilt), then entries of four bytes and a payload: the
// kind (regular file, link, folder, pipe, second name of the key), a name
// of the list below, the payload's length (two bytes, little-endian). A
// regular file holds the payload; a link leads to a target of the list
// below picked by its first byte.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "xbase/DbfTable.h"
#include "xbase/NdxIndex.h"
#include "xbase/TableHandler.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kNames[] = {
    ".lotto.dbf.swap",
    ".lotto.dbf.key-1-1.tmp",
    ".lotto.dbf.key-1-1.tmp/lotto.dbf",
    ".lotto.dbf.key-1-1.tmp/payload",
    ".lotto.dbf.copy-2-3.tmp",
    ".lotto.dbf.copy-2-3.tmp/LOTTO.NDX",
    "..lotto.dbf.swap.1-1.tmp",
    ".LOTTO.NDX.journal",
    ".lotto.dbf.new-5-6.tmp",
    "payload",
    "w",
    "sub",
    "sub/x",
    ".lotto.dbf.rollback",
};
constexpr const char *kTargets[] = {
    "../key", "../other", "../other/mine.dbf", "/dev/zero", "../..", ".", "..", "lotto.dbf", "LOTTO.NDX",
    "none",   "/",        ".lotto.dbf.key-1-1.tmp",
};

const fs::path &Home()
{
    static const fs::path home = fs::path(fuzz::ScratchFolder()) / "home";
    return home;
}

fs::path Base()
{
    return Home() / "base";
}

// A table of three names and its NDX file, as bytes, made once.
struct Fixture {
    std::string Table, Index;
};

const Fixture &Files()
{
    static const Fixture files = [] {
        const fs::path dir = fs::path(fuzz::ScratchFolder()) / "fixture";
        fs::create_directories(dir);
        const std::string table = (dir / "lotto.dbf").string();
        std::string bytes(32 + 32 + 1, '\0');
        const unsigned char header[] = {3, 124, 1, 1, 3, 0, 0, 0, 65, 0, 11, 0};
        std::copy(std::begin(header), std::end(header), bytes.begin());
        std::copy_n("NAME", 4, bytes.begin() + 32);
        bytes[32 + 11] = 'C';
        bytes[32 + 16] = 10;
        bytes[64] = '\r';
        for (const char *name : {" one       ", " two       ", " three     "})
            bytes += name;
        bytes += '\x1a';
        fuzz::WriteFile(table, bytes);
        {
            XBO_dBaseFld t(table, "", true, false);
            XBobjNDXFile ndx(&t, (dir / "LOTTO.NDX").string(), true, true);
            ndx.TagAdd("NAME", "NAME", false, true, "");
            ndx.Close();
        }
        Fixture f{fuzz::ReadFile(table), fuzz::ReadFile((dir / "LOTTO.NDX").string())};
        fs::remove_all(dir);
        return f;
    }();
    return files;
}

// Everything under the home outside the base folder: mode and bytes, or
// where a link leads.
std::map<std::string, std::string> Outside()
{
    std::map<std::string, std::string> seen;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(Home(), ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path() == Base()) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st{};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        std::string what = std::to_string(st.st_mode) + " ";
        if (S_ISLNK(st.st_mode))
            what += fs::read_symlink(it->path(), ec).string();
        else if (S_ISREG(st.st_mode))
            what += fuzz::ReadFile(it->path().string());
        seen[it->path().string()] = what;
    }
    return seen;
}

void Prepare()
{
    std::error_code ec;
    fs::remove_all(Home(), ec);
    fs::create_directories(Base());
    fs::create_directories(Home() / "other");
    fuzz::WriteFile((Home() / "key").string(), "the user's key\n");
    fs::permissions(Home() / "key", fs::perms::owner_read | fs::perms::owner_write);
    fuzz::WriteFile((Home() / "other" / "mine.dbf").string(), Files().Table);
    fuzz::WriteFile((Base() / "lotto.dbf").string(), Files().Table);
    fuzz::WriteFile((Base() / "LOTTO.NDX").string(), Files().Index);
}

void Plant(std::uint8_t kind, const fs::path &at, const std::string &payload)
{
    // An entry inside a folder of the base goes only into a real folder:
    // the fuzzer's own files stay in the sandbox.
    std::error_code ec;
    if (at.parent_path() != Base()) {
        const auto parent = fs::symlink_status(at.parent_path(), ec);
        if (fs::exists(parent) && !fs::is_directory(parent))
            return;
        fs::create_directory(at.parent_path(), ec);
    }
    switch (kind % 5) {
    case 0: fuzz::WriteFile(at.string(), payload); break;
    case 1:
        fs::create_symlink(kTargets[payload.empty() ? 0 : static_cast<std::uint8_t>(payload[0]) % std::size(kTargets)],
                           at, ec);
        break;
    case 2: fs::create_directories(at, ec); break;
    case 3: (void)::mkfifo(at.c_str(), 0644); break;
    default: fs::create_hard_link(Home() / "key", at, ec); break;
    }
}

long PeakKilobytes()
{
    struct rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    Prepare();
    const std::uint8_t flags = data[0];
    for (std::size_t at = 1; at + 4 <= size;) {
        const std::uint8_t kind = data[at];
        const char *name = kNames[data[at + 1] % std::size(kNames)];
        const std::size_t length = std::min<std::size_t>(data[at + 2] | data[at + 3] << 8, size - at - 4);
        const std::string payload(reinterpret_cast<const char *>(data) + at + 4, length);
        at += 4 + length;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(Base() / name, ec)))
            Plant(kind, Base() / name, payload);
    }
    const auto before = Outside();
    const bool forWriting = flags & 1, shared = flags & 2;
    const long peak = PeakKilobytes();
    const auto start = std::chrono::steady_clock::now();
    try {
        XBO_dBHandler table((Base() / "lotto.dbf").string(), forWriting, shared && !(flags & 8), "");
        if (flags & 4) {
            table.OpenIndexFiles("LOTTO.NDX", "");
            if (forWriting && (flags & 8))
                table.Reindex();
        }
    } catch (const std::exception &) {
    }
    const auto took = std::chrono::steady_clock::now() - start;
    fuzz::Check(Outside() == before, "a file outside the base's folder changed");
    fuzz::Check(took < std::chrono::seconds(1), "the open took more than a second");
    fuzz::Check(PeakKilobytes() - peak < 64 * 1024, "the open took more than 64 MB");
    return 0;
}
