#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kp {

// A value as the product's components pass it around: empty (never set), null (a database
// null), or a Boolean, integer, double, text or date. Dates travel as ISO text
// "YYYY-MM-DD HH:MM:SS". Text is UTF-8.
class Variant {
  public:
    enum class Kind { Empty, Null, Boolean, Integer, Double, Text, Date };

    Variant() = default;
    Variant(bool value) : value_(value) {}
    Variant(int value) : value_(static_cast<std::int64_t>(value)) {}
    Variant(std::int64_t value) : value_(value) {}
    Variant(double value) : value_(value) {}
    Variant(std::string text) : value_(std::move(text)) {}
    Variant(const char* text) : value_(std::string(text)) {}

    static Variant Null();
    static Variant Date(std::string isoText);

    Kind GetKind() const;
    bool IsEmpty() const { return GetKind() == Kind::Empty; }
    bool IsNull() const { return GetKind() == Kind::Null; }

    // Conversions as the product makes them. Converting a null raises error 94 ("invalid use
    // of null"); an empty value converts to the empty text, false or zero.
    std::string ToText() const;
    bool ToBoolean() const;
    std::int64_t ToInteger() const;
    double ToDouble() const;

    bool operator==(const Variant& other) const = default;

  private:
    struct NullValue {
        bool operator==(const NullValue&) const = default;
    };
    struct DateValue {
        std::string iso;
        bool operator==(const DateValue&) const = default;
    };
    std::variant<std::monostate, NullValue, bool, std::int64_t, double, std::string, DateValue> value_;
};

}  // namespace kp
