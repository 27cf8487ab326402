#include "xbase/Expression.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/Trim.h"
#include "xbase/SystemLayer.h"
#include "xbase/Dates.h"
#include "xbase/Common.h"
#include "xbase/NumberText.h"

// ---------------------------------------------------------------- messages

namespace {

struct ExpMessage {
    int Id;
    const char *Text;
};

constexpr ExpMessage kMessages[] = {
    {xbeExpNoFunction, "There is no function for %s"},
    {xbeExpArgumentType, "%s needed for Argument %d of %s"},
    {xbeExpMissingOperand, "Target value missing for %s operation"},
    {xbeExpSidesDiffer, "The two sides of an operation do not match"},
    {xbeExpInvalidValue, "A %s value is required but invalid"},
    {xbeExpUnknownField, "Field/variable %s is unknown"},
    {xbeExpCannotEvaluate, "Expression cannot be evaluated"},
    {xbeExpNoClosingParen, "Missing closing parentheses"},
    {xbeExpNoClosingPeriod, "Missing closing period"},
    {xbeExpNoClosingQuote, "Missing closing \"%s\" on literal"},
    {xbeExpBadLogical, "Expecting \".T.\" or \".F.\""},
    {xbeExpSyntax, "Syntax Error in expression \"%s\""},
    {xbeExpTooDeep, "Expression nested too deeply (more than %d levels)"},
};

// Arithmetic the language guards itself instead of leaving it to the FPU.
constexpr const char *SxbExpDivisionByZero = "Division by zero";
constexpr const char *SxbExpIntegerOverflow = "Integer overflow";

} // namespace

const char *xbExpMessageText(int id)
{
    for (const ExpMessage &m : kMessages)
        if (m.Id == id)
            return m.Text;
    return "";
}

void xbExpError(int id, std::initializer_list<std::string_view> args)
{
    // The table's texts use "%d" for the argument position; the arguments
    // all arrive as text, so both placeholders take the next one.
    std::string fmt = xbExpMessageText(id);
    for (size_t i = 0; (i = fmt.find("%d", i)) != std::string::npos;)
        fmt[i + 1] = 's';
    throw EXBaseExpression(xbFormat(fmt, args));
}

const char *xbExpTypeName(std::uint8_t type)
{
    switch (type) {
    case xbrtText: return "Text";
    case xbrtNumber: return "Number";
    case xbrtDate: return "Date";
    case xbrtBoolean: return "Boolean";
    default: return "Unknown Value";
    }
}

std::int32_t xbExpTrunc(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0))
        throw EXBaseExpression(SxbExpIntegerOverflow);
    return static_cast<std::int32_t>(v);
}

// ---------------------------------------------------------------- values

std::string TxbExpValue::AsText() const
{
    switch (kind) {
    case vkText: return text;
    case vkNumber: return xbFloatToStr(number);
    case vkBoolean: return boolean ? "True" : "False";
    default: return std::string();
    }
}

double TxbExpValue::AsNumber() const
{
    switch (kind) {
    case vkNumber: return number;
    case vkBoolean: return boolean ? 1.0 : 0.0;
    case vkText: {
        bool ok = false;
        const double v = xbStrToFloat(text, ok);
        if (!ok)
            throw EXBaseConvertError("'" + text + "' is not a valid floating point value");
        return v;
    }
    default: return 0.0;
    }
}

bool TxbExpValue::AsBoolean() const
{
    switch (kind) {
    case vkBoolean: return boolean;
    case vkNumber: return number != 0.0;
    case vkText: {
        const std::string u = SysUpperCase(text);
        if (u == "TRUE")
            return true;
        if (u == "FALSE")
            return false;
        bool ok = false;
        const double v = xbStrToFloat(text, ok);
        if (!ok)
            throw EXBaseConvertError("'" + text + "' is not a valid Boolean value");
        return v != 0.0;
    }
    default: return false;
    }
}

int xbExpCompareValues(const TxbExpValue &a, const TxbExpValue &b)
{
    if (!a.Assigned() || !b.Assigned())
        return (a.Assigned() ? 1 : 0) - (b.Assigned() ? 1 : 0);
    if (a.kind == TxbExpValue::vkText && b.kind == TxbExpValue::vkText) {
        const int r = xbCompareText(a.text, b.text, false);
        return (r > 0) - (r < 0);
    }
    if (a.kind == TxbExpValue::vkBoolean && b.kind == TxbExpValue::vkBoolean)
        return static_cast<int>(a.boolean) - static_cast<int>(b.boolean);
    const double x = a.AsNumber(), y = b.AsNumber();
    return (x > y) - (x < y);
}

// ---------------------------------------------------------------- base node

std::string TxbExpBaseObject::ExpressionText() const
{
    std::string s;
    if (Left)
        s += Left->ExpressionText();
    s += NodeText();
    if (Right)
        s += Right->ExpressionText();
    return s;
}

void TxbExpBaseObject::CollectNames(int kind, std::string &names) const
{
    if (Left)
        Left->CollectNames(kind, names);
    if (VarKind() == kind) {
        names += NodeText();
        names += ';';
    }
    if (Right)
        Right->CollectNames(kind, names);
}

void TxbExpBaseObject::EvaluateNode(TxbExpValue &, std::uint8_t &type) { type = xbrtNone; }

// ---------------------------------------------------------------- group

TxbExpContainer::TxbExpContainer(TxbExpHandler &handler, std::string_view inner)
{
    Kind = xbnkGroup;
    Right = handler.CompileText(inner);
    if (Right)
        ResultType = Right->ResultType;
    handler.Deepen(*this);
}

std::string TxbExpContainer::ExpressionText() const
{
    return "(" + (Right ? Right->ExpressionText() : std::string()) + ")";
}

void TxbExpContainer::CollectNames(int kind, std::string &names) const
{
    if (Right)
        Right->CollectNames(kind, names);
}

void TxbExpContainer::EvaluateNode(TxbExpValue &value, std::uint8_t &type)
{
    if (!Right) {
        type = xbrtNoValue;
        return;
    }
    Right->EvaluateNode(value, type);
}

// ---------------------------------------------------------------- functions and field variables

bool TxbUserDefFunction::Execute(TxbExpFunction &, TxbExpValue &, std::uint8_t &type)
{
    type = xbrtNone;
    return false;
}

TxbUserDefFieldVar::TxbUserDefFieldVar(std::string_view name, std::int32_t width)
    : Width(width), FName(SysUpperCase(name))
{
}

bool TxbUserDefFieldVar::GetValue(TxbExpValue &, std::uint8_t &type)
{
    type = xbrtNone;
    return false;
}

bool TxbUserDefFieldVar::NumberText(const char *const *&, std::int32_t &, std::int32_t &) const
{
    return false;
}

double TxbUserDefFieldVar::NumberValue()
{
    TxbExpValue value;
    std::uint8_t type = xbrtNone;
    if (!GetValue(value, type))
        return 0.0;
    return value.AsNumber();
}

TxbExpFunction::TxbExpFunction(TxbExpHandler &handler, TxbUserDefFunction &function)
    : FHandler(handler), FFunction(function)
{
    Kind = xbnkFunction;
}

std::string TxbExpFunction::NodeText() const { return FFunction.FunctionName(); }

std::string TxbExpFunction::ExpressionText() const
{
    std::string s = NodeText() + "(";
    for (size_t i = 0; i < FArguments.size(); ++i) {
        if (i)
            s += ',';
        s += FArguments[i]->ExpressionText();
    }
    return s + ")";
}

void TxbExpFunction::CollectNames(int kind, std::string &names) const
{
    for (const auto &a : FArguments)
        a->CollectNames(kind, names);
}

void TxbExpFunction::EvaluateNode(TxbExpValue &value, std::uint8_t &type)
{
    if (!FFunction.Execute(*this, value, type))
        type = xbrtNoValue;
}

void TxbExpFunction::AddArgument(std::unique_ptr<TxbExpBaseObject> argument)
{
    FArguments.push_back(std::move(argument));
}

void TxbExpFunction::FetchArgument(int index, std::uint8_t expected, TxbExpValue &value, std::uint8_t &type)
{
    if (index < 0 || index >= ArgumentCount()) {
        type = xbrtNoValue;
        return;
    }
    FArguments[static_cast<size_t>(index)]->EvaluateNode(value, type);
    if (expected != xbrtAny && expected != type && !xbIsNumericType(expected) && xbIsNumericType(type))
        xbExpError(xbeExpArgumentType,
                   {xbExpTypeName(expected), std::to_string(index + 1), FFunction.FunctionName()});
}

TxbExpFieldvar::TxbExpFieldvar(TxbExpHandler &handler, TxbUserDefFieldVar &variable)
    : FHandler(handler), FVariable(variable)
{
    Kind = xbnkFieldVar;
    Width = variable.Width;
}

std::string TxbExpFieldvar::NodeText() const { return FVariable.VarName(); }
int TxbExpFieldvar::VarKind() const { return FVariable.VarKind(); }

void TxbExpFieldvar::EvaluateNode(TxbExpValue &value, std::uint8_t &type)
{
    if (!FVariable.GetValue(value, type))
        type = xbrtNoValue;
}

// ---------------------------------------------------------------- literals

TxbExpTextLit::TxbExpTextLit(std::string_view text) : Text(text)
{
    Kind = xbnkTextLit;
    ResultType = xbrtText;
    Width = static_cast<std::int32_t>(Text.size());
}

std::string TxbExpTextLit::NodeText() const { return "\"" + Text + "\""; }

void TxbExpTextLit::EvaluateNode(TxbExpValue &value, std::uint8_t &type)
{
    value.SetText(Text);
    type = xbrtText;
}

TxbExpNumLit::TxbExpNumLit(std::string_view text)
{
    Kind = xbnkNumLit;
    ResultType = xbrtNumber;
    Width = static_cast<std::int32_t>(text.size());
    const size_t point = text.find('.');
    Decimals = point == std::string_view::npos ? 0 : static_cast<std::int32_t>(text.size() - point - 1);
    // Only digits, '.' and a sign reach here, so the locale's separator
    // (which the reader also accepts) never takes part.
    bool ok = false;
    Value = xbStrToFloat(text, ok);
    if (!ok)
        Value = 0.0;
}

std::string TxbExpNumLit::NodeText() const
{
    char buf[400];
    std::snprintf(buf, sizeof buf, "%20.*f", static_cast<int>(std::min(Decimals, 60)), Value);
    const char *p = buf;
    while (*p == ' ')
        ++p;
    return p;
}

void TxbExpNumLit::EvaluateNode(TxbExpValue &value, std::uint8_t &type)
{
    value.SetNumber(Value);
    type = xbrtNumber;
}

TxbExpDateLit::TxbExpDateLit(std::string_view inner)
{
    Kind = xbnkDateLit;
    ResultType = xbrtDate;
    Value = xbDBFDate().FromText(std::string(inner));
}

std::string TxbExpDateLit::NodeText() const
{
    return "{" + xbDBFDate().ToDisplay(xbExpTrunc(Value)) + "}";
}

void TxbExpDateLit::EvaluateNode(TxbExpValue &value, std::uint8_t &type)
{
    value.SetNumber(Value);
    type = xbrtDate;
}

TxbExpBlnLit::TxbExpBlnLit(std::string_view text)
{
    Kind = xbnkBlnLit;
    ResultType = xbrtBoolean;
    Value = SysUpperCase(text) == ".T.";
}

std::string TxbExpBlnLit::NodeText() const { return Value ? ".T." : ".F."; }

void TxbExpBlnLit::EvaluateNode(TxbExpValue &value, std::uint8_t &type)
{
    value.SetBoolean(Value);
    type = xbrtBoolean;
}

// ---------------------------------------------------------------- operators

namespace {

struct OperatorForm {
    const char *Text;
    std::uint8_t Code;
};

// The written forms, words first.
constexpr OperatorForm kWordForms[] = {
    {"AND", xbopAnd}, {"OR", xbopOr}, {"EQ", xbopEqual}, {"NE", xbopNotEqual},
    {"GE", xbopGreaterEqual}, {"LE", xbopLessEqual}, {"LT", xbopLess}, {"GT", xbopGreater},
};
constexpr OperatorForm kSymbolForms[] = {
    {"=", xbopEqual}, {"+", xbopPlus}, {"-", xbopMinus}, {"*", xbopTimes},
    {"/", xbopDivide}, {"**", xbopPower}, {"^", xbopPower}, {"<>", xbopNotEqual},
    {"!=", xbopNotEqual}, {"#", xbopNotEqual}, {">", xbopGreater}, {"<", xbopLess},
    {">=", xbopGreaterEqual}, {"=>", xbopGreaterEqual}, {"<=", xbopLessEqual}, {"=<", xbopLessEqual},
    {"$", xbopInString}, {"==", xbopExactlyEqual},
};

std::uint8_t OperatorClass(std::uint8_t code)
{
    switch (code) {
    case xbopPower: return 2;
    case xbopTimes:
    case xbopDivide:
    case xbopAnd: return 3;
    case xbopPlus:
    case xbopMinus:
    case xbopOr: return 4;
    case xbopNot: return 6;
    default: return 5; // the comparisons, "$" and "=="
    }
}

const char *OperatorName(std::uint8_t code)
{
    switch (code) {
    case xbopEqual: return "=";
    case xbopNotEqual: return "#";
    case xbopGreater: return ">";
    case xbopLess: return "<";
    case xbopGreaterEqual: return ">=";
    case xbopLessEqual: return "<=";
    case xbopInString: return "in string";
    case xbopExactlyEqual: return "exactly equal";
    case xbopPlus: return "+";
    case xbopMinus: return "-";
    case xbopTimes: return "*";
    case xbopDivide: return "/";
    case xbopPower: return "^";
    case xbopAnd: return ".AND.";
    case xbopOr: return ".OR.";
    case xbopNot: return ".NOT.";
    default: return "";
    }
}

bool IsComparison(std::uint8_t code) { return code >= xbopEqual && code <= xbopLessEqual; }

bool CompareResult(std::uint8_t code, int r)
{
    switch (code) {
    case xbopEqual: return r == 0;
    case xbopNotEqual: return r != 0;
    case xbopGreater: return r > 0;
    case xbopLess: return r < 0;
    case xbopGreaterEqual: return r >= 0;
    default: return r <= 0; // xbopLessEqual
    }
}

int Sign(int r) { return (r > 0) - (r < 0); }

int ByteCompare(std::string_view a, std::string_view b)
{
    const int r = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (r)
        return Sign(r);
    return (a.size() > b.size()) - (a.size() < b.size());
}

// x multiplied by itself n-1 times (n >= 1); once the product has run out of
// range, or x is 1 or -1, the rest of the loop would not change anything but
// the sign, so it stops early and fixes the sign. A product still in range
// after 65536 steps (x very near 1) takes the rest as a power: a loop of up
// to two thousand million steps would hang a filter over a table, and the
// power is as close to the true value.
double RepeatedProduct(double x, std::int32_t n)
{
    if (x == 1.0 || x == -1.0)
        return (x < 0 && (n % 2)) ? -1.0 : 1.0;
    constexpr std::int32_t LoopSteps = 65536;
    double r = x;
    for (std::int32_t i = 1; i < n; ++i) {
        if (i == LoopSteps)
            return r * std::pow(x, static_cast<double>(n - i));
        r *= x;
        if (std::isinf(r) || r == 0.0 || std::isnan(r)) {
            if (x < 0 && ((n - 1 - i) % 2))
                r = -r;
            break;
        }
    }
    return r;
}

} // namespace

TxbExpOperator::TxbExpOperator(std::uint8_t code, std::uint8_t opClass) : Code(code), Class(opClass)
{
    Kind = xbnkOpenOperator;
}

std::string TxbExpOperator::NodeText() const { return OperatorName(Code); }

int TxbExpOperator::CompareText(const TxbExpValue &left, const TxbExpValue &right) const
{
    const std::string_view l = left.kind == TxbExpValue::vkText ? std::string_view(left.text) : std::string_view();
    const std::string_view r0 = right.kind == TxbExpValue::vkText ? std::string_view(right.text) : std::string_view();
    // Numbers or Booleans of an unknown-type field never get here; a Text
    // node always holds text or nothing.
    if (l.empty() || r0.empty())
        return static_cast<int>(!l.empty()) - static_cast<int>(!r0.empty());
    std::string_view a = platform::TrimRight(l);
    std::string_view b = platform::TrimRight(r0);
    std::string ua, ub;
    if (IgnoreCase) {
        ua = SysUpperCase(a);
        ub = SysUpperCase(b);
        a = ua;
        b = ub;
    }
    if (Wildcards && PartialCompare && !b.empty() && (b.front() == ManyWildcard || b.back() == ManyWildcard)) {
        if (b.size() == 1)
            return 0;
        const bool leading = b.front() == ManyWildcard;
        std::string_view pattern = b;
        if (leading)
            pattern.remove_prefix(1);
        const bool trailing = !pattern.empty() && pattern.back() == ManyWildcard;
        if (trailing)
            pattern.remove_suffix(1);
        const int r = ByteCompare(a, pattern);
        if (r == 0)
            return 0;
        // A pattern may occur more than once ('SONSON' against '*SON'), so
        // test the ends directly rather than the first occurrence.
        bool match;
        if (leading && trailing)
            match = a.find(pattern) != std::string_view::npos;
        else if (leading)
            match = a.size() >= pattern.size() && a.substr(a.size() - pattern.size()) == pattern;
        else
            match = a.substr(0, pattern.size()) == pattern;
        return match ? 0 : r;
    }
    return ByteCompare(a, b);
}

void TxbExpOperator::EvaluateNode(TxbExpValue &value, std::uint8_t &type)
{
    const bool isNot = Code == xbopNot;
    if ((!Left && !isNot) || !Right)
        xbExpError(xbeExpMissingOperand, {OperatorName(Code)});

    // Right first: it gives the result type. The left side evaluates into
    // value itself, the right into a buffer of the node.
    TxbExpValue &rv = FRightValue;
    std::uint8_t rt = xbrtNone;
    Right->EvaluateNode(rv, rt);
    std::uint8_t lt = xbrtNone;
    if (!isNot) {
        Left->EvaluateNode(value, lt);
        if (lt != rt && !(xbIsNumericType(lt) && xbIsNumericType(rt)))
            xbExpError(xbeExpSidesDiffer);
    } else if (rt != xbrtBoolean) {
        xbExpError(xbeExpInvalidValue, {"boolean"});
    }
    type = rt;
    const bool boolResult = IsComparison(Code) || Code == xbopInString || Code == xbopExactlyEqual ||
                            Code == xbopAnd || Code == xbopOr || isNot;

    if (rt == xbrtBoolean) {
        const bool r = rv.AsBoolean();
        bool out = false;
        switch (Code) {
        case xbopEqual: out = value.AsBoolean() == r; break;
        case xbopNotEqual: out = value.AsBoolean() != r; break;
        case xbopAnd: out = value.AsBoolean() && r; break;
        case xbopOr: out = value.AsBoolean() || r; break;
        case xbopNot: out = !r; break;
        case xbopPlus:
        case xbopMinus:
        case xbopTimes:
        case xbopDivide:
        case xbopPower: xbExpError(xbeExpInvalidValue, {"number"});
        default: xbExpError(xbeExpInvalidValue, {"assigned"});
        }
        value.SetBoolean(out);
    } else if (xbIsNumericType(rt)) {
        const double r = rv.AsNumber();
        const double l = value.AsNumber();
        if (IsComparison(Code)) {
            const double d = l - r;
            // A difference that is not a number (infinities of one sign)
            // equals nothing and orders against nothing.
            if (std::isnan(d))
                value.SetBoolean(Code == xbopNotEqual);
            else
                value.SetBoolean(CompareResult(Code, d > 0 ? 1 : d < 0 ? -1 : 0));
        } else {
            switch (Code) {
            case xbopPlus: value.SetNumber(l + r); break;
            case xbopMinus: value.SetNumber(l - r); break;
            case xbopTimes: value.SetNumber(l * r); break;
            case xbopDivide:
                if (r == 0.0)
                    throw EXBaseExpression(SxbExpDivisionByZero);
                value.SetNumber(l / r);
                break;
            case xbopPower: {
                const std::int32_t n = xbExpTrunc(r);
                if (n >= 1)
                    value.SetNumber(RepeatedProduct(l, n));
                else if (n == 0)
                    value.SetNumber(1.0);
                else if (l == 0.0)
                    throw EXBaseExpression(SxbExpDivisionByZero);
                else
                    value.SetNumber(1.0 / RepeatedProduct(l, n == INT32_MIN ? INT32_MAX : -n));
                break;
            }
            default: xbExpError(xbeExpInvalidValue, {"assigned"});
            }
        }
    } else if (rt == xbrtText) {
        if (IsComparison(Code)) {
            value.SetBoolean(CompareResult(Code, CompareText(value, rv)));
        } else {
            switch (Code) {
            case xbopInString: {
                const std::string l = value.AsText();
                const std::string r = rv.AsText();
                value.SetBoolean(r.find(l) != std::string::npos);
                break;
            }
            case xbopPlus:
                if (value.kind != TxbExpValue::vkText)
                    value.SetText(rv.AsText());
                else if (rv.Assigned())
                    value.text += rv.AsText();
                break;
            case xbopMinus: {
                // The left's trailing blanks move to the end.
                std::string l = value.AsText();
                const size_t total = l.size() + (rv.Assigned() ? rv.AsText().size() : 0);
                l.erase(platform::TrimRight(l).size());
                l += rv.AsText();
                l.resize(total, ' ');
                value.SetText(std::move(l));
                break;
            }
            default: xbExpError(xbeExpInvalidValue, {"assigned"});
            }
        }
    } else {
        // Two operands of a kind the language has no rule for (fields of
        // unknown types, missing values): the type is set, no value.
        value.Clear();
    }
    if (boolResult)
        type = xbrtBoolean;
}

// ---------------------------------------------------------------- link

TxbUserDefFunction *TxbExpUserLink::FindFunction(const std::string &name) const
{
    for (TxbUserDefFunction *f : FFunctions)
        if (f->FunctionName() == name)
            return f;
    return nullptr;
}

TxbUserDefFieldVar *TxbExpUserLink::FindFieldVar(const std::string &name) const
{
    for (TxbUserDefFieldVar *v : FFieldVars)
        if (v->VarName() == name)
            return v;
    const size_t dot = name.find('.');
    if (dot != std::string::npos) {
        const std::string tail = name.substr(dot + 1);
        for (TxbUserDefFieldVar *v : FFieldVars)
            if (v->VarName() == tail)
                return v;
    }
    return nullptr;
}

TxbUserDefFunction *TxbExpUserLink::UnknownFunction(const std::string &name)
{
    xbExpError(xbeExpNoFunction, {name});
}

void TxbExpUserLink::AddFunction(TxbUserDefFunction *function)
{
    if (function)
        FFunctions.Add(function);
}

void TxbExpUserLink::AddFieldVar(TxbUserDefFieldVar *variable)
{
    if (variable)
        FFieldVars.Add(variable);
}

// ---------------------------------------------------------------- compiler

namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Letters of names: Latin and the cased letters of CP1251.
bool IsNameStart(unsigned char c)
{
    if (IsAsciiLetter(c) || c == '_')
        return true;
    return c >= 0x80 && (SysUpperTable()[c] != c || SysLowerTable()[c] != c);
}

bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

char CloserOf(char c)
{
    switch (c) {
    case '"': return '"';
    case '\'': return '\'';
    case '[': return ']';
    case '{': return '}';
    default: return 0;
    }
}

} // namespace

// Where each "(" of the text being compiled is closed, and each quote: one
// pass over the whole text, so that nested groups and calls are found without
// scanning their contents again. Quoted stretches (", ', [ ] and { }) hide
// parentheses; an opening quote without its closer hides the rest of the text.
void TxbExpHandler::MatchBrackets(std::string_view text)
{
    FSource = text;
    FMatch.assign(text.size(), -1);
    std::vector<std::int32_t> open;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (const char closer = CloserOf(c)) {
            const size_t end = text.find(closer, i + 1);
            if (end == std::string_view::npos)
                break;
            FMatch[i] = static_cast<std::int32_t>(end);
            i = end;
        } else if (c == '(') {
            open.push_back(static_cast<std::int32_t>(i));
        } else if (c == ')' && !open.empty()) {
            FMatch[static_cast<size_t>(open.back())] = static_cast<std::int32_t>(i);
            open.pop_back();
        }
    }
}

// The ")" that closes the "(" at s[at], skipping quoted stretches; when args
// is given, the texts between the commas at its depth. npos when there is
// none.
size_t TxbExpHandler::ScanParentheses(std::string_view s, size_t at, std::vector<std::string_view> *args) const
{
    const size_t base = static_cast<size_t>(s.data() - FSource.data());
    const auto matchOf = [&](size_t i) -> size_t {
        const std::int32_t m = FMatch[base + i];
        return m < 0 ? std::string_view::npos : static_cast<size_t>(m) - base;
    };
    const size_t close = matchOf(at);
    if (close == std::string_view::npos || !args)
        return close;
    size_t argStart = at + 1;
    for (size_t i = at + 1; i < close; ++i) {
        const char c = s[i];
        if (CloserOf(c) || c == '(')
            i = matchOf(i);   // both are closed before the call's ")"
        else if (c == ',') {
            args->push_back(s.substr(argStart, i - argStart));
            argStart = i + 1;
        }
    }
    args->push_back(s.substr(argStart, close - argStart));
    return close;
}

namespace {

// The code of a word operator ("AND", "OR", "EQ", ...) in any case, or 0.
std::uint8_t WordOperator(std::string_view word)
{
    const std::string u = SysUpperCase(word);
    for (const OperatorForm &f : kWordForms)
        if (u == f.Text)
            return f.Code;
    return 0;
}

} // namespace

TxbExpHandler::TxbExpHandler(TxbExpUserLink *link, bool sqlStyle, std::string_view text) : FLink(link)
{
    if (sqlStyle) {
        ManyWildcard = '%';
        OneWildcard = '_';
    }
    if (!text.empty())
        Compile(text);
}

TxbExpHandler::~TxbExpHandler() = default;

void TxbExpHandler::Compile(std::string_view text)
{
    FRoot.reset();
    FResultType = xbrtNone;
    FTyped = false;
    FProgram.clear();
    FRoot = CompileText(text);
    MakeTyped();
}

// ---------------------------------------------------------------- typed program

namespace {

enum : std::uint8_t {
    kPush,          // the step's value
    kPushVar,       // the variable's NumberValue
    kEqual,
    kNotEqual,
    kGreater,
    kLess,
    kGreaterEqual,
    kLessEqual,
    kAdd,
    kSubtract,
    kMultiply,
    kDivide,
    kBoolEqual,
    kBoolNotEqual,
    kAnd,
    kOr,
    kNot,
    // .AND. and .OR. decided by their left operand: the step's value is the
    // step after the right operand, where the walk goes on when the left
    // value (on top) decides; otherwise the left value is dropped and the
    // right operand's value is the result.
    kAndJump,
    kOrJump,
    // A number field read where it lies in the record.
    kPushField,
    // A comparison of a variable (left) with a constant (right) in one step:
    // Cmp is the comparison's code, Record says whether the variable is a
    // field read in place. Then tells what follows: the result is pushed,
    // or it is the left operand of a .AND. / .OR. (whose jump step it
    // stands in for).
    kTest,
};

enum : std::uint8_t { kThenPush, kThenAnd, kThenOr };

} // namespace

void TxbExpHandler::MakeTyped()
{
    FTyped = false;
    FTestSlot = nullptr;
    FProgram.clear();
    if (!FRoot)
        return;
    std::uint8_t type = xbrtNone;
    if (!EmitTyped(*FRoot, type)) {
        FProgram.clear();
        return;
    }
    FTypedResult = type;
    FStack.assign(static_cast<size_t>(FRoot->Depth) + 2, 0.0);
    FTyped = true;
    // A chain of comparisons of fields read in place: every step but the
    // last decides the whole when its result is the one its .AND. / .OR.
    // stops on (it then jumps to the end), the last one gives the result.
    if (type != xbrtBoolean)
        return;
    const auto size = static_cast<std::int32_t>(FProgram.size());
    for (std::int32_t i = 0; i < size; ++i) {
        const Step &s = FProgram[static_cast<size_t>(i)];
        const bool last = i + 1 == size;
        if (s.Op != kTest || !s.Record || s.Record != FProgram[0].Record || s.Width <= 0 ||
            (last ? s.Then != kThenPush : s.Then == kThenPush || s.Jump != size))
            return;
    }
    FTestSlot = FProgram[0].Record;
    for (Step &s : FProgram)
        PrepareFast(s);
}

namespace {

// n (below 10^8) as eight digits, zero-padded, read as a big-endian word:
// such words are ordered as the numbers are.
std::uint64_t DigitKey(std::int64_t n)
{
    std::uint64_t key = 0;
    for (int k = 0; k < 8; ++k, n /= 10)
        key |= static_cast<std::uint64_t>('0' + n % 10) << (8 * k);
    return key;
}

} // namespace

void TxbExpHandler::PrepareFast(Step &step)
{
    const std::int32_t width = step.Width;
    step.Fast = false;
    // A field narrower than eight bytes is read with the bytes of its record
    // before it: there must be as many.
    if (width < 1 || width > 16 || step.Offset + width < 8)
        return;
    step.Head = width > 8 ? ~0ull >> (8 * (16 - width)) : 0;
    step.Before = width < 8 ? ~0ull >> (8 * width) : 0;
    // The whole numbers 0..10^8 - 1 the comparison lets through, as the
    // range low..high (empty when low > high), or all but low (Outside).
    constexpr double kMost = 99999999.0;
    const double c = step.Value;
    double low = 0, high = kMost;
    bool outside = false;
    if (std::isnan(c)) {
        // A difference that is not a number only differs.
        outside = step.Cmp != kNotEqual;
    } else {
        const double k = std::clamp(c, -1.0, kMost + 1);
        switch (step.Cmp) {
        case kEqual:
        case kNotEqual:
            if (k != std::floor(k) || k < 0 || k > kMost)
                low = 1, high = 0;   // no whole number of the range equals it
            else
                low = high = k;
            outside = step.Cmp == kNotEqual;
            break;
        case kGreater: low = std::floor(k) + 1; break;
        case kGreaterEqual: low = std::ceil(k); break;
        case kLess: high = std::ceil(k) - 1; break;
        default: high = std::floor(k); break;   // kLessEqual
        }
        low = std::max(low, 0.0);
        high = std::min(high, kMost);
    }
    if (low > high) {
        // Nothing lies in it: every number lies outside the whole range.
        low = 0, high = kMost;
        outside = !outside;
    }
    step.Low = DigitKey(static_cast<std::int64_t>(low));
    step.Span = DigitKey(static_cast<std::int64_t>(high)) - step.Low;
    step.Outside = outside;
    step.Fast = true;
}

namespace {

// Whether evaluating the subtree may divide (and so fail on a zero).
bool MayDivide(const TxbExpBaseObject &node)
{
    if (node.Kind == xbnkOperator && static_cast<const TxbExpOperator &>(node).Code == xbopDivide)
        return true;
    return (node.Left && MayDivide(*node.Left)) || (node.Right && MayDivide(*node.Right));
}

} // namespace

bool TxbExpHandler::EmitTyped(const TxbExpBaseObject &node, std::uint8_t &type)
{
    switch (node.Kind) {
    case xbnkGroup:
        return node.Right && EmitTyped(*node.Right, type);
    case xbnkNumLit:
        FProgram.push_back({kPush, static_cast<const TxbExpNumLit &>(node).Value, nullptr});
        type = xbrtNumber;
        return true;
    case xbnkDateLit:
        FProgram.push_back({kPush, static_cast<const TxbExpDateLit &>(node).Value, nullptr});
        type = xbrtDate;
        return true;
    case xbnkBlnLit:
        FProgram.push_back({kPush, static_cast<const TxbExpBlnLit &>(node).Value ? 1.0 : 0.0, nullptr});
        type = xbrtBoolean;
        return true;
    case xbnkFieldVar: {
        TxbUserDefFieldVar &var = static_cast<const TxbExpFieldvar &>(node).Variable();
        type = var.StaticType();
        if (type != xbrtNumber && type != xbrtDate && type != xbrtBoolean)
            return false;
        Step step{kPushVar, 0.0, &var};
        if (type == xbrtNumber && var.NumberText(step.Record, step.Offset, step.Width) && step.Record)
            step.Op = kPushField;
        FProgram.push_back(step);
        return true;
    }
    case xbnkOperator:
        break;
    default:
        return false;
    }
    const auto &op = static_cast<const TxbExpOperator &>(node);
    std::uint8_t right = xbrtNone, left = xbrtNone;
    if ((op.Code == xbopAnd || op.Code == xbopOr) && op.Right && !MayDivide(*op.Right)) {
        // The left operand first, the right one only when the left does not
        // decide: a program reads fields and computes, nothing else, so
        // what it leaves out changes nothing but the time (a division, which
        // may fail, is always made, as the tree makes it).
        const size_t start = FProgram.size();
        if (!op.Left || !op.Right || !EmitTyped(*op.Left, left) || left != xbrtBoolean)
            return false;
        // A left operand that is one comparison makes the jump itself.
        size_t jump = FProgram.size();
        if (jump == start + 1 && FProgram[start].Op == kTest) {
            jump = start;
            FProgram[jump].Then = op.Code == xbopAnd ? kThenAnd : kThenOr;
        } else {
            FProgram.push_back({op.Code == xbopAnd ? kAndJump : kOrJump, 0.0, nullptr});
        }
        if (!EmitTyped(*op.Right, right) || right != xbrtBoolean)
            return false;
        FProgram[jump].Jump = static_cast<std::int32_t>(FProgram.size());
        type = xbrtBoolean;
        return true;
    }
    if (!op.Right || !EmitTyped(*op.Right, right))
        return false;
    if (op.Code == xbopNot) {
        if (right != xbrtBoolean)
            return false;
        FProgram.push_back({kNot, 0.0, nullptr});
        type = xbrtBoolean;
        return true;
    }
    if (!op.Left || !EmitTyped(*op.Left, left))
        return false;
    std::uint8_t step;
    if (xbIsNumericType(left) && xbIsNumericType(right)) {
        switch (op.Code) {
        case xbopEqual: step = kEqual; break;
        case xbopNotEqual: step = kNotEqual; break;
        case xbopGreater: step = kGreater; break;
        case xbopLess: step = kLess; break;
        case xbopGreaterEqual: step = kGreaterEqual; break;
        case xbopLessEqual: step = kLessEqual; break;
        case xbopPlus: step = kAdd; break;
        case xbopMinus: step = kSubtract; break;
        case xbopTimes: step = kMultiply; break;
        case xbopDivide: step = kDivide; break;
        default: return false;
        }
        // Arithmetic keeps the right operand's type.
        type = step >= kAdd ? right : static_cast<std::uint8_t>(xbrtBoolean);
    } else if (left == xbrtBoolean && right == xbrtBoolean) {
        switch (op.Code) {
        case xbopEqual: step = kBoolEqual; break;
        case xbopNotEqual: step = kBoolNotEqual; break;
        case xbopAnd: step = kAnd; break;
        case xbopOr: step = kOr; break;
        default: return false;
        }
        type = xbrtBoolean;
    } else {
        return false;
    }
    // The usual condition, a field against a constant, is one step.
    const size_t n = FProgram.size();
    if (step <= kLessEqual && n >= 2 && FProgram[n - 2].Op == kPush &&
        (FProgram[n - 1].Op == kPushVar || FProgram[n - 1].Op == kPushField)) {
        Step test = FProgram[n - 1];
        if (test.Op == kPushVar)
            test.Record = nullptr;
        test.Op = kTest;
        test.Cmp = step;
        test.Then = kThenPush;
        test.Value = FProgram[n - 2].Value;
        FProgram[n - 2] = test;
        FProgram.pop_back();
        return true;
    }
    FProgram.push_back({step, 0.0, nullptr});
    return true;
}

namespace {

// A comparison as the tree makes it: the difference against 0; a difference
// that is not a number only differs.
inline bool Compared(std::uint8_t op, double l, double r)
{
    const double d = l - r;
    if (std::isnan(d))
        return op == kNotEqual;
    switch (op) {
    case kEqual: return d == 0;
    case kNotEqual: return d != 0;
    case kGreater: return d > 0;
    case kLess: return d < 0;
    case kGreaterEqual: return !(d < 0);
    default: return !(d > 0);   // kLessEqual
    }
}

} // namespace

namespace {

// The number in a field read in place; a text the quick reader does not take
// goes the variable's own way (which reads it, or raises).
inline double FieldNumber(const char *record, std::int32_t width, TxbUserDefFieldVar &var)
{
    double v;
    if (xbReadFieldNumber(record, record + width, v))
        return v;
    return var.NumberValue();
}

} // namespace

namespace {

// The digits of a field the word-wise reader does not take.
[[gnu::noinline]] bool ReadFieldDigits(const char *field, std::int32_t width, double &v)
{
    return xbReadFieldNumber(field, field + width, v);
}

} // namespace

std::int32_t TxbExpHandler::TestRecords(const char *first, std::int32_t stride, std::int32_t count,
                                        std::uint64_t &passed) const
{
    using namespace xbnumbertext;
    count = std::min<std::int32_t>(count, 64);
    const Step *const steps = FProgram.data();
    const Step *const last = steps + FProgram.size() - 1;
    std::uint64_t bits = 0;
    std::int32_t k = 0;
    // The first field of the record sixteen ahead is asked for while this
    // one is tested (an address past the records is only a hint).
    const std::ptrdiff_t ahead = 16 * static_cast<std::ptrdiff_t>(stride) + steps->Offset;
    for (const char *record = first; k < count; ++k, record += stride) {
        __builtin_prefetch(record + ahead);
        bool result = false, read = true;
        for (const Step *s = steps;; ++s) {
            const char *field = record + s->Offset;
            bool whole = false;
            if (s->Fast) {
                std::uint64_t head = kBlanks, word;
                if (s->Head)
                    std::memcpy(&head, field, 8);
                std::memcpy(&word, field + s->Width - 8, 8);
                const std::uint64_t digits = LeadingBlanksAsZeros((word & ~s->Before) | (kBlanks & s->Before));
                whole = ((head ^ kBlanks) & s->Head) == 0 && AllDigits(digits);
                // Zero-padded digits read big-endian are ordered as their numbers.
                result = (__builtin_bswap64(digits) - s->Low <= s->Span) != s->Outside;
            }
            if (!whole) {
                double v;
                if (!ReadFieldDigits(field, s->Width, v)) {
                    read = false;
                    break;
                }
                result = Compared(s->Cmp, v, s->Value);
            }
            if (s == last || result == (s->Then == kThenOr))
                break;
        }
        if (!read)
            break;
        bits |= static_cast<std::uint64_t>(result) << k;
    }
    passed = bits;
    return k;
}

void TxbExpHandler::RunTyped(TxbExpValue &value)
{
    // The stack holds the operands; a step's right operand lies below its
    // left one.
    double *top = FStack.data() - 1;
    const Step *const first = FProgram.data();
    const Step *const end = first + FProgram.size();
    for (const Step *step = first; step < end; ++step) {
        const Step &s = *step;
        switch (s.Op) {
        case kTest: {
            const double v = s.Record ? FieldNumber(*s.Record + s.Offset, s.Width, *s.Var) : s.Var->NumberValue();
            const bool result = Compared(s.Cmp, v, s.Value);
            if (s.Then == kThenPush) {
                *++top = result;
            } else if (result == (s.Then == kThenOr)) {
                // The left operand decides: so does the whole.
                *++top = result;
                step = first + s.Jump - 1;
            }
            continue;
        }
        case kPush: *++top = s.Value; continue;
        case kPushVar: *++top = s.Var->NumberValue(); continue;
        case kPushField: *++top = FieldNumber(*s.Record + s.Offset, s.Width, *s.Var); continue;
        case kNot: *top = *top != 0.0 ? 0.0 : 1.0; continue;
        case kAndJump:
        case kOrJump:
            if ((*top != 0.0) == (s.Op == kOrJump)) {
                *top = s.Op == kOrJump ? 1.0 : 0.0;
                step = first + s.Jump - 1;
            } else {
                --top;
            }
            continue;
        default: break;
        }
        const double l = *top--;
        const double r = *top;
        double out;
        switch (s.Op) {
        case kEqual:
        case kNotEqual:
        case kGreater:
        case kLess:
        case kGreaterEqual:
        case kLessEqual:
            out = Compared(s.Op, l, r);
            break;
        case kAdd: out = l + r; break;
        case kSubtract: out = l - r; break;
        case kMultiply: out = l * r; break;
        case kDivide:
            if (r == 0.0)
                throw EXBaseExpression(SxbExpDivisionByZero);
            out = l / r;
            break;
        case kBoolEqual: out = (l != 0.0) == (r != 0.0); break;
        case kBoolNotEqual: out = (l != 0.0) != (r != 0.0); break;
        case kAnd: out = l != 0.0 && r != 0.0; break;
        default: out = l != 0.0 || r != 0.0; break;   // kOr
        }
        *top = out;
    }
    if (FTypedResult == xbrtBoolean)
        value.SetBoolean(*top != 0.0);
    else
        value.SetNumber(*top);
}

std::unique_ptr<TxbExpBaseObject> TxbExpHandler::CompileText(std::string_view whole)
{
    // A text of its own (not part of the one being compiled) gets its own
    // bracket table for the time of its compilation.
    const bool inside = FNesting > 0 && whole.data() >= FSource.data() &&
                        whole.data() + whole.size() <= FSource.data() + FSource.size();
    return inside ? CompilePart(whole) : CompileWhole(whole);
}

std::unique_ptr<TxbExpBaseObject> TxbExpHandler::CompileWhole(std::string_view whole)
{
    const std::string_view source = FSource;
    std::vector<std::int32_t> match;
    match.swap(FMatch);
    const int nesting = FNesting;
    FNesting = 0;
    struct Restore {
        TxbExpHandler &h;
        std::string_view source;
        std::vector<std::int32_t> &match;
        int nesting;
        ~Restore()
        {
            h.FSource = source;
            h.FMatch.swap(match);
            h.FNesting = nesting;
        }
    } restore{*this, source, match, nesting};
    MatchBrackets(whole);
    return CompilePart(whole);
}

namespace {

[[noreturn, gnu::noinline]] void TooDeep()
{
    xbExpError(xbeExpTooDeep, {std::to_string(xbMaxExpressionDepth)});
}

} // namespace

// One compilation level: groups and calls compile their contents on the way
// down, through here. Everything that needs room on the stack lives in the
// functions this one calls, so that a level costs little of it.
std::unique_ptr<TxbExpBaseObject> TxbExpHandler::CompilePart(std::string_view whole)
{
    const std::string_view text = platform::Trim(whole);
    if (text.empty())
        return nullptr;
    if (FNesting >= xbMaxExpressionDepth)
        TooDeep();
    struct Level {
        int &nesting;
        ~Level() { --nesting; }
    } level{++FNesting};
    std::vector<ExpNode> list;
    std::vector<std::string_view> args;
    std::string_view rest = text;
    for (;;) {
        // ---- operand position: an optional NOT, then one operand.
        const Operand what = ReadOperand(text, rest, list, args);
        if (what.Kind == Operand::Group) {
            list.push_back(std::make_unique<TxbExpContainer>(*this, what.Inner));
        } else if (what.Kind == Operand::Call) {
            auto call = std::make_unique<TxbExpFunction>(*this, *what.Function);
            std::int32_t deepest = 0;
            for (const std::string_view a : args) {
                if (platform::Trim(a).empty())
                    continue;
                ExpNode arg = CompileText(a);
                deepest = std::max(deepest, arg->Depth);
                call->AddArgument(std::move(arg));
            }
            call->Depth = deepest + 1;
            if (call->Depth > xbMaxExpressionDepth)
                TooDeep();
            list.push_back(std::move(call));
        }
        rest = platform::TrimLeft(rest);
        if (rest.empty())
            break;
        // ---- operator position.
        ReadOperator(text, rest, list);
    }
    return Bind(list);
}

void TxbExpHandler::AddOperator(std::vector<ExpNode> &list, std::uint8_t code) const
{
    auto op = std::make_unique<TxbExpOperator>(code, OperatorClass(code));
    op->IgnoreCase = IgnoreCase;
    op->Wildcards = Wildcards;
    op->PartialCompare = PartialCompare;
    op->ManyWildcard = ManyWildcard;
    op->OneWildcard = OneWildcard;
    list.push_back(std::move(op));
}

TxbExpHandler::Operand TxbExpHandler::ReadOperand(std::string_view text, std::string_view &rest,
                                                  std::vector<ExpNode> &list, std::vector<std::string_view> &args)
{
    const auto syntaxError = [&]() { xbExpError(xbeExpSyntax, {text}); };
    if (!rest.empty() && rest.front() == '!') {
        AddOperator(list, xbopNot);
        rest = platform::TrimLeft(rest.substr(1));
    } else {
        size_t i = !rest.empty() && rest.front() == '.' ? 1 : 0;
        size_t j = i;
        while (j < rest.size() && IsAsciiLetter(static_cast<unsigned char>(rest[j])))
            ++j;
        // NOT_DONE or NOT1 are names, not NOT and a name.
        const bool word = j - i == 3 && !(j < rest.size() && IsNameChar(static_cast<unsigned char>(rest[j])));
        if (word && SysUpperCase(rest.substr(i, 3)) == "NOT") {
            if (j < rest.size() && rest[j] == '.')
                ++j;
            AddOperator(list, xbopNot);
            rest = platform::TrimLeft(rest.substr(j));
        }
    }
    if (rest.empty())
        syntaxError();

    const char c = rest.front();
    const unsigned char uc = static_cast<unsigned char>(c);
    if (c == '(') {
        const size_t close = ScanParentheses(rest, 0, nullptr);
        if (close == std::string_view::npos)
            xbExpError(xbeExpNoClosingParen);
        const std::string_view inner = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        return {Operand::Group, inner, nullptr};
    }
    if (c == '.') {
        const size_t close = rest.find('.', 1);
        if (close == std::string_view::npos)
            xbExpError(xbeExpNoClosingPeriod);
        const std::string lit = SysUpperCase(rest.substr(0, close + 1));
        if (lit != ".T." && lit != ".F.")
            xbExpError(xbeExpBadLogical);
        list.push_back(std::make_unique<TxbExpBlnLit>(lit));
        rest = rest.substr(close + 1);
        return {};
    }
    if (IsNameStart(uc)) {
        size_t j = 1;
        while (j < rest.size() && IsNameChar(static_cast<unsigned char>(rest[j])))
            ++j;
        if (j < rest.size() && rest[j] == '(') {
            args.clear();
            const size_t close = ScanParentheses(rest, j, &args);
            if (close == std::string_view::npos)
                xbExpError(xbeExpNoClosingParen);
            const std::string name = SysUpperCase(rest.substr(0, j));
            TxbUserDefFunction *fn = xbFindBuiltin(name);
            if (!fn && FLink)
                fn = FLink->FindFunction(name);
            if (!fn && FLink)
                fn = FLink->UnknownFunction(name);
            if (!fn)
                xbExpError(xbeExpNoFunction, {name});
            rest = rest.substr(close + 1);
            return {Operand::Call, {}, fn};
        }
        // A field variable, possibly qualified (ORDERS.AMOUNT).
        if (!FLink)
            xbExpError(xbeExpUnknownField, {SysUpperCase(rest.substr(0, j))});
        TxbUserDefFieldVar *var = nullptr;
        for (;;) {
            var = FLink->FindFieldVar(SysUpperCase(rest.substr(0, j)));
            const bool dotFollows = j < rest.size() && rest[j] == '.';
            if (dotFollows && (!var || var->Qualified)) {
                ++j;
                while (j < rest.size() && IsNameChar(static_cast<unsigned char>(rest[j])))
                    ++j;
                continue;
            }
            if (!var)
                xbExpError(xbeExpNoFunction, {rest.substr(0, j)});
            break;
        }
        list.push_back(std::make_unique<TxbExpFieldvar>(*this, *var));
        rest = rest.substr(j);
        return {};
    }
    if (const char closer = CloserOf(c)) {
        const size_t close = rest.find(closer, 1);
        if (close == std::string_view::npos)
            xbExpError(xbeExpNoClosingQuote, {std::string_view(&rest.front(), 1)});
        const std::string_view inner = rest.substr(1, close - 1);
        if (c == '{') {
            // A date that does not read is a compile error like any other.
            try {
                list.push_back(std::make_unique<TxbExpDateLit>(inner));
            } catch (const EXBaseConvertError &e) {
                throw EXBaseExpression(e.Message());
            }
        } else {
            list.push_back(std::make_unique<TxbExpTextLit>(inner));
        }
        rest = rest.substr(close + 1);
        return {};
    }
    if (c == '+' || c == '-' || (c >= '0' && c <= '9')) {
        size_t j = 1;
        while (j < rest.size() && ((rest[j] >= '0' && rest[j] <= '9') || rest[j] == '.'))
            ++j;
        list.push_back(std::make_unique<TxbExpNumLit>(rest.substr(0, j)));
        rest = rest.substr(j);
        return {};
    }
    xbExpError(xbeExpSyntax, {text});
}

void TxbExpHandler::ReadOperator(std::string_view text, std::string_view &rest, std::vector<ExpNode> &list) const
{
    static constexpr std::string_view kSymbolStart = "!#$*+-/<=>^";
    static constexpr std::string_view kSymbolRun = "*<=>";
    std::uint8_t code = 0;
    size_t len = 0;
    if (kSymbolStart.find(rest.front()) != std::string_view::npos) {
        len = 1;
        while (len < rest.size() && kSymbolRun.find(rest[len]) != std::string_view::npos)
            ++len;
        const std::string_view sym = rest.substr(0, len);
        for (const OperatorForm &f : kSymbolForms)
            if (sym == f.Text)
                code = f.Code;
    } else {
        const bool leading = rest.front() == '.';
        size_t j = leading ? 1 : 0;
        while (j < rest.size() && IsAsciiLetter(static_cast<unsigned char>(rest[j])))
            ++j;
        const size_t letters = j - (leading ? 1 : 0);
        if (letters > 0) {
            const bool trailing = j < rest.size() && rest[j] == '.';
            // "AND." without the leading period is no operator.
            if (leading || !trailing)
                code = WordOperator(rest.substr(leading ? 1 : 0, letters));
            len = j + (trailing ? 1 : 0);
        }
    }
    if (!code || len >= rest.size())
        xbExpError(xbeExpSyntax, {text});
    AddOperator(list, code);
    rest = platform::TrimLeft(rest.substr(len));
}

TxbExpHandler::ExpNode TxbExpHandler::Bind(std::vector<ExpNode> &list) const
{
    using Node = ExpNode;
    // Bind operators class by class: tighter classes first, equal classes left
    // to right; NOT (class 6) takes only a right operand. The list alternates
    // operands and two-operand operators, a NOT standing only in front of an
    // operand, so binding class by class is binding by precedence (one pass
    // with a stack). A NOT after an operator is taken, unbound, as that
    // operator's right operand and leaves its own operand without an
    // operator to join it: the list cannot end as one item (65062). A NOT in
    // front applies to all the rest.
    for (size_t k = 1; k < list.size(); ++k)
        if (list[k]->Kind == xbnkOpenOperator && static_cast<TxbExpOperator &>(*list[k]).Code == xbopNot)
            xbExpError(xbeExpCannotEvaluate);
    const bool leadingNot = list.front()->Kind == xbnkOpenOperator;
    std::vector<Node> operands;
    std::vector<Node> operators;
    const auto reduce = [&] {
        Node op = std::move(operators.back());
        operators.pop_back();
        op->Right = std::move(operands.back());
        operands.pop_back();
        op->Left = std::move(operands.back());
        operands.pop_back();
        op->Kind = xbnkOperator;
        Deepen(*op);
        operands.push_back(std::move(op));
    };
    for (size_t k = leadingNot ? 1 : 0; k < list.size(); ++k) {
        if (list[k]->Kind != xbnkOpenOperator) {
            operands.push_back(std::move(list[k]));
            continue;
        }
        const std::uint8_t cls = static_cast<TxbExpOperator &>(*list[k]).Class;
        while (!operators.empty() && static_cast<TxbExpOperator &>(*operators.back()).Class <= cls)
            reduce();
        operators.push_back(std::move(list[k]));
    }
    while (!operators.empty())
        reduce();
    if (operands.size() != 1)
        xbExpError(xbeExpCannotEvaluate);
    if (!leadingNot)
        return std::move(operands.front());
    Node &op = list.front();
    op->Right = std::move(operands.front());
    op->Kind = xbnkOperator;
    Deepen(*op);
    return std::move(op);
}

void TxbExpHandler::Deepen(TxbExpBaseObject &node) const
{
    const std::int32_t below = std::max(node.Left ? node.Left->Depth : 0, node.Right ? node.Right->Depth : 0);
    node.Depth = below + 1;
    if (node.Depth > xbMaxExpressionDepth)
        xbExpError(xbeExpTooDeep, {std::to_string(xbMaxExpressionDepth)});
}

std::string TxbExpHandler::ExpressionText() const { return FRoot ? FRoot->ExpressionText() : std::string(); }

std::string TxbExpHandler::CollectNames(int kind) const
{
    std::string names;
    if (FRoot)
        FRoot->CollectNames(kind, names);
    return names;
}

void TxbExpHandler::Evaluate(TxbExpValue &value)
{
    FResultType = xbrtNone;
    if (!FRoot)
        return;
    if (FTyped) {
        RunTyped(value);
        FResultType = FTypedResult;
        return;
    }
    std::uint8_t type = xbrtNone;
    FRoot->EvaluateNode(value, type);
    FResultType = type;
}

void TxbExpHandler::EvaluateTo(TxbVariant &variant)
{
    if (!FRoot) {
        variant.SetAsString("");
        FResultType = xbrtNone;
        return;
    }
    Evaluate(FValue);
    if (!FValue.Assigned()) {
        FResultType = xbrtNone;
        return;
    }
    switch (FResultType) {
    case xbrtText: variant.SetAsString(FValue.AsText()); break;
    case xbrtNumber:
    case 7: variant.SetAsDouble(FValue.AsNumber()); break;
    case xbrtDate: {
        // The blank date of the language is "no date" in a stored value.
        const double day = FValue.AsNumber();
        variant.SetAsDate(day == xbBlankDate ? 0 : xbExpTrunc(day));
        break;
    }
    case xbrtBoolean: variant.SetAsBoolean(FValue.AsBoolean()); break;
    default: FResultType = xbrtNone; break;
    }
}
