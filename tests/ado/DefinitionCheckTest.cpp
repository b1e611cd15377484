#include "ado/DefinitionCheck.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Error.h"
#include "tests/support/CaseName.h"

namespace kp::ado {
namespace {

using test::PrintTo;

struct CheckedText {
    const char* name;
    const char* sql;
    bool accepted;
};

class DefinitionCheckTest : public ::testing::TestWithParam<CheckedText> {};

// The check stands alone: a text the parser would never hand it (two statements, nothing at all)
// is refused by the check itself, with the engine's reason or its own.
TEST_P(DefinitionCheckTest, AcceptsExactlyOneStatementTheEngineReads) {
    DefinitionCheck check;
    if (GetParam().accepted) {
        EXPECT_NO_THROW(check.Check(GetParam().sql));
        return;
    }
    try {
        check.Check(GetParam().sql);
        ADD_FAILURE() << "accepted: " << GetParam().sql;
    } catch (const Error& error) {
        EXPECT_EQ(error.Number(), static_cast<long>(ErrorNumber::InvalidArgument));
        EXPECT_EQ(error.Description().rfind("La nuova definizione della tabella non è valida (", 0), 0u)
            << error.Description();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DefinitionCheckTest,
    ::testing::Values(
        CheckedText{"OneTable", "CREATE TABLE t (a INTEGER, b TEXT)", true},
        CheckedText{"OneTableAndItsSemicolon", "CREATE TABLE t (a INTEGER);", true},
        CheckedText{"OneTableAndAComment", "CREATE TABLE t (a INTEGER) -- nota", true},
        CheckedText{"TwoStatements", "CREATE TABLE t (a INTEGER); CREATE TABLE u (b TEXT)", false},
        CheckedText{"ATableAndADeletion", "CREATE TABLE t (a INTEGER); DELETE FROM sqlite_schema", false},
        CheckedText{"Nothing", "", false}, CheckedText{"OnlyAComment", "/* niente */", false},
        CheckedText{"ASyntaxError", "CREATE TABLE t (a INTEGER,)", false}),
    test::CaseName());

TEST(DefinitionCheckAppendedColumnTest, TriesTheWholeTextWhereTheColumnAloneCannotTell) {
    DefinitionCheck check;
    const TableDefinition plain = TableDefinition::Parse("CREATE TABLE t (a INTEGER)");
    // A column that reads alone is enough for a plain table: the whole text is not tried.
    EXPECT_NO_THROW(check.CheckAppendedColumn(plain, "b", "b TEXT", "CREATE TABLE t (a INTEGER, b TEXT)"));
    // A column of a name the table has already: the whole text is tried, and refused.
    EXPECT_THROW(check.CheckAppendedColumn(plain, "a", "a TEXT", "CREATE TABLE t (a INTEGER, a TEXT)"),
                 Error);
    // A STRICT table refuses what a plain one accepts (a type it does not know).
    const TableDefinition strict = TableDefinition::Parse("CREATE TABLE t (a INTEGER) STRICT");
    EXPECT_THROW(check.CheckAppendedColumn(strict, "b", "b VARCHAR(5)",
                                           "CREATE TABLE t (a INTEGER, b VARCHAR(5)) STRICT"),
                 Error);
}

}  // namespace
}  // namespace kp::ado
