// The tokenizer against texts whose tokens SQLite's own tokenizer reads as written here: numbers,
// signs, blobs and the characters the engine does not recognize.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ado/SqlTokenizer.h"
#include "tests/support/CaseName.h"

namespace kp::ado {
namespace {

using test::PrintTo;

struct TokenCase {
    std::string name;
    std::string text;
    // Each token as kind:value, W word, Q quoted name, S string, B blob, N number, Y symbol,
    // I illegal.
    std::vector<std::string> tokens;
};

std::string Written(const SqlToken& token) {
    return std::string(1, "WQSBNYI"[static_cast<int>(token.kind)]) + ":" + token.value;
}

const TokenCase kTokenCases[] = {
    {"Exponent", "1e+5 2E-3 3e7", {"N:1e+5", "N:2E-3", "N:3e7"}},
    {"Fractions", ".5 1. 1.25 .5e2", {"N:.5", "N:1.", "N:1.25", "N:.5e2"}},
    {"SignsAreSymbols", "+5 -0x10", {"Y:+", "N:5", "Y:-", "N:0x10"}},
    {"Hexadecimal", "0x1F 0XaB", {"N:0x1F", "N:0XaB"}},
    {"HexadecimalBeforeAWord", "0x1g", {"N:0x1", "W:g"}},
    {"SecondFraction", "1.2.3", {"N:1.2", "N:.3"}},
    {"DotBeforeAName", "s.t", {"W:s", "Y:.", "W:t"}},
    {"ExponentWithoutDigits", "1e", {"I:1e"}},
    {"SignedExponentWithoutDigits", "1e+ 5", {"I:1e", "Y:+", "N:5"}},
    {"NumberIntoAWord", "1abc", {"I:1abc"}},
    {"HexadecimalWithoutDigits", "0x", {"I:0x"}},
    {"Blob", "x'00fF' X''", {"B:00fF", "B:"}},
    {"BlobOfAnOddLength", "x'4' 1", {"I:4", "N:1"}},
    {"BlobOfNoHexadecimal", "x'zz'", {"I:zz"}},
    {"BlobThenAString", "x'ab''cd'", {"B:ab", "S:cd"}},
    {"UnterminatedBlob", "x'00", {"I:00"}},
    {"QuotesDoubled", "'it''s' \"a\"\"b\" [c\"d] `e``f`", {"S:it's", "Q:a\"b", "Q:c\"d", "Q:e`f"}},
    {"Operators", "a<=b||c->>d!=e", {"W:a", "Y:<=", "W:b", "Y:||", "W:c", "Y:->>", "W:d", "Y:!=", "W:e"}},
    {"LoneBang", "a ! b", {"W:a", "I:!", "W:b"}},
    {"Blanks", "a\t\n\r\f b -- fine\nc /* c */ d", {"W:a", "W:b", "W:c", "W:d"}},
    {"VerticalTab", "a\vb", {"W:a", "I:\v", "W:b"}},
    {"Backslash", "a\\b", {"W:a", "I:\\", "W:b"}},
};

class SqlTokenizerTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(SqlTokenizerTest, ReadsTheTokensTheEngineReads) {
    std::vector<std::string> tokens;
    for (const SqlToken& token : TokenizeSql(GetParam().text)) tokens.push_back(Written(token));
    EXPECT_EQ(tokens, GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(Texts, SqlTokenizerTest, ::testing::ValuesIn(kTokenCases), test::CaseName());

}  // namespace
}  // namespace kp::ado
