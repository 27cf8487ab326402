// The built-in functions every expression can call, and their registry.
//
// Conventions of every built-in: arguments are fetched with
// TxbExpFunction::FetchArgument into the call's own value, one after the
// other, so a missing argument leaves the previous argument's value in place
// (and a conversion of it may fail, as it would for a wrong argument). Each
// sets its result type and returns true.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/Rounding.h"
#include "platform/Trim.h"
#include "xbase/SystemLayer.h"
#include "xbase/Dates.h"
#include "xbase/Common.h"
#include "xbase/Expression.h"

namespace {

// Widths and counts above this are refused: SPACE(2e9) would otherwise ask
// for gigabytes, and no key or field is ever that wide.
constexpr std::int64_t kMaxWidth = 65535;
// The longest text a built-in builds out of a shorter one.
constexpr size_t kMaxResult = 16u << 20;

// Truncated toward zero, clamped to the 32-bit range: counts and positions,
// where anything beyond the text's length means "all of it".
std::int64_t TruncClamp(double v)
{
    // Values at or beyond the 32-bit limits are clamped before the cast. For example, 1e12 gives
    // 2147483647 and -5e9 gives -2147483648, so every later size arithmetic stays small.
    if (std::isnan(v))
        return xbExpTrunc(v); // raises
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483648LL;
    // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int64_t>(v);
}

// The argument is fetched as Text into the shared value and a copy is returned. That copy stays
// valid after later arguments are fetched into the same value. The fetched type is not looked at.
std::string FetchText(TxbExpFunction &node, int index, TxbExpValue &value)
{
    std::uint8_t type = xbrtNone;
    node.FetchArgument(index, xbrtText, value, type);
    return value.AsText();
}

// Passing xbrtDate as expected lets a date be fetched through the same path; AsNumber then yields
// its day number.
double FetchNumber(TxbExpFunction &node, int index, TxbExpValue &value, std::uint8_t expected = xbrtNumber)
{
    std::uint8_t type = xbrtNone;
    node.FetchArgument(index, expected, value, type);
    return value.AsNumber();
}

// The argument (when a Number is given) truncated and clamped; else fallback.
std::int64_t OptionalCount(TxbExpFunction &node, int index, TxbExpValue &value, std::int64_t fallback,
                           bool *given = nullptr)
{
    // The argument is fetched as xbrtAny so that a non-Number argument takes the fallback instead
    // of raising a conversion error. When given is passed, it records whether a Number was
    // actually supplied.
    std::uint8_t type = xbrtNone;
    node.FetchArgument(index, xbrtAny, value, type);
    if (given)
        *given = type == xbrtNumber;
    return type == xbrtNumber ? TruncClamp(value.AsNumber()) : fallback;
}

// Only the upper bound is checked, so negative widths pass and callers clamp them to zero. The
// error reports the argument 1-based, so index 1 is named as argument 2.
void CheckWidth(std::int64_t width, int index, const TxbExpFunction &node)
{
    if (width > kMaxWidth)
        xbExpError(xbeExpArgumentType,
                   {xbExpTypeName(xbrtNumber), std::to_string(index + 1), node.Function().FunctionName()});
}

// Position (from 1) of the n-th occurrence of find in text, each search
// starting one character after the previous hit; the last hit found when
// there are fewer; 0 for none, for n below 1 or for an empty find text.
double NthOccurrence(const std::string &find, const std::string &text, std::int64_t n)
{
    // Each search restarts one byte after the previous hit, so overlapping hits count. For
    // example, find "aa" in "aaa" with n=2 gives 2. With find "a" in "banana", n=2 gives 4, and
    // n=5 gives 6, the last hit found.
    if (n < 1 || find.empty())
        return 0;
    size_t from = 0;
    double pos = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const size_t hit = text.find(find, from);
        if (hit == std::string::npos)
            break;
        pos = static_cast<double>(hit + 1);
        from = hit + 1;
    }
    return pos;
}

double DateArgument(TxbExpFunction &node, int index, TxbExpValue &value)
{
    return FetchNumber(node, index, value, xbrtDate);
}

} // namespace

// Each use declares a built-in class with a fixed name and an Execute that is defined further down
// in this file.
#define XB_BUILTIN(Class, Name)                                                                   \
    class Class : public TxbUserDefFunction {                                                     \
    public:                                                                                       \
        std::string FunctionName() const override { return Name; }                               \
        bool Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type) override;      \
    };

// Each name here is matched exactly by xbFindBuiltin once the class has been added in
// BuildRegistry.
XB_BUILTIN(TxbUDFAllTrim, "ALLTRIM")
XB_BUILTIN(TxbUDFAsc, "ASC")
XB_BUILTIN(TxbUDFAt, "AT")
XB_BUILTIN(TxbUDFAtC, "ATC")
XB_BUILTIN(TxbUDFBetween, "BETWEEN")
XB_BUILTIN(TxbUDFCeiling, "CEILING")
XB_BUILTIN(TxbUDFChr, "CHR")
XB_BUILTIN(TxbUDFCTOD, "CTOD")
XB_BUILTIN(TxbUDFDate, "DATE")
XB_BUILTIN(TxbUDFDescend, "DESCEND")
XB_BUILTIN(TxbUDFDOW, "DOW")
XB_BUILTIN(TxbUDFDTOC, "DTOC")
XB_BUILTIN(TxbUDFDTOS, "DTOS")
XB_BUILTIN(TxbUDFEmpty, "EMPTY")
XB_BUILTIN(TxbUDFFloor, "FLOOR")
XB_BUILTIN(TxbUDFIIF, "IIF")
XB_BUILTIN(TxbUDFInt, "INT")
XB_BUILTIN(TxbUDFLeft, "LEFT")
XB_BUILTIN(TxbUDFLen, "LEN")
XB_BUILTIN(TxbUDFLower, "LOWER")
XB_BUILTIN(TxbUDFLTrim, "LTRIM")
XB_BUILTIN(TxbUDFMod, "MOD")
XB_BUILTIN(TxbUDFProper, "PROPER")
XB_BUILTIN(TxbUDFRight, "RIGHT")
XB_BUILTIN(TxbUDFSoundex, "SOUNDEX")
XB_BUILTIN(TxbUDFSpace, "SPACE")
XB_BUILTIN(TxbUDFStr, "STR")
XB_BUILTIN(TxbUDFStrTran, "STRTRAN")
XB_BUILTIN(TxbUDFSubStr, "SUBSTR")
XB_BUILTIN(TxbUDFTrim, "TRIM")
XB_BUILTIN(TxbUDFUpper, "UPPER")
XB_BUILTIN(TxbUDFVal, "VAL")
#undef XB_BUILTIN

class TxbUDFRTrim : public TxbUDFTrim {
public:
    // RTRIM inherits TRIM's Execute, so the two differ only in the name they register under.
    std::string FunctionName() const override { return "RTRIM"; }
};

class TxbUDFStrZero : public TxbUDFStr {
public:
    // STRZERO runs STR's formatting first and then rewrites the leading blanks.
    std::string FunctionName() const override { return "STRZERO"; }
    bool Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type) override;
};

// PADC, PADL and PADR share their arguments: value (any), width (Number,
// rounded), fill (one character, a blank when missing). The state of a call
// lives on the stack, so one registry instance serves every thread.
class TxbUDFPadMain : public TxbUserDefFunction {
public:
    // Argument 2 (the fill) is fetched first, then the value, then the width. Each result is
    // copied out before the next fetch overwrites value.
    bool Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type) override;

protected:
    // Fill characters before the text, of width - length to place.
    virtual std::int64_t Offset(std::int64_t free) const = 0;
};

class TxbUDFPadC : public TxbUDFPadMain {
public:
    std::string FunctionName() const override { return "PADC"; }

protected:
    // An odd surplus puts the extra fill on the right. For example, "ab" padded to 5 has free 3
    // and offset 1, giving " ab  ".
    std::int64_t Offset(std::int64_t free) const override { return free / 2; }
};

class TxbUDFPadL : public TxbUDFPadMain {
public:
    std::string FunctionName() const override { return "PADL"; }

protected:
    // All the fill goes before the text, which right-aligns it.
    std::int64_t Offset(std::int64_t free) const override { return free; }
};

class TxbUDFPadR : public TxbUDFPadMain {
public:
    std::string FunctionName() const override { return "PADR"; }

protected:
    // No fill goes before the text, so it stays left-aligned.
    std::int64_t Offset(std::int64_t) const override { return 0; }
};

// ---------------------------------------------------------------- text

bool TxbUDFAllTrim::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    // Both ends are trimmed of bytes matched by platform::IsCodeUpTo32, and the interior is left
    // untouched.
    value.SetText(platform::Trim(FetchText(node, 0, value), platform::IsCodeUpTo32));
    type = xbrtText;
    return true;
}

bool TxbUDFLTrim::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    value.SetText(platform::TrimLeft(FetchText(node, 0, value), platform::IsCodeUpTo32));
    type = xbrtText;
    return true;
}

bool TxbUDFTrim::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    value.SetText(platform::TrimRight(FetchText(node, 0, value), platform::IsCodeUpTo32));
    type = xbrtText;
    return true;
}

bool TxbUDFAsc::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    const std::string s = FetchText(node, 0, value);
    // The first byte is read as unsigned, so the result is in 0–255. An empty text gives 0.
    value.SetNumber(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
    type = xbrtNumber;
    return true;
}

bool TxbUDFAt::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    const std::string find = FetchText(node, 0, value);
    const std::string text = FetchText(node, 1, value);
    // AT(find, text [, n]) defaults n to 1. A non-Number third argument also falls back to 1.
    const std::int64_t n = OptionalCount(node, 2, value, 1);
    value.SetNumber(NthOccurrence(find, text, n));
    type = xbrtNumber;
    return true;
}

bool TxbUDFAtC::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    // Both strings pass through xbAsciiUpper before searching, so the match ignores case as far as
    // that function folds it.
    const std::string find = xbAsciiUpper(FetchText(node, 0, value));
    const std::string text = xbAsciiUpper(FetchText(node, 1, value));
    const std::int64_t n = OptionalCount(node, 2, value, 1);
    value.SetNumber(NthOccurrence(find, text, n));
    type = xbrtNumber;
    return true;
}

bool TxbUDFChr::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    // Rounding is half-to-even, so 2.5 gives 2. The negated range test also rejects NaN, because
    // every comparison with NaN is false.
    const double code = platform::RoundHalfEven(FetchNumber(node, 0, value));
    if (!(code >= 0 && code <= 255))
        xbExpError(xbeExpInvalidValue, {"Byte"});
    // The cast goes through unsigned char, so codes 128–255 land in a plain char unchanged.
    value.SetText(std::string(1, static_cast<char>(static_cast<unsigned char>(code))));
    type = xbrtText;
    return true;
}

bool TxbUDFLeft::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    std::string s = FetchText(node, 0, value);
    const double count = FetchNumber(node, 1, value);
    // Counts of at most 0.01 give an empty text. Larger counts are truncated, so 0.5 also resizes
    // to empty and 2.9 keeps 2 bytes. A count past the length keeps the whole text.
    if (count <= 0.01)
        s.clear();
    else
        s.resize(std::min<std::int64_t>(TruncClamp(count), static_cast<std::int64_t>(s.size())));
    value.SetText(std::move(s));
    type = xbrtText;
    return true;
}

bool TxbUDFRight::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    std::string s = FetchText(node, 0, value);
    // The first len - n bytes are erased. For example, "hello" with n=3 erases 2 and leaves "llo".
    // When n is at least the length, the text is kept whole.
    const std::int64_t n = TruncClamp(FetchNumber(node, 1, value));
    const std::int64_t len = static_cast<std::int64_t>(s.size());
    if (n <= 0)
        s.clear();
    else if (n < len)
        s.erase(0, static_cast<size_t>(len - n));
    value.SetText(std::move(s));
    type = xbrtText;
    return true;
}

bool TxbUDFLen::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    // The length is counted in bytes, trailing blanks included.
    value.SetNumber(static_cast<double>(FetchText(node, 0, value).size()));
    type = xbrtNumber;
    return true;
}

bool TxbUDFLower::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    value.SetText(SysLowerCase(FetchText(node, 0, value)));
    type = xbrtText;
    return true;
}

bool TxbUDFUpper::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    std::uint8_t t = xbrtNone;
    node.FetchArgument(0, xbrtText, value, t);
    // When the fetched value already holds text, it is uppercased in place in its own buffer,
    // which avoids a copy. Any other kind is first converted through AsText.
    if (value.kind == TxbExpValue::vkText)
        SysCharUpperBuff(value.text.data(), static_cast<std::uint32_t>(value.text.size())); // in place
    else
        value.SetText(SysUpperCase(value.AsText()));
    type = xbrtText;
    return true;
}

bool TxbUDFProper::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    // Blank and punctuation except the apostrophe; not digits, letters or
    // codes above 127.
    auto separator = [](unsigned char c) {
        // Apostrophe (39) is not a separator, so "o'neil" becomes "O'neil". Code 0 is a separator,
        // which is why the first character is capitalised: before starts at 0.
        return c == 0 || (c >= 32 && c <= 38) || (c >= 40 && c <= 47) || (c >= 58 && c <= 64) ||
               (c >= 91 && c <= 95) || (c >= 123 && c <= 127);
    };
    std::string s = FetchText(node, 0, value);
    unsigned char before = 0;
    for (char &c : s) {
        const unsigned char current = static_cast<unsigned char>(c);
        // The decision uses the previous byte as it was before conversion, because current was
        // saved first. For example, "hello world" becomes "Hello World", while "3rd" stays "3rd"
        // because digits are not separators.
        c = separator(before) ? SysCharUpper(c) : SysCharLower(c);
        before = current;
    }
    value.SetText(std::move(s));
    type = xbrtText;
    return true;
}

bool TxbUDFSoundex::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    const std::string s = xbAsciiUpper(FetchText(node, 0, value));
    type = xbrtText;
    // Texts of length 0 and 1 are handled here, so the loops below always have a first letter to
    // keep.
    if (s.empty()) {
        value.SetText("0000");
        return true;
    }
    if (s.size() == 1) {
        value.SetText(s + "000");
        return true;
    }
    auto digit = [](char c) -> char {
        switch (c) {
        case 'B': case 'F': case 'P': case 'V': return '1';
        case 'C': case 'G': case 'J': case 'K': case 'Q': case 'S': case 'X': case 'Z': return '2';
        case 'D': case 'T': return '3';
        case 'L': return '4';
        case 'M': case 'N': return '5';
        case 'R': return '6';
        default: return 0;
        }
    };
    // The first byte is kept as it is. Later bytes without a digit (vowels, H, W, Y and
    // non-letters) are dropped before collapsing, so equal digits split only by a vowel also
    // merge.
    std::string code(1, s[0]);
    for (size_t i = 1; i < s.size(); ++i)
        if (const char d = digit(s[i]))
            code += d;
    // Repeated adjacent digits collapse to one. For example, "PFISTER" gives code "P1236", which
    // collapses unchanged and cuts to "P123". The first letter's own digit is never compared.
    std::string collapsed(1, code[0]);
    for (size_t i = 1; i < code.size(); ++i)
        if (code[i] != code[i - 1])
            collapsed += code[i];
    // Short codes are padded with '0' and long ones are cut, so the result is exactly four
    // characters.
    value.SetText((collapsed + "0000").substr(0, 4));
    return true;
}

bool TxbUDFSpace::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    // A negative count gives an empty text, and a count above kMaxWidth raises an error.
    const std::int64_t n = TruncClamp(FetchNumber(node, 0, value));
    CheckWidth(n, 0, node);
    value.SetText(std::string(static_cast<size_t>(std::max<std::int64_t>(n, 0)), ' '));
    type = xbrtText;
    return true;
}

bool TxbUDFStrTran::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    // The arguments are STRTRAN(text, find, replacement, first, count). A missing or non-Text
    // replacement deletes each matched occurrence. The first first-1 hits are kept, and at most
    // count hits are replaced.
    type = xbrtText;
    const std::string text = FetchText(node, 0, value);
    const std::string find = FetchText(node, 1, value);
    std::uint8_t t = xbrtNone;
    node.FetchArgument(2, xbrtAny, value, t);
    const std::string replacement = t == xbrtText ? value.AsText() : std::string();
    std::int64_t first = OptionalCount(node, 3, value, 1);
    std::int64_t count = OptionalCount(node, 4, value, 2147483647);
    // An empty find would match at every position without advancing, so the text is returned
    // unchanged instead.
    if (text.empty() || find.empty()) {
        value.SetText(text);
        return true;
    }
    std::string out;
    size_t rest = 0;
    while (rest < text.size() && count > 0) {
        const size_t hit = text.find(find, rest);
        if (hit == std::string::npos)
            break;
        // Each hit decrements first, so hits are kept until it reaches 0. For example,
        // STRTRAN("a-b-c-d","-","+",2,1) keeps "a-", replaces the second hit, stops after count
        // reaches 0, and gives "a-b+c-d".
        --first;
        if (first >= 1) {
            out.append(text, rest, hit + find.size() - rest);
        } else {
            --count;
            out.append(text, rest, hit - rest);
            // Long replacements of many hits multiply the text (SPACE(65535)
            // into each of 65535 blanks is 4 GB); no key or filter needs
            // more than the cap.
            if (out.size() + replacement.size() > kMaxResult)
                xbExpError(xbeExpCannotEvaluate);
            out += replacement;
        }
        // The search resumes after the whole hit, so replaced occurrences never overlap.
        rest = hit + find.size();
    }
    // Whatever follows the last hit handled, or all of it when nothing matched, is appended
    // unchanged.
    out.append(text, rest, std::string::npos);
    value.SetText(std::move(out));
    return true;
}

bool TxbUDFSubStr::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    type = xbrtText;
    const std::string s = FetchText(node, 0, value);
    const std::int64_t len = static_cast<std::int64_t>(s.size());
    const std::int64_t start = TruncClamp(FetchNumber(node, 1, value));
    // When the count is missing it is the full length, and the min below cuts it to the rest of
    // the text.
    std::int64_t count = OptionalCount(node, 2, value, len);
    // A start before the first character gives nothing, like a start past
    // the end.
    if (start < 1 || start > len) {
        value.SetText(std::string());
        return true;
    }
    // The count is limited to what remains from start. For example, SUBSTR("hello",2,3) gives
    // "ell", and SUBSTR("hello",4,9) gives "lo". A negative count gives an empty text.
    count = std::min(count, len - start + 1);
    value.SetText(count <= 0 ? std::string() : s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
    return true;
}

bool TxbUDFVal::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    // '.' is always the decimal point here (the locale's separator is
    // accepted as well), so a key built on one machine reads on another.
    const std::string s = FetchText(node, 0, value);
    bool ok = false;
    // An empty text and a text that fails to parse both give 0, without an error.
    const double v = s.empty() ? 0.0 : xbStrToFloat(s, ok);
    value.SetNumber(ok ? v : 0.0);
    type = xbrtNumber;
    return true;
}

bool TxbUDFPadMain::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    std::uint8_t t = xbrtNone;
    char fill = ' ';
    node.FetchArgument(2, xbrtAny, value, t);
    // A fill that is given must be Text of exactly one byte; anything else raises an error.
    if (t != xbrtNoValue) {
        if (t != xbrtText || value.AsText().size() != 1)
            xbExpError(xbeExpInvalidValue, {"Char"});
        fill = value.AsText()[0];
    }
    node.FetchArgument(0, xbrtAny, value, t);
    // A missing value raises an error that names the function generically as "Pad", whichever of
    // the three was called.
    if (t == xbrtNoValue)
        xbExpError(xbeExpArgumentType, {"Value", "1", "Pad"});
    std::string text = value.AsText();
    // The width is rounded to an integer, not truncated. Widths above kMaxWidth raise an error.
    const std::int64_t width = platform::RoundToInt(FetchNumber(node, 1, value));
    CheckWidth(width, 1, node);
    const std::int64_t len = static_cast<std::int64_t>(text.size());
    // Text that is already at least width long is returned whole and never cut.
    if (len < width) {
        std::string out(static_cast<size_t>(width), fill);
        // The text overwrites the fill at Offset(free). For example, PADL("ab",5) gets offset 3
        // and gives "   ab".
        out.replace(static_cast<size_t>(Offset(width - len)), text.size(), text);
        text = std::move(out);
    }
    value.SetText(std::move(text));
    type = xbrtText;
    return true;
}

// ---------------------------------------------------------------- numbers

bool TxbUDFCeiling::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    const double v = FetchNumber(node, 0, value);
    // The value is truncated toward zero and then 1 is added when a positive fraction was dropped.
    // So 2.1 gives 3, while -2.1 stays -2. xbExpTrunc then applies to the result.
    double t = std::trunc(v);
    if (v - t > 0)
        t += 1;
    value.SetNumber(xbExpTrunc(t));
    type = xbrtNumber;
    return true;
}

bool TxbUDFFloor::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    const double v = FetchNumber(node, 0, value);
    double t = std::trunc(v);
    // The mirror of CEILING: -2.1 truncates to -2, and the negative remainder steps it to -3. 2.9
    // gives 2.
    if (v - t < 0)
        t -= 1;
    value.SetNumber(xbExpTrunc(t));
    type = xbrtNumber;
    return true;
}

bool TxbUDFInt::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    // Truncates toward zero with no integer conversion, so values beyond the 32-bit range are
    // kept, unlike CEILING and FLOOR.
    value.SetNumber(std::trunc(FetchNumber(node, 0, value)));
    type = xbrtNumber;
    return true;
}

bool TxbUDFMod::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    // Both operands are truncated to 32-bit integers. C++ % takes the dividend's sign, so
    // MOD(-7,3) gives -1 and MOD(7,-3) gives 1.
    const std::int32_t a = xbExpTrunc(FetchNumber(node, 0, value));
    const std::int32_t b = xbExpTrunc(FetchNumber(node, 1, value));
    if (b == 0)
        throw EXBaseExpression("Division by zero");
    // -2147483648 mod -1 overflows the division itself; the remainder is 0.
    value.SetNumber(b == -1 ? 0 : a % b);
    type = xbrtNumber;
    return true;
}

bool TxbUDFStr::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    const double number = FetchNumber(node, 0, value);
    bool widthGiven = false, decimalsGiven = false;
    const TxbExpUserLink *link = node.Handler().Link();
    // With no width argument, the handler link's DefaultWidth is used when it is positive;
    // otherwise the width is 10.
    const std::int64_t fallback = link && link->DefaultWidth > 0 ? link->DefaultWidth : 10;
    const std::int64_t width = OptionalCount(node, 1, value, fallback, &widthGiven);
    CheckWidth(width, 1, node);
    std::int64_t decimals = OptionalCount(node, 2, value, 0, &decimalsGiven);
    // Decimals take effect only when both width and decimals are passed as Numbers; negatives
    // become 0.
    if (!widthGiven || !decimalsGiven || decimals < 0)
        decimals = 0;
    // More decimals than the width never fit; the result is asterisks then
    // whatever their count, so the formatting need not be asked for more.
    decimals = std::min(decimals, std::max<std::int64_t>(width, 0));
    std::string text;
    if (std::isfinite(number)) {
        const int w = static_cast<int>(std::max<std::int64_t>(width, 0));
        const int d = static_cast<int>(decimals);
        // The first call only measures the output. The buffer gets one extra byte for the
        // terminator written by the second call, which the final resize then drops.
        const int n = std::snprintf(nullptr, 0, "%*.*f", w, d, number);
        text.resize(static_cast<size_t>(n) + 1);
        std::snprintf(text.data(), text.size(), "%*.*f", w, d, number);
        text.resize(static_cast<size_t>(n));
    } else {
        // Non-finite numbers use xbFloatToStr and are left-padded with blanks to the width.
        text = xbFloatToStr(number);
        if (static_cast<std::int64_t>(text.size()) < width)
            text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    }
    // Output wider than the field becomes width asterisks. For example, STR(123456,4) gives
    // "****", while STR(3.14159,6,2) gives "  3.14". A negative width gives an empty text.
    if (static_cast<std::int64_t>(text.size()) > width)
        text.assign(static_cast<size_t>(std::max<std::int64_t>(width, 0)), '*');
    value.SetText(std::move(text));
    type = xbrtText;
    return true;
}

bool TxbUDFStrZero::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    TxbUDFStr::Execute(node, value, type);
    // Only leading blanks become zeros; the loop stops at the first non-blank. For example, "
    // 42" becomes "00042".
    for (char &c : value.text) {
        if (c != ' ')
            break;
        c = '0';
    }
    return true;
}

// ---------------------------------------------------------------- dates

bool TxbUDFCTOD::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    const std::string s = FetchText(node, 0, value);
    // An empty text gives the blank date; otherwise the text is parsed by the shared date object.
    value.SetNumber(s.empty() ? xbBlankDate : xbDBFDate().FromText(s));
    type = xbrtDate;
    return true;
}

bool TxbUDFDate::Execute(TxbExpFunction &, TxbExpValue &value, std::uint8_t &type)
{
    // DATE reads no arguments and returns today's day number as a Date.
    value.SetNumber(xbDBFDate().Today());
    type = xbrtDate;
    return true;
}

bool TxbUDFDOW::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    const double d = DateArgument(node, 0, value);
    // A blank date or a day number below 1 gives 0 instead of a weekday.
    value.SetNumber(d == xbBlankDate || d < 1 ? 0 : xbDBFDate().DayOfWeek(xbExpTrunc(d)));
    type = xbrtNumber;
    return true;
}

bool TxbUDFDTOC::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    const double d = DateArgument(node, 0, value);
    std::uint8_t t = xbrtNone;
    node.FetchArgument(1, xbrtAny, value, t);
    // A second argument that is a Number rounding to 1 selects the storage form. Anything else,
    // including a missing argument, selects the display form.
    const bool storage = t == xbrtNumber && platform::RoundHalfEven(value.AsNumber()) == 1.0;
    const TxbDBFDate &dates = xbDBFDate();
    if (d == xbBlankDate)
        value.SetText(std::string(dates.DisplayFormat().size(), ' '));
    else if (storage)
        value.SetText(d <= 0 ? std::string(8, ' ') : dates.ToStorage(xbExpTrunc(d)));
    else
        value.SetText(d < 1 ? dates.ToDisplay(0) : dates.ToDisplay(xbExpTrunc(d)));
    type = xbrtText;
    return true;
}

bool TxbUDFDTOS::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    const double d = DateArgument(node, 0, value);
    // A blank or non-positive date gives eight blanks; otherwise the storage form is returned.
    value.SetText(d == xbBlankDate || d <= 0 ? std::string(8, ' ') : xbDBFDate().ToStorage(xbExpTrunc(d)));
    type = xbrtText;
    return true;
}

// ---------------------------------------------------------------- any type

bool TxbUDFBetween::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    std::uint8_t t = xbrtNone, t1 = xbrtNone, t2 = xbrtNone;
    // The type of the first argument is requested for both bounds, so low and high are converted
    // to it. Each bound starts as a copy of value, so a missing bound compares equal.
    node.FetchArgument(0, xbrtAny, value, t);
    TxbExpValue low = value, high = value;
    node.FetchArgument(1, t, low, t1);
    node.FetchArgument(2, t, high, t2);
    // Both ends are inclusive. For example, BETWEEN(5,1,5) is true.
    const bool inside = xbExpCompareValues(value, low) >= 0 && xbExpCompareValues(value, high) <= 0;
    value.SetBoolean(inside);
    type = xbrtBoolean;
    return true;
}

bool TxbUDFDescend::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    // The fetched type becomes the result type, so DESCEND keeps its argument's type for Dates,
    // Numbers, Texts and Booleans.
    node.FetchArgument(0, xbrtAny, value, type);
    switch (type) {
    case xbrtDate: {
        const double d = value.AsNumber();
        // Dates are reflected around a fixed constant so that later dates give smaller numbers; a
        // blank date stays blank.
        value.SetNumber(d == xbBlankDate ? xbBlankDate : 5231808.0 - d);
        break;
    }
    case xbrtNumber: value.SetNumber(-value.AsNumber()); break;
    case xbrtText: {
        std::string s = value.AsText();
        for (char &c : s)
            c = static_cast<char>((256 - static_cast<unsigned char>(c)) % 256);
        value.SetText(std::move(s));
        break;
    }
    case xbrtBoolean: value.SetBoolean(!value.AsBoolean()); break;
    default: value.SetBoolean(false); break;
    }
    return true;
}

bool TxbUDFEmpty::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    // A Date is empty when it is blank or 0, a Number when it is 0, and a Boolean when it is
    // false. Text is empty when it holds only blanks, "" included. Other types are never empty.
    std::uint8_t t = xbrtNone;
    node.FetchArgument(0, xbrtAny, value, t);
    bool empty = false;
    switch (t) {
    case xbrtDate: {
        const double d = value.AsNumber();
        empty = d == xbBlankDate || d == 0;
        break;
    }
    case xbrtNumber: empty = value.AsNumber() == 0; break;
    case xbrtText: empty = value.AsText().find_first_not_of(' ') == std::string::npos; break;
    case xbrtBoolean: empty = !value.AsBoolean(); break;
    default: break;
    }
    value.SetBoolean(empty);
    type = xbrtBoolean;
    return true;
}

bool TxbUDFIIF::Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type)
{
    std::uint8_t t = xbrtNone;
    // The condition is fetched as Boolean. The branch chosen is then fetched into value, and its
    // type becomes the result type.
    node.FetchArgument(0, xbrtBoolean, value, t);
    // Only the chosen branch is evaluated.
    node.FetchArgument(value.AsBoolean() ? 1 : 2, xbrtAny, value, type);
    return true;
}

// ---------------------------------------------------------------- registry

namespace {

// Each built-in is created once with new and added in turn. RTRIM and TRIM get separate instances
// that share the same trimming code.
TxbFunctionReg *BuildRegistry()
{
    auto *reg = new TxbFunctionReg;
    reg->Add(new TxbUDFAllTrim);
    reg->Add(new TxbUDFAsc);
    reg->Add(new TxbUDFAt);
    reg->Add(new TxbUDFAtC);
    reg->Add(new TxbUDFBetween);
    reg->Add(new TxbUDFCeiling);
    reg->Add(new TxbUDFChr);
    reg->Add(new TxbUDFCTOD);
    reg->Add(new TxbUDFDate);
    reg->Add(new TxbUDFDescend);
    reg->Add(new TxbUDFDOW);
    reg->Add(new TxbUDFDTOC);
    reg->Add(new TxbUDFDTOS);
    reg->Add(new TxbUDFEmpty);
    reg->Add(new TxbUDFFloor);
    reg->Add(new TxbUDFIIF);
    reg->Add(new TxbUDFInt);
    reg->Add(new TxbUDFLeft);
    reg->Add(new TxbUDFLen);
    reg->Add(new TxbUDFLower);
    reg->Add(new TxbUDFLTrim);
    reg->Add(new TxbUDFMod);
    reg->Add(new TxbUDFPadC);
    reg->Add(new TxbUDFPadL);
    reg->Add(new TxbUDFPadR);
    reg->Add(new TxbUDFProper);
    reg->Add(new TxbUDFRight);
    reg->Add(new TxbUDFRTrim);
    reg->Add(new TxbUDFSoundex);
    reg->Add(new TxbUDFSpace);
    reg->Add(new TxbUDFStr);
    reg->Add(new TxbUDFStrTran);
    reg->Add(new TxbUDFStrZero);
    reg->Add(new TxbUDFSubStr);
    reg->Add(new TxbUDFTrim);
    reg->Add(new TxbUDFUpper);
    reg->Add(new TxbUDFVal);
    return reg;
}

} // namespace

const TxbFunctionReg &xbBuiltinFunctions()
{
    // Built once, thread-safely, on first use; freed at exit.
    static const std::unique_ptr<TxbFunctionReg> registry(BuildRegistry());
    return *registry;
}

TxbUserDefFunction *xbFindBuiltin(std::string_view name)
{
    // The search is a linear scan with an exact, case-sensitive name comparison. The first match
    // is returned, or nullptr when none matches.
    for (TxbUserDefFunction *f : xbBuiltinFunctions())
        if (f->FunctionName() == name)
            return f;
    return nullptr;
}
