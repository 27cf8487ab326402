/*
 * Wraps the POSIX calls the engine needs in Windows-style functions that report failure through a
 * per-thread last-error code. Text routines map CP1251 bytes through 256-entry tables. The case
 * tables come from the code-page module. The ANSI/OEM tables are built once, on first use, by
 * reading each byte as a Unicode character and falling back to a near character when the other
 * page lacks it. Range locks build an flock record in RangeLockOf and set it with
 * open-file-description fcntl calls; the waiting form adds a thread timer signal. Reads of file
 * mappings run under a per-thread jump target, which the SIGBUS handler uses to turn a vanished
 * page into a false return.
 */
#include "xbase/SystemLayer.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "xbase/ErrorTable.h"

using platform::CodePage;

namespace {

// The calling thread's result code, read through SysGetLastError. Not every success clears it:
// SysFlushFileBuffers and SysSetEndOfFile write it only on failure.
thread_local int tLastError = 0;

// Lower-case partner of a Cyrillic or Latin capital (0 when it is none).
char32_t LowerOf(char32_t u)
{
    // Three capital ranges, each shifted by a fixed step: ASCII by 32, U+0410–U+042F by 0x20
    // (U+0410 -> U+0430), and U+0400–U+040F by 0x50 (U+0401 -> U+0451). U+0490 stands alone
    // because its partner is simply the next code point.
    if (u >= U'A' && u <= U'Z')
        return u + 32;
    if (u >= 0x0410 && u <= 0x042F)
        return u + 0x20;
    if (u >= 0x0400 && u <= 0x040F)
        return u + 0x50;
    if (u == 0x0490)
        return 0x0491;
    return 0;
}

// Closest character when a code page lacks one.
char32_t Closest(char32_t u)
{
    // Translation may apply this twice, so a chain works: U+2022 becomes U+2219, and when the
    // target page also lacks that, U+2219 becomes U+00B7.
    switch (u) {
    case 0x0403: case 0x0490: return 0x0413;       // Г
    case 0x0453: case 0x0491: return 0x0433;       // г
    case 0x040C: return 0x041A;                    // К
    case 0x045C: return 0x043A;                    // к
    case 0x0409: return 0x041B;                    // Л
    case 0x0459: return 0x043B;                    // л
    case 0x040A: return 0x041D;                    // Н
    case 0x045A: return 0x043D;                    // н
    case 0x0406: return U'I';
    case 0x0456: return U'i';
    case 0x0408: return U'J';
    case 0x0458: return U'j';
    case 0x0405: return U'S';
    case 0x0455: return U's';
    case 0x201A: return U',';
    case 0x201E: case 0x201C: case 0x201D: case 0x00AB: case 0x00BB: return U'"';
    case 0x2018: case 0x2019: return U'\'';
    case 0x2039: return U'<';
    case 0x203A: return U'>';
    case 0x2013: case 0x2014: case 0x00AD: case 0x00AC: return U'-';
    case 0x2026: return U'.';
    case 0x2022: return 0x2219;                    // bullet operator of CP866
    case 0x2219: return 0x00B7;                    // middle dot of CP1251
    case 0x2020: case 0x2021: case 0x00B1: return U'+';
    case 0x20AC: return U'E';
    case 0x2030: return U'%';
    case 0x2122: return U'T';
    case 0x00A9: return U'C';
    case 0x00AE: return U'R';
    case 0x00A6: return U'|';
    case 0x00B5: return U'u';
    case 0x221A: return U'v';
    default: break;
    }
    // Box-drawing characters not handled above fall into three signs: the two horizontal lines
    // become '-', the two vertical lines '|', and every corner or junction '+'.
    if (u >= 0x2500 && u <= 0x257F) {             // box drawing
        if (u == 0x2500 || u == 0x2550)
            return U'-';
        if (u == 0x2502 || u == 0x2551)
            return U'|';
        return U'+';
    }
    return U'?';
}

// table[b] is the byte of the target page for the character that b stands for in the source page.
// Each direction is built once, as a function-local static in its ANSI/OEM function.
struct Translation {
    std::array<unsigned char, 256> table{};
    Translation(CodePage from, CodePage to)
    {
        for (int b = 0; b < 256; ++b) {
            const char32_t u = platform::ByteToUnicode(static_cast<unsigned char>(b), from);
            // A negative result means the target page lacks the character. Then its closest
            // character is tried, then that one's closest, and finally a literal '?'.
            int t = platform::UnicodeToByte(u, to);
            if (t < 0) {
                char32_t c = Closest(u);
                t = platform::UnicodeToByte(c, to);
                if (t < 0)
                    t = platform::UnicodeToByte(Closest(c), to);
                if (t < 0)
                    t = '?';
            }
            table[b] = static_cast<unsigned char>(t);
        }
    }
};

// Each byte is read before it is written, so source and destination may be the same buffer, as in
// the case functions.
void Translate(const unsigned char *table, const char *source, char *destination, std::uint32_t length)
{
    for (std::uint32_t i = 0; i < length; ++i)
        destination[i] = static_cast<char>(table[static_cast<unsigned char>(source[i])]);
}

// Rejects with EINVAL any range that does not fit a signed 64-bit offset. The end is checked as
// length > INT64_MAX - offset, so offset + length is never computed and cannot overflow.
bool RangeLockOf(int handle, short type, std::uint64_t offset, std::uint64_t length, struct flock &fl)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || length > static_cast<std::uint64_t>(INT64_MAX) - offset) {
        tLastError = SysErrnoToCode(EINVAL);
        return false;
    }
    fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    // Open-file-description locks require l_pid to be 0.
    fl.l_pid = 0;
    // A write lock on a read-only descriptor would fail, so it becomes a read lock. Unlock
    // requests keep F_UNLCK. If F_GETFL fails, the requested type stays.
    if (type != F_UNLCK) {
        const int mode = fcntl(handle, F_GETFL);
        if (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY)
            fl.l_type = F_RDLCK;
    }
    return true;
}

// A range someone else holds is a lock violation, whichever of the two codes
// the kernel gives for it.
int LockErrorCode(int err)
{
    return (err == EAGAIN || err == EACCES) ? xbeLockViolation : SysErrnoToCode(err);
}

bool SetRangeLock(int handle, short type, std::uint64_t offset, std::uint64_t length)
{
    // A zero l_len would mean "up to the end of the file", so a zero length is answered here and
    // no lock is touched.
    if (length == 0) {
        tLastError = 0;
        return true;
    }
    struct flock fl;
    if (!RangeLockOf(handle, type, offset, length, fl))
        return false;
    int rc;
    // Retried only when a signal interrupts the call; any other failure is mapped and stored.
    do
        rc = fcntl(handle, F_OFD_SETLK, &fl);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        tLastError = LockErrorCode(errno);
        return false;
    }
    tLastError = 0;
    return true;
}

// The signal that ends a lock wait at its deadline: its handler does nothing,
// and without SA_RESTART the waiting fcntl returns EINTR. Installed once, and
// only when nobody else handles that signal.
int LockWaitSignal()
{
    // The static initialiser runs once, thread-safely, and caches either the signal number or 0.
    static const int signal = [] {
        const int s = SIGRTMAX - 3;
        struct sigaction old {};
        // Returns 0 when the signal already has an SA_SIGINFO handler, is ignored, or has any
        // handler but the default, so an existing use of it is never replaced.
        if (sigaction(s, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            return 0;
        struct sigaction act {};
        act.sa_handler = [](int) {};
        sigemptyset(&act.sa_mask);
        act.sa_flags = 0;
        return sigaction(s, &act, nullptr) == 0 ? s : 0;
    }();
    return signal;
}

// Collation weight of a CP1251 byte, already folded to lower case: letters
// above every other character, in alphabet order.
struct Collation {
    // Latin letters weigh 1000 + 4·index, Russian letters 2000 + 4·index, and every other byte its
    // own value (0–255), below all letters. The steps of 4 leave room for extras: U+0451 after
    // U+0435 weighs 2000 + 5·4 + 1 = 2021. Only lower-case letters get letter weights.
    std::array<int, 256> weight{};
    Collation()
    {
        // Cyrillic letters outside the Russian alphabet sort right after the
        // Russian letter they resemble.
        struct Extra { char32_t u, after; int step; };
        static const Extra extras[] = {
            {0x0451, 0x0435, 1}, {0x0454, 0x0435, 2}, {0x0491, 0x0433, 1}, {0x0453, 0x0433, 2},
            {0x0452, 0x0434, 1}, {0x0455, 0x0437, 1}, {0x0456, 0x0438, 1}, {0x0457, 0x0438, 2},
            {0x0458, 0x0439, 1}, {0x045C, 0x043A, 1}, {0x0459, 0x043B, 1}, {0x045A, 0x043D, 1},
            {0x045B, 0x0442, 1}, {0x045E, 0x0443, 1}, {0x045F, 0x0447, 1},
        };
        for (int b = 0; b < 256; ++b) {
            const char32_t u = platform::ByteToUnicode(static_cast<unsigned char>(b), CodePage::Cp1251);
            int w = b;
            if (u >= U'a' && u <= U'z')
                w = 1000 + static_cast<int>(u - U'a') * 4;
            else if (u >= 0x0430 && u <= 0x044F)
                w = 2000 + static_cast<int>(u - 0x0430) * 4;
            // Applied after the range checks; every extra lies outside U+0430–U+044F, so only the
            // bytes that stand for these characters change.
            for (const Extra &e : extras)
                if (e.u == u)
                    w = 2000 + static_cast<int>(e.after - 0x0430) * 4 + e.step;
            weight[b] = w;
        }
    }
};

const Collation &Collate()
{
    static const Collation c;
    return c;
}

// Code points of a file name folded to lower case: UTF-8 when the name is
// valid UTF-8, else CP1251 bytes. So a CP1251 name of the engine finds a
// UTF-8 name on disk and the other way round.
std::u32string FoldName(std::string_view s)
{
    // The choice covers the whole name: a single invalid UTF-8 sequence anywhere, such as a lone
    // high byte, makes every byte of the name be read as CP1251.
    std::u32string out;
    size_t i = 0;
    bool utf8 = true;
    while (i < s.size()) {
        platform::Utf8Char ch;
        if (platform::ReadUtf8(s, i, ch) != platform::Utf8Read::Ok) {
            utf8 = false;
            break;
        }
        out += ch.Code;
        i += ch.Length;
    }
    if (!utf8) {
        out.clear();
        for (unsigned char b : s)
            out += platform::ByteToUnicode(b, CodePage::Cp1251);
    }
    // Folding goes through LowerOf, so only ASCII and Cyrillic capitals fold; every other
    // character compares as it is.
    for (char32_t &c : out)
        if (char32_t l = LowerOf(c))
            c = l;
    return out;
}

bool PathExists(const std::string &p)
{
    struct stat st;
    // lstat, so a dangling symbolic link still counts as existing.
    return lstat(p.c_str(), &st) == 0;
}

} // namespace

std::string SysLowerCase(std::string_view s) { return platform::AnsiLowerCase(s); }

std::string SysUpperCase(std::string_view s) { return platform::AnsiUpperCase(s); }

void SysCharLowerBuff(char *buffer, std::uint32_t length)
{
    // In place: the same buffer is passed as source and destination.
    Translate(platform::kAnsiLower.data(), buffer, buffer, length);
}

void SysCharUpperBuff(char *buffer, std::uint32_t length)
{
    Translate(platform::kAnsiUpper.data(), buffer, buffer, length);
}

char SysCharUpper(char c)
{
    return platform::AnsiUpperChar(c);
}

char SysCharLower(char c)
{
    return platform::AnsiLowerChar(c);
}

const unsigned char *SysUpperTable() { return platform::kAnsiUpper.data(); }
const unsigned char *SysLowerTable() { return platform::kAnsiLower.data(); }

void SysCharToOemBuff(const char *source, char *destination, std::uint32_t length)
{
    // Built on the first call, thread-safely, then reused.
    static const Translation t(CodePage::Cp1251, CodePage::Cp866);
    Translate(t.table.data(), source, destination, length);
}

void SysOemToCharBuff(const char *source, char *destination, std::uint32_t length)
{
    static const Translation t(CodePage::Cp866, CodePage::Cp1251);
    Translate(t.table.data(), source, destination, length);
}

void SysSleep(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool SysLockFile(int handle, std::uint64_t offset, std::uint64_t length)
{
    return SetRangeLock(handle, F_WRLCK, offset, length);
}

bool SysUnlockFile(int handle, std::uint64_t offset, std::uint64_t length)
{
    return SetRangeLock(handle, F_UNLCK, offset, length);
}

bool SysLockFileWait(int handle, std::uint64_t offset, std::uint64_t length, std::uint32_t milliseconds)
{
    // A first try that does not wait. Success, any error other than a held range, or a zero wait
    // ends here, with the result taken from the last error. A zero length succeeds at once.
    if (SetRangeLock(handle, F_WRLCK, offset, length) || tLastError != xbeLockViolation || milliseconds == 0)
        return tLastError == 0;
    struct flock fl;
    // The record for the blocking wait: the same range, with the same read-lock adjustment for
    // read-only descriptors.
    if (!RangeLockOf(handle, F_WRLCK, offset, length, fl))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const int signal = LockWaitSignal();
    if (signal == 0) {
        // No signal to end a wait with: try again every few milliseconds.
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Only a held range keeps the loop going. Any other error returns false at once, and
            // running past the deadline leaves xbeLockViolation.
            if (SetRangeLock(handle, F_WRLCK, offset, length) || tLastError != xbeLockViolation)
                return tLastError == 0;
        }
        return false;
    }

    // A timer of this thread fires the signal at the deadline, and again every
    // few milliseconds after it in case the first one came before the wait
    // began; the signal is unblocked for the time of the wait.
    sigevent event{};
    // SIGEV_THREAD_ID sends the signal to this thread, the one blocked in fcntl, not to any thread
    // of the process.
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal;
    event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
        tLastError = SysErrnoToCode(errno);
        return false;
    }
    sigset_t unblock, old;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    // The previous mask is saved and restored after the wait, so the signal is unblocked only
    // while this thread waits.
    pthread_sigmask(SIG_UNBLOCK, &unblock, &old);
    itimerspec when{};
    // For 1500 ms, it_value becomes 1 s and 500,000,000 ns. milliseconds is above 0 here, so
    // it_value is never all zero, which would disarm the timer. The 5 ms interval repeats the
    // signal after the deadline.
    when.it_value.tv_sec = milliseconds / 1000;
    when.it_value.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    when.it_interval.tv_nsec = 5000000L;
    timer_settime(timer, 0, &when, nullptr);
    bool locked = false;
    tLastError = xbeLockViolation;
    // An EINTR before the deadline, from some other signal, simply waits again; at or after the
    // deadline the wait stops with xbeLockViolation.
    for (;;) {
        if (fcntl(handle, F_OFD_SETLKW, &fl) == 0) {
            locked = true;
            tLastError = 0;
            break;
        }
        if (errno != EINTR) {
            tLastError = LockErrorCode(errno);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            tLastError = xbeLockViolation;
            break;
        }
    }
    timer_delete(timer);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return locked;
}

// ---------------------------------------------------------------- mappings

namespace {

// A copy out of a mapping runs with a jump target set: a bus error while it
// runs (the pages behind the mapping are gone) jumps back instead of ending
// the program. The handler runs with the signal left unblocked (SA_NODEFER),
// so the jump needs no saved signal mask.
thread_local sigjmp_buf *tMappedJump = nullptr;
// The guarded address range [begin, end) of the current mapped read. A fault outside it is passed
// on to the previous action.
thread_local const char *tMappedBegin = nullptr;
thread_local const char *tMappedEnd = nullptr;
// The SIGBUS action that was in place before InstallBusHandler, consulted for faults outside the
// guarded range.
struct sigaction gPreviousBusAction;

void BusHandler(int signal, siginfo_t *info, void *context)
{
    // Only a fault inside the guarded mapping jumps back.
    const char *at = info ? static_cast<const char *>(info->si_addr) : nullptr;
    if (sigjmp_buf *jump = tMappedJump; jump && at >= tMappedBegin && at < tMappedEnd) {
        // Cleared before jumping, so a later fault on this thread is not taken for the same
        // guarded read.
        tMappedJump = nullptr;
        siglongjmp(*jump, 1);
    }
    // Not ours: what was there before us decides.
    const struct sigaction &previous = gPreviousBusAction;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler == SIG_IGN) {
        return;
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != nullptr) {
        previous.sa_handler(signal);
        return;
    }
    // The default action: the fault comes again when the handler returns.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
}

void InstallBusHandler()
{
    static const bool installed = [] {
        struct sigaction action{};
        action.sa_sigaction = BusHandler;
        // SA_NODEFER leaves SIGBUS unblocked inside the handler, which is why each sigsetjmp saves
        // no mask. SA_ONSTACK uses an alternate signal stack when the thread has one.
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &gPreviousBusAction) == 0;
    }();
    (void)installed;
}

} // namespace

void *SysMapFile(int handle, std::uint64_t length)
{
    if (handle < 0 || length == 0)
        return nullptr;
    InstallBusHandler();
    // The handler is installed before the first mapping exists, so later reads of every mapping
    // can be guarded. MAP_SHARED pages follow the file: once the file is cut shorter, reads past
    // its new end raise SIGBUS.
    void *address = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, handle, 0);
    return address == MAP_FAILED ? nullptr : address;
}

void SysMappedWillRead(const void *address, std::size_t length)
{
#ifdef MADV_POPULATE_READ
    // madvise needs a page-aligned start, so the address is rounded down to its page; the end
    // needs no rounding. With 4096-byte pages, address 0x1010 and length 0x20 give from 0x1000 and
    // a span of 0x30.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(address) + length;
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_READ);
#else
    (void)address;
    (void)length;
#endif
}

void SysUnmapFile(void *address, std::uint64_t length)
{
    if (address)
        munmap(address, static_cast<size_t>(length));
}

// Free of objects with destructors: the jump back leaves nothing half done.
bool SysMappedCopy(void *destination, const void *source, std::size_t length)
{
    sigjmp_buf jump;
    // sigsetjmp returns a second time, nonzero, when the bus handler jumps back; the copy then
    // reports false.
    if (sigsetjmp(jump, 0) != 0)
        return false;
    tMappedBegin = static_cast<const char *>(source);
    tMappedEnd = tMappedBegin + length;
    tMappedJump = &jump;
    // The fences keep the compiler from moving the guard-state stores across the copy, since the
    // handler on this same thread reads them.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(destination, source, length);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tMappedJump = nullptr;
    return true;
}

int SysMappedCopyPeek(void *destination, const void *source, std::size_t length, std::size_t peek)
{
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0)
        return -1;
    const auto *from = static_cast<const unsigned char *>(source);
    tMappedBegin = static_cast<const char *>(source);
    // The guard reaches peek - 1 bytes past the copy, to cover the peeked bytes. With length 10
    // and peek 4, bytes 9 to 12 are checked and guarded.
    tMappedEnd = tMappedBegin + length + (peek > 1 ? peek - 1 : 0);
    tMappedJump = &jump;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(destination, source, length);
    const unsigned char *p = from + length - 1;
    const unsigned char *const end = p + peek;
    // Scans from the last copied byte while bytes are zero; stopping before end means a nonzero
    // byte was met. A peek of 0 scans nothing and yields 0.
    while (p < end && *p == 0)
        ++p;
    const int seen = p < end;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tMappedJump = nullptr;
    return seen;
}

bool SysMappedTouch(const void *address)
{
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0)
        return false;
    tMappedBegin = static_cast<const char *>(address);
    tMappedEnd = tMappedBegin + 1;
    tMappedJump = &jump;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    (void)*static_cast<const volatile char *>(address);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tMappedJump = nullptr;
    return true;
}

bool SysMappedRun(const void *mapping, std::size_t length, void (*run)(void *), void *context)
{
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0)
        return false;
    tMappedBegin = static_cast<const char *>(mapping);
    tMappedEnd = tMappedBegin + length;
    tMappedJump = &jump;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    try {
        run(context);
    } catch (...) {
        tMappedJump = nullptr;
        throw;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tMappedJump = nullptr;
    return true;
}

int SysGetLastError() { return tLastError; }
void SysSetLastError(int code) { tLastError = code; }

int SysErrnoToCode(int err)
{
    switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EISDIR: return 5;
    case EBUSY: case ETXTBSY: return 32;
    case EAGAIN: case EDEADLK: return 33;
    case EIO: return 162;
    case ENOSPC: case EDQUOT: case EFBIG: return 101;
    case EBADF: return 103;
    case EROFS: return 150;
    case ENXIO: case ENODEV: case ENOMEDIUM: return 152;
    case EEXIST: case ENOTEMPTY: return 183;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case EINVAL: return 87;
    // Any errno value not listed maps to 31.
    default: return 31;
    }
}

bool SysFlushFileBuffers(int handle)
{
    if (fsync(handle) != 0) {
        tLastError = SysErrnoToCode(errno);
        return false;
    }
    return true;
}

bool SysSetEndOfFile(int handle)
{
    // The current position becomes the new length. errno holds lseek's error if lseek failed, else
    // ftruncate's.
    const off_t pos = lseek(handle, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(handle, pos) != 0) {
        tLastError = SysErrnoToCode(errno);
        return false;
    }
    return true;
}

std::string SysGetProgramDirectory()
{
    char buf[4096];
    // readlink adds no terminating zero, and a result that fills the buffer may be cut short, so
    // that case counts as failure too.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf)
        return ".";
    std::string dir(buf, static_cast<size_t>(n));
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A program in the root keeps the slash itself: "/prog" gives "/".
    dir.resize(slash == 0 ? 1 : slash);
    return dir;
}

std::string SysGetWindowsDirectory() { return SysGetProgramDirectory(); }

int SysCompareText(std::string_view a, std::string_view b, bool ignoreCase)
{
    // Both texts are folded through the lower table before weighing, since only lower-case letters
    // carry letter weights.
    const auto &w = Collate().weight;
    const unsigned char *lower = SysLowerTable();
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int wa = w[lower[static_cast<unsigned char>(a[i])]];
        const int wb = w[lower[static_cast<unsigned char>(b[i])]];
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    // A proper prefix sorts first: "ab" before "abc".
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // Only texts that are equal once folded reach here. The first differing byte decides, and the
    // text whose byte is already lower case comes first.
    if (!ignoreCase)
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i])   // same letter, other case: lower case first
                return lower[static_cast<unsigned char>(a[i])] == static_cast<unsigned char>(a[i]) ? -1 : 1;
    return 0;
}

std::string SysFindFileNoCase(const std::string &path)
{
    // Fast path: an empty path or one that already exists is returned unchanged.
    if (path.empty() || PathExists(path))
        return path;
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty parts are kept: a leading '/' gives an empty first part, "a//b" an empty middle part,
    // and a trailing '/' an empty last part. The <= is what produces that last part.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    // An absolute path starts from "/" and skips its empty first part.
    std::string cur = path[0] == '/' ? "/" : "";
    size_t i = path[0] == '/' ? 1 : 0;
    for (; i < parts.size(); ++i) {
        const std::string &part = parts[i];
        // Empty, "." and ".." parts are copied as they are, which keeps the shape of the path.
        if (part.empty() || part == "." || part == "..") {
            cur += part;
            if (i + 1 < parts.size())
                cur += '/';
            continue;
        }
        std::string candidate = cur + part;
        if (!PathExists(candidate)) {
            const std::u32string want = FoldName(part);
            std::vector<std::string> hits;
            // For a relative path, the first component is searched for in the current directory.
            if (DIR *d = opendir(cur.empty() ? "." : cur.c_str())) {
                while (dirent *e = readdir(d))
                    if (FoldName(e->d_name) == want)
                        hits.emplace_back(e->d_name);
                closedir(d);
            }
            // A single component without a match ends the search, and the path is returned as
            // given.
            if (hits.empty())
                return path;
            // Several names can fold alike ("A.DBF" and "a.dbf"). Sorting picks the byte-wise
            // first, so the choice does not depend on directory order.
            std::sort(hits.begin(), hits.end());
            candidate = cur + hits.front();
        }
        cur = candidate;
        if (i + 1 < parts.size())
            cur += '/';
    }
    return cur;
}
