#include "ado/SqlTokenizer.h"

#include <cctype>

#include "platform/Error.h"

namespace kp::ado {
namespace {

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

[[noreturn]] void RaiseUnterminated(std::string_view text) {
    throw Error(
        ErrorNumber::InvalidArgument,
        "Istruzione SQL non valida: virgolette o commento non chiusi in \"" + std::string(text) + "\".");
}

// Reads a quoted token starting at begin; a doubled closing quote stands for itself.
std::size_t ReadQuoted(std::string_view text, std::size_t begin, char close, std::string& value) {
    std::size_t i = begin + 1;
    while (i < text.size()) {
        if (text[i] == close) {
            if (close != ']' && i + 1 < text.size() && text[i + 1] == close) {
                value += close;
                i += 2;
                continue;
            }
            return i + 1;
        }
        value += text[i++];
    }
    RaiseUnterminated(text);
}

}  // namespace

bool SqlToken::Is(std::string_view keyword) const {
    return kind == Kind::Word && SameName(value, keyword);
}

std::vector<SqlToken> TokenizeSql(std::string_view text) {
    std::vector<SqlToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            std::size_t close = text.find("*/", i + 2);
            if (close == std::string_view::npos) RaiseUnterminated(text);
            i = close + 2;
        } else if (c == '"' || c == '`' || c == '[' || c == '\'') {
            SqlToken token{c == '\'' ? SqlToken::Kind::String : SqlToken::Kind::QuotedName, "", i, 0};
            token.end = ReadQuoted(text, i, c == '[' ? ']' : c, token.value);
            i = token.end;
            tokens.push_back(std::move(token));
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t begin = i;
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '.'))
                ++i;
            tokens.push_back({SqlToken::Kind::Number, std::string(text.substr(begin, i - begin)), begin, i});
        } else if (IsWordChar(c)) {
            std::size_t begin = i;
            while (i < text.size() && IsWordChar(text[i])) ++i;
            tokens.push_back({SqlToken::Kind::Word, std::string(text.substr(begin, i - begin)), begin, i});
        } else {
            tokens.push_back({SqlToken::Kind::Symbol, std::string(1, c), i, i + 1});
            ++i;
        }
    }
    return tokens;
}

std::string FoldCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

bool SameName(std::string_view a, std::string_view b) {
    return FoldCase(a) == FoldCase(b);
}

namespace {
std::string Quote(std::string_view value, char quote) {
    std::string quoted(1, quote);
    for (char c : value) {
        if (c == quote) quoted += quote;
        quoted += c;
    }
    quoted += quote;
    return quoted;
}
}  // namespace

std::string QuoteName(std::string_view name) {
    return Quote(name, '"');
}
std::string QuoteText(std::string_view text) {
    return Quote(text, '\'');
}

}  // namespace kp::ado
