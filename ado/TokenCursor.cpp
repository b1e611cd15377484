/*
 * Walks a tokenized definition from left to right: the readers move one shared position forward
 * and raise at the first token that does not fit.
 */
#include "ado/TokenCursor.h"

#include "platform/Error.h"

namespace kp::ado {

void RaiseUnreadableDefinition(const std::string& why) {
    throw Error(ErrorNumber::InvalidArgument, "definizione di tabella non valida (" + why + ")");
}

// The cursor keeps a view of sql, not a copy, so the text must outlive it.
TokenCursor::TokenCursor(std::string_view sql) : sql_(sql), tokens_(TokenizeSql(sql)) {
    for (const SqlToken& token : tokens_) {
        if (token.kind == SqlToken::Kind::Illegal)
            RaiseUnreadableDefinition("simbolo non riconosciuto: " + token.value);
    }
}

std::vector<std::string> TokenCursor::NameList(bool autoIncrementAllowed) {
    std::vector<std::string> names;
    ExpectSymbol('(');
    do {
        names.push_back(ExpectName());
        if (Accept("COLLATE")) ExpectName();
        if (!Accept("ASC")) Accept("DESC");
    } while (AcceptSymbol(','));
    if (autoIncrementAllowed) Accept("AUTOINCREMENT");
    ExpectSymbol(')');
    return names;
}

std::pair<std::size_t, std::size_t> TokenCursor::Group() {
    ExpectSymbol('(');
    // For (a(b)c) the depth runs 1, 2, 1, 0 and the result is 1 to 6, without the outer
    // parentheses; an unclosed group raises in Next.
    std::size_t begin = LastEnd();
    int depth = 1;
    while (true) {
        const SqlToken& token = Next();
        if (token.IsSymbol('(')) ++depth;
        if (token.IsSymbol(')') && --depth == 0) return {begin, token.begin};
    }
}

}  // namespace kp::ado
