/*
 * Turns error codes into messages and raises them. xbError first calls the settable xbErrorProc,
 * which is xbRaiseError by default. xbRaiseError builds the text with xbErrorMessage from
 * xbErrList and throws. If a replacement procedure returns, xbError raises anyway, so the call
 * never returns normally.
 */
#include "xbase/ErrorTable.h"

#include <stdexcept>

#include "xbase/Messages.h"
#include "xbase/Common.h"

const ErrListRec xbErrList[xbErrListCount] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {32, "File access denied"},
    {33, "Record locked by another user"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protected"},
    {152, "Drive not ready"},
    {162, "Hardware failure"},
    {183, "File already exists"},
    {1001, "dBase DBF file header invalid"},
    {1002, "dBase record request beyond EOF"},
    {1003, "dBase field name is invalid"},
    {1004, "dBase field is of incorrect type"},
    {1005, "dBase memo record has format error"},
    {1006, "Formula expression cannot be translated"},
    {1011, "Number too large to fit in field"},
    {1269, SxbPasswordForUnencrypted},
    {1270, SxbNoPasswordForEncrypted},
    // The wrong-password text reads "%s" like its two sisters, so that
    // formatting it with the file name names the file.
    {1271, SxbInvalidPassword},
};

TxbErrorProc xbErrorProc = xbRaiseError;

std::string xbErrorMessage(int code, int subcode, const std::string &name)
{
    // A listed code gives its text plus " - " and the name, ignoring the subcode; for example,
    // code 5 on file X reads "File access denied - X".
    for (const ErrListRec &row : xbErrList)
        if (row.Code == code)
            return std::string(row.Text) + " - " + name;
    // An unlisted code, such as 7 with subcode 3 and name X, gives "XBase Error 7, SubCode 3.\r
    // X>3".
    std::string msg = "XBase Error " + std::to_string(code);
    if (subcode != xbNoSubCode)
        msg += ", SubCode " + std::to_string(subcode);
    msg += ".\r";
    if (!name.empty())
        msg += " " + name + ">" + std::to_string(subcode);
    return msg;
}

void xbRaiseError(int code, int subcode, const std::string &name)
{
    // A negative subcode other than xbNoSubCode throws a plain std::runtime_error instead of
    // EXBaseError.
    if (subcode < 0 && subcode != xbNoSubCode)
        throw std::runtime_error("Runtime error " + std::to_string(code));
    throw EXBaseError(xbErrorMessage(code, subcode, name));
}

void xbError(int code, int subcode, const std::string &name)
{
    if (xbErrorProc)
        xbErrorProc(code, subcode, name);
    xbRaiseError(code, subcode, name);
}
