/*
 * Cuts an SQL text into tokens in one pass from left to right, choosing each token's kind by its
 * first character or two. A table of character classes answers what may start or continue a word
 * or a number, and ReadQuoted serves names, strings and blobs alike. Each token keeps its begin
 * and end in the original text, so that callers can cut or edit that text in place.
 */
#include "ado/SqlTokenizer.h"

#include <array>

#include "ado/SqlNames.h"
#include "platform/Error.h"

namespace kp::ado {
namespace {

// The engine's own classes of characters, which depend on no locale, looked up in a table: the
// tokenizer reads every character of every definition it parses.
enum CharClass : unsigned char { kOther = 0, kSpace = 1, kDigit = 2, kLetter = 4, kWordSymbol = 8 };

// Bytes from 0x80 up count as word characters, so a name with accented letters in UTF-8 stays one
// word without being decoded. Letters and digits have their own bits, as a number may continue
// with them but not with an underscore.
constexpr std::array<unsigned char, 256> kCharClasses = [] {
    std::array<unsigned char, 256> classes{};
    for (char c : {' ', '\t', '\n', '\r', '\f', '\v'}) classes[static_cast<unsigned char>(c)] = kSpace;
    for (int c = '0'; c <= '9'; ++c) classes[c] = kDigit;
    for (int c = 'a'; c <= 'z'; ++c) classes[c] = classes[c - 'a' + 'A'] = kLetter;
    classes['_'] = classes['$'] = kWordSymbol;
    for (int c = 0x80; c < 0x100; ++c) classes[c] = kWordSymbol;
    return classes;
}();

bool IsOfClass(char c, unsigned classes) {
    // The cast matters where char is signed: a byte such as 0xE8 would otherwise give a negative
    // index.
    return (kCharClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

bool IsDigit(char c) {
    return IsOfClass(c, kDigit);
}

bool IsAlphanumeric(char c) {
    return IsOfClass(c, kDigit | kLetter);
}

bool IsSpace(char c) {
    return IsOfClass(c, kSpace);
}

bool IsWordChar(char c) {
    return IsOfClass(c, kDigit | kLetter | kWordSymbol);
}

[[noreturn]] void RaiseUnterminated(std::string_view text) {
    throw Error(
        ErrorNumber::InvalidArgument,
        "Istruzione SQL non valida: virgolette o commento non chiusi in \"" + std::string(text) + "\".");
}

// Reads a quoted token starting at begin; a doubled closing quote stands for itself.
std::size_t ReadQuoted(std::string_view text, std::size_t begin, char close, std::string& value) {
    // Returns the position just after the closing quote. For 'it''s' starting at 0, the quote at 3
    // is followed by another, so value becomes it' and the search resumes at 5; the quote at 6 is
    // the last character and 7 is returned. A closing bracket has no doubled form and ends the
    // name at once.
    std::size_t i = begin + 1;
    while (true) {
        const std::size_t quote = text.find(close, i);
        if (quote == std::string_view::npos) RaiseUnterminated(text);
        value.append(text.substr(i, quote - i));
        if (close == ']' || quote + 1 == text.size() || text[quote + 1] != close) return quote + 1;
        value += close;
        i = quote + 2;
    }
}

// The engine's operators of more than one character, longest first.
constexpr std::string_view kLongOperators[] = {"->>", "->", "<=", ">=", "<>", "!=", "==", "||", "<<", ">>"};

std::size_t OperatorLength(std::string_view text, std::size_t at) {
    // The order of the list matters: with "->" tried first, "->>" would be split in two. Near the
    // end of the text compare sees a shorter piece, which does not match, and the length falls
    // back to 1.
    for (std::string_view op : kLongOperators) {
        if (text[at] == op[0] && text.compare(at, op.size(), op) == 0) return op.size();
    }
    return 1;
}

}  // namespace

bool IsSqlBlank(char c) {
    return IsSpace(c);
}

bool SqlToken::Is(std::string_view keyword) const {
    // A quoted name is never a keyword: "check" in double quotes stays a name.
    return kind == Kind::Word && SameName(value, keyword);
}

std::vector<SqlToken> TokenizeSql(std::string_view text) {
    std::vector<SqlToken> tokens;
    // A table's definition has about one token in every three characters.
    tokens.reserve(text.size() / 3 + 1);
    std::size_t i = 0;
    // The order of the branches decides the kind. Comments come before operators, x' before words,
    // and digits before words, because a digit is a word character as well. Each branch moves i
    // forward, so the loop ends.
    while (i < text.size()) {
        char c = text[i];
        if (IsSpace(c)) {
            ++i;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            std::size_t close = text.find("*/", i + 2);
            if (close == std::string_view::npos) RaiseUnterminated(text);
            i = close + 2;
        } else if ((c == 'x' || c == 'X') && i + 1 < text.size() && text[i + 1] == '\'') {
            // begin is at the x, while the reading starts from the quote after it: x'00' at 0 has
            // begin 0, end 5 and the value 00.
            SqlToken& token = tokens.emplace_back(SqlToken{SqlToken::Kind::Blob, std::string(), i, 0});
            i = token.end = ReadQuoted(text, i + 1, '\'', token.value);
        } else if (c == '"' || c == '`' || c == '[' || c == '\'') {
            SqlToken& token = tokens.emplace_back(SqlToken{
                c == '\'' ? SqlToken::Kind::String : SqlToken::Kind::QuotedName, std::string(), i, 0});
            i = token.end = ReadQuoted(text, i, c == '[' ? ']' : c, token.value);
        } else if (IsDigit(c)) {
            // Letters are taken along, so 0x1F and 1e5 are one token each.
            std::size_t begin = i;
            while (i < text.size() && (IsAlphanumeric(text[i]) || text[i] == '.')) ++i;
            tokens.push_back({SqlToken::Kind::Number, std::string(text.substr(begin, i - begin)), begin, i});
        } else if (IsWordChar(c)) {
            std::size_t begin = i;
            while (i < text.size() && IsWordChar(text[i])) ++i;
            tokens.push_back({SqlToken::Kind::Word, std::string(text.substr(begin, i - begin)), begin, i});
        } else {
            std::size_t length = OperatorLength(text, i);
            tokens.push_back({SqlToken::Kind::Symbol, std::string(text.substr(i, length)), i, i + length});
            i += length;
        }
    }
    return tokens;
}

}  // namespace kp::ado
