#include "platform/FileReplace.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void Fail(int err)
{
    throw EFileReplaceError(std::strerror(err));
}

struct Target {
    std::string path;   // the file itself, links followed
    std::string folder; // with its trailing "/", empty for the working folder
    std::string name;
};

Target Resolve(const std::string &fileName, TLinkAtTarget link = TLinkAtTarget::Follow)
{
    Target t;
    t.path = fileName;
    struct stat st{};
    if (link == TLinkAtTarget::Follow && ::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *real = ::realpath(fileName.c_str(), nullptr)) {
            t.path = real;
            std::free(real);
        }
    }
    const auto slash = t.path.rfind('/');
    t.folder = slash == std::string::npos ? std::string() : t.path.substr(0, slash + 1);
    t.name = slash == std::string::npos ? t.path : t.path.substr(slash + 1);
    return t;
}

// The start of our temporary names for the target. Long names are cut so
// that the whole temporary name stays within the file system's 255 bytes.
std::string TemporaryPrefix(const Target &t)
{
    return "." + t.name.substr(0, 200) + ".";
}

// "<digits>-<digits>.tmp", maybe followed by an extension (".dbf"): what
// follows the prefix in our own names.
bool OwnSuffix(std::string_view rest)
{
    constexpr std::string_view ext = ".tmp";
    const std::size_t tmp = rest.find(ext);
    if (tmp == std::string_view::npos)
        return false;
    const std::string_view after = rest.substr(tmp + ext.size());
    if (!after.empty()) {
        if (after.size() < 2 || after[0] != '.')
            return false;
        for (const char c : after.substr(1))
            if (!std::isalnum(static_cast<unsigned char>(c)))
                return false;
    }
    rest = rest.substr(0, tmp);
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size())
        return false;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (i != dash && (rest[i] < '0' || rest[i] > '9'))
            return false;
    return true;
}

void RemoveStale(const Target &t)
{
    DIR *dir = ::opendir(t.folder.empty() ? "." : t.folder.c_str());
    if (!dir)
        return;
    const std::string prefix = TemporaryPrefix(t);
    while (const dirent *e = ::readdir(dir)) {
        const std::string_view entry(e->d_name);
        if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix ||
            !OwnSuffix(entry.substr(prefix.size())))
            continue;
        const std::string path = t.folder + std::string(entry);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A save in progress holds its file locked; one that died does not.
        struct stat held{}, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

bool ReadOnly(const struct stat &st, const std::string &path)
{
    // The permission bits count even for a user whom the system would let
    // write anyway: a file marked read-only is not replaced.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// Creates and locks a new temporary file of the given permissions (less
// those the process's file mask takes away: the mode it got goes to made),
// its name ending in ext after ".tmp"; its name goes to tmp.
int CreateTemporary(const Target &t, mode_t mode, std::string &tmp, mode_t &made, std::string_view ext = {})
{
    static std::atomic<unsigned> counter{0};
    const std::string prefix = t.folder + TemporaryPrefix(t) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = prefix + std::to_string(++counter) + ".tmp" + std::string(ext);
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            Fail(errno);
        }
        // Locked before anything is written; should another save have taken
        // it for stale in the instant between, it is gone: try another name.
        struct stat held{}, named{};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &held) == 0 && held.st_nlink > 0 &&
            ::lstat(tmp.c_str(), &named) == 0 && named.st_ino == held.st_ino) {
            made = held.st_mode & 07777;
            return fd;
        }
        ::close(fd);
    }
    Fail(EEXIST);
}

void SyncFolder(const std::string &folder)
{
    const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace

void CheckReplaceable(const std::string &fileName)
{
    const Target t = Resolve(fileName);
    struct stat old{};
    if (::stat(t.path.c_str(), &old) != 0)
        return;
    if (S_ISDIR(old.st_mode))
        Fail(EISDIR);
    if (ReadOnly(old, t.path))
        throw EFileReplaceError("the file is read-only");
}

void ReplaceFileBy(const std::string &fileName, const std::string &newFile)
{
    CheckReplaceable(fileName);
    const Target t = Resolve(fileName);
    const int fd = ::open(newFile.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        Fail(errno);
    const auto fail = [&](int err) {
        ::close(fd);
        Fail(err);
    };
    struct stat old{};
    if (::stat(t.path.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0)
        fail(errno);
    if (::fsync(fd) != 0)
        fail(errno);
    if (::rename(newFile.c_str(), t.path.c_str()) != 0)
        fail(errno);
    ::close(fd);
    SyncFolder(t.folder);
}

void RemoveStaleTemporaries(const std::string &fileName, TLinkAtTarget link)
{
    RemoveStale(Resolve(fileName, link));
}

void ReplaceFile(const std::string &fileName, std::string_view text, std::size_t chunkSize, TLinkAtTarget link)
{
    const Target t = Resolve(fileName, link);
    struct stat old{};
    // Replaced, a link (or a pipe) is no file whose permissions count.
    const bool exists = link == TLinkAtTarget::Follow
                            ? ::stat(t.path.c_str(), &old) == 0
                            : ::lstat(t.path.c_str(), &old) == 0 && (S_ISREG(old.st_mode) || S_ISDIR(old.st_mode));
    if (exists && S_ISDIR(old.st_mode))
        Fail(EISDIR);
    if (exists && ReadOnly(old, t.path))
        throw EFileReplaceError("the file is read-only");
    RemoveStale(t);

    // The new file keeps the permissions of the one it replaces, or gets the
    // usual ones of a user's file (0666 less the file mask) rather than
    // those of a temporary file. They are given when the file is made; only
    // bits of an old file's that the mask took away are set again after.
    const mode_t mode = exists ? old.st_mode & 07777 : 0666;
    std::string tmp;
    mode_t made = 0;
    const int fd = CreateTemporary(t, mode, tmp, made);
    const auto abandon = [&](int err) {
        ::unlink(tmp.c_str());
        ::close(fd);
        Fail(err);
    };
    if (exists && made != mode && ::fchmod(fd, mode) != 0)
        abandon(errno);
    const std::size_t chunk = chunkSize > 0 ? chunkSize : text.size();
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t n = std::min(chunk, text.size() - done);
        const ssize_t w = ::write(fd, text.data() + done, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            abandon(errno);
        }
        done += static_cast<std::size_t>(w);
    }
    if (::fsync(fd) != 0)
        abandon(errno);
    // Renamed while still locked, so no other save takes it for stale. The
    // text is on the disk already: once renamed, the file is replaced.
    if (::rename(tmp.c_str(), t.path.c_str()) != 0)
        abandon(errno);
    ::close(fd);
    SyncFolder(t.folder);
}

KeptFile::KeptFile(const std::string &target)
{
    const Target t = Resolve(target);
    target_ = t.path;
    struct stat st{};
    if (::stat(t.path.c_str(), &st) != 0)
        return;
    static std::atomic<unsigned> counter{0};
    const std::string prefix = t.folder + TemporaryPrefix(t) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + std::to_string(++counter) + ".tmp";
        if (::link(t.path.c_str(), name.c_str()) == 0) {
            kept_ = name;
            return;
        }
        if (errno != EEXIST)
            Fail(errno);
    }
    Fail(EEXIST);
}

KeptFile::~KeptFile()
{
    if (!kept_.empty())
        ::unlink(kept_.c_str());
}

void KeptFile::Restore()
{
    if (kept_.empty()) {
        if (::unlink(target_.c_str()) != 0 && errno != ENOENT)
            Fail(errno);
        return;
    }
    if (::rename(kept_.c_str(), target_.c_str()) != 0)
        Fail(errno);
    kept_.clear();
    SyncFolder(target_.substr(0, target_.rfind('/') + 1));
}

TemporaryFile::TemporaryFile(const std::string &target, std::string_view ext)
{
    const Target t = Resolve(target);
    RemoveStale(t);
    // The usual permissions of a user's file: ReplaceFileBy gives it those of
    // the file it replaces, if there is one.
    mode_t made = 0;
    fd_ = CreateTemporary(t, 0666, path_, made, ext);
}

TemporaryFile::~TemporaryFile()
{
    if (!kept_)
        ::unlink(path_.c_str());
    if (fd_ >= 0)
        ::close(fd_);
}

void TemporaryFile::Release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void TemporaryFile::Hold()
{
    if (fd_ >= 0)
        return;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail(errno);
    // Another save that took it for stale while it was let go has removed
    // it: the write is lost and must not be put in place.
    struct stat held{}, named{};
    int err = 0;
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &held) != 0)
        err = errno;
    else if (held.st_nlink == 0 || ::lstat(path_.c_str(), &named) != 0 || named.st_ino != held.st_ino ||
             named.st_dev != held.st_dev)
        err = ENOENT;
    if (err != 0) {
        ::close(fd);
        Fail(err);
    }
    fd_ = fd;
}

} // namespace platform
