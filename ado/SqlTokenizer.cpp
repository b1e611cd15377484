#include "ado/SqlTokenizer.h"

#include <algorithm>
#include <array>

#include "ado/SqlNames.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::ado {
namespace {

// The engine's own classes of characters, which depend on no locale, looked up in a table: the
// tokenizer reads every character of every definition it parses.
// A character of kOther is a symbol; one of kIllegal is no part of any token the engine reads
// (control characters, which include the vertical tab, and \\ ^ { } and DEL).
enum CharClass : unsigned char {
    kOther = 0,
    kSpace = 1,
    kDigit = 2,
    kLetter = 4,
    kWordSymbol = 8,
    kHexLetter = 16,
    kIllegal = 32
};

constexpr std::array<unsigned char, 256> kCharClasses = [] {
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 0x20; ++c) classes[c] = kIllegal;
    for (char c : {'\\', '^', '{', '}', '\x7f'}) classes[static_cast<unsigned char>(c)] = kIllegal;
    for (char c : {' ', '\t', '\n', '\r', '\f'}) classes[static_cast<unsigned char>(c)] = kSpace;
    for (int c = '0'; c <= '9'; ++c) classes[c] = kDigit;
    for (int c = 'a'; c <= 'z'; ++c) classes[c] = classes[c - 'a' + 'A'] = kLetter;
    for (int c = 'a'; c <= 'f'; ++c) classes[c] = classes[c - 'a' + 'A'] = kLetter | kHexLetter;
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

bool IsHexDigit(char c) {
    return IsOfClass(c, kDigit | kHexLetter);
}

bool IsSpace(char c) {
    return IsOfClass(c, kSpace);
}

bool IsWordChar(char c) {
    return IsOfClass(c, kDigit | kLetter | kWordSymbol);
}

[[noreturn]] void RaiseUnterminated(std::string_view text) {
    throw Error(ErrorNumber::InvalidArgument,
                "Istruzione SQL non valida: virgolette o commento non chiusi in " + Quoted(text) + ".");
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

// The character at i, NUL past the end, as the engine sees the end of its text.
char At(std::string_view text, std::size_t i) {
    return i < text.size() ? text[i] : '\0';
}

// Where a number that begins at i ends, as the engine reads one: 0x and hexadecimal digits, or
// digits with an optional fraction and an optional exponent. A number directly followed by a
// letter or a digit the engine does not take ("1e", "1abc") is an illegal token, which ends
// where that word ends.
std::size_t ReadNumber(std::string_view text, std::size_t i, SqlToken::Kind& kind) {
    kind = SqlToken::Kind::Number;
    if (At(text, i) == '0' && (At(text, i + 1) == 'x' || At(text, i + 1) == 'X') &&
        IsHexDigit(At(text, i + 2))) {
        i += 3;
        while (IsHexDigit(At(text, i))) ++i;
        return i;
    }
    while (IsDigit(At(text, i))) ++i;
    if (At(text, i) == '.') {
        ++i;
        while (IsDigit(At(text, i))) ++i;
    }
    const char sign = At(text, i + 1);
    if ((At(text, i) == 'e' || At(text, i) == 'E') &&
        (IsDigit(sign) || ((sign == '+' || sign == '-') && IsDigit(At(text, i + 2))))) {
        i += 2;
        while (IsDigit(At(text, i))) ++i;
    }
    if (IsWordChar(At(text, i))) {
        kind = SqlToken::Kind::Illegal;
        while (IsWordChar(At(text, i))) ++i;
    }
    return i;
}

// Where a blob literal x'...' that begins at i ends. Its content is an even number of
// hexadecimal digits; anything else makes it an illegal token, to the next quote.
std::size_t ReadBlob(std::string_view text, std::size_t i, SqlToken& token) {
    std::size_t end = i + 2;
    while (IsHexDigit(At(text, end))) ++end;
    if (At(text, end) != '\'' || (end - i) % 2 != 0) {
        token.kind = SqlToken::Kind::Illegal;
        while (end < text.size() && text[end] != '\'') ++end;
    }
    token.value = std::string(text.substr(i + 2, std::min(end, text.size()) - i - 2));
    return std::min(end + 1, text.size());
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

bool KeepsTokensApart(std::string_view sql, std::size_t at) {
    return at == sql.size() || IsSqlBlank(sql[at]) || sql[at] == ',' || sql[at] == ')';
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
        } else if ((c == 'x' || c == 'X') && At(text, i + 1) == '\'') {
            SqlToken& token = tokens.emplace_back(SqlToken{SqlToken::Kind::Blob, std::string(), i, 0});
            i = token.end = ReadBlob(text, i, token);
        } else if (c == '"' || c == '`' || c == '[' || c == '\'') {
            SqlToken& token = tokens.emplace_back(SqlToken{
                c == '\'' ? SqlToken::Kind::String : SqlToken::Kind::QuotedName, std::string(), i, 0});
            i = token.end = ReadQuoted(text, i, c == '[' ? ']' : c, token.value);
        } else if (IsDigit(c) || (c == '.' && IsDigit(At(text, i + 1)))) {
            std::size_t begin = i;
            SqlToken::Kind kind;
            i = ReadNumber(text, i, kind);
            tokens.push_back({kind, std::string(text.substr(begin, i - begin)), begin, i});
        } else if (IsWordChar(c)) {
            std::size_t begin = i;
            while (i < text.size() && IsWordChar(text[i])) ++i;
            tokens.push_back({SqlToken::Kind::Word, std::string(text.substr(begin, i - begin)), begin, i});
        } else if (IsOfClass(c, kIllegal) || (c == '!' && At(text, i + 1) != '=')) {
            tokens.push_back({SqlToken::Kind::Illegal, std::string(1, c), i, i + 1});
            ++i;
        } else {
            std::size_t length = OperatorLength(text, i);
            tokens.push_back({SqlToken::Kind::Symbol, std::string(text.substr(i, length)), i, i + length});
            i += length;
        }
    }
    return tokens;
}

}  // namespace kp::ado
