#pragma once
// The engine's error table and the one routine every engine error is raised
// through.
#include <cstdint>
#include <string>

struct ErrListRec {
    std::int32_t Code;
    const char *Text;
};

// The 29 rows, searched in order.
inline constexpr int xbErrListCount = 29;
extern const ErrListRec xbErrList[xbErrListCount];

// "No subcode": the message then carries no ", SubCode ".
inline constexpr int xbNoSubCode = -7;

// Subcodes: where an error arose.
enum : int {
    xbscDiskRead = 1101,
    xbscDiskWrite = 1102,
    xbscDiskSize = 1105,
    xbscDiskRename = 1106,
    xbscDiskOpen = 1107,
    xbscDiskCreate = 1108,
    xbscDiskTruncate = 1109,
    xbscDiskFlush = 1111,
    xbscMemoHeaderLock = 1112,
};

// Codes the engine uses of its own.
enum : int {
    xbeFileNotFound = 2,
    xbeAccessDenied = 5,
    xbeSharingViolation = 32,
    xbeLockViolation = 33,
    xbeDiskRead = 100,
    xbeDiskWrite = 101,
    xbeNotClosed = 102,
    xbeFileNotOpen = 103,
    xbeWriteProtected = 150,
    xbeAlreadyExists = 183,
    xbeShortRead = 221,
};

// Builds the message xbRaiseError raises for (code, subcode, name).
std::string xbErrorMessage(int code, int subcode, const std::string &name);

// Raises EXBaseError with the message above. A negative subcode other than
// -7 raises a run-time error numbered by the code instead.
[[noreturn]] void xbRaiseError(int code, int subcode, const std::string &name);

// The replaceable raise routine. Engine objects raise through it, never by
// calling xbRaiseError directly, so that a program (or a test) can route
// engine errors elsewhere. Starts as xbRaiseError.
using TxbErrorProc = void (*)(int code, int subcode, const std::string &name);
extern TxbErrorProc xbErrorProc;

// Calls xbErrorProc; should a replacement routine return, raises through
// xbRaiseError so that the caller's "never returns" contract holds.
[[noreturn]] void xbError(int code, int subcode, const std::string &name);
