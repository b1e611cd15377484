/*
 * Checks how values stored in a Jet database become typed values and text: dates, currency,
 * decimals, GUIDs, fixed-size columns and strings. Most tests are tables of cases, where a stored
 * value goes through one conversion function and the result is compared with an exact text or
 * value. A result of std::nullopt stands for a stored date that has no text. Decoded strings also
 * carry a flag that tells whether some input had to be replaced. Limits and malformed input stand
 * in the tables next to the ordinary cases.
 */
#include "jet/JetValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Error.h"
#include "tests/support/CaseName.h"

namespace kp::jet {
namespace {

using test::PrintTo;

// A day count and the text it gives; expected is std::nullopt when the count is outside the years
// 100 to 9999, rounds past them, or is no finite number.
struct DateCase {
    std::string name;
    double stored;
    std::optional<std::string> expected;
};

class DateTimeTextTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTimeTextTest, GivesTheDateToTheMillisecond) {
    EXPECT_EQ(DateTimeText(GetParam().stored), GetParam().expected);
}

// The whole part counts days from 1899-12-30 and the fraction is a time that runs forward even
// below zero: -1.25 is day -1, 1899-12-29, plus 0.25 of a day, 06:00. Rounding to the millisecond
// comes before the day is settled: -1.99999999999 lies under a microsecond short of midnight and
// so gives 1899-12-30. In the same way 2958465.999999999 rounds up to day 2958466 and is refused,
// while 23:59:59.999 of day 2958465 still has a text.
INSTANTIATE_TEST_SUITE_P(
    Values, DateTimeTextTest,
    ::testing::Values(
        DateCase{"DayZero", 0.0, "1899-12-30 00:00:00"}, DateCase{"NoonOfDayTwo", 2.5, "1900-01-01 12:00:00"},
        DateCase{"NegativeCountsBackWithAPositiveTime", -1.25, "1899-12-29 06:00:00"},
        DateCase{"MinusHalfIsNoonOfDayZero", -0.5, "1899-12-30 12:00:00"},
        DateCase{"Y2K", 36526.0, "2000-01-01 00:00:00"},
        DateCase{"LeapDay2000", 36585.75, "2000-02-29 18:00:00"},
        DateCase{"NoLeapDay1900", 61.0, "1900-03-01 00:00:00"},
        DateCase{"OneSecond", 1.0 / 86400, "1899-12-30 00:00:01"},
        DateCase{"SixTenthsOfASecondKept", 43831.0 + 0.6 / 86400, "2020-01-01 00:00:00.600"},
        DateCase{"LastSecondOfTheYearStaysInIt", 44196.0 + 86399.6 / 86400, "2020-12-31 23:59:59.600"},
        DateCase{"WholeSecondStoredJustBelowIt", 36526.5 - 1e-11, "2000-01-01 12:00:00"},
        DateCase{"NegativeJustBeforeMidnightIsNextDay", -1.99999999999, "1899-12-30 00:00:00"},
        DateCase{"LastMillisecondOfJet", 2958465.0 + 86399.999 / 86400, "9999-12-31 23:59:59.999"},
        DateCase{"FirstDayOfJet", -657434.0, "0100-01-01 00:00:00"},
        DateCase{"Year999", -328717.0, "0999-12-31 00:00:00"},
        DateCase{"LastSecondOfJet", 2958465.0 + 86399.0 / 86400, "9999-12-31 23:59:59"},
        DateCase{"BeforeJet", -657435.0, std::nullopt}, DateCase{"AfterJet", 2958466.0, std::nullopt},
        DateCase{"RoundsPastJet", 2958465.999999999, std::nullopt},
        DateCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        DateCase{"Infinite", std::numeric_limits<double>::infinity(), std::nullopt}),
    test::CaseName());

// The integer counts ten-thousandths, so 5 is 0.0005 and -12345600 is -1234.5600. Both ends of the
// 64-bit range must come out digit for digit, which a double could not do. The smallest value has
// no positive counterpart in 64 bits, so plain negation would overflow on it.
TEST(CurrencyTextTest, WritesFourDecimalsExactly) {
    EXPECT_EQ(CurrencyText({0}), "0.0000");
    EXPECT_EQ(CurrencyText({5}), "0.0005");
    EXPECT_EQ(CurrencyText({-12345600}), "-1234.5600");
    EXPECT_EQ(CurrencyText({std::numeric_limits<std::int64_t>::max()}), "922337203685477.5807");
    EXPECT_EQ(CurrencyText({std::numeric_limits<std::int64_t>::min()}), "-922337203685477.5808");
}

// A stored Decimal: the sign byte, then four 32-bit words, the most significant first, each
// least significant byte first.
std::string StoredDecimal(bool negative, std::uint32_t w3, std::uint32_t w2, std::uint32_t w1,
                          std::uint32_t w0) {
    std::string bytes(1, negative ? '\x80' : '\0');
    for (std::uint32_t word : {w3, w2, w1, w0}) {
        // Low byte first: 123456 is 0x0001E240 and is appended as 40 E2 01 00. With the sign byte
        // the result is 17 bytes long.
        for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((word >> shift) & 0xFF);
    }
    return bytes;
}

struct DecimalCase {
    std::string name;
    std::string stored;
    int scale;
    std::string expected;
};

class DecimalTextTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTextTest, WritesTheExactDecimal) {
    EXPECT_EQ(DecimalText(GetParam().stored, GetParam().scale), GetParam().expected);
}

// The scale only places the point: 123456 at scale 2 is 1234.56 and at scale 4 is 12.3456. When
// there are fewer digits than the scale, zeros fill the gap, so 5 at scale 3 is 0.005. A zero
// drops its sign but keeps its decimal places.
INSTANTIATE_TEST_SUITE_P(
    Values, DecimalTextTest,
    ::testing::Values(DecimalCase{"Whole", StoredDecimal(false, 0, 0, 0, 123456), 0, "123456"},
                      DecimalCase{"TwoPlaces", StoredDecimal(false, 0, 0, 0, 123456), 2, "1234.56"},
                      DecimalCase{"Negative", StoredDecimal(true, 0, 0, 0, 123456), 4, "-12.3456"},
                      DecimalCase{"LeadingZeros", StoredDecimal(false, 0, 0, 0, 5), 3, "0.005"},
                      DecimalCase{"NegativeZeroHasNoSign", StoredDecimal(true, 0, 0, 0, 0), 2, "0.00"},
                      // 2^32 + 1: the words are read most significant first.
                      DecimalCase{"TwoWords", StoredDecimal(false, 0, 0, 1, 1), 0, "4294967297"},
                      // 10^28 - 1, the largest Decimal Jet keeps: 0x204FCE5E 3E250261 10000000 - 1.
                      DecimalCase{"TwentyEightNines",
                                  StoredDecimal(false, 0, 0x204FCE5E, 0x3E250261, 0x0FFFFFFF), 10,
                                  "999999999999999999.9999999999"}),
    test::CaseName());

struct FixedCase {
    std::string name;
    ColumnType type;
    std::string stored;
    std::optional<Value> expected;
};

class FixedValueTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedValueTest, IsReadFromItsLittleEndianBytes) {
    // The size is asserted first, so a mistyped byte string ends the case before FixedValue reads
    // it.
    ASSERT_EQ(GetParam().stored.size(), FixedSize(GetParam().type));
    // The scale of 2 is passed for every type, but of the expected values only the Decimal's
    // depends on it: 0x3039 is 12345, which gives 123.45.
    EXPECT_EQ(FixedValue(GetParam().type, GetParam().stored, 2), GetParam().expected);
}

using namespace std::string_literals;

// The s suffix keeps the zero bytes inside the literals; a plain literal turned into a string
// would end at the first one. Byte is unsigned, so FF is 255, while Integer is signed, so FE FF is
// 0xFFFE, which is -2.
INSTANTIATE_TEST_SUITE_P(
    Values, FixedValueTest,
    ::testing::Values(
        FixedCase{"Byte", ColumnType::Byte, "\xff"s, Value(std::int64_t{255})},
        FixedCase{"NegativeInteger", ColumnType::Integer, "\xfe\xff"s, Value(std::int64_t{-2})},
        FixedCase{"LongInteger", ColumnType::LongInteger, "\x01\x02\x03\x04"s,
                  Value(std::int64_t{0x04030201})},
        FixedCase{"NegativeCurrency", ColumnType::Currency, "\x00\xff\xff\xff\xff\xff\xff\xff"s,
                  Value(Currency{-256})},
        // 1.5 as IEEE 754 single and double.
        FixedCase{"Single", ColumnType::Single, "\x00\x00\xc0\x3f"s, Value(1.5)},
        FixedCase{"Double", ColumnType::Double, "\x00\x00\x00\x00\x00\x00\xf8\x3f"s, Value(1.5)},
        // 2.5 days after 1899-12-30.
        FixedCase{"DateTime", ColumnType::DateTime, "\x00\x00\x00\x00\x00\x00\x04\x40"s,
                  Value(DateTime{"1900-01-01 12:00:00"})},
        // 1e6 days, past 9999-12-31.
        FixedCase{"DateTimePastJet", ColumnType::DateTime, "\x00\x00\x00\x00\x80\x84\x4e\x41"s, std::nullopt},
        FixedCase{"ReplicationId", ColumnType::ReplicationId, std::string(16, '\x11'),
                  Value(Guid{"{11111111-1111-1111-1111-111111111111}"})},
        FixedCase{"DecimalWithItsScale", ColumnType::Decimal,
                  "\x80"s + std::string(12, '\0') + "\x39\x30\0\0"s, Value(Decimal{"-123.45"})}),
    test::CaseName());

TEST(GuidTextTest, WritesTheFirstThreeGroupsLittleEndian) {
    std::string stored;
    // The bytes run from 00 to 0F, so each digit pair of the text tells its place in storage: the
    // first groups reverse 4, 2 and 2 bytes, and the last eight bytes keep their order.
    for (int i = 0; i < 16; ++i) stored += static_cast<char>(i);
    EXPECT_EQ(GuidText(stored), "{03020100-0504-0706-0809-0A0B0C0D0E0F}");
}

// Shared by the Unicode and the code page tests. replaced is true when some input could not be
// decoded and U+FFFD, the bytes EF BF BD in UTF-8, stands in its place.
struct TextCase {
    std::string name;
    std::string stored;
    std::string expected;
    bool replaced;
};

class UnicodeTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(UnicodeTextTest, DecodesToUtf8) {
    DecodedText text = DecodeUnicodeText(GetParam().stored);
    EXPECT_EQ(text.utf8, GetParam().expected);
    EXPECT_EQ(text.replaced, GetParam().replaced);
}

// A leading FF FE marks compressed text, which starts at one byte per character. In the switching
// case, a is one byte, the zero switches, AC 20 is U+20AC, the next zero switches back and b is
// one byte again. The literals are split after \xfe because a hex escape would swallow a following
// C or a as another digit. Half a surrogate pair or a single byte left at the end gives one
// U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Values, UnicodeTextTest,
    ::testing::Values(TextCase{"Empty", "", "", false}, TextCase{"Utf16", "A\0\xe0\0"s, "Aà", false},
                      TextCase{"Compressed",
                               "\xff\xfe"
                               "Citt\xe0"s,
                               "Città", false},
                      // A zero byte switches to two bytes per character and back.
                      TextCase{"CompressedWithSwitches",
                               "\xff\xfe"
                               "a\0\xac\x20\0b"s,
                               "a€b", false},
                      TextCase{"SurrogatePair", "\x3d\xd8\x00\xde"s, "\xf0\x9f\x98\x80", false},
                      TextCase{"LoneSurrogate", "x\0\x3d\xd8"s, "x\xef\xbf\xbd", true},
                      TextCase{"OddByte", "x\0y"s, "x\xef\xbf\xbd", true}),
    test::CaseName());

class CodePageTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(CodePageTextTest, DecodesWindows1252ToUtf8) {
    CodePageDecoder decoder(1252);
    DecodedText text = decoder.Decode(GetParam().stored);
    EXPECT_EQ(text.utf8, GetParam().expected);
    EXPECT_EQ(text.replaced, GetParam().replaced);
}

// Bytes above 7F show that the code page is applied: E4 is ä and 80 is the euro sign. 81 has no
// character in Windows-1252, so it is replaced and the text after it is kept.
INSTANTIATE_TEST_SUITE_P(Values, CodePageTextTest,
                         ::testing::Values(TextCase{"Ascii", "Orders 1997", "Orders 1997", false},
                                           TextCase{"Accents", "Ums\xe4tze", "Umsätze", false},
                                           TextCase{"Euro", "5 \x80", "5 €", false},
                                           TextCase{"UndefinedByte", "a\x81z", "a\xef\xbf\xbdz", true}),
                         test::CaseName());

TEST(CodePageDecoderTest, RefusesACodePageTheSystemDoesNotKnow) {
    // The refusal comes from the constructor, before there is any text to decode.
    EXPECT_THROW(CodePageDecoder(4242), Error);
}

}  // namespace
}  // namespace kp::jet
