#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ado/SqlTokenizer.h"

namespace kp::ado {

// Raises ErrorNumber::InvalidArgument, saying why a definition's text does not read. The text
// itself is not repeated: a stored one may be long, and whoever reports the error names the
// table or the statement.
[[noreturn]] void RaiseUnreadableDefinition(const std::string& why);

// Walks the tokens of one statement of a definition's text: a CREATE TABLE, or a Jet ALTER COLUMN.
class TokenCursor {
  public:
    // Raises for a text that holds a token the engine does not recognize.
    explicit TokenCursor(std::string_view sql);

    bool AtEnd() const { return pos_ >= tokens_.size(); }
    const SqlToken& Peek() const {
        if (AtEnd()) RaiseUnreadableDefinition("fine inattesa");
        return tokens_[pos_];
    }
    // The token so many ahead of the next; none past the end.
    const SqlToken* PeekAhead(std::size_t ahead) const {
        return pos_ + ahead < tokens_.size() ? &tokens_[pos_ + ahead] : nullptr;
    }
    bool PeekIs(std::string_view keyword, std::size_t ahead = 0) const {
        return pos_ + ahead < tokens_.size() && tokens_[pos_ + ahead].Is(keyword);
    }
    bool PeekSymbol(char symbol) const { return !AtEnd() && tokens_[pos_].IsSymbol(symbol); }
    const SqlToken& Next() {
        const SqlToken& token = Peek();
        ++pos_;
        return token;
    }
    bool Accept(std::string_view keyword) {
        if (!PeekIs(keyword)) return false;
        ++pos_;
        return true;
    }
    bool AcceptSymbol(char symbol) {
        if (!PeekSymbol(symbol)) return false;
        ++pos_;
        return true;
    }
    void Expect(std::string_view keyword) {
        if (!Accept(keyword)) RaiseUnreadableDefinition("attesa la parola " + std::string(keyword));
    }
    void ExpectSymbol(char symbol) {
        if (!AcceptSymbol(symbol)) RaiseUnreadableDefinition(std::string("atteso '") + symbol + "'");
    }
    bool PeekName() const {
        return !AtEnd() && (tokens_[pos_].IsName() || tokens_[pos_].kind == SqlToken::Kind::String);
    }
    std::string ExpectName() {
        if (!PeekName()) RaiseUnreadableDefinition("atteso un nome");
        return Next().value;
    }
    // (name [COLLATE name] [ASC|DESC], ... [AUTOINCREMENT]), AUTOINCREMENT only where allowed.
    std::vector<std::string> NameList(bool autoIncrementAllowed = false);
    // A balanced parenthesised group; gives where its inside begins and ends.
    std::pair<std::size_t, std::size_t> Group();
    std::size_t LastEnd() const { return pos_ == 0 ? 0 : tokens_[pos_ - 1].end; }
    std::size_t NextBegin() const { return Peek().begin; }
    std::string_view Text(std::size_t begin, std::size_t end) const {
        return sql_.substr(begin, end - begin);
    }
    std::size_t Position() const { return pos_; }
    std::vector<SqlToken> Tokens(std::size_t from, std::size_t to) const {
        return {tokens_.begin() + static_cast<std::ptrdiff_t>(from),
                tokens_.begin() + static_cast<std::ptrdiff_t>(to)};
    }

  private:
    std::string_view sql_;
    std::vector<SqlToken> tokens_;
    std::size_t pos_ = 0;
};

}  // namespace kp::ado
