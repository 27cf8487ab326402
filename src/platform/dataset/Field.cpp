/*
 * Reads and writes one column value of the current record through its data set, converting between
 * the column's stored type and the caller's type. Every typed getter and setter ends in GetData or
 * SetData, which pass a raw buffer to the data set. The buffer's layout depends on the type: int16
 * for smallint and boolean, int32 day numbers for dates, int32 milliseconds for times, and a
 * length-prefixed buffer for var bytes. Blob columns go through streams instead. Getters for
 * text-like types parse AsString, while setters send numbers through SetNumber for range checks
 * and text through SetAsString for parsing.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Trim.h"
#include "platform/dataset/AnsiText.h"
#include "platform/dataset/DataSet.h"

namespace platform {

namespace {

// Date-like types, whose integer conversion truncates to the day instead of rounding.
bool IsDateType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime; }

// Replaces only the first "%s" in fmt with value, and the inserted text is not scanned again. A
// value containing "%s" therefore stays literal, and a format without "%s" comes back unchanged.
std::string Quoted(const std::string &fmt, const std::string &value)
{
    std::string msg = fmt;
    const size_t p = msg.find("%s");
    if (p != std::string::npos) msg.replace(p, 2, value);
    return msg;
}

} // namespace

TField::TField(const std::string &name, TFieldType type, int size, TFieldKind kind)
    : name_(name), type_(type), size_(size), kind_(kind)
{
    // A string column declared with no positive size gets 20 bytes, since every string buffer
    // below is sized from size_.
    if (IsStringType(type_) && size_ <= 0) size_ = 20;
}

void TField::CheckDataSet() const
{
    // Every data access goes through this, so a field not attached to a data set raises instead of
    // dereferencing a null pointer.
    if (!dataSet_) DatabaseErrorFmt("Field '%s' has no dataset", name_);
}

bool TField::GetData(void *buffer) const
{
    CheckDataSet();
    return dataSet_->GetFieldData(const_cast<TField *>(this), buffer);
}

void TField::SetData(const void *buffer)
{
    CheckDataSet();
    dataSet_->SetFieldData(this, buffer);
}

void TField::Validate(const void *)
{
    if (OnValidate) OnValidate(*this);
}

// A field is null exactly when GetData, given no buffer, reports no data.
bool TField::IsNull() const { return !GetData(nullptr); }

void TField::Clear()
{
    // Blob fields are cleared by writing an empty stream, and all others by storing no data.
    if (IsBlob()) WriteBlob(std::string());
    else SetData(nullptr);
}

std::string TField::ReadBlob() const
{
    CheckDataSet();
    auto s = dataSet_->CreateBlobStream(const_cast<TField *>(this), bmRead);
    // A data set that yields no stream reads as empty text.
    return s ? s->ReadAll() : std::string();
}

void TField::WriteBlob(const std::string &v)
{
    CheckDataSet();
    auto s = dataSet_->CreateBlobStream(this, bmWrite);
    if (!s) return;
    // An empty value skips Write but still reaches Flush.
    if (!v.empty()) s->Write(v.data(), static_cast<int>(v.size()));
    s->Flush();
}

// ---------------------------------------------------------------- reading

double TField::AsFloat() const
{
    // Integer and boolean types go through AsInteger, and stored doubles are returned as they are.
    // Date and time types go through AsDateTime, so a time reads as a fraction of a day. Stored
    // numbers read as 0 when null.
    switch (type_) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftBoolean:
        return AsInteger();
    case ftFloat: case ftCurrency: case ftDateTime: {
        double d = 0;
        return GetData(&d) ? d : 0.0;
    }
    case ftLargeint: {
        int64_t v = 0;
        return GetData(&v) ? static_cast<double>(v) : 0.0;
    }
    case ftBCD: {
        // Read into the same 34-byte BCD layout that SetNumber writes.
        unsigned char bcd[34];
        return GetData(bcd) ? BcdToDouble(bcd) : 0.0;
    }
    case ftVariant:
        return Value().AsFloat();
    case ftDate: case ftTime:
        return AsDateTime();
    default: {
        // Remaining types parse their text: blank text is 0, and unparsable text raises.
        const std::string s = AsString();
        if (s.empty()) return 0;
        double d;
        if (!ParseFloat(s, d)) DatabaseErrorFmt("'%s' is not a valid floating point value", s);
        return d;
    }
    }
}

int TField::AsInteger() const
{
    // Each type is read in its stored width and then widened, and null reads as 0.
    switch (type_) {
    case ftSmallint: case ftBoolean: {
        int16_t v = 0;
        return GetData(&v) ? v : 0;
    }
    case ftWord: {
        uint16_t v = 0;
        return GetData(&v) ? v : 0;
    }
    case ftInteger: case ftAutoInc: {
        int32_t v = 0;
        return GetData(&v) ? v : 0;
    }
    case ftLargeint: {
        int64_t v = 0;
        if (!GetData(&v)) return 0;
        // 64-bit values outside the int32 range raise instead of wrapping.
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            DatabaseErrorFmt("'%s' is not a valid integer value", std::to_string(v));
        return static_cast<int>(v);
    }
    case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime: case ftBCD: case ftVariant: {
        // Date types drop the time part toward zero, so 45000.9 gives 45000 and -1.5 gives -1.
        // Other values round with nearbyint, which under the default rounding mode sends halves to
        // even: 2.5 gives 2 and 3.5 gives 4.
        const double d = IsDateType(type_) ? std::trunc(AsDateTime()) : std::nearbyint(AsFloat());
        if (d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max())
            DatabaseErrorFmt("'%s' is not a valid integer value", FormatFloat(d));
        return static_cast<int>(d);
    }
    default: {
        const std::string s = AsString();
        if (s.empty()) return 0;
        long long v;
        if (!ParseInteger(s, v) || v < std::numeric_limits<int32_t>::min() ||
            v > std::numeric_limits<int32_t>::max())
            DatabaseErrorFmt("'%s' is not a valid integer value", s);
        return static_cast<int>(v);
    }
    }
}

double TField::AsDateTime() const
{
    switch (type_) {
    case ftDate: {
        int32_t v = 0;
        // Dates are stored as whole day numbers.
        return GetData(&v) ? static_cast<double>(v) : 0.0;
    }
    case ftTime: {
        int32_t v = 0;
        // Times are stored as milliseconds since midnight, so 43200000 reads as 0.5 of a day.
        return GetData(&v) ? v / 86400000.0 : 0.0;
    }
    case ftDateTime: case ftFloat: case ftCurrency: {
        double d = 0;
        return GetData(&d) ? d : 0.0;
    }
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
        return AsInteger();
    // These go through AsFloat, which turns 64-bit, BCD and variant values into a double.
    case ftLargeint: case ftBCD: case ftVariant:
        return AsFloat();
    default: {
        const std::string s = AsString();
        if (s.empty()) return 0;
        double d;
        if (!ParseDateTime(s, d)) DatabaseErrorFmt("'%s' is not a valid date and time", s);
        return d;
    }
    }
}

bool TField::AsBoolean() const
{
    switch (type_) {
    case ftBoolean: case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
        return AsInteger() != 0;
    case ftFloat: case ftCurrency: case ftLargeint: case ftBCD:
        return AsFloat() != 0;
    case ftVariant:
        return Value().AsBoolean();
    default: {
        // Text is matched case-insensitively against fixed words, so "yes" is true and "n" is
        // false. Blank text is false, and anything else raises.
        const std::string s = AnsiUpperCase(AsString());
        if (s.empty()) return false;
        if (s == "TRUE" || s == "T" || s == "YES" || s == "Y" || s == "1") return true;
        if (s == "FALSE" || s == "F" || s == "NO" || s == "N" || s == "0") return false;
        DatabaseErrorFmt("'%s' is not a valid boolean value", AsString());
    }
    }
}

std::string TField::AsString() const
{
    if (IsStringType(type_)) {
        // The buffer holds size_ bytes plus a terminator, and the value ends at the first NUL. The
        // bytes then pass through Translate with false, the opposite direction to the one
        // SetStringValue uses.
        std::string buf(static_cast<size_t>(size_) + 1, '\0');
        if (!GetData(buf.data())) return std::string();
        buf.resize(std::strlen(buf.c_str()));
        return dataSet_->Translate(buf, false);
    }
    if (IsBlob()) return ReadBlob();
    // Order matters here. Wide string, GUID and byte types are decoded by ReadSpecialText before
    // the null check, and variants format themselves, so only the types below turn null into empty
    // text.
    if (std::string special; ReadSpecialText(special)) return special;
    if (type_ == ftVariant) return Value().AsString();
    if (IsNull()) return std::string();
    switch (type_) {
    // Booleans print as "True" and "False", the same words SetAsBoolean writes into text fields.
    case ftBoolean: return AsBoolean() ? "True" : "False";
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return std::to_string(AsInteger());
    case ftLargeint: {
        int64_t v = 0;
        // IsNull was checked above, so the read result is not needed here.
        GetData(&v);
        return std::to_string(v);
    }
    case ftFloat: case ftCurrency: case ftBCD: return FormatFloat(AsFloat());
    case ftDate: return FormatDate(AsDateTime());
    case ftTime: return FormatTime(AsDateTime());
    case ftDateTime: return FormatDateTime(AsDateTime());
    default: return std::string();
    }
}

Variant TField::Value() const
{
    // Text-like types return Null for empty text, so an empty string and a null value look the
    // same through Value.
    if (IsStringType(type_) || IsBlob() || type_ == ftWideString || type_ == ftGuid || type_ == ftBytes ||
        type_ == ftVarBytes) {
        std::string s = AsString();
        return s.empty() ? Variant::Null() : Variant(std::move(s));
    }
    if (type_ == ftVariant) {
        CheckDataSet();
        Variant v;
        // Variant columns hold a Variant object that GetData fills directly.
        return GetData(&v) ? v : Variant::Null();
    }
    if (IsNull()) return Variant::Null();
    switch (type_) {
    case ftBoolean: return Variant(AsBoolean());
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return Variant(AsInteger());
    case ftLargeint: {
        int64_t v = 0;
        GetData(&v);
        return Variant(v);
    }
    case ftFloat: case ftCurrency: case ftBCD: return Variant(AsFloat());
    case ftDate: case ftTime: case ftDateTime: return Variant::DateTime(AsDateTime());
    default: return Variant::Null();
    }
}

// ---------------------------------------------------------------- writing

void TField::RangeError(double v, double lo, double hi) const
{
    // Throws with the value, the field's display name and the allowed bounds.
    throw EDatabaseError(FormatFloat(v) + " is not a valid value for field '" + DisplayName() +
                         "'. The allowed range is " + FormatFloat(lo) + " to " + FormatFloat(hi));
}

// integral says whether v already holds a whole number. It chooses whether smallints are rounded,
// which Variant kind variant columns get, and which text form the other types get.
void TField::SetNumber(double v, bool integral)
{
    switch (type_) {
    case ftSmallint: case ftBoolean: {
        // Booleans store 1 for any nonzero value. Smallints keep an integral value and round a
        // fractional one.
        v = type_ == ftBoolean ? (v != 0 ? 1 : 0) : (integral ? v : std::nearbyint(v));
        // The check runs after rounding, so 32767.4 stores 32767, while 32767.6 rounds to 32768
        // and raises.
        if (v < -32768 || v > 32767) RangeError(v, -32768, 32767);
        const int16_t x = static_cast<int16_t>(v);
        SetData(&x);
        return;
    }
    case ftWord: {
        v = std::nearbyint(v);
        if (v < 0 || v > 65535) RangeError(v, 0, 65535);
        const uint16_t x = static_cast<uint16_t>(v);
        SetData(&x);
        return;
    }
    case ftInteger: case ftAutoInc: {
        v = std::nearbyint(v);
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            RangeError(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        const int32_t x = static_cast<int32_t>(v);
        SetData(&x);
        return;
    }
    case ftFloat: case ftCurrency: case ftDateTime: {
        SetData(&v);
        return;
    }
    case ftLargeint: {
        // The value is rounded first. The test below is negated so that NaN, for which every
        // comparison is false, also raises.
        v = std::nearbyint(v);
        // 2^63 itself is the first double past the range.
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
            RangeError(v, -9223372036854775808.0, 9223372036854775807.0);
        SetLargeint(static_cast<long long>(v));
        return;
    }
    case ftBCD: {
        unsigned char bcd[34];
        // size_ is passed to DoubleToBcd along with the value, and a value it cannot encode
        // raises.
        if (!DoubleToBcd(v, size_, bcd)) DatabaseErrorFmt("'%s' is not a valid BCD value", FormatFloat(v));
        SetData(bcd);
        return;
    }
    case ftVariant: {
        // Integral values become 64-bit integer Variants, and others become floating-point ones.
        const Variant value = integral ? Variant(static_cast<int64_t>(v)) : Variant(v);
        SetData(&value);
        return;
    }
    case ftDate: case ftTime:
        SetAsDateTime(v);
        return;
    default:
        // Other types get the text: whole numbers through to_string, so 42 becomes "42", and
        // fractional ones through FormatFloat.
        SetAsString(integral ? std::to_string(static_cast<long long>(v)) : FormatFloat(v));
        return;
    }
}

void TField::SetLargeint(long long v)
{
    // The value is stored as int64 without passing through double.
    const int64_t x = v;
    SetData(&x);
}

// Returns true for any type it decodes, even when the field is null and out stays empty. A false
// result tells AsString to keep looking.
bool TField::ReadSpecialText(std::string &out) const
{
    switch (type_) {
    case ftWideString: {
        // Wide strings hold size_ UTF-16 units plus a terminator. Each unit becomes one code page
        // 1251 byte, or '?' where UnicodeToByte returns a negative value.
        std::vector<char16_t> units(static_cast<size_t>(size_) + 1, 0);
        out.clear();
        if (!GetData(units.data())) return true;
        for (char16_t u : units) {
            if (u == 0) break;
            const int b = UnicodeToByte(u, CodePage::Cp1251);
            out += static_cast<char>(b < 0 ? '?' : b);
        }
        return true;
    }
    case ftGuid: {
        // GUID text is at most 38 characters, and the extra byte keeps the buffer terminated.
        char text[39] = {};
        out = GetData(text) ? std::string(text, strnlen(text, 38)) : std::string();
        return true;
    }
    case ftBytes: {
        std::string bytes(static_cast<size_t>(size_), '\0');
        out = GetData(bytes.data()) ? bytes : std::string();
        return true;
    }
    case ftVarBytes: {
        // Var bytes begin with a 2-byte length followed by up to size_ bytes. The length read back
        // is capped at size_, so a larger prefix cannot reach past the data.
        std::string bytes(static_cast<size_t>(size_) + 2, '\0');
        out.clear();
        if (!GetData(bytes.data())) return true;
        uint16_t n = 0;
        std::memcpy(&n, bytes.data(), 2);
        out = bytes.substr(2, std::min<size_t>(n, static_cast<size_t>(size_)));
        return true;
    }
    default:
        return false;
    }
}

namespace {

// Accepts only the 38-character braced form, as in {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}. Every
// position holds a hex digit except the dashes at 9, 14, 19 and 24.
bool IsGuidText(const std::string &v)
{
    if (v.size() != 38 || v.front() != '{' || v.back() != '}') return false;
    for (size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? v[i] != '-' : !std::isxdigit(static_cast<unsigned char>(v[i]))) return false;
    }
    return true;
}

} // namespace

// Returns true when the type is handled here, and receives the caller's untrimmed text.
bool TField::WriteSpecialText(const std::string &v)
{
    switch (type_) {
    case ftWideString: {
        // Empty text makes wide string fields null, and GUID fields below do the same.
        if (v.empty()) { SetData(nullptr); return true; }
        std::vector<char16_t> units(static_cast<size_t>(size_) + 1, 0);
        // Each byte is mapped from code page 1251. Text beyond size_ units is dropped, and the
        // last unit stays the terminator.
        for (size_t i = 0; i < v.size() && i < static_cast<size_t>(size_); ++i)
            units[i] = static_cast<char16_t>(ByteToUnicode(static_cast<unsigned char>(v[i]), CodePage::Cp1251));
        SetData(units.data());
        return true;
    }
    case ftGuid: {
        if (v.empty()) { SetData(nullptr); return true; }
        if (!IsGuidText(v)) DatabaseError(Quoted("'%s' is not a valid GUID value", v));
        char text[39] = {};
        // The format check means exactly 38 bytes are copied, and the 39th stays NUL.
        std::memcpy(text, v.data(), 38);
        SetData(text);
        return true;
    }
    case ftBytes: {
        std::string bytes(static_cast<size_t>(size_), '\0');
        // Bytes fields have a fixed width: short input is zero-padded and long input is cut. Empty
        // input stores all zeros, not null.
        std::memcpy(bytes.data(), v.data(), std::min(v.size(), bytes.size()));
        SetData(bytes.data());
        return true;
    }
    case ftVarBytes: {
        // The length is capped by size_ and by what a 16-bit prefix can hold. With size_ 10, "abc"
        // stores length 3, then "abc", then seven zero bytes.
        const uint16_t n = static_cast<uint16_t>(std::min<size_t>({v.size(), static_cast<size_t>(size_), 65535}));
        std::string bytes(static_cast<size_t>(size_) + 2, '\0');
        std::memcpy(bytes.data(), &n, 2);
        std::memcpy(bytes.data() + 2, v.data(), n);
        SetData(bytes.data());
        return true;
    }
    case ftVariant: {
        // Variant columns store the text as a string Variant, even when it is empty.
        const Variant value(v);
        SetData(&value);
        return true;
    }
    default:
        return false;
    }
}

void TField::SetAsInteger(int v) { SetNumber(v, true); }

void TField::SetAsFloat(double v) { SetNumber(v, false); }

void TField::SetAsBoolean(bool v)
{
    // Text and blob columns get the words "True" or "False", and the others store 1 or 0.
    if (IsStringType(type_) || IsBlob()) SetAsString(v ? "True" : "False");
    else SetNumber(v ? 1 : 0, true);
}

void TField::SetAsDateTime(double v)
{
    switch (type_) {
    case ftDate: {
        // Only the whole day is kept, truncated toward zero, and it must fit an int32 day number.
        const double d = std::trunc(v);
        if (d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max())
            DatabaseErrorFmt("'%s' is not a valid date", FormatFloat(v));
        const int32_t x = static_cast<int32_t>(d);
        SetData(&x);
        return;
    }
    case ftTime: {
        // Only the time of day is kept, as the rounded milliseconds of the fraction's absolute
        // value. So 45000.75 stores 64800000 and -1.25 stores 21600000. The modulo turns a
        // fraction that rounds up to a whole day into 0.
        const int32_t ms = static_cast<int32_t>(std::llround(std::fabs(v - std::trunc(v)) * 86400000.0) % 86400000);
        SetData(&ms);
        return;
    }
    case ftDateTime: case ftFloat: case ftCurrency:
        SetData(&v);
        return;
    case ftVariant: {
        const Variant value = Variant::DateTime(v);
        SetData(&value);
        return;
    }
    default:
        // Text and blob columns get the formatted date-time, and the others get the raw number.
        if (IsStringType(type_) || IsBlob()) SetAsString(FormatDateTime(v));
        else SetNumber(v, false);
        return;
    }
}

void TField::SetStringValue(const std::string &v)
{
    // Text is translated toward the data set's form, then cut to size_ bytes and NUL-padded. With
    // size_ 5, "abcdefg" stores "abcde".
    std::string text = dataSet_ ? dataSet_->Translate(v, true) : v;
    if (static_cast<int>(text.size()) > size_) text.resize(static_cast<size_t>(size_));
    std::string buf(static_cast<size_t>(size_) + 1, '\0');
    std::memcpy(buf.data(), text.data(), text.size());
    SetData(buf.data());
}

void TField::SetAsString(const std::string &v)
{
    CheckDataSet();
    // String, blob and special types take the text as given. Only the types after WriteSpecialText
    // see it trimmed, and blank text there makes the field null.
    if (IsStringType(type_)) { SetStringValue(v); return; }
    if (IsBlob()) { WriteBlob(v); return; }
    if (WriteSpecialText(v)) return;
    const std::string trimmed(Trim(v));
    if (trimmed.empty()) { SetData(nullptr); return; }
    switch (type_) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: {
        long long x;
        // Errors quote the caller's untrimmed text.
        if (!ParseInteger(trimmed, x)) DatabaseError(Quoted("'%s' is not a valid integer value", v));
        // Largeint skips SetNumber, so values above 2^53 keep every digit instead of passing
        // through double. The other integer types go through SetNumber for its range checks, so
        // "70000" written to a smallint raises.
        if (type_ == ftLargeint) SetLargeint(x);
        else SetNumber(static_cast<double>(x), true);
        return;
    }
    case ftFloat: case ftCurrency: case ftBCD: {
        double d;
        if (!ParseFloat(trimmed, d)) DatabaseError(Quoted("'%s' is not a valid floating point value", v));
        SetNumber(d, false);
        return;
    }
    case ftBoolean: {
        const std::string u = AnsiUpperCase(trimmed);
        // These are the same words AsBoolean accepts, matched case-insensitively.
        if (u == "TRUE" || u == "T" || u == "YES" || u == "Y" || u == "1") SetNumber(1, true);
        else if (u == "FALSE" || u == "F" || u == "NO" || u == "N" || u == "0") SetNumber(0, true);
        else DatabaseError(Quoted("'%s' is not a valid boolean value", v));
        return;
    }
    case ftDate: case ftTime: case ftDateTime: {
        double d;
        if (!ParseDateTime(trimmed, d)) {
            const char *fmt = type_ == ftDate ? "'%s' is not a valid date"
                              : type_ == ftTime ? "'%s' is not a valid time"
                                                : "'%s' is not a valid date and time";
            DatabaseError(Quoted(fmt, v));
        }
        // Parsing yields a full date-time, which SetAsDateTime then cuts to the day or the time of
        // day as the type needs.
        SetAsDateTime(d);
        return;
    }
    default:
        DatabaseErrorFmt("Field '%s' is of an unknown type", DisplayName());
    }
}

void TField::SetValue(const Variant &v)
{
    // A null Variant clears the field, blobs included.
    if (v.IsNull()) { Clear(); return; }
    if (type_ == ftVariant) {
        // Variant columns take any non-array Variant as it is.
        if (v.IsArray()) DatabaseErrorFmt("Invalid variant type for field '%s'", DisplayName());
        CheckDataSet();
        SetData(&v);
        return;
    }
    // An integer Variant reaches a largeint column without passing through double.
    if (type_ == ftLargeint && v.type() == Variant::Type::Integer) { CheckDataSet(); SetLargeint(v.AsInteger()); return; }
    switch (v.type()) {
    case Variant::Type::String: SetAsString(v.AsString()); return;
    case Variant::Type::Boolean: SetAsBoolean(v.AsBoolean()); return;
    case Variant::Type::Integer:
        // Integer and float Variants become text for text and blob columns and numbers otherwise.
        // DateTime Variants go through SetAsDateTime, so date and time columns keep only their
        // part.
        if (IsStringType(type_) || IsBlob()) SetAsString(v.AsString());
        else SetNumber(static_cast<double>(v.AsInteger()), true);
        return;
    case Variant::Type::DateTime: SetAsDateTime(v.AsFloat()); return;
    case Variant::Type::Float:
        if (IsStringType(type_) || IsBlob()) SetAsString(v.AsString());
        else SetAsFloat(v.AsFloat());
        return;
    default:
        DatabaseErrorFmt("Invalid variant type for field '%s'", DisplayName());
    }
}

} // namespace platform
