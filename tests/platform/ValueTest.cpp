/*
 * Checks which of two Variants FirstNonEmpty picks, and how a Variant converts to text, integer
 * and boolean. Both run from tables of cases, in which Variant's special states, Empty and Null,
 * stand beside ordinary values. The two states are kept apart throughout: Empty converts to a
 * neutral value, while Null raises.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/Error.h"
#include "platform/ValueUtils.h"
#include "platform/Variant.h"
#include "tests/support/CaseName.h"
#include "tests/support/RaisedError.h"

namespace kp {
namespace {

using test::PrintTo;

struct FirstNonEmptyCase {
    const char* name;
    std::vector<Variant> candidates;
    Variant expected;
};

class FirstNonEmptyTest : public ::testing::TestWithParam<FirstNonEmptyCase> {};

TEST_P(FirstNonEmptyTest, ReturnsTheFirstCandidateHoldingAValue) {
    const std::vector<Variant>& c = GetParam().candidates;
    // at() makes a case with fewer than two candidates throw instead of reading past the end; a
    // third one would be ignored.
    Variant result = ValueUtils::Instance().FirstNonEmpty({c.at(0), c.at(1)});
    EXPECT_EQ(result, GetParam().expected);
    // ToText raises on Null, so two Null candidates must come back as Empty and not as Null.
    EXPECT_NO_THROW(result.ToText());
}

// Empty, Null and the zero-length text are passed over. The number 0 and a single blank count as
// values and win over the second candidate.
INSTANTIATE_TEST_SUITE_P(
    Candidates, FirstNonEmptyTest,
    ::testing::Values(FirstNonEmptyCase{"BothTexts", {"/bag.mdb", "/reg.mdb"}, "/bag.mdb"},
                      FirstNonEmptyCase{"EmptyFirst", {Variant(), "/reg.mdb"}, "/reg.mdb"},
                      FirstNonEmptyCase{"NullFirst", {Variant::Null(), "/reg.mdb"}, "/reg.mdb"},
                      FirstNonEmptyCase{"ZeroLengthFirst", {"", "/reg.mdb"}, "/reg.mdb"},
                      FirstNonEmptyCase{"NumberFirst", {Variant(0), "/reg.mdb"}, Variant(0)},
                      FirstNonEmptyCase{"BlankIsAValue", {" ", "/reg.mdb"}, " "},
                      FirstNonEmptyCase{"Neither", {Variant(), ""}, Variant()},
                      FirstNonEmptyCase{"NeitherNull", {Variant::Null(), Variant::Null()}, Variant()}),
    test::CaseName());

TEST(ValueUtilsTest, OneInstance) {
    EXPECT_EQ(&ValueUtils::Instance(), &ValueUtils::Instance());
}

struct ConversionCase {
    const char* name;
    Variant value;
    // In this and the next two fields nullopt means that the conversion must raise, which differs
    // from an expected "", 0 or false.
    std::optional<std::string> text;
    std::optional<std::int64_t> integer;
    std::optional<bool> boolean;
};

class VariantConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// A conversion with no expected result must raise.
TEST_P(VariantConversionTest, ConvertsOrRaises) {
    const ConversionCase& c = GetParam();
    if (c.text)
        EXPECT_EQ(c.value.ToText(), *c.text);
    else
        EXPECT_THROW(c.value.ToText(), Error);
    if (c.integer)
        EXPECT_EQ(c.value.ToInteger(), *c.integer);
    else
        EXPECT_THROW(c.value.ToInteger(), Error);
    if (c.boolean)
        EXPECT_EQ(c.value.ToBoolean(), *c.boolean);
    else
        EXPECT_THROW(c.value.ToBoolean(), Error);
}

// True becomes -1 as an integer, not 1. " 7 " keeps its blanks as text but reads as 7, whereas a
// date does not convert to a number.
INSTANTIATE_TEST_SUITE_P(
    Values, VariantConversionTest,
    ::testing::Values(ConversionCase{"Empty", Variant(), "", 0, false},
                      ConversionCase{"Null", Variant::Null(), std::nullopt, std::nullopt, std::nullopt},
                      ConversionCase{"True", Variant(true), "True", -1, true},
                      ConversionCase{"Integer", Variant(std::int64_t{42}), "42", 42, true},
                      ConversionCase{"Double", Variant(2.5), "2.5", 2, true},
                      ConversionCase{"NumericText", Variant(" 7 "), " 7 ", 7, true},
                      ConversionCase{"Text", Variant("Contratto"), "Contratto", std::nullopt, std::nullopt},
                      ConversionCase{"Date", Variant::Date("2024-03-01 10:00:00"), "2024-03-01 10:00:00",
                                     std::nullopt, std::nullopt}),
    test::CaseName());

// The table above accepts an Error of whatever number; this pins down the one for Null.
TEST(VariantTest, NullRaisesInvalidUseOfNull) {
    const Error error = test::RaisedError([&] { Variant::Null().ToText(); });
    EXPECT_EQ(error.Number(), ErrorNumber::InvalidUseOfNull);
}

}  // namespace
}  // namespace kp
