/*
 * Turns the stored bytes of single values into numbers and exact text. FixedSize and FixedValue
 * belong together: a caller first makes sure that it holds FixedSize bytes, because FixedValue and
 * the helpers under it read without checking lengths. Text takes one of two paths,
 * DecodeUnicodeText or a CodePageDecoder, and both put U+FFFD where something cannot be decoded
 * and set replaced. Values out of range or cut short come back as std::nullopt.
 */
#include "jet/JetValues.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "jet/JetBytes.h"
#include "platform/Error.h"

namespace kp::jet {
namespace {

constexpr long long kFirstDay = -657434;  // 0100-01-01
constexpr long long kLastDay = 2958465;   // 9999-12-31
// Day 0 of a stored date is 1899-12-30, which lies 25569 days before 1970-01-01.
constexpr long long kEpochToUnixDays = -25569;
constexpr long long kMillisecondsPerDay = 86400000;

struct CivilDate {
    long long year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date of a count of days from 1970-01-01.
CivilDate CivilFromDays(long long z) {
    // Counts from 0000-03-01 instead, so that a leap day is the last day of its year, and splits
    // the count into eras of 400 years, 146097 days each. For 1970-01-01, 719468 gives era 4, day
    // 135080 of it, year 369, day 306 of that year and shifted month 10, which is January, so the
    // year goes up by one to 1970.
    z += 719468;
    // Rounds down for negative counts too. Dates that DateTimeText accepts do not need that: year
    // 100 still gives 36465.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long dayOfEra = z - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shiftedMonth = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

DecodedText Utf16ToUtf8(const std::vector<char16_t>& units) {
    DecodedText text;
    text.utf8.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t unit = units[i];
        // A high surrogate counts only with a low one right after it: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200, or U+1F600. The length test comes before the look at the next unit.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            AppendUtf8(text.utf8, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            // A surrogate without its partner has no UTF-8 form. Only this unit is replaced, and
            // the next one is decoded on its own.
            AppendUtf8(text.utf8, kReplacement);
            text.replaced = true;
        } else {
            AppendUtf8(text.utf8, unit);
        }
    }
    return text;
}

unsigned Byte(std::string_view bytes, std::size_t index) {
    // Through unsigned char, because a plain char may be signed and 0xFF would then widen to a
    // huge number.
    return static_cast<unsigned char>(bytes[index]);
}

std::uint64_t LittleEndian(std::string_view bytes, std::size_t count) {
    // Needs the qualification: inside this namespace the bare name would find only this
    // two-argument function.
    return jet::LittleEndian(bytes, 0, count);
}

}  // namespace

// A result of 0 also tells ReadValue that the type has no fixed size. Yes/No falls there too,
// being handled before.
std::size_t FixedSize(ColumnType type) {
    switch (type) {
        case ColumnType::Byte:
            return 1;
        case ColumnType::Integer:
            return 2;
        case ColumnType::LongInteger:
        case ColumnType::Single:
            return 4;
        case ColumnType::Currency:
        case ColumnType::Double:
        case ColumnType::DateTime:
            return 8;
        case ColumnType::ReplicationId:
            return 16;
        case ColumnType::Decimal:
            return 17;
        default:
            return 0;
    }
}

// Precondition: stored holds at least FixedSize(type) bytes.
std::optional<Value> FixedValue(ColumnType type, std::string_view stored, int scale) {
    switch (type) {
        case ColumnType::Byte:
            return static_cast<std::int64_t>(Byte(stored, 0));
        case ColumnType::Integer:
            // The cast to the narrow signed type comes first so that the sign carries over: FF FF
            // is 65535, then -1 as int16_t, and stays -1 in 64 bits.
            return static_cast<std::int64_t>(static_cast<std::int16_t>(LittleEndian(stored, 2)));
        case ColumnType::LongInteger:
            return static_cast<std::int64_t>(static_cast<std::int32_t>(LittleEndian(stored, 4)));
        case ColumnType::Currency:
            return Currency{static_cast<std::int64_t>(LittleEndian(stored, 8))};
        case ColumnType::Single: {
            float single = 0;
            // Copied with memcpy because a value in a page need not be aligned for its type.
            std::memcpy(&single, stored.data(), sizeof single);
            return static_cast<double>(single);
        }
        case ColumnType::Double: {
            double number = 0;
            std::memcpy(&number, stored.data(), sizeof number);
            return number;
        }
        case ColumnType::DateTime: {
            double days = 0;
            std::memcpy(&days, stored.data(), sizeof days);
            std::optional<std::string> text = DateTimeText(days);
            if (!text) return std::nullopt;
            return DateTime{*text};
        }
        case ColumnType::ReplicationId:
            return Guid{GuidText(stored)};
        case ColumnType::Decimal:
            return Decimal{DecimalText(stored, scale)};
        default:
            return std::monostate{};
    }
}

std::optional<std::string_view> CalculatedResult(std::string_view stored) {
    constexpr std::size_t kLengthAt = 16;
    constexpr std::size_t kResultAt = kLengthAt + 4;
    // Comes before the subtraction below, which would wrap around for fewer than 20 bytes. With 28
    // stored bytes a length of 8 fits and 9 does not; bytes after the result are ignored.
    if (stored.size() < kResultAt) return std::nullopt;
    const std::uint64_t length = LittleEndian(stored.substr(kLengthAt), 4);
    if (length > stored.size() - kResultAt) return std::nullopt;
    return stored.substr(kResultAt, static_cast<std::size_t>(length));
}

std::optional<std::string> DateTimeText(double stored) {
    // Refuses NaN and infinities, which cannot be converted to a whole number of days.
    if (!std::isfinite(stored)) return std::nullopt;
    // Cuts toward zero, so the fraction is measured from the whole day on either side of day 0:
    // -1.25 is day -1 at 06:00, 1899-12-29 06:00:00, and -0.5 is the same noon as 0.5.
    double whole = std::trunc(stored);
    if (whole < static_cast<double>(kFirstDay) || whole > static_cast<double>(kLastDay)) return std::nullopt;
    auto days = static_cast<long long>(whole);
    long long milliseconds =
        std::llround(std::fabs(stored - whole) * static_cast<double>(kMillisecondsPerDay));
    // The time of day counts forward from the day's midnight, so a rounding up to midnight is
    // the next calendar day, for negative values too.
    if (milliseconds == kMillisecondsPerDay) {
        ++days;
        milliseconds = 0;
    }
    // Checked again because the rounding may have moved the last permitted day on to year 10000.
    if (days > kLastDay) return std::nullopt;
    CivilDate date = CivilFromDays(days + kEpochToUnixDays);
    const long long seconds = milliseconds / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld", date.year, date.month, date.day,
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
    std::string iso = text;
    if (milliseconds % 1000 != 0) {
        std::snprintf(text, sizeof text, ".%03lld", milliseconds % 1000);
        iso += text;
    }
    return iso;
}

std::string CurrencyText(Currency value) {
    // The magnitude as unsigned, so that the most negative value has one too.
    bool negative = value.tenThousandths < 0;
    auto magnitude = static_cast<unsigned long long>(value.tenThousandths);
    // Two's complement by hand: negating the most negative value as a signed number would
    // overflow. A value of -5 gives magnitude 5 and the text "-0.0005".
    if (negative) magnitude = ~magnitude + 1;
    char text[32];
    std::snprintf(text, sizeof text, "%s%llu.%04llu", negative ? "-" : "", magnitude / 10000,
                  magnitude % 10000);
    return text;
}

// Reads 17 bytes without a check: the sign at 0 and the four words at 1, 5, 9 and 13.
std::string DecimalText(std::string_view stored17, int scale) {
    std::array<std::uint32_t, 4> words{};
    for (std::size_t word = 0; word < words.size(); ++word) {
        std::size_t at = 1 + 4 * word;
        words[word] = Byte(stored17, at) | Byte(stored17, at + 1) << 8 | Byte(stored17, at + 2) << 16 |
                      static_cast<std::uint32_t>(Byte(stored17, at + 3)) << 24;
    }
    std::string digits;
    bool zero = false;
    // Long division of the whole 128-bit number by 10, one digit per pass, the last digit first.
    // The remainder stays below 10, so each quotient fits 32 bits again. At least one pass is
    // made, so zero gives "0".
    while (!zero) {
        std::uint64_t remainder = 0;
        zero = true;
        for (std::uint32_t& word : words) {
            std::uint64_t current = remainder << 32 | word;
            word = static_cast<std::uint32_t>(current / 10);
            remainder = current % 10;
            zero = zero && word == 0;
        }
        digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    }
    auto places = static_cast<std::size_t>(scale > 0 ? scale : 0);
    // Pads so that one digit is left before the point: 5 with scale 4 becomes "00005", then
    // "0.0005".
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    if (places > 0) digits.insert(digits.size() - places, ".");
    // A zero gets no minus sign even if its sign byte is set, so there is no "-0.00".
    bool negative = (Byte(stored17, 0) & 0x80) != 0 && digits.find_first_not_of("0.") != std::string::npos;
    return negative ? "-" + digits : digits;
}

std::string GuidText(std::string_view stored16) {
    // The text takes 38 characters and the closing null.
    char text[40];
    auto b = [&](std::size_t i) { return Byte(stored16, i); };
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  b(3), b(2), b(1), b(0), b(5), b(4), b(7), b(6), b(8), b(9), b(10), b(11), b(12), b(13),
                  b(14), b(15));
    return text;
}

DecodedText DecodeUnicodeText(std::string_view stored) {
    std::vector<char16_t> units;
    units.reserve(stored.size());
    bool oddByte = false;
    if (stored.size() >= 2 && Byte(stored, 0) == 0xFF && Byte(stored, 1) == 0xFE) {
        bool compressed = true;
        for (std::size_t i = 2; i < stored.size();) {
            // Tested before the mode, so a zero byte switches in both modes and yields no
            // character. FF FE 41 42 00 AC 20 00 43 gives A and B, then U+20AC from two bytes,
            // then C.
            if (Byte(stored, i) == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                units.push_back(static_cast<char16_t>(Byte(stored, i++)));
            } else if (i + 1 < stored.size()) {
                units.push_back(static_cast<char16_t>(Byte(stored, i) | Byte(stored, i + 1) << 8));
                i += 2;
            } else {
                // One byte is left where a unit needs two. It can only be the last one, so its
                // U+FFFD is added at the end of the text.
                oddByte = true;
                ++i;
            }
        }
    } else {
        for (std::size_t i = 0; i + 1 < stored.size(); i += 2)
            units.push_back(static_cast<char16_t>(Byte(stored, i) | Byte(stored, i + 1) << 8));
        oddByte = stored.size() % 2 != 0;
    }
    DecodedText text = Utf16ToUtf8(units);
    if (oddByte) {
        AppendUtf8(text.utf8, kReplacement);
        text.replaced = true;
    }
    return text;
}

CodePageDecoder::CodePageDecoder(int codePage) {
    std::string name = "CP" + std::to_string(codePage);
    iconv_t converter = iconv_open("UTF-8", name.c_str());
    // iconv_open reports failure as -1, not null. Throwing here also means that the destructor
    // never runs on a converter that was not opened.
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        throw Error(ErrorNumber::InvalidArgument, "La codifica dei testi del file (pagina di codici " +
                                                      std::to_string(codePage) + ") non è nota al sistema.");
    }
    converter_ = converter;
}

CodePageDecoder::~CodePageDecoder() {
    iconv_close(static_cast<iconv_t>(converter_));
}

// Although const, it changes the state inside the shared converter, so one decoder must not serve
// two calls at once.
DecodedText CodePageDecoder::Decode(std::string_view stored) const {
    DecodedText text;
    std::size_t ascii = 0;
    while (ascii < stored.size() && Byte(stored, ascii) < 0x80) ++ascii;
    // The leading ASCII bytes are copied as they are, and a text made only of them never reaches
    // iconv.
    text.utf8.assign(stored.substr(0, ascii));
    if (ascii == stored.size()) return text;
    auto converter = static_cast<iconv_t>(converter_);
    // Puts the converter back in its initial state, so that nothing is carried over from an
    // earlier text that ended badly.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // A copy, because iconv takes a pointer to non-const input.
    std::string rest(stored.substr(ascii));
    char* in = rest.data();
    std::size_t inLeft = rest.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        // Appended before the result is looked at, since iconv may have written good characters
        // before it stopped.
        text.utf8.append(buffer, static_cast<std::size_t>(out - buffer));
        // E2BIG only means that the buffer is full; in and inLeft have moved on, so the next round
        // continues from there.
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // A byte that the code page leaves undefined, or a character cut short.
        AppendUtf8(text.utf8, kReplacement);
        text.replaced = true;
        // Skips a single byte, so that the loop always advances and the bytes after it get their
        // own chance to be decoded.
        ++in;
        --inLeft;
    }
    return text;
}

}  // namespace kp::jet
