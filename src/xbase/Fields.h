#pragma once
// Field access on a DBF table: fields by name or number, raw bytes, typed
// values (dates as Julian days, logicals, numbers), display text, blank
// records, deletion marks and memo contents.
//
// Stored forms:
//   'C'  text, left-aligned, space-padded; length up to 65535 (the
//        descriptor's decimals byte is the high byte of the length)
//   'N', 'F'  number as text, right-aligned, '.' as the decimal point
//   'D'  "yyyymmdd", eight spaces for no date
//   'L'  one character, true when one of "TtYyJj"; written "T" or "F"
//   'M', 'B', 'G'  memo block number as text, right-aligned, 10 characters
// In a version 0x30 table the types 'B', 'G', 'I', 'M', 'T' and 'Y' are
// binary, little-endian:
//   'B'  8 bytes, an IEEE double
//   'G', 'I', 'M'  4 bytes, a signed 32-bit integer (four spaces read as 0)
//   'T'  4 bytes Julian day, 4 bytes milliseconds of the day (signed);
//        the number is (day - 1721425) x 86400000 + ms; spaces or eight zero
//        bytes are blank and read as the platform's date 0
//   '0'  the system field of null flags (_NULLFLAGS); a blank record has
//        every bit clear
//   'Y'  8 bytes, a signed 64-bit count of 1/10000 (currency)
// Numbers are read and written with '.' whatever the user's locale says.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/Variant.h"
#include "xbase/DbfTable.h"

class TxbDBFExpUserLink;

// Subcodes of field errors.
enum : int {
    xbscFieldBadDate = 1251,    // DatePut of day -1
    xbscFieldNumber = 1261,     // number does not fit, or text is not a number
    xbscFieldLogical = 1262,    // text is no logical value
    xbscFieldName = 1298,       // no field of that name
    xbscFieldType = 1299,       // field of the wrong type
};

// Codes of field errors (texts in the engine's error table).
enum : int {
    xbeFieldName = 1003,       // "dBase field name is invalid"
    xbeFieldType = 1004,       // "dBase field is of incorrect type"
    xbeNumberTooLarge = 1011,  // "Number too large to fit in field"
};

// The value in fixed notation with the given decimals (0..255), '.' as the
// point. The value is taken as the shortest decimal that reads back as the
// same double (what was typed: 2.675, not the binary 2.67499999...), rounded
// half away from zero to the decimals, so 2.675 with 2 decimals is "2.68"
// and 123456789012.1234 with 4 is "123456789012.1234". A value that rounds
// to zero has no sign. Empty for NaN and infinities.
std::string xbFormatFixed(double value, int decimals);
// The same into out (room for xbMaxFormatLength + 2 bytes), without a
// terminating 0; result: the length, -1 for NaN and infinities.
inline constexpr int xbMaxFormatDecimals = 255;
inline constexpr int xbMaxFormatLength = 600;
int xbFormatFixedTo(double value, int decimals, char *out);

// Reads a number written with '.' (optional sign, digits, point, exponent;
// surrounding spaces allowed). False when the text is anything else.
bool xbParseNumber(std::string_view text, double &value);

class XBO_dBaseFld : public XBO_dBaseDBF {
public:
    // Opens the table (see XBO_dBaseDBF). A scrambled table whose field
    // lengths do not add up to the record length was opened with the wrong
    // password: EXBaseEncryption "Invalid Password for encrypted file ...".
    XBO_dBaseFld(const std::string &fileName, const std::string &password, bool readWrite, bool shared);
    ~XBO_dBaseFld() override;

    // Reads as the table does, then clears every field-changed flag.
    void GetRec(std::int32_t n) override;

    // --- field operations. By-name forms look the field up (an unknown name
    // raises 1003/1298) and, where typed, check the type (1004/1299). By-
    // number forms given a number outside 1..FieldCount() return the empty
    // text, 0, False or none and raise nothing.
    virtual TxbDBFFieldDesc *FieldDescriptor(const std::string &name);
    virtual void BlankRecord();
    virtual std::int32_t DateGetN(const std::string &name);
    virtual std::int32_t DateGet(std::int32_t n);
    virtual bool DatePutN(const std::string &name, std::int32_t julianDay);
    virtual bool DatePut(std::int32_t n, std::int32_t julianDay);
    virtual void DeleteRec();
    virtual std::string FieldGetN(const std::string &name);
    virtual std::string FieldGet(std::int32_t n);
    virtual bool FieldPutN(const std::string &name, const std::string &text);
    virtual bool FieldPut(std::int32_t n, const std::string &text);
    virtual std::int32_t FieldDecimals(std::int32_t n);
    virtual std::int32_t FieldLength(std::int32_t n);
    virtual std::int32_t FieldOffset(std::int32_t n);
    virtual std::string FieldName(std::int32_t n);
    virtual char FieldType(std::int32_t n);
    // Table functions of the table's own for the expression link: none here.
    virtual int FieldHook(const std::string &command, const std::string &name, void *buffer);
    virtual bool LogicGetN(const std::string &name);
    virtual bool LogicGet(std::int32_t n);
    virtual bool LogicPutN(const std::string &name, bool value);
    virtual bool LogicPut(std::int32_t n, bool value);
    virtual double NumberGetN(const std::string &name);
    virtual double NumberGet(std::int32_t n);
    virtual bool NumberPutN(const std::string &name, double value);
    virtual bool NumberPut(std::int32_t n, double value);
    virtual std::string StringGetN(const std::string &name);
    virtual std::string StringGet(std::int32_t n);
    virtual bool StringPutN(const std::string &name, const std::string &text);
    virtual bool StringPut(std::int32_t n, const std::string &text);
    virtual void UndeleteRec();

    // The field's number, 0 when no field has that name (ignoring case).
    std::int32_t FieldNumber(const std::string &name) const;

    // --- memo contents
    // The table's memo object when field n is a memo field ('M', 'G', or a
    // 'B' that is not a version 0x30 double), else none.
    XBobjMemo *MemoOf(std::int32_t n);
    std::int32_t MemoSize(std::int32_t n);
    // The first block of the memo field n refers to, as stored (0: none).
    std::int32_t MemoBlock(std::int32_t n);
    // Reads up to size bytes of the field's memo; size becomes the bytes
    // read. False when the field has no memo object.
    bool MemoGet(std::int32_t n, void *buffer, std::int32_t &size);
    // Puts the buffer as the field's memo; size 0 leaves the field blank
    // (binary 0 in a version 0x30 table). The memo is written with the
    // record (WriteBeforeRecord), as part of its write: until then the field
    // holds a stand-in, a negative number that MemoSize and MemoGet see
    // through, and a write that is refused leaves the memo file as it was
    // and the stand-in in place (the write can be made again). While the
    // table's password changes (state xbdsKeyChange) the memo is written at
    // once. Result: the stand-in or block number, 0 for no memo.
    // A memo that moves leaves its old blocks in place until the record is
    // written over its stored self (then a dBase IV file gets them back), so
    // a stop before that leaves the stored record with its old memo.
    std::int32_t MemoPut(std::int32_t n, const void *buffer, std::int32_t size);
    // Forgets the memos put and not yet written (an edit given up).
    void DropPendingMemos();
    // The memos put and not written yet go to the memo file first; the
    // fields get their block numbers.
    void WriteBeforeRecord() override;
    // The memo file put back and the fields given their stand-ins again.
    void DropWrite() noexcept override;
    void EndWrite() noexcept override;
    // The memo file joins the record write's journal.
    void JoinWrite(TxbRollbackJournal &journal) override;

    // Gives the runs a written record left behind back to the memo file;
    // forgets them when another record is read.
    void RecordEvent(std::uint8_t event, std::int32_t value) override;

    // Blanks the caller's record buffer (RecordLength() + 1 bytes) and puts
    // values into the fields of the ';'-separated list: an array's i-th
    // element into the i-th name, a single value into the first name, a null
    // as the empty text. The table's own record is current again afterwards.
    void FillRecord(char *buffer, const std::string &fieldList, const platform::Variant &values);
    // The item of a ';'-separated list starting at the 1-based position,
    // trimmed; position moves past its ';'. False when position is past the
    // end of the text.
    static bool NextListItem(const std::string &text, std::int32_t &position, std::string &item);

    // The table's expression link (TableLink.h): its functions and fields.
    TxbDBFExpUserLink *ExpLink() const { return FExpLink.get(); }

    bool ProductionIndexWanted() const { return FProductionIndexWanted; }
    const TxbDBFFieldDesc *CurrentDescriptor() const { return FCurrentDescriptor; }
    bool FieldsReady() const { return FFieldsReady; }
    // Entry 0: the deletion flag.
    bool FieldChanged(std::int32_t n) const
    {
        return n >= 0 && n <= FFieldCount && FFieldChanged[static_cast<size_t>(n)] != 0;
    }

protected:
    // True when field d is stored binary (version 0x30 and one of the
    // binary types with its binary length).
    bool IsBinary(const TxbDBFFieldDesc &d) const;
    // The field's bytes in the current record.
    char *FieldBytes(const TxbDBFFieldDesc &d) const { return FRecord + d.Offset; }
    void MarkChanged(std::int32_t n);
    // Looks the field up and checks its type against the letters allowed.
    TxbDBFFieldDesc *TypedField(const std::string &name, std::string_view allowed);
    // Raw put without the checks of FieldPut.
    void PutRaw(std::int32_t n, const TxbDBFFieldDesc &d, std::string_view text);
    // Binary number put; raises 1011 for a value the field cannot hold.
    void PutBinary(std::int32_t n, const TxbDBFFieldDesc &d, double value);
    double GetBinary(const TxbDBFFieldDesc &d) const;
    // "<stem>-><field>" for error texts.
    std::string FieldPath(const TxbDBFFieldDesc &d) const;

    std::unique_ptr<TxbDBFExpUserLink> FExpLink;
    bool FProductionIndexWanted = false;
    TxbDBFFieldDesc *FCurrentDescriptor = nullptr;
    bool FFieldsReady = false;

private:
    struct MemoRun {
        std::int32_t Block, Count;
    };
    // A memo run that field n's put left: freed now when this edit wrote it,
    // kept for the record's write when the stored record points at it, else
    // left alone.
    void LeaveMemo(XBobjMemo &memo, std::int32_t n, std::int32_t block, std::int32_t count);
    // Field n without a memo (its old run, `old`, left): a blank reference, as
    // other programs write it; a 0 in text would send some readers to the
    // memo file's header block. Answers 0.
    std::int32_t PutNoMemo(XBobjMemo &memo, std::int32_t n, std::int32_t old);

    // A memo put and not yet written.
    struct PendingMemo {
        std::int32_t Id = 0;         // the stand-in the field holds
        std::int32_t OldBlock = 0;   // the memo it replaces (0: none)
        std::vector<char> Data;
    };
    // The pending memo field n's stand-in stands for; none for a field that
    // holds none.
    PendingMemo *PendingOf(std::int32_t n);
    std::int32_t MemoWriteNow(XBobjMemo &memo, std::int32_t n, const void *buffer, std::int32_t size);
    std::vector<PendingMemo> FPendingMemos;
    std::int32_t FLastStandIn = 0;
    // During a record write: the fields whose memos were written, with their
    // stand-ins; the retired runs and record before it.
    std::vector<std::pair<std::int32_t, std::int32_t>> FWrittenMemos;
    bool FMemosWriting = false;
    std::size_t FRetiredBefore = 0;
    std::int32_t FRetiredRecNoBefore = 0;

    std::vector<char> FBlankRecord;   // what BlankRecord writes, once made
    std::vector<std::int32_t> FFreshMemos;   // memos written since the last read or write
    std::vector<MemoRun> FRetiredMemos;      // the stored record's runs, freed once it is written
    std::int32_t FRetiredRecNo = 0;
};
