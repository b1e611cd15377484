#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kp::ado {

// One token of an SQL text, with where it stands in the text. Blanks and comments are
// skipped; quoted identifiers ("x", [x], `x`) carry their unquoted name in value, strings and
// blob literals (x'00') their content. Numbers are read as the engine reads them (12, 1.5e+3, .5,
// 0x1F; a sign is a symbol of its own). An operator of two or three characters (<=, <>, ||, ->>)
// is one symbol. What the engine would refuse as an unrecognized token (1e, x'4', a control
// character) is an Illegal token, which no parser of the layer accepts.
struct SqlToken {
    enum class Kind { Word, QuotedName, String, Blob, Number, Symbol, Illegal };
    Kind kind;
    std::string value;
    std::size_t begin;
    std::size_t end;

    bool IsName() const { return kind == Kind::Word || kind == Kind::QuotedName; }
    // A bare word equal to keyword, without regard to case.
    bool Is(std::string_view keyword) const;
    bool IsSymbol(char symbol) const {
        return kind == Kind::Symbol && value.size() == 1 && value[0] == symbol;
    }
};

// Raises ErrorNumber::InvalidArgument for an unterminated quote or comment.
std::vector<SqlToken> TokenizeSql(std::string_view text);

// A blank between tokens, as the engine tells them.
bool IsSqlBlank(char c);

// The tokens before and after an edit at this place of the text stay as they are: it is the
// text's end, a blank, a comma or a closing bracket.
bool KeepsTokensApart(std::string_view sql, std::size_t at);

}  // namespace kp::ado
