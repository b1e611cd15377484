#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "jet/JetCatalog.h"

namespace kp::jet {

// A Currency value as Jet stores it: a whole number of ten-thousandths.
struct Currency {
    std::int64_t tenThousandths;
    bool operator==(const Currency&) const = default;
};

// A Decimal value as exact decimal text, such as "-12.3400".
struct Decimal {
    std::string text;
    bool operator==(const Decimal&) const = default;
};

// A Date/Time value as "YYYY-MM-DD HH:MM:SS", or "YYYY-MM-DD HH:MM:SS.SSS" with a fraction of a second.
struct DateTime {
    std::string iso;
    bool operator==(const DateTime&) const = default;
};

// A Replication ID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
struct Guid {
    std::string text;
    bool operator==(const Guid&) const = default;
};

// The bytes of a Binary or OLE Object value.
struct Bytes {
    std::string bytes;
    bool operator==(const Bytes&) const = default;
};

// One value of a row: null, Yes/No, a whole number (Byte, Integer, Long Integer), a binary
// floating-point number (Single, Double), or one of the kinds above; text is UTF-8.
using Value = std::variant<std::monostate, bool, std::int64_t, double, Currency, Decimal, DateTime, Guid,
                           Bytes, std::string>;

// The bytes a value of a fixed-size type takes in a row; 0 for the others.
std::size_t FixedSize(ColumnType type);

// The value of a fixed-size type from its FixedSize(type) stored bytes, little-endian; scale
// is a Decimal's. Empty for a Date/Time outside Jet's range.
std::optional<Value> FixedValue(ColumnType type, std::string_view stored, int scale);

// The result a calculated column stores inside its wrapper: 16 bytes, the result's length in
// 32 bits, then the result. Empty when that length runs past the stored bytes.
std::optional<std::string_view> CalculatedResult(std::string_view stored);

// The date and time a stored Date/Time double stands for, to the nearest millisecond: the whole
// part counts days from 1899-12-30, back for negative values, and the fraction's size is the time
// of day, whatever the sign. "YYYY-MM-DD HH:MM:SS", with ".SSS" after it when the time has a
// fraction of a second, which SQLite's date functions read. Empty for a value outside Jet's
// range, 100-01-01 to 9999-12-31 23:59:59.999.
std::optional<std::string> DateTimeText(double stored);

// "-1234.5600" for -12345600 ten-thousandths.
std::string CurrencyText(Currency value);

// The exact text of a stored Decimal: a sign byte (0x80 for negative) and a 96-bit or 128-bit
// whole number in four 32-bit words, the most significant word first and each word least
// significant byte first; scale is the number of digits after the point.
std::string DecimalText(std::string_view stored17, int scale);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" of the 16 stored bytes (the first three groups little-endian).
std::string GuidText(std::string_view stored16);

// Decoded text, and whether something in it could not be decoded and was replaced by U+FFFD.
struct DecodedText {
    std::string utf8;
    bool replaced = false;
};

// The text of a Jet 4 or ACE value: UTF-16LE, or its compressed form, which starts with the
// bytes FF FE and in which a zero byte switches between one byte per character (the high byte
// being zero) and two.
DecodedText DecodeUnicodeText(std::string_view stored);

// The text of Jet 3 values, in the file's code page (1252 for Western Europe).
class CodePageDecoder {
  public:
    // Raises when the system knows no such code page.
    explicit CodePageDecoder(int codePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    DecodedText Decode(std::string_view stored) const;

  private:
    void* converter_;
};

}  // namespace kp::jet
