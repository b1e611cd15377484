#include "platform/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp {
namespace {

// Joins several lambdas into one object whose call operator is chosen by argument type. An
// alternative that no lambda accepts stops the compilation, so a new kind cannot be forgotten
// silently.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets the type be deduced from the lambdas, whose types cannot be written out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

[[noreturn]] void RaiseInvalidUseOfNull() {
    throw Error(ErrorNumber::InvalidUseOfNull, "Uso non valido di Null: il valore è nullo.");
}

[[noreturn]] void RaiseNotConvertible(const std::string& text, const char* target) {
    throw Error(ErrorNumber::InvalidArgument,
                "Il valore " + Quoted(text) + " non si può convertire in " + target + ".");
}

// A number written in the text, as a whole number or with decimals.
double ParseNumber(const std::string& text, const char* target) {
    // Spaces are trimmed here because from_chars does not skip them; tabs are not trimmed and make
    // the text fail.
    std::size_t begin = text.find_first_not_of(' ');
    std::size_t end = text.find_last_not_of(' ');
    if (begin == std::string::npos) RaiseNotConvertible(text, target);
    double number = 0;
    const char* last = text.data() + end + 1;
    // from_chars ignores the locale, so the decimal sign is a point. With "1,5" it stops at the
    // comma, short of last, and the text is refused rather than read as 1.
    auto [stop, error] = std::from_chars(text.data() + begin, last, number);
    if (error != std::errc() || stop != last) RaiseNotConvertible(text, target);
    return number;
}

// The shown text is used only in the error message. In the default rounding mode 2.5 gives 2 and
// 3.5 gives 4.
std::int64_t RoundToInteger(double number, const std::string& shown) {
    // Half-way values go to the even neighbour, as the product's conversions do.
    double rounded = std::nearbyint(number);
    // The largest 64-bit integer becomes 2^63 as a double, one too many, hence the strict "<"; the
    // smallest is exact. Negating the whole test also refuses NaN, for which both comparisons are
    // false.
    if (!(rounded >= static_cast<double>(std::numeric_limits<std::int64_t>::min()) &&
          rounded < static_cast<double>(std::numeric_limits<std::int64_t>::max()))) {
        RaiseNotConvertible(shown, "un numero intero");
    }
    return static_cast<std::int64_t>(rounded);
}

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0.3". The longest
// result, with sign, point and exponent, fits well within 32 characters.
std::string DoubleText(double number) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", number);
    return buffer;
}

}  // namespace

Variant Variant::Null() {
    Variant value;
    value.value_ = NullValue{};
    return value;
}

// Takes the text without checking its form. A string passed to a constructor would become Text
// instead, and the two never compare equal.
Variant Variant::Date(std::string isoText) {
    Variant value;
    value.value_ = DateValue{std::move(isoText)};
    return value;
}

Variant::Kind Variant::GetKind() const {
    return std::visit(Overloaded{
                          [](std::monostate) { return Kind::Empty; },
                          [](NullValue) { return Kind::Null; },
                          [](bool) { return Kind::Boolean; },
                          [](std::int64_t) { return Kind::Integer; },
                          [](double) { return Kind::Double; },
                          [](const std::string&) { return Kind::Text; },
                          [](const DateValue&) { return Kind::Date; },
                      },
                      value_);
}

std::string Variant::ToText() const {
    return std::visit(Overloaded{
                          [](std::monostate) { return std::string(); },
                          [](NullValue) -> std::string { RaiseInvalidUseOfNull(); },
                          [](bool b) { return std::string(b ? "True" : "False"); },
                          [](std::int64_t n) { return std::to_string(n); },
                          [](double d) { return DoubleText(d); },
                          [](const std::string& s) { return s; },
                          [](const DateValue& d) { return d.iso; },
                      },
                      value_);
}

bool Variant::ToBoolean() const {
    return std::visit(
        Overloaded{
            [](std::monostate) { return false; },
            [](NullValue) -> bool { RaiseInvalidUseOfNull(); },
            [](bool b) { return b; },
            [](std::int64_t n) { return n != 0; },
            [](double d) { return d != 0; },
            [](const std::string& s) {
                // Only these spellings are words; "TRUE" goes on to ParseNumber and raises, while
                // "0" gives false and "-1" true.
                if (s == "True" || s == "true") return true;
                if (s == "False" || s == "false") return false;
                return ParseNumber(s, "un valore vero o falso") != 0;
            },
            [](const DateValue& d) -> bool { RaiseNotConvertible(d.iso, "un valore vero o falso"); },
        },
        value_);
}

// A Boolean True gives -1, but the text "True" raises, since text must hold a number here. The
// text "2.5" gives 2.
std::int64_t Variant::ToInteger() const {
    return std::visit(
        Overloaded{
            [](std::monostate) { return std::int64_t{0}; },
            [](NullValue) -> std::int64_t { RaiseInvalidUseOfNull(); },
            // True is -1, as in the product's own language.
            [](bool b) { return std::int64_t{b ? -1 : 0}; },
            [](std::int64_t n) { return n; },
            [](double d) { return RoundToInteger(d, DoubleText(d)); },
            [](const std::string& s) { return RoundToInteger(ParseNumber(s, "un numero intero"), s); },
            [](const DateValue& d) -> std::int64_t { RaiseNotConvertible(d.iso, "un numero intero"); },
        },
        value_);
}

// Integers beyond 2^53 in size may lose their last digits, as a double cannot hold them all.
double Variant::ToDouble() const {
    return std::visit(Overloaded{
                          [](std::monostate) { return 0.0; },
                          [](NullValue) -> double { RaiseInvalidUseOfNull(); },
                          [](bool b) { return b ? -1.0 : 0.0; },
                          [](std::int64_t n) { return static_cast<double>(n); },
                          [](double d) { return d; },
                          [](const std::string& s) { return ParseNumber(s, "un numero"); },
                          [](const DateValue& d) -> double { RaiseNotConvertible(d.iso, "un numero"); },
                      },
                      value_);
}

}  // namespace kp
