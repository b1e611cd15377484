#include <string>
#include <vector>

#include "conversion/ArchiveTexts.h"
#include "conversion/ScriptEventCatalogue.h"
#include "tests/conversion/ConversionFixture.h"
#include "tests/support/ExpectedTexts.h"

// The catalogue and the statements of the conversion held against the expected texts: in the
// code, in what the run asks of the archive component, and in a converted archive.
namespace kp::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using tools::SampleSchema;

// The archive component as the run meets it, keeping what it is asked to list.
class ListRecordingArchive : public ArchiveAccess {
  public:
    // Each call as its query and its three numbers.
    Rows lists;

    std::shared_ptr<ado::Recordset> OpenRecordset(const std::string& query, int cursorType, int lockType,
                                                  int options) override {
        lists.push_back(
            {query, std::to_string(cursorType), std::to_string(lockType), std::to_string(options)});
        return ArchiveAccess::OpenRecordset(query, cursorType, lockType, options);
    }
};

// A text as an SQL string literal, every apostrophe inside it doubled.
std::string Literal(const std::string& text) {
    std::string literal = "'";
    for (char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
    return literal + "'";
}

TEST(WrittenTextsTest, TheCodesCatalogueIsTheWrittenOne) {
    Rows functions;
    for (const auto& row : conversion::kScriptFunctions)
        functions.push_back({row.codeitem, row.firma, row.returnValue, row.descr});
    EXPECT_EQ(functions, Expected().Rows("function"));

    Rows params;
    for (const auto& row : conversion::kScriptParams)
        params.push_back({row.codeitem, row.param, std::to_string(row.numOrdine), row.descr});
    EXPECT_EQ(params, Expected().Rows("param"));
}

// The statement of each row is its insert form and its values, as the file says they are joined.
TEST(WrittenTextsTest, EachCatalogueStatementIsItsInsertFormAndItsValues) {
    for (const auto& row : Expected().Rows("function")) {
        EXPECT_EQ(conversion::ScriptFunctionInsert(row[0], row[1], row[2], row[3]),
                  Expected().Text("insert.function") + Literal(row[0]) + "," + Literal(row[1]) + "," +
                      Literal(row[2]) + "," + Literal(row[3]) + ")");
    }
    for (const auto& row : Expected().Rows("param")) {
        EXPECT_EQ(conversion::ScriptParamInsert(row[0], row[1], row[3], std::stoi(row[2])),
                  Expected().Text("insert.param") + Literal(row[0]) + "," + Literal(row[1]) + "," + row[2] +
                      "," + Literal(row[3]) + ")");
    }
}

TEST(WrittenTextsTest, TheCodesWideningStatementsAreTheWrittenOnes) {
    EXPECT_EQ((std::vector<std::string>{conversion::kWidenScriptCode, conversion::kWidenQueryItemName,
                                        conversion::kWidenQueryTableName}),
              Expected().Texts("alter"));
}

class WrittenTextsInTheArchiveTest : public ConversionTest,
                                     public ::testing::WithParamInterface<SampleSchema> {};

TEST_P(WrittenTextsInTheArchiveTest, TheConvertedArchiveHoldsTheWrittenCatalogue) {
    const std::string path = MakeArchive(GetParam());
    ASSERT_EQ(Convert(*OpenBag(path)), ConversionOutcome::Converted);

    PlainSql sql(path);
    EXPECT_EQ(sql.Rows("SELECT codeitem, firma, return, descr FROM SYS_SCRIPT_FUNC ORDER BY rowid"),
              Expected().Rows("function"));
    EXPECT_EQ(sql.Rows("SELECT codeitem, param, num_ordine, descr FROM SYS_SCRIPT_PARAM ORDER BY rowid"),
              Expected().Rows("param"));
    // The zero-length text, not a null; the position as a number, not a text.
    EXPECT_EQ(sql.Rows("SELECT DISTINCT typeof(return) FROM SYS_SCRIPT_FUNC"), (Rows{{"text"}}));
    EXPECT_EQ(sql.Rows("SELECT DISTINCT typeof(num_ordine) FROM SYS_SCRIPT_PARAM"), (Rows{{"integer"}}));
}

TEST_P(WrittenTextsInTheArchiveTest, TheRunAsksForTheArchiveListAsWritten) {
    const std::string path = MakeArchive(GetParam());
    const auto archive = std::make_shared<ListRecordingArchive>();
    ASSERT_EQ(Convert(*OpenBag(path, archive)), ConversionOutcome::Converted);

    std::vector<std::string> expected{Expected().Text("archive-list.query")};
    for (long number : Expected().Numbers("archive-list.numbers")) expected.push_back(std::to_string(number));
    EXPECT_EQ(archive->lists, (Rows{expected}));
}

INSTANTIATE_TEST_SUITE_P(Schemas, WrittenTextsInTheArchiveTest,
                         ::testing::Values(SampleSchema::V01_05, SampleSchema::V01_09),
                         [](const ::testing::TestParamInfo<SampleSchema>& schema) {
                             return schema.param == SampleSchema::V01_05 ? "V01_05" : "V01_09";
                         });

}  // namespace
}  // namespace kp::test
