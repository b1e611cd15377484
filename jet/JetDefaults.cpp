/*
 * Turns a column's default, written as a Jet expression, into a parenthesised SQL default in
 * SQLite's syntax. ArchiveDefault trims the expression, recognises its kind and hands it to the
 * function for that kind, which decides by the column's type. The result has three forms: SQL
 * text, an empty string when there is no default to set, and nullopt when the expression has no
 * equivalent here. Literals are recognised whole, so an expression that combines several is
 * refused rather than half translated.
 */
#include "jet/JetDefaults.h"

#include <glib.h>

#include <cstdio>
#include <regex>

#include "ado/SqlNames.h"
#include "jet/JetValues.h"

namespace kp::jet {
namespace {

bool IsOneOf(const std::string& word, std::initializer_list<const char*> words) {
    // The comparison ignores case for ASCII letters only, so it does not depend on the locale.
    for (const char* candidate : words) {
        if (g_ascii_strcasecmp(word.c_str(), candidate) == 0) return true;
    }
    return false;
}

std::string Trimmed(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r\n") + 1 - begin);
}

bool IsTextType(ColumnType type) {
    return type == ColumnType::Text || type == ColumnType::Memo;
}

bool IsWholeNumberType(ColumnType type) {
    return type == ColumnType::Byte || type == ColumnType::Integer || type == ColumnType::LongInteger;
}

// A decimal number as whole ten-thousandths, exactly; empty when it has more than four decimals
// or does not fit.
std::optional<std::string> TenThousandths(const std::smatch& number) {
    std::string whole = number[2].str();
    // The match includes the decimal point, which substr drops; the padding below then makes
    // exactly four decimals. For 2.5 the parts are "2" and "5000", joined as 25000.
    std::string fraction = number[3].matched ? number[3].str().substr(1) : "";
    if (fraction.size() > 4) return std::nullopt;
    fraction.resize(4, '0');
    std::string digits = whole + fraction;
    // Leading zeros go, but the last digit stays: 0 becomes "00000" and then "0".
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // Eighteen digits fit a signed 64-bit integer whatever they are; nineteen might not.
    if (digits.size() > 18) return std::nullopt;
    // A minus before zero is dropped, so -0.00 gives 0.
    return (number[1].str() == "-" && digits != "0" ? "-" : "") + digits;
}

// The serial day number of a date, for a Date/Time default given as #month/day/year# or #year-month-day#.
std::optional<std::string> DateLiteral(const std::string& text) {
    // With slashes the month comes first: #3/4/2024# is the 4th of March, and #13/1/2024# is
    // refused below for its month.
    static const std::regex us(R"(#\s*(\d{1,2})/(\d{1,2})/(\d{4})\s*#)");
    static const std::regex iso(R"(#\s*(\d{4})-(\d{1,2})-(\d{1,2})\s*#)");
    std::smatch match;
    int year = 0, month = 0, day = 0;
    if (std::regex_match(text, match, us)) {
        month = std::stoi(match[1]);
        day = std::stoi(match[2]);
        year = std::stoi(match[3]);
    } else if (std::regex_match(text, match, iso)) {
        year = std::stoi(match[1]);
        month = std::stoi(match[2]);
        day = std::stoi(match[3]);
    } else {
        return std::nullopt;
    }
    // The month and year are checked before GLib is asked for the month's length, which needs
    // valid ones. The 29th of February passes in leap years only.
    if (year < 100 || month < 1 || month > 12 || day < 1 ||
        day > g_date_get_days_in_month(static_cast<GDateMonth>(month), static_cast<GDateYear>(year)))
        return std::nullopt;
    // The result is text for midnight of that day: #3/15/2024# gives 2024-03-15 00:00:00.
    char iso8601[32];
    std::snprintf(iso8601, sizeof iso8601, "%04d-%02d-%02d 00:00:00", year, month, day);
    return iso8601;
}

// A number literal: in the column's stored form, or as text in a text column.
std::optional<std::string> NumberDefault(const std::string& text, const std::smatch& number,
                                         ColumnType type) {
    // True when nothing but signs, zeros and a point is there, as in -0.00; the 1 in 10 makes it
    // false.
    bool zero = text.find_first_not_of("+-0.") == std::string::npos;
    switch (type) {
        case ColumnType::YesNo:
            // Any number but zero counts as yes, so Jet's -1 becomes 1 in a Yes/No column.
            return zero ? "(0)" : "(1)";
        case ColumnType::Currency: {
            std::optional<std::string> scaled = TenThousandths(number);
            if (!scaled) return std::nullopt;
            // Currency is written in ten-thousandths: 2.5 becomes (25000).
            return "(" + *scaled + ")";
        }
        case ColumnType::Decimal:
            // Quoted, so that the digits stay as written and are not read as a floating-point
            // literal.
            return "(" + ado::QuoteText(text) + ")";
        case ColumnType::DateTime: {
            std::optional<std::string> date = DateTimeText(std::stod(text));
            if (!date) return std::nullopt;
            return "(" + ado::QuoteText(*date) + ")";
        }
        case ColumnType::Single:
        case ColumnType::Double:
            return "(" + text + ")";
        default:
            // A whole-number column refuses a number with decimals, even 5.0, instead of rounding
            // it.
            if (IsWholeNumberType(type) && !number[3].matched) return "(" + text + ")";
            if (IsTextType(type)) return "(" + ado::QuoteText(text) + ")";
            return std::nullopt;
    }
}

// Yes, True, On, No, False, Off.
std::optional<std::string> YesNoDefault(const std::string& text, ColumnType type) {
    bool yes = IsOneOf(text, {"Yes", "True", "On"});
    // Elsewhere than in a Yes/No column, Jet's True is -1.
    if (type == ColumnType::YesNo) return yes ? "(1)" : "(0)";
    // Text, Currency and the remaining types get no default from these words.
    if (IsWholeNumberType(type) || type == ColumnType::Single || type == ColumnType::Double)
        return yes ? "(-1)" : "(0)";
    return std::nullopt;
}

// A text literal between double or single quotes, in which a doubled quote stands for one.
std::optional<std::string> TextDefault(const std::string& text, ColumnType type) {
    if (!IsTextType(type)) return std::nullopt;
    std::string value;
    const char quote = text.front();
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        // A single quote inside would end the literal.
        if (text[i] == quote) {
            // A quote inside must be doubled, and the second of the pair must not be the closing
            // one. "a""b" gives a"b, while "a" & "b" is refused at its second quote.
            if (text[i + 1] != quote || i + 2 == text.size()) return std::nullopt;
            ++i;
        }
        value += text[i];
    }
    return "(" + ado::QuoteText(value) + ")";
}

// Now(), Date(), Time() and #date# literals.
std::optional<std::string> DateTimeDefault(const std::string& text) {
    // These are evaluated when a row is added, in local time, not once at the import. Date() has
    // midnight as its time, and Time() has 1899-12-30, day zero of Access dates, as its day.
    if (IsOneOf(text, {"Now()"})) return "(strftime('%Y-%m-%d %H:%M:%S','now','localtime'))";
    if (IsOneOf(text, {"Date()"})) return "(strftime('%Y-%m-%d 00:00:00','now','localtime'))";
    if (IsOneOf(text, {"Time()"})) return "(strftime('1899-12-30 %H:%M:%S','now','localtime'))";
    if (std::optional<std::string> date = DateLiteral(text)) return "(" + ado::QuoteText(*date) + ")";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ArchiveDefault(const std::string& jetExpression, ColumnType type) {
    std::string text = Trimmed(jetExpression);
    // Access may put an equals sign before the expression; trimming again makes "= 5" the same as
    // "5".
    if (!text.empty() && text[0] == '=') text = Trimmed(text.substr(1));
    // An empty string says that there is no default to set, which differs from the nullopt of an
    // expression that cannot be carried over.
    if (text.empty() || IsOneOf(text, {"Null"})) return "";
    static const std::regex number(R"(([-+]?)(\d+)(\.\d+)?)");
    std::smatch match;
    if (std::regex_match(text, match, number)) return NumberDefault(text, match, type);
    if (IsOneOf(text, {"Yes", "True", "On", "No", "False", "Off"})) return YesNoDefault(text, type);
    // The size check keeps a lone quote from passing as both the opening and the closing one.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return TextDefault(text, type);
    if (type == ColumnType::DateTime) return DateTimeDefault(text);
    return std::nullopt;
}

}  // namespace kp::jet
