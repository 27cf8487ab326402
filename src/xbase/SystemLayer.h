#pragma once
// The engine's thin operating-system layer: case mapping and ANSI/OEM
// translation of CP1251 text, sleeping, byte-range locks, flushing, cutting a
// file, the "last error" of the calling thread and name comparison. Every
// file, lock and text operation of the engine goes through here.
//
// Codes: failures are reported as the numbers the engine's error table knows
// (2 file not found, 5 access denied, 32 sharing violation, 33 lock
// violation, ...), mapped from errno by SysErrnoToCode.
//
// Locks: byte ranges are locked with open-file-description locks (F_OFD_SETLK;
// the waiting form F_OFD_SETLKW only with a deadline). They belong to one
// open of a file, so two opens in one process conflict like two handles do
// elsewhere; closing another descriptor of the same file does not drop them;
// they conflict with the classic POSIX locks (fcntl F_SETLK, lockf) other
// programs take. What Linux cannot give: the locks are advisory. A program
// that reads or writes without asking for a lock is not stopped, and a locked
// range can still be read by anyone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Case mapping of CP1251 bytes: platform/CodePage.h's (Latin and Cyrillic
// letters, the Ukrainian, Belarusian and Serbian letters included; other
// bytes unchanged).
std::string SysLowerCase(std::string_view s);
std::string SysUpperCase(std::string_view s);
void SysCharLowerBuff(char *buffer, std::uint32_t length);
void SysCharUpperBuff(char *buffer, std::uint32_t length);
char SysCharUpper(char c);
char SysCharLower(char c);
// The 256-byte tables behind the mapping.
const unsigned char *SysUpperTable();
const unsigned char *SysLowerTable();

// ANSI (CP1251) <-> OEM (CP866), byte for byte; source and destination may be
// the same buffer. A character the other page lacks becomes its closest
// letter or sign (Ukrainian i -> Latin i, a typographic quote -> '"', a
// box-drawing line -> '-', '|' or '+'), else '?'.
void SysCharToOemBuff(const char *source, char *destination, std::uint32_t length);
void SysOemToCharBuff(const char *source, char *destination, std::uint32_t length);

void SysSleep(std::uint32_t milliseconds);

// Byte-range lock of an open file: a write lock when the descriptor is open
// for writing, else a read lock (which still keeps every writer out, but not
// other readers). A length of 0 locks nothing and succeeds without a call.
bool SysLockFile(int handle, std::uint64_t offset, std::uint64_t length);
bool SysUnlockFile(int handle, std::uint64_t offset, std::uint64_t length);
// SysLockFile that waits on the lock itself while someone else holds the
// range, until it is had or the time is up (then false, last error
// xbeLockViolation). The wait ends at its deadline by a timer signal of the
// calling thread (SIGRTMAX - 3, whose handler does nothing); when another
// handler already owns that signal it tries again every 2 ms instead.
bool SysLockFileWait(int handle, std::uint64_t offset, std::uint64_t length, std::uint32_t milliseconds);

int SysGetLastError();
void SysSetLastError(int code);
// Code of the error table for an errno value.
int SysErrnoToCode(int err);

bool SysFlushFileBuffers(int handle);
// Cuts (or extends) the file at the descriptor's current position.
bool SysSetEndOfFile(int handle);

// Read-only shared mapping of the first length bytes of an open file (the
// length may reach past the file's end); none when the file cannot be mapped.
void *SysMapFile(int handle, std::uint64_t length);
void SysUnmapFile(void *address, std::uint64_t length);
// Tells that length bytes of a file mapping at address are about to be read
// in full: the pages are made ready in one go instead of one fault at a
// time. Only a hint: failures (a file cut behind the mapping) are left to
// the reads.
void SysMappedWillRead(const void *address, std::size_t length);
// Copies length bytes out of a file mapping. False, with the destination
// partly written, when the mapped pages cannot be read: the file was cut
// shorter behind the mapping (by a program that ignores our locks) or the
// disk failed. Nothing else is guarded: the source must lie in a mapping.
bool SysMappedCopy(void *destination, const void *source, std::size_t length);
// SysMappedCopy (of at least one byte) that then looks at peek mapped
// bytes from the last one copied on (all in that byte's page): 1 when one
// of them is not zero, 0 when all are, -1 when the copy failed.
int SysMappedCopyPeek(void *destination, const void *source, std::size_t length, std::size_t peek);
// Whether the byte at address, inside a file mapping, can be read: false
// when its page lies past the file's end (cut behind the mapping) or the
// disk failed. Guarded as above.
bool SysMappedTouch(const void *address);
// Runs run(context) while reads of the mapping at mapping (length bytes) are
// guarded as above: false when they failed (run stopped there). run must
// only read the mapping and keep nothing that needs destroying on its own
// stack while it does (the failure jumps back over it); exceptions pass.
bool SysMappedRun(const void *mapping, std::size_t length, void (*run)(void *), void *context);

// The folder of the running program, no trailing slash ("." when it cannot
// be told).
std::string SysGetProgramDirectory();
// Where the engine looks for its settings files (the alias file
// "xbase.cfg"): the program's folder, which stands in for the system folder
// other platforms keep such files in; no trailing slash.
std::string SysGetWindowsDirectory();

// Compares two texts as the user would sort them: letters by the alphabet
// (Latin before Cyrillic, YO right after YE), other characters by code,
// below letters. Case-sensitive: at equal letters lower case sorts first.
// Result below 0, 0 or above 0.
int SysCompareText(std::string_view a, std::string_view b, bool ignoreCase);

// The path of an existing file whose name matches path ignoring case, each
// missing component looked up in its directory (so "DRAWS.DBF" finds
// "draws.dbf"). The path itself when it exists or nothing matches.
std::string SysFindFileNoCase(const std::string &path);
