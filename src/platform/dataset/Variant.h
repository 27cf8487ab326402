#pragma once
// A small variant value for field values and locate keys: empty, null,
// Boolean, integer, float, date-time (the platform's date number), text
// (8-bit bytes) or an array of variants (one element per key field).
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class Variant {
public:
    enum class Type { Empty, Null, Boolean, Integer, Float, DateTime, String, Array };

    Variant() = default;
    Variant(bool v) : type_(Type::Boolean), int_(v ? 1 : 0) {}
    Variant(int v) : type_(Type::Integer), int_(v) {}
    Variant(int64_t v) : type_(Type::Integer), int_(v) {}
    Variant(double v) : type_(Type::Float), float_(v) {}
    Variant(const char *v) : type_(Type::String), str_(v) {}
    Variant(std::string v) : type_(Type::String), str_(std::move(v)) {}
    Variant(std::vector<Variant> items) : type_(Type::Array), items_(std::move(items)) {}

    static Variant Null() { Variant v; v.type_ = Type::Null; return v; }
    static Variant DateTime(double v) { Variant r(v); r.type_ = Type::DateTime; return r; }

    Type type() const { return type_; }
    bool IsNull() const { return type_ == Type::Null || type_ == Type::Empty; }
    bool IsArray() const { return type_ == Type::Array; }
    bool IsNumeric() const { return type_ == Type::Integer || type_ == Type::Float || type_ == Type::DateTime || type_ == Type::Boolean; }

    const std::vector<Variant> &Items() const { return items_; }

    // Conversions as the framework makes them; text that is not a number gives false.
    bool ToDouble(double &out) const;
    double AsFloat() const;       // 0 for null or unconvertible text
    int64_t AsInteger() const;    // rounded
    bool AsBoolean() const;
    std::string AsString() const; // empty for null

private:
    Type type_ = Type::Empty;
    int64_t int_ = 0;
    double float_ = 0;
    std::string str_;
    std::vector<Variant> items_;
};

// Equality as variants: null equals only null; numbers (and text that reads as
// a number) compare by value; text compares byte for byte.
bool VariantEquals(const Variant &a, const Variant &b);

} // namespace platform
