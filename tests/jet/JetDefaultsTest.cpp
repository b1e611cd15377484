/*
 * Checks how the default expression of a Jet column is turned into the SQL default of the archive,
 * one expression and column type per case. The same expression can give different results by type,
 * and one that cannot be carried exactly gives no result at all.
 */
#include "jet/JetDefaults.h"

#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

namespace kp::jet {
namespace {

using test::PrintTo;

struct DefaultCase {
    std::string name;
    std::string jet;
    ColumnType type;
    // SQL text in parentheses, or nullopt when the expression has no stored form for this type.
    std::optional<std::string> archive;
};

class ArchiveDefaultTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(ArchiveDefaultTest, IsTheColumnsStoredForm) {
    EXPECT_EQ(ArchiveDefault(GetParam().jet, GetParam().type), GetParam().archive);
}

using T = ColumnType;

// Currency is scaled by 10000, so 12.5 gives 125000, while 0.00001 is below one unit and is
// refused, not rounded. True is 1 in a Yes/No column but -1 in a number. Jet's doubled double
// quote becomes a single one, and an apostrophe is doubled for SQL. A date serial counts days from
// 1899-12-30, its fraction being the time: 36526.5 is noon on 2000-01-01.
INSTANTIATE_TEST_SUITE_P(
    Expressions, ArchiveDefaultTest,
    ::testing::Values(
        DefaultCase{"WholeNumber", "1", T::Integer, "(1)"},
        DefaultCase{"NegativeLong", "-25", T::LongInteger, "(-25)"},
        DefaultCase{"WithEqualsSign", "=0", T::Double, "(0)"},
        DefaultCase{"CurrencyInTenThousandths", "12.5", T::Currency, "(125000)"},
        DefaultCase{"NegativeCurrency", "-0.0001", T::Currency, "(-1)"},
        DefaultCase{"CurrencyTooPrecise", "0.00001", T::Currency, std::nullopt},
        DefaultCase{"DecimalAsText", "1.50", T::Decimal, "('1.50')"},
        DefaultCase{"YesNoWord", "=No", T::YesNo, "(0)"}, DefaultCase{"YesNoTrue", "True", T::YesNo, "(1)"},
        DefaultCase{"YesNoNumber", "-1", T::YesNo, "(1)"},
        DefaultCase{"TrueInANumber", "Yes", T::Integer, "(-1)"},
        DefaultCase{"QuotedText", "\"Italia\"", T::Text, "('Italia')"},
        DefaultCase{"QuoteInText", "\"l'\"\"anno\"\"\"", T::Text, "('l''\"anno\"')"},
        DefaultCase{"NumberInText", "0", T::Text, "('0')"},
        DefaultCase{"TextInANumber", "\"0\"", T::LongInteger, std::nullopt},
        DefaultCase{"Null", "Null", T::Text, ""},
        DefaultCase{"Now", "Now()", T::DateTime, "(strftime('%Y-%m-%d %H:%M:%S','now','localtime'))"},
        DefaultCase{"Date", "=Date()", T::DateTime, "(strftime('%Y-%m-%d 00:00:00','now','localtime'))"},
        DefaultCase{"Time", "Time()", T::DateTime, "(strftime('1899-12-30 %H:%M:%S','now','localtime'))"},
        DefaultCase{"UsDateLiteral", "#12/31/1999#", T::DateTime, "('1999-12-31 00:00:00')"},
        DefaultCase{"IsoDateLiteral", "#2024-02-29#", T::DateTime, "('2024-02-29 00:00:00')"},
        DefaultCase{"NoSuchDate", "#2023-02-29#", T::DateTime, std::nullopt},
        DefaultCase{"DateSerial", "36526.5", T::DateTime, "('2000-01-01 12:00:00')"},
        DefaultCase{"Expression", "DateAdd(\"d\",1,Date())", T::DateTime, std::nullopt},
        DefaultCase{"Function", "GenGUID()", T::ReplicationId, std::nullopt},
        DefaultCase{"BareWord", "Italia", T::Text, std::nullopt}),
    test::CaseName());

}  // namespace
}  // namespace kp::jet
