#include "platform/dataset/Variant.h"

#include <cmath>

#include "platform/CodePage.h"
#include "platform/dataset/AnsiText.h"

namespace platform {

bool Variant::ToDouble(double &out) const
{
    switch (type_) {
    case Type::Boolean:
    // Boolean is stored in int_ as 1 or 0, so true reads as 1.0.
    case Type::Integer: out = static_cast<double>(int_); return true;
    case Type::Float:
    case Type::DateTime: out = float_; return true;
    case Type::String: {
        long long i;
        if (ParseInteger(str_, i)) { out = static_cast<double>(i); return true; }
        if (ParseFloat(str_, out)) return true;
        return ParseDateTime(str_, out);
    }
    default: return false;
    }
}

double Variant::AsFloat() const
{
    double d = 0;
    return ToDouble(d) ? d : 0.0;
}

int64_t Variant::AsInteger() const
{
    if (type_ == Type::Integer || type_ == Type::Boolean) return int_;
    // llround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int64_t>(std::llround(AsFloat()));
}

bool Variant::AsBoolean() const
{
    if (type_ == Type::String) {
        const std::string u = AnsiUpperCase(str_);
        // Any other text, such as "NO" or "2", gives false.
        return u == "TRUE" || u == "T" || u == "Y" || u == "YES" || u == "1";
    }
    return AsFloat() != 0.0;
}

std::string Variant::AsString() const
{
    switch (type_) {
    case Type::Boolean: return int_ ? "True" : "False";
    case Type::Integer: return std::to_string(int_);
    case Type::Float: return FormatFloat(float_);
    case Type::DateTime: return FormatDateTime(float_);
    case Type::String: return str_;
    default: return std::string();
    }
}

bool VariantEquals(const Variant &a, const Variant &b)
{
    // Empty and Null both count as null here, so an Empty equals a Null.
    if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
    if (a.IsArray() || b.IsArray()) {
        if (!a.IsArray() || !b.IsArray() || a.Items().size() != b.Items().size()) return false;
        for (size_t i = 0; i < a.Items().size(); ++i)
            if (!VariantEquals(a.Items()[i], b.Items()[i])) return false;
        return true;
    }
    if (a.type() == Variant::Type::String && b.type() == Variant::Type::String)
        return a.AsString() == b.AsString();
    double x, y;
    // A string and a number are equal only if the string parses to the same value: "12" equals 12,
    // while "abc" equals nothing numeric.
    if (!a.ToDouble(x) || !b.ToDouble(y)) return false;
    return x == y;
}

} // namespace platform
