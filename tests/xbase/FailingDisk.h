#pragma once
// Three ways to make the disk fail under the engine's writes, as a failing
// disk does: a write refused through the file layer's probe (at a chosen
// write, with part of it let through), a file-size limit on the process,
// and a small file system filled up (where this process may mount one).
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "xbase/DiskFile.h"

namespace failingdisk {

// Which call of the file layer fails, and how. Calls are counted from 1 over
// the files whose name ends in Suffix (all files when empty) for which Match
// (when given) answers true.
struct Failure {
    Failure(std::string suffix, int at, int err = EIO, std::int32_t partial = -1, bool thenAll = false)
        : Suffix(std::move(suffix)), At(at), Errno(err), Partial(partial), ThenAll(thenAll)
    {
    }
    std::string Suffix;
    int At = 1;                  // the call that fails; 0: none
    int Errno = EIO;
    std::int32_t Partial = -1;   // bytes of a write let through first; -1: half of it
    bool ThenAll = false;        // every later call to such a file fails as well
    std::function<bool(TxbWriteKind kind, std::int64_t offset, std::int64_t count)> Match;
    int Seen = 0;
    bool Fired = false;

    TxbProbeAnswer Answer(const XBO_DiskFile &file, TxbWriteKind kind, std::int64_t offset, std::int64_t count)
    {
        const std::string &name = file.FileName();
        if (name.size() < Suffix.size() || name.compare(name.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
            return {};
        if (Match && !Match(kind, offset, count))
            return {};
        ++Seen;
        if (!(Seen == At || (ThenAll && Fired)))
            return {};
        Fired = true;
        const std::int64_t part = Partial < 0 ? count / 2 : std::min<std::int64_t>(Partial, count);
        return {Errno, kind == TxbWriteKind::Write ? static_cast<std::int32_t>(part) : 0};
    }
};

// The failure is asked about every call until the scope ends.
class FailScope {
public:
    explicit FailScope(Failure &failure) { xbSetWriteProbe(&Probe, &failure); }
    ~FailScope() { xbSetWriteProbe(nullptr, nullptr); }
    FailScope(const FailScope &) = delete;
    FailScope &operator=(const FailScope &) = delete;

private:
    static TxbProbeAnswer Probe(void *context, const XBO_DiskFile &file, TxbWriteKind kind, std::int64_t offset,
                                std::int64_t count)
    {
        return static_cast<Failure *>(context)->Answer(file, kind, offset, count);
    }
};

// No file of this process grows past bytes until the scope ends: a write
// beyond fails with EFBIG (SIGXFSZ ignored), one that reaches past it is
// cut short there.
class SizeLimit {
public:
    explicit SizeLimit(std::int64_t bytes)
    {
        FOldHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit limit = FOld;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        FOk = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~SizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        signal(SIGXFSZ, FOldHandler);
    }
    bool Ok() const { return FOk; }
    SizeLimit(const SizeLimit &) = delete;
    SizeLimit &operator=(const SizeLimit &) = delete;

private:
    rlimit FOld{};
    sighandler_t FOldHandler = SIG_DFL;
    bool FOk = false;
};

// A file system of the given size (tmpfs) in a mount namespace of this
// process's own, so that nothing stays mounted should the test end early.
// Ok() is false where the process may not mount (tests then skip it).
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes)
    {
        if (!PrivateMounts())
            return;
        FPath = std::filesystem::temp_directory_path() /
                ("prognovik_small_" + std::to_string(::getpid()) + "_" + std::to_string(++Serial()));
        std::error_code ec;
        std::filesystem::create_directories(FPath, ec);
        const std::string options = "size=" + std::to_string(bytes);
        FOk = !ec && mount("prognovik", FPath.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (FOk)
            umount2(FPath.c_str(), MNT_DETACH);
        std::error_code ec;
        if (!FPath.empty())
            std::filesystem::remove(FPath, ec);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool Ok() const { return FOk; }
    std::filesystem::path operator/(const std::string &name) const { return FPath / name; }
    // Takes every byte still free (a filler file), or gives them back.
    void Fill()
    {
        std::ofstream filler(FPath / "filler", std::ios::binary | std::ios::app);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
        // What is left of a block.
        filler.clear();
        for (int i = 0; i < 4096 && filler.put('f') && filler.flush(); ++i) {
        }
    }
    void Free()
    {
        std::error_code ec;
        std::filesystem::remove(FPath / "filler", ec);
    }
    // Fills it up, then gives back about bytes of it.
    void LeaveFree(std::uintmax_t bytes)
    {
        Free();
        Fill();
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(FPath / "filler", ec);
        if (!ec)
            std::filesystem::resize_file(FPath / "filler", size > bytes ? size - bytes : 0, ec);
    }

private:
    static bool PrivateMounts()
    {
        static const bool ok = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return ok;
    }
    static int &Serial()
    {
        static int serial = 0;
        return serial;
    }
    std::filesystem::path FPath;
    bool FOk = false;
};

} // namespace failingdisk
