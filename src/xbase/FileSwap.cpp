#include "xbase/FileSwap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/FileReplace.h"
#include "xbase/Common.h"
#include "xbase/ErrorTable.h"
#include "xbase/Messages.h"
#include "xbase/SystemLayer.h"

namespace fs = std::filesystem;

namespace {

// How much of a table's name the names of its hidden files carry, so that
// they stay within the file system's 255 bytes.
constexpr std::size_t kNamePart = 200;

// The kinds of work folder the engine makes.
constexpr std::string_view kWorkKinds[] = {"key", "copy", "new"};

[[noreturn]] void SwapFailed(const fs::path &table, const std::string &why)
{
    throw EXBaseError(table.string() + ": " + why);
}

std::string NamePart(const fs::path &table)
{
    return table.filename().string().substr(0, kNamePart);
}

std::string ListName(const fs::path &table)
{
    return "." + NamePart(table) + ".swap";
}

bool Digits(std::string_view s)
{
    if (s.empty())
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// What the names of the table's hidden files start with: ".<table>.".
std::string HiddenPrefix(const fs::path &table)
{
    return "." + NamePart(table) + ".";
}

// "<prefix><kind>-<digits>-<digits>.tmp", prefix the table's HiddenPrefix:
// the name of a work folder of the table.
bool WorkFolderName(std::string_view name, std::string_view prefix)
{
    constexpr std::string_view tail = ".tmp";
    if (!name.starts_with(prefix) || !name.ends_with(tail))
        return false;
    name = name.substr(prefix.size(), name.size() - prefix.size() - tail.size());
    bool kindFound = false;
    for (const std::string_view kind : kWorkKinds)
        if (name.size() > kind.size() && name.starts_with(kind) && name[kind.size()] == '-') {
            name.remove_prefix(kind.size() + 1);
            kindFound = true;
            break;
        }
    const auto dash = name.find('-');
    return kindFound && dash != std::string_view::npos && Digits(name.substr(0, dash)) &&
           Digits(name.substr(dash + 1));
}

// An open folder, for the calls that act on names in it and never leave it.
class TxbFolder {
public:
    explicit TxbFolder(const fs::path &folder)
        : FFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    // A folder named in an open one: a real folder, no link followed.
    TxbFolder(int in, const std::string &name)
        : FFd(::openat(in, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
    }
    ~TxbFolder()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TxbFolder(const TxbFolder &) = delete;
    TxbFolder &operator=(const TxbFolder &) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

// An open file descriptor, closed with the scope.
class TxbHandle {
public:
    explicit TxbHandle(int fd) : FFd(fd) {}
    ~TxbHandle()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TxbHandle(const TxbHandle &) = delete;
    TxbHandle &operator=(const TxbHandle &) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

// What stands under a name in an open folder, links not followed; nullopt
// when nothing does.
std::optional<struct stat> StatAt(int folderFd, const std::string &name)
{
    struct stat st{};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return st;
}

bool SameNode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names in an open folder, those that start with start.
std::vector<std::string> NamesIn(int folderFd, std::string_view start = {})
{
    std::vector<std::string> names;
    const int fd = ::dup(folderFd);
    if (fd < 0)
        return names;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent *e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name != "." && name != ".." && name.starts_with(start))
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// A swap list as read from the disk.
struct TxbSwapList {
    std::string Work;
    std::vector<TxbSwapMove> Moves;
    struct stat Node;   // the list's file
};

// The table's swap list, when it is exactly one the engine writes (see the
// header); nullopt for none and for anything else.
std::optional<TxbSwapList> ReadSwapList(int folderFd, const fs::path &table)
{
    const std::string name = ListName(table);
    const auto seen = StatAt(folderFd, name);
    if (!seen || !S_ISREG(seen->st_mode) || seen->st_size > kMaxSwapList)
        return std::nullopt;
    const TxbHandle file(xbOpenOwnFile(folderFd, name, O_RDONLY));
    if (file.Fd() < 0)
        return std::nullopt;
    TxbSwapList list{};
    if (::fstat(file.Fd(), &list.Node) != 0 || list.Node.st_size > kMaxSwapList)
        return std::nullopt;
    std::string text(static_cast<size_t>(kMaxSwapList) + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.Fd(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got > static_cast<size_t>(kMaxSwapList) || got == 0 || text[got - 1] != '\n')
        return std::nullopt;
    text.resize(got - 1);
    std::vector<std::string> lines;
    for (size_t at = 0;;) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (lines.size() < 3 || lines.size() % 2 == 0 || !WorkFolderName(lines[0], HiddenPrefix(table)))
        return std::nullopt;
    list.Work = lines[0];
    const std::string workPrefix = list.Work + "/";
    for (size_t i = 1; i + 1 < lines.size(); i += 2) {
        const std::string &from = lines[i];
        if (!from.starts_with(workPrefix))
            return std::nullopt;
        TxbSwapMove move{from.substr(workPrefix.size()), lines[i + 1]};
        if (!xbPlainName(move.From) || !xbPlainName(move.To))
            return std::nullopt;
        list.Moves.push_back(std::move(move));
    }
    // What the names stand for: the work folder a real folder (or gone, its
    // moves made), each new file in it a regular file of one link (or gone:
    // moved), each file it replaces a regular file (or none yet).
    const auto work = StatAt(folderFd, list.Work);
    if (work && !S_ISDIR(work->st_mode))
        return std::nullopt;
    const TxbFolder workFolder(folderFd, list.Work);
    if (work && workFolder.Fd() < 0)
        return std::nullopt;
    for (const TxbSwapMove &move : list.Moves) {
        if (workFolder.Fd() >= 0)
            if (const auto from = StatAt(workFolder.Fd(), move.From);
                from && (!S_ISREG(from->st_mode) || from->st_nlink != 1))
                return std::nullopt;
        if (const auto to = StatAt(folderFd, move.To); to && !S_ISREG(to->st_mode))
            return std::nullopt;
    }
    return list;
}

// The file may not be replaced: no write permission bits, or none for this
// user (as platform::ReplaceFile holds for a user's file).
bool ReadOnlyAt(int folderFd, const std::string &name, const struct stat &st)
{
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::faccessat(folderFd, name.c_str(), W_OK, 0) != 0;
}

// Makes each move whose new file is still in the work folder. A move made
// already (by the stopped process, by an earlier open, or by another open
// finishing the same list meanwhile) is passed over.
void MakeMoves(int folderFd, const fs::path &table, const std::string &work, const std::vector<TxbSwapMove> &moves)
{
    const TxbFolder workFolder(folderFd, work);
    if (workFolder.Fd() < 0)
        return;
    const fs::path folder = table.parent_path();
    for (const TxbSwapMove &move : moves) {
        const TxbHandle from(xbOpenOwnFile(workFolder.Fd(), move.From, O_RDONLY));
        if (from.Fd() < 0) {
            if (errno == ENOENT)
                continue;
            SwapFailed(table, (folder / work / move.From).string() + ": " + std::strerror(errno));
        }
        const auto fail = [&](int err) { SwapFailed(table, (folder / move.To).string() + ": " + std::strerror(err)); };
        if (const auto old = StatAt(folderFd, move.To)) {
            if (!S_ISREG(old->st_mode))
                fail(EISDIR);
            if (ReadOnlyAt(folderFd, move.To, *old))
                SwapFailed(table, (folder / move.To).string() + ": the file is read-only");
            if (::fchmod(from.Fd(), old->st_mode & 07777) != 0)
                fail(errno);
        }
        if (::fsync(from.Fd()) != 0)
            fail(errno);
        if (::renameat(workFolder.Fd(), move.From.c_str(), folderFd, move.To.c_str()) != 0) {
            const int err = errno;
            if (!StatAt(workFolder.Fd(), move.From))
                continue;
            fail(err);
        }
    }
    (void)::fsync(folderFd);
}

// Removes the list, when the name still stands for the one read.
void RemoveList(int folderFd, const fs::path &table, const struct stat &node)
{
    const std::string name = ListName(table);
    if (const auto now = StatAt(folderFd, name); now && SameNode(*now, node))
        ::unlinkat(folderFd, name.c_str(), 0);
}

// The work folders of the table that stopped processes left (no process
// holds their lock), and the temporary lists of interrupted commits. A work
// folder a list names is left to the list's finishing.
void RemoveLeftovers(int folderFd, const fs::path &table)
{
    // The temporary lists of platform::ReplaceFile: ".<list name>.<...>.tmp".
    const std::string temporaries = "." + ListName(table).substr(0, kNamePart) + ".";
    const std::string prefix = HiddenPrefix(table);
    bool temporarySeen = false;
    for (const std::string &name : NamesIn(folderFd, ".")) {
        temporarySeen = temporarySeen || name.starts_with(temporaries);
        if (!WorkFolderName(name, prefix))
            continue;
        const TxbFolder work(folderFd, name);
        if (work.Fd() < 0 || ::flock(work.Fd(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Its process is gone; had it decided its swap just before it
        // stopped, the list names the folder and the next open finishes it.
        if (const auto list = ReadSwapList(folderFd, table); list && list->Work == name)
            continue;
        struct stat held{};
        const auto named = StatAt(folderFd, name);
        if (::fstat(work.Fd(), &held) == 0 && named && SameNode(held, *named))
            xbRemoveWorkFolder(folderFd, name);
    }
    if (temporarySeen)
        platform::RemoveStaleTemporaries((table.parent_path() / ListName(table)).string(),
                                         platform::TLinkAtTarget::Replace);
}

// A file's bytes on the disk (a new file of the work folder, or the folder).
void SyncPath(const fs::path &path, const fs::path &table)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        SwapFailed(table, path.string() + ": " + std::strerror(err));
    }
    ::close(fd);
}

} // namespace

bool xbPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0\r\n", 4)) == std::string_view::npos;
}

int xbOpenOwnFile(int folderFd, const std::string &name, int flags)
{
    if (!xbPlainName(name)) {
        errno = EINVAL;
        return -1;
    }
    // Looked at before it is opened: opening a device may do something.
    const auto seen = StatAt(folderFd, name);
    if (!seen)
        return -1;
    if (!S_ISREG(seen->st_mode)) {
        errno = S_ISLNK(seen->st_mode) ? ELOOP : ENXIO;
        return -1;
    }
    const int fd = ::openat(folderFd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st{};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = ENXIO;
    else if (st.st_nlink != 1)
        err = EMLINK;
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

void xbRemoveWorkFolder(int folderFd, const std::string &name)
{
    {
        const TxbFolder work(folderFd, name);
        if (work.Fd() < 0)
            return;
        for (const std::string &entry : NamesIn(work.Fd()))
            if (const auto st = StatAt(work.Fd(), entry); st && !S_ISDIR(st->st_mode))
                ::unlinkat(work.Fd(), entry.c_str(), 0);
    }
    ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
}

fs::path xbRealTablePath(const fs::path &table)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(table, ec).lexically_normal();
    if (ec)
        return table;
    if (fs::path real = fs::canonical(absolute, ec); !ec)
        return real;
    if (fs::path folder = fs::canonical(absolute.parent_path(), ec); !ec)
        return folder / absolute.filename();
    return absolute;
}

// ---------------------------------------------------------------- work folder

TxbWorkFolder::TxbWorkFolder(const fs::path &table, const std::string &kind)
{
    static std::atomic<int> serial{0};
    const fs::path real = xbRealTablePath(table);
    const std::string prefix = "." + NamePart(real) + "." + kind + "-" + std::to_string(::getpid()) + "-";
    // A name another scope (or a run that ended early) already holds is
    // passed over; so is one that another open took for left over in the
    // instant between its making and its lock.
    for (;;) {
        FPath = real.parent_path() / (prefix + std::to_string(serial++) + ".tmp");
        if (::mkdir(FPath.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            xbError(SysErrnoToCode(errno), xbscDiskCreate, table.string());
        }
        FLock = ::open(FPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat held{}, named{};
        if (FLock >= 0 && ::flock(FLock, LOCK_EX) == 0 && ::fstat(FLock, &held) == 0 &&
            ::lstat(FPath.c_str(), &named) == 0 && SameNode(held, named))
            return;
        if (FLock >= 0)
            ::close(FLock);
        FLock = -1;
    }
}

TxbWorkFolder::~TxbWorkFolder()
{
    if (!FKept) {
        const TxbFolder folder(FPath.parent_path());
        if (folder.Fd() >= 0)
            xbRemoveWorkFolder(folder.Fd(), FPath.filename().string());
    }
    if (FLock >= 0)
        ::close(FLock);
}

// ---------------------------------------------------------------- swap

TxbSwap::TxbSwap(const fs::path &table, const fs::path &workFolder)
    : FTable(xbRealTablePath(table)), FWork(workFolder.lexically_normal())
{
}

void xbCheckSwapFolder(const fs::path &table, const fs::path &file)
{
    const fs::path real = xbRealTablePath(file);
    if (real.parent_path() != xbRealTablePath(table).parent_path() || !xbPlainName(real.filename().string()))
        throw EXBaseError(xbFormat(SxbSwapAcrossFolders, {table.string(), file.string()}));
    struct stat st{};
    if (::lstat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        SwapFailed(table, file.string() + ": " + std::strerror(S_ISDIR(st.st_mode) ? EISDIR : ENOENT));
}

void TxbSwap::Add(const fs::path &from, const fs::path &to)
{
    const fs::path staged = from.lexically_normal();
    if (staged.parent_path() != FWork || !xbPlainName(staged.filename().string()))
        SwapFailed(FTable, from.string() + ": " + std::strerror(EXDEV));
    xbCheckSwapFolder(FTable, to);
    FMoves.push_back({staged.filename().string(), xbRealTablePath(to).filename().string()});
}

void TxbSwap::Commit()
{
    const std::string work = FWork.filename().string();
    std::string list = work + "\n";
    for (const TxbSwapMove &move : FMoves) {
        SyncPath(FWork / move.From, FTable);
        list += work + "/" + move.From + "\n" + move.To + "\n";
    }
    if (static_cast<std::int64_t>(list.size()) > kMaxSwapList)
        SwapFailed(FTable, std::strerror(E2BIG));
    SyncPath(FWork, FTable);
    // Whatever stood under the list's name goes: a link is replaced, never
    // written through.
    try {
        platform::ReplaceFile((FTable.parent_path() / ListName(FTable)).string(), list, 0,
                              platform::TLinkAtTarget::Replace);
    } catch (const platform::EFileReplaceError &e) {
        SwapFailed(FTable, e.what());
    }
}

void TxbSwap::Finish()
{
    const TxbFolder folder(FTable.parent_path());
    if (folder.Fd() < 0)
        SwapFailed(FTable, std::strerror(errno));
    // The moves this process decided, made from its own list in memory; the
    // list on the disk goes once they are all made, unless another open
    // finished them meanwhile and a list of another swap stands there now.
    const std::string work = FWork.filename().string();
    MakeMoves(folder.Fd(), FTable, work, FMoves);
    xbRemoveWorkFolder(folder.Fd(), work);
    if (const auto list = ReadSwapList(folder.Fd(), FTable); list && list->Work == work)
        RemoveList(folder.Fd(), FTable, list->Node);
}

void xbFinishSwap(const std::string &tableName)
{
    const fs::path table = xbRealTablePath(tableName);
    const TxbFolder folder(table.parent_path());
    if (folder.Fd() < 0)
        return;   // the open that follows says why
    if (const auto list = ReadSwapList(folder.Fd(), table)) {
        MakeMoves(folder.Fd(), table, list->Work, list->Moves);
        xbRemoveWorkFolder(folder.Fd(), list->Work);
        RemoveList(folder.Fd(), table, list->Node);
    }
    RemoveLeftovers(folder.Fd(), table);
}
