/*
 * Gives compiled expressions their view of one table. The table functions read the linked table's
 * live state (record number, deletion mark, BOF/EOF, or a named field's descriptor) each time they
 * run, and hand back a value with its expression type. Field variables read their field in the
 * current record by its type letter, so one compiled expression follows the table as it moves. The
 * link registers all of these when it is built. It turns to the table's FieldHook only for names
 * the parser does not know, registering a generic function that answers through PARSE.
 */
#include "xbase/TableLink.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "xbase/SystemLayer.h"
#include "xbase/Fields.h"
#include "xbase/Common.h"

namespace {

// The first argument as a field name: letters a-z upper-cased, as the
// descriptors store them.
std::string FieldNameArgument(TxbExpFunction &node, TxbExpValue &value)
{
    // The caller's value serves only as scratch here: the argument is fetched into it as text, and
    // Execute then overwrites it with its own result.
    std::uint8_t type = xbrtNone;
    node.FetchArgument(0, xbrtText, value, type);
    return xbAsciiUpper(value.AsText());
}

} // namespace

// ---------------------------------------------------------------- functions

bool TxblDBFRecNo::Execute(TxbExpFunction &, TxbExpValue &value, std::uint8_t &type)
{
    value.SetNumber(FTable.RecNo());
    type = xbrtNumber;
    return true;
}

bool TxblDBFDeleted::Execute(TxbExpFunction &, TxbExpValue &value, std::uint8_t &type)
{
    value.SetBoolean(FTable.Deleted());
    type = xbrtBoolean;
    return true;
}

bool TxblDBFBOF::Execute(TxbExpFunction &, TxbExpValue &value, std::uint8_t &type)
{
    value.SetBoolean(FTable.Bof());
    type = xbrtBoolean;
    return true;
}

bool TxblDBFEOF::Execute(TxbExpFunction &, TxbExpValue &value, std::uint8_t &type)
{
    value.SetBoolean(FTable.Eof());
    type = xbrtBoolean;
    return true;
}

bool TxblDBFType::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    const TxbDBFFieldDesc *d = FTable.FieldDescriptor(FieldNameArgument(node, value));
    // The result is a one-character text, the descriptor's type letter, such as 'N' for a numeric
    // field.
    value.SetText(std::string(1, d->Type));
    type = xbrtText;
    return true;
}

bool TxblDBFLen::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    const TxbDBFFieldDesc *d = FTable.FieldDescriptor(FieldNameArgument(node, value));
    value.SetNumber(d->Length);
    type = xbrtNumber;
    return true;
}

bool TxblDBFFieldNo::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    // The name is upper-cased first, so "name" and "NAME" give the same number.
    value.SetNumber(FTable.FieldNumber(FieldNameArgument(node, value)));
    type = xbrtNumber;
    return true;
}

bool TxblDBFGeneric::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    // The call's node travels in the buffer as a whole pointer, so that the
    // table can fetch the arguments.
    std::vector<char> buffer(static_cast<size_t>(xbFieldHookBufferSize), 0);
    // The buffer starts zeroed, so any text answer shorter than the buffer is already terminated
    // behind its last character.
    TxbExpFunction *self = &node;
    std::memcpy(buffer.data(), &self, sizeof self);
    const int answer = FTable.FieldHook("PARSE", FName, buffer.data());
    buffer.back() = 0;   // a text the table left unterminated ends here
    switch (answer) {
    case 'C':
        value.SetText(buffer.data());
        type = xbrtText;
        return true;
    case 'D': {
        // The first four bytes hold the day; it is stored as a number but typed as a date.
        std::int32_t day;
        std::memcpy(&day, buffer.data(), sizeof day);
        value.SetNumber(day);
        type = xbrtDate;
        return true;
    }
    case 'F':
    case 'N': {
        double v;
        std::memcpy(&v, buffer.data(), sizeof v);
        value.SetNumber(v);
        type = xbrtNumber;
        return true;
    }
    case 'L':
        // A zero first byte is tested before the lookup, so it always counts as false.
        value.SetBoolean(buffer[0] != 0 && xbTrueChars.find(buffer[0]) != std::string_view::npos);
        type = xbrtBoolean;
        return true;
    default:
        // Any other answer, -1 included, yields no value and false.
        type = xbrtNone;
        return false;
    }
}

// ---------------------------------------------------------------- field variables

TxblDBFFieldVars::TxblDBFFieldVars(XBO_dBaseFld &table, std::int32_t fieldNo)
    : TxbUserDefFieldVar(table.FieldName(fieldNo), table.FieldLength(fieldNo)), FTable(table), FFieldNo(fieldNo),
      FType(table.FieldType(fieldNo)), FOffset(table.FieldOffset(fieldNo))
{
}

bool TxblDBFFieldVars::GetValue(TxbExpValue &value, std::uint8_t &type)
{
    // This switch reads the type letter from the table on each call, while StaticType and
    // NumberValue use the letter cached at construction.
    switch (FTable.FieldType(FFieldNo)) {
    case 'C':
        value.SetText(FTable.FieldGet(FFieldNo));
        type = xbrtText;
        break;
    case 'D':
        value.SetNumber(FTable.DateGet(FFieldNo));
        type = xbrtDate;
        break;
    case 'F':
    case 'N':
        value.SetNumber(FTable.NumberGet(FFieldNo));
        type = xbrtNumber;
        break;
    case 'L':
        value.SetBoolean(FTable.LogicGet(FFieldNo));
        type = xbrtBoolean;
        break;
    case 'M': {
        std::int32_t size = FTable.MemoSize(FFieldNo);
        if (size < 1) {
            value.SetText("");
        } else {
            // The buffer is one byte longer than the memo, and the text is cut back to the memo's
            // size afterwards, so the spare zero never reaches the value: a 5-byte memo reads into
            // 6 bytes and gives a 5-character text.
            std::string text(static_cast<size_t>(size) + 1, '\0');
            FTable.MemoGet(FFieldNo, text.data(), size);
            text.resize(static_cast<size_t>(std::max<std::int32_t>(0, size)));
            value.SetText(std::move(text));
        }
        type = xbrtText;
        break;
    }
    default:
        // Unknown type letters still deliver the raw field text, marked xbrtUnknownField so typed
        // consumers do not treat it as plain text.
        value.SetText(FTable.FieldGet(FFieldNo));
        type = xbrtUnknownField;
        break;
    }
    return true;
}

std::uint8_t TxblDBFFieldVars::StaticType() const
{
    // 'C', 'M' and unknown letters give 0: they have no fixed type and must go through GetValue.
    switch (FType) {
    case 'D':
        return xbrtDate;
    case 'F':
    case 'N':
        return xbrtNumber;
    case 'L':
        return xbrtBoolean;
    default:
        return 0;
    }
}

double TxblDBFFieldVars::NumberValue()
{
    // Dates give their Julian day and logicals 1.0 or 0.0; every other letter goes through
    // NumberGet.
    switch (FType) {
    case 'D':
        return FTable.DateGet(FFieldNo);
    case 'L':
        return FTable.LogicGet(FFieldNo) ? 1.0 : 0.0;
    default:
        return FTable.NumberGet(FFieldNo);
    }
}

bool TxblDBFFieldVars::NumberText(const char *const *&record, std::int32_t &offset, std::int32_t &width) const
{
    if (FType != 'N' && FType != 'F')
        return false;
    // record receives the record slot, a pointer to the record pointer, so the caller dereferences
    // it at the moment it reads the digits.
    record = FTable.RecordSlot();
    offset = FOffset;
    width = Width;
    return true;
}

// ---------------------------------------------------------------- link

TxbDBFExpUserLink::TxbDBFExpUserLink(XBO_dBaseFld &table)
    : FGeneric(std::make_unique<TxblDBFGeneric>(table, "genericfunction"))
{
    AddFunction(new TxblDBFRecNo(table));
    AddFunction(new TxblDBFDeleted(table));
    AddFunction(new TxblDBFBOF(table));
    AddFunction(new TxblDBFEOF(table));
    AddFunction(new TxblDBFType(table));
    AddFunction(new TxblDBFLen(table));
    AddFunction(new TxblDBFFieldNo(table));
    // Field numbers run from 1 to FieldCount, one variable each.
    for (std::int32_t n = 1; n <= table.FieldCount(); ++n)
        AddFieldVar(new TxblDBFFieldVars(table, n));
}

TxbUserDefFunction *TxbDBFExpUserLink::UnknownFunction(const std::string &name)
{
    // Only a -1 answer to FIND counts as unknown; any other answer registers the name.
    if (Table().FieldHook("FIND", name, nullptr) == -1)
        return TxbExpUserLink::UnknownFunction(name);   // raises 65056
    // The new generic function is stored under the upper-cased name and returned for the call
    // being compiled.
    auto *function = new TxblDBFGeneric(Table(), SysUpperCase(name));
    AddFunction(function);
    return function;
}

std::unique_ptr<TxbDBFExpUserLink> xbMakeTableLink(XBO_dBaseFld &table)
{
    return std::make_unique<TxbDBFExpUserLink>(table);
}
