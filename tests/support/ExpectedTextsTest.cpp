/*
 * Feeds short inline contents to ExpectedTexts::Parse and compares what the lookups return,
 * without reading the real texts file. Accepted content is checked field by field. Malformed
 * content must raise while it is parsed, whereas a lookup that doesn't suit its entry raises only
 * when it is made.
 */
#include "tests/support/ExpectedTexts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "tests/support/CaseName.h"

namespace kp::test {
namespace {

using test::PrintTo;

TEST(ExpectedTextsTest, JoinsThePiecesOfEachField) {
    // An indented line continues the entry above it, so "message" and the second "row" each span
    // two lines. The bare word shared takes the text of the entry defined before it.
    const auto texts = ExpectedTexts::Parse(
        "# a comment\n"
        "shared = \"comune\"\n"
        "message = \"Riga uno \" CR LF\n"
        "    CR LF QUOTE \"Fine\" QUOTE \" in \" <path> \".bak\"\n"
        "numbers = -1 | 0 | 12\n"
        "row = \"a\" | 3 | shared\n"
        "row = \"\" | 0\n"
        "    | \"b|c\"\n");

    EXPECT_EQ(texts.Text("message", {{"path", "/dati.mdb"}}), "Riga uno \r\n\r\n\"Fine\" in /dati.mdb.bak");
    EXPECT_EQ(texts.Numbers("numbers"), (std::vector<long>{-1, 0, 12}));
    // The second row gets its third field from the continuation line, and the bar inside the
    // quotes of "b|c" doesn't split it.
    EXPECT_EQ(texts.Rows("row"),
              (std::vector<std::vector<std::string>>{{"a", "3", "comune"}, {"", "0", "b|c"}}));
    EXPECT_EQ(texts.Texts("shared"), (std::vector<std::string>{"comune"}));
}

TEST(ExpectedTextsTest, ShowsEachCrLfAsOneLineBreak) {
    // The last line break is a lone LF and must stay as it is.
    EXPECT_EQ(AsShown("uno\r\n\r\ndue\r\ntre\n"), "uno\n\ndue\ntre\n");
}

struct RefusedCase {
    const char* name;
    const char* content;
};

class UnreadableTextsTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(UnreadableTextsTest, AreRefusedWhole) {
    EXPECT_THROW(ExpectedTexts::Parse(GetParam().content), std::runtime_error);
}

// NameOfARow is refused because r has two entries, so the name stands for no single text.
INSTANTIATE_TEST_SUITE_P(
    Contents, UnreadableTextsTest,
    ::testing::Values(
        RefusedCase{"UnclosedQuote", "a = \"testo\n"}, RefusedCase{"UnclosedPart", "a = \"testo\" <path\n"},
        RefusedCase{"CarriageReturnInTheFile", "a = \"testo\"\r\n"},
        RefusedCase{"IndentedLineWithoutEntry", "    \"testo\"\n"},
        RefusedCase{"IndentedLineAfterABlankLine", "a = \"uno\"\n\n    \"due\"\n"},
        RefusedCase{"NoEquals", "a \"testo\"\n"}, RefusedCase{"NumberAmongPieces", "a = \"testo\" 3\n"},
        RefusedCase{"PiecesAfterANumber", "a = 3 \"testo\"\n"}, RefusedCase{"UnknownName", "a = altro\n"},
        RefusedCase{"NameOfARow", "r = \"x\"\nr = \"y\"\na = r\n"},
        RefusedCase{"EmptyField", "a = \"x\" | | \"y\"\n"}, RefusedCase{"StrayCharacter", "a = \"x\" ;\n"}),
    CaseName());

TEST(ExpectedTextsTest, RefusesALookupInAFormTheFileDoesNotHave) {
    const auto texts = ExpectedTexts::Parse("row = \"x\"\nrow = \"y\"\nfill = <path>\nnumber = 4\n");
    EXPECT_THROW(texts.Text("missing"), std::runtime_error);
    EXPECT_THROW(texts.Text("row"), std::runtime_error);
    // The entry exists, but no value is given for its path part.
    EXPECT_THROW(texts.Text("fill"), std::runtime_error);
    EXPECT_THROW(texts.Text("number"), std::runtime_error);
    EXPECT_THROW(texts.Number("fill"), std::runtime_error);
}

}  // namespace
}  // namespace kp::test
