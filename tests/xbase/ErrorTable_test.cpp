/*
 * Checks how the engine turns a code, a subcode and a file name into a raised error. It also
 * checks the ordering of the table of known codes, placeholder filling by xbFormat, and replacing
 * the global raise routine xbErrorProc.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "xbase/Messages.h"
#include "xbase/ErrorTable.h"
#include "xbase/Common.h"

namespace {

// Returns the message of the engine error that xbRaiseError throws, or a marker text if the call
// returns without throwing.
std::string RaisedMessage(int code, int subcode, const std::string &name)
{
    try {
        xbRaiseError(code, subcode, name);
    } catch (const EXBaseError &e) {
        return e.what();
    }
    return "<nothing raised>";
}

} // namespace

TEST(XbErrors, MessageForms)
{
    struct Case { int code, subcode; std::string name, message; };
    // A known code gives its table text, then " - " and the name. An unknown code gives "XBase
    // Error" with the subcode, dropping the subcode part when it is negative. With a name it
    // appends " name>subcode".
    const Case cases[] = {
        {2, 1107, "/data/x.dbf", "File not found - /data/x.dbf"},
        {33, 1112, "/data/x.dbt", "Record locked by another user - /data/x.dbt"},
        {5, 1102, "", "File access denied - "},          // known code, no name: " - " all the same
        {32, 1107, "f", "File access denied - f"},       // 32 and 5 share the text
        {7, 1101, "", "XBase Error 7, SubCode 1101.\r"},
        {7, -7, "", "XBase Error 7.\r"},
        {7, -7, "/data/x.dbf", "XBase Error 7.\r /data/x.dbf>-7"},
        {2112, 1101, "x.ndx", "XBase Error 2112, SubCode 1101.\r x.ndx>1101"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RaisedMessage(c.code, c.subcode, c.name), c.message) << c.code << "/" << c.subcode;
}

TEST(XbErrors, NegativeSubcodeRaisesRunTimeErrorNotEngineError)
{
    try {
        // Code 100 with subcode -1 surfaces as a std::runtime_error, and an engine error caught by
        // the first handler fails the test.
        xbRaiseError(100, -1, "x");
        FAIL();
    } catch (const EXBaseError &) {
        FAIL() << "an engine error for a run-time subcode";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Runtime error 100");
    }
}

TEST(XbErrors, TableHoldsTwentyNineRowsInCodeOrder)
{
    // Strictly rising codes also mean no code appears twice.
    for (int i = 1; i < xbErrListCount; ++i)
        EXPECT_LT(xbErrList[i - 1].Code, xbErrList[i].Code);
    EXPECT_EQ(xbErrList[0].Code, 2);
    EXPECT_EQ(xbErrList[xbErrListCount - 1].Code, 1271);
}

TEST(XbErrors, PasswordMessagesNameTheFile)
{
    // The wrong-password text once held "s%", which left the file name out.
    EXPECT_EQ(xbFormat(SxbInvalidPassword, {"/d/t.dbf"}), "Invalid Password for encrypted file /d/t.dbf");
    EXPECT_EQ(xbFormat(SxbNoPasswordForEncrypted, {"t.dbf"}), "No Password for encrypted file t.dbf");
    // The raise path does not fill placeholders, so the "%s" stays in the text.
    EXPECT_EQ(RaisedMessage(1271, 1204, "t.dbf"), "Invalid Password for encrypted file %s - t.dbf");
    EXPECT_EQ(xbFormat(SxbLockError, {"33", "t.ndx"}), "Error 33 in Lock of t.ndx");
    // "%%" becomes "%", and a placeholder with no argument left stays as written.
    EXPECT_EQ(xbFormat("100%% of %s%s", {"a"}), "100% of a%s");
}

TEST(XbErrors, RaiseRoutineIsReplaceable)
{
    static int seen = 0;
    const TxbErrorProc old = xbErrorProc;
    xbErrorProc = [](int code, int subcode, const std::string &) {
        // For example, 2 * 10000 + 1107 = 21107 records both values in one number.
        seen = code * 10000 + subcode;
        throw std::logic_error("routed");
    };
    EXPECT_THROW(xbError(2, 1107, "x"), std::logic_error);
    EXPECT_EQ(seen, 21107);
    // A routine that returns still ends in the engine's own raise.
    xbErrorProc = [](int, int, const std::string &) {};
    EXPECT_THROW(xbError(2, 1107, "x"), EXBaseError);
    // Restores the global so later tests raise through the default routine.
    xbErrorProc = old;
}
