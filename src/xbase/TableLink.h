#pragma once
// How an expression reaches a table. Every open table (XBO_dBaseFld and its
// descendants) owns one TxbDBFExpUserLink, made when the table is opened; it
// carries the table functions RECNO, DELETED, BOF, EOF, TYPE, LEN and FIELDNO,
// one field variable per field, and passes names nothing else knows to the
// table's FieldHook. Index keys, FOR conditions and filters are compiled with
// the table's link.
//
// Field variables read the current record by the field's type letter:
//   'C'       Text, the raw field text, blanks included
//   'D'       Date, the Julian day (a blank date gives 0)
//   'F', 'N'  Number (compiled conditions read the digits in place)
//   'L'       Boolean
//   'M'       Text, the memo's content (empty when there is none)
//   other     type 9, the raw field text
//
// FieldHook protocol of a table that offers functions of its own:
//   FieldHook("FIND", name, nullptr): -1 when name is no function of the
//     table; anything else makes the link register a TxblDBFGeneric for it.
//   FieldHook("PARSE", name, buffer): buffer is 32768 zeroed bytes whose
//     first sizeof(void *) bytes hold the TxbExpFunction * of the call (for
//     the arguments, TxbExpFunction::FetchArgument); the answer is a type
//     letter with the value at the buffer's start: 'C' zero-terminated text,
//     'D' a 32-bit signed day, 'F'/'N' an 8-byte double, 'L' one character
//     (true when one of "TtYyJj"). -1 or any other letter: no value.
#include <cstdint>
#include <memory>
#include <string>

#include "xbase/Expression.h"

class XBO_dBaseFld;

// Size of the PARSE buffer.
inline constexpr std::int32_t xbFieldHookBufferSize = 32768;

// Kind of a table's field variables (CollectNames of it lists the fields an
// expression uses).
inline constexpr int xbTableFieldVarKind = 17;

// The base of the table functions: holds the table (not owned).
class TxblDBFFunction : public TxbUserDefFunction {
public:
    explicit TxblDBFFunction(XBO_dBaseFld &table) : FTable(table) {}
    XBO_dBaseFld &Table() const { return FTable; }

protected:
    XBO_dBaseFld &FTable;
};

// A function the table offers through FieldHook. The link's prototype is
// named "genericfunction"; registered ones carry the upper-cased name.
class TxblDBFGeneric : public TxblDBFFunction {
public:
    TxblDBFGeneric(XBO_dBaseFld &table, const std::string &name) : TxblDBFFunction(table), FName(name) {}
    std::string FunctionName() const override { return FName; }
    bool Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type) override;

private:
    std::string FName;
};

#define XB_TABLE_FUNCTION(Class, Name)                                                      \
    class Class : public TxblDBFFunction {                                                  \
    public:                                                                                 \
        using TxblDBFFunction::TxblDBFFunction;                                             \
        std::string FunctionName() const override { return Name; }                          \
        bool Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type) override; \
    };
XB_TABLE_FUNCTION(TxblDBFRecNo, "RECNO")      // the table's current record number
XB_TABLE_FUNCTION(TxblDBFDeleted, "DELETED")  // the current record is marked '*'
XB_TABLE_FUNCTION(TxblDBFBOF, "BOF")
XB_TABLE_FUNCTION(TxblDBFEOF, "EOF")
XB_TABLE_FUNCTION(TxblDBFType, "TYPE")        // type letter of a named field; unknown names raise 1003
XB_TABLE_FUNCTION(TxblDBFLen, "LEN")          // length byte of a named field (the built-in LEN wins by name)
XB_TABLE_FUNCTION(TxblDBFFieldNo, "FIELDNO")  // number of a named field, 0 for none
#undef XB_TABLE_FUNCTION

// One field of the table as an expression variable.
class TxblDBFFieldVars : public TxbUserDefFieldVar {
public:
    TxblDBFFieldVars(XBO_dBaseFld &table, std::int32_t fieldNo);
    int VarKind() const override { return xbTableFieldVarKind; }
    bool GetValue(TxbExpValue &value, std::uint8_t &type) override;
    // 'N', 'F', 'D' and 'L' fields always deliver one type: their values go
    // to typed programs without a TxbExpValue in between.
    std::uint8_t StaticType() const override;
    double NumberValue() override;
    // 'N' and 'F' fields: their digits, read in the current record.
    bool NumberText(const char *const *&record, std::int32_t &offset, std::int32_t &width) const override;
    std::int32_t FieldNo() const { return FFieldNo; }

private:
    XBO_dBaseFld &FTable;
    std::int32_t FFieldNo;
    char FType;   // the field's type letter, fixed while the table is open
    std::int32_t FOffset;   // where the field lies in a record
};

class TxbDBFExpUserLink : public TxbExpUserLink {
public:
    // Registers the table functions and one field variable per field.
    explicit TxbDBFExpUserLink(XBO_dBaseFld &table);
    // Asks the table's FieldHook ("FIND"); registers and returns a generic
    // function for a name it knows, else raises 65056 with the name.
    TxbUserDefFunction *UnknownFunction(const std::string &name) override;
    XBO_dBaseFld &Table() const { return FGeneric->Table(); }

private:
    std::unique_ptr<TxblDBFGeneric> FGeneric;   // the prototype
};

// The link a table makes in its constructor.
std::unique_ptr<TxbDBFExpUserLink> xbMakeTableLink(XBO_dBaseFld &table);
