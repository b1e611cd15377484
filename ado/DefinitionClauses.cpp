#include "ado/DefinitionClauses.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ado/ColumnRules.h"
#include "ado/SqlTokenizer.h"

namespace kp::ado {
namespace {

using Range = std::pair<std::size_t, std::size_t>;

// The tokens of the text from begin to end less the ranges cut, each as written, one blank between
// two but inside parentheses and before a comma. Of a table's list of items, the commas between
// them, which cutting an item leaves behind, and the parenthesis that closes it are left out.
std::string TokensLeft(const std::string& sql, std::size_t begin, std::size_t end, std::vector<Range> cuts,
                       bool tableList) {
    std::sort(cuts.begin(), cuts.end());
    std::string kept;
    std::size_t from = begin;
    for (const auto& [cutBegin, cutEnd] : cuts) {
        if (cutBegin > from) kept += sql.substr(from, cutBegin - from) + " ";
        from = std::max(from, cutEnd);
    }
    if (end > from) kept += sql.substr(from, end - from);
    std::string text;
    bool inList = tableList;
    int depth = 0;  // of parentheses inside the list
    bool afterOpening = true;
    for (const SqlToken& token : TokenizeSql(kept)) {
        if (inList) {
            if (token.IsSymbol('(')) {
                ++depth;
            } else if (token.IsSymbol(')') && depth-- == 0) {
                inList = false;
                continue;
            } else if (token.IsSymbol(',') && depth == 0) {
                continue;
            }
        }
        const bool joined = afterOpening || token.IsSymbol(')') || token.IsSymbol(',');
        text += (joined ? "" : " ") + kept.substr(token.begin, token.end - token.begin);
        afterOpening = token.IsSymbol('(');
    }
    return text;
}

}  // namespace

std::string ColumnClauses(const TableDefinition& table, const ColumnDefinition& column) {
    std::vector<Range> cuts{{column.span.begin, std::max(column.typeEnd, column.span.begin)}};
    for (const TextEdit& removal : RuleEdits(column, ColumnRules{}))
        cuts.emplace_back(removal.begin, removal.end);
    for (const KeyDefinition& key : table.Keys()) {
        if (key.columnLevel && key.span.begin >= column.span.begin && key.span.end <= column.span.end)
            cuts.emplace_back(key.span.begin, key.span.end);
    }
    return TokensLeft(table.Sql(), column.span.begin, column.span.end, std::move(cuts), false);
}

std::string TableClauses(const TableDefinition& table) {
    std::vector<Range> cuts;
    for (const ColumnDefinition& column : table.Columns())
        cuts.emplace_back(column.span.begin, column.span.end);
    for (const KeyDefinition& key : table.Keys()) {
        if (!key.columnLevel) cuts.emplace_back(key.span.begin, key.span.end);
    }
    return TokensLeft(table.Sql(), table.ItemsBegin(), table.Sql().size(), std::move(cuts), true);
}

}  // namespace kp::ado
