#include "ado/TableDefinition.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "ado/SqlNames.h"
#include "ado/SqlTokenizer.h"
#include "ado/TokenCursor.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::ado {
namespace {

bool StartsTableConstraint(const TokenCursor& p) {
    return p.PeekIs("CONSTRAINT") || p.PeekIs("PRIMARY") || p.PeekIs("UNIQUE") || p.PeekIs("CHECK") ||
           p.PeekIs("FOREIGN");
}

bool StartsColumnConstraint(const TokenCursor& p) {
    for (const char* keyword : {"CONSTRAINT", "PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK", "DEFAULT",
                                "COLLATE", "REFERENCES", "DEFERRABLE", "GENERATED", "AS"}) {
        if (p.PeekIs(keyword)) return true;
    }
    return false;
}

bool EndsItem(const TokenCursor& p) {
    return p.PeekSymbol(',') || p.PeekSymbol(')');
}

// ON CONFLICT ROLLBACK|ABORT|FAIL|IGNORE|REPLACE, when present.
void SkipConflictClause(TokenCursor& p) {
    if (!p.PeekIs("ON")) return;
    p.Next();
    p.Expect("CONFLICT");
    for (const char* resolution : {"ROLLBACK", "ABORT", "FAIL", "IGNORE", "REPLACE"}) {
        if (p.Accept(resolution)) return;
    }
    RaiseUnreadableDefinition("clausola ON CONFLICT sconosciuta");
}

RuleEnum ReadRule(TokenCursor& p) {
    if (p.Accept("CASCADE")) return adRICascade;
    if (p.Accept("SET")) {
        if (p.Accept("NULL")) return adRISetNull;
        p.Expect("DEFAULT");
        return adRISetDefault;
    }
    if (p.Accept("NO")) {
        p.Expect("ACTION");
    } else {
        p.Expect("RESTRICT");
    }
    return adRINone;
}

bool StartsDeferrable(const TokenCursor& p) {
    return p.PeekIs("DEFERRABLE") || (p.PeekIs("NOT") && p.PeekIs("DEFERRABLE", 1));
}

// [NOT] DEFERRABLE [INITIALLY DEFERRED|IMMEDIATE]
void SkipDeferrable(TokenCursor& p) {
    p.Accept("NOT");
    p.Expect("DEFERRABLE");
    if (p.Accept("INITIALLY") && !p.Accept("DEFERRED")) p.Expect("IMMEDIATE");
}

// REFERENCES table [(columns)] followed by any of ON UPDATE|DELETE|INSERT rule, MATCH name and
// [NOT] DEFERRABLE [INITIALLY DEFERRED|IMMEDIATE]. The engine reads ON INSERT and does nothing
// with it.
void ReadReference(TokenCursor& p, KeyDefinition& key) {
    p.Expect("REFERENCES");
    key.type = adKeyForeign;
    key.relatedTable = p.ExpectName();
    if (p.PeekSymbol('(')) key.relatedColumns = p.NameList();
    while (true) {
        if (p.Accept("ON")) {
            if (p.Accept("INSERT")) {
                ReadRule(p);
            } else {
                bool update = p.Accept("UPDATE");
                if (!update) p.Expect("DELETE");
                (update ? key.updateRule : key.deleteRule) = ReadRule(p);
            }
        } else if (p.Accept("MATCH")) {
            p.ExpectName();
        } else if (StartsDeferrable(p)) {
            SkipDeferrable(p);
        } else {
            return;
        }
    }
}

CheckClause ReadCheck(TokenCursor& p, TextSpan span, bool named) {
    p.Expect("CHECK");
    std::size_t first = p.Position() + 1;
    auto [begin, end] = p.Group();
    span.end = p.LastEnd();
    return {span, begin, end, p.Tokens(first, p.Position() - 1), named};
}

// A literal: a number, a string, a blob, NULL or the current date or time.
bool IsLiteral(const SqlToken& token) {
    using Kind = SqlToken::Kind;
    return token.kind == Kind::Number || token.kind == Kind::String || token.kind == Kind::Blob ||
           token.Is("NULL") || token.Is("CURRENT_TIME") || token.Is("CURRENT_DATE") ||
           token.Is("CURRENT_TIMESTAMP");
}

// DEFAULT (expression) | DEFAULT [+|-] literal | DEFAULT name
void SkipDefault(TokenCursor& p) {
    p.Expect("DEFAULT");
    if (p.PeekSymbol('(')) {
        p.Group();
        return;
    }
    const bool hasSign = p.AcceptSymbol('+') || p.AcceptSymbol('-');
    if (EndsItem(p)) RaiseUnreadableDefinition("valore predefinito mancante");
    const SqlToken& value = p.Next();
    if (!IsLiteral(value) && (hasSign || !value.IsName()))
        RaiseUnreadableDefinition("valore predefinito non valido: " + value.value);
}

// One constraint of a column, its CONSTRAINT name included; true for a name that stands alone.
bool ReadColumnConstraint(TokenCursor& p, ColumnDefinition& column, std::vector<KeyDefinition>& keys) {
    TextSpan span{p.LastEnd(), p.NextBegin(), 0};
    std::string name;
    bool named = p.Accept("CONSTRAINT");
    if (named) {
        name = p.ExpectName();
        // The engine lets a name stand alone, before another name or at the end.
        if (EndsItem(p) || p.PeekIs("CONSTRAINT")) return true;
    }
    KeyDefinition key;
    key.name = name;
    key.columns = {column.name};
    key.columnLevel = true;
    if (p.Accept("PRIMARY")) {
        p.Expect("KEY");
        if (!p.Accept("ASC")) p.Accept("DESC");
        SkipConflictClause(p);
        if (p.Accept("AUTOINCREMENT")) column.autoIncrement = true;
        key.type = adKeyPrimary;
    } else if (p.Accept("UNIQUE")) {
        SkipConflictClause(p);
        key.type = adKeyUnique;
    } else if (p.PeekIs("REFERENCES")) {
        ReadReference(p, key);
    } else {
        if (StartsDeferrable(p)) {
            // A column may say it alone, of no relation; the engine reads it and does nothing.
            SkipDeferrable(p);
        } else if (p.Accept("NOT")) {
            p.Expect("NULL");
            SkipConflictClause(p);
        } else if (p.Accept("NULL")) {
            SkipConflictClause(p);
        } else if (p.PeekIs("CHECK")) {
            column.checks.push_back(ReadCheck(p, span, named));
        } else if (p.PeekIs("DEFAULT")) {
            SkipDefault(p);
        } else if (p.Accept("COLLATE")) {
            column.collation = p.ExpectName();
        } else if (p.PeekIs("GENERATED") || p.PeekIs("AS")) {
            if (p.Accept("GENERATED")) p.Expect("ALWAYS");
            p.Expect("AS");
            p.Group();
            if (!p.Accept("STORED")) p.Accept("VIRTUAL");
            column.generated = true;
        } else {
            RaiseUnreadableDefinition("vincolo di colonna sconosciuto: " + p.Peek().value);
        }
        return false;
    }
    key.span = {span.lead, span.begin, p.LastEnd()};
    keys.push_back(std::move(key));
    return false;
}

bool IsSqlSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Removes a last word and the blanks before it, when the text ends with it in any letter case.
bool RemoveLastWord(std::string_view& text, std::string_view word) {
    if (text.size() < word.size() || !SameName(text.substr(text.size() - word.size()), word)) return false;
    text.remove_suffix(word.size());
    while (!text.empty() && IsSqlSpace(text.back())) text.remove_suffix(1);
    return true;
}

// The engine reads GENERATED ALWAYS as words of a type without parentheses before it, then takes them off the
// type's text, with the blanks before each (but not a comment); a type that begins with a
// quoted word is that word.
std::string DeclaredType(const TokenCursor& p, const ColumnDefinition& column) {
    std::size_t begin = column.typeBegin, end = column.typeEnd;
    // Not after a type's parentheses, which end it.
    const bool generatedAlways =
        (begin == end || p.Text(begin, end).back() != ')') && p.PeekIs("GENERATED") && p.PeekIs("ALWAYS", 1);
    if (generatedAlways) {
        if (begin == end) begin = p.PeekAhead(0)->begin;
        end = p.PeekAhead(1)->end;
    }
    std::string_view text = p.Text(begin, end);
    if (generatedAlways && text.size() >= 16 && RemoveLastWord(text, "always") && text.size() >= 9)
        RemoveLastWord(text, "generated");
    if (!text.empty() && std::string_view("\"'`[").find(text[0]) != std::string_view::npos) {
        return TokenizeSql(text).front().value;
    }
    return std::string(text);
}

ColumnDefinition ReadColumn(TokenCursor& p, std::vector<KeyDefinition>& keys) {
    ColumnDefinition column;
    column.span.lead = p.LastEnd();
    column.span.begin = p.NextBegin();
    column.name = p.ExpectName();
    column.typeBegin = column.typeEnd = p.LastEnd();
    if (!EndsItem(p) && p.PeekName() && !StartsColumnConstraint(p)) {
        column.typeBegin = p.NextBegin();
        while (!EndsItem(p) && p.PeekName() && !StartsColumnConstraint(p)) {
            column.typeName += (column.typeName.empty() ? "" : " ") + p.Next().value;
        }
        if (p.PeekSymbol('(')) {
            auto [begin, end] = p.Group();
            column.typeArguments = std::string(p.Text(begin, end));
        }
        column.typeEnd = p.LastEnd();
    }
    column.declaredType = DeclaredType(p, column);
    // Where the names that stand alone at the end of the column begin, if any.
    std::optional<std::size_t> aloneFrom;
    while (!EndsItem(p)) {
        const std::size_t lead = p.LastEnd(), checks = column.checks.size();
        if (!ReadColumnConstraint(p, column, keys)) {
            if (aloneFrom && column.checks.size() > checks) column.checks.back().afterNameAlone = true;
            aloneFrom.reset();
        } else if (!aloneFrom) {
            aloneFrom = lead;
        }
    }
    column.span.end = p.LastEnd();
    column.clausesEnd = aloneFrom.value_or(column.span.end);
    return column;
}

// One constraint of the table, its CONSTRAINT name included.
// Its lead is the end of the item before it, so that its comma goes with it.
void ReadTableConstraint(TokenCursor& p, std::size_t lead, std::vector<KeyDefinition>& keys,
                         std::vector<CheckClause>& checks) {
    TextSpan span{lead, p.NextBegin(), 0};
    KeyDefinition key;
    bool named = p.Accept("CONSTRAINT");
    if (named) {
        key.name = p.ExpectName();
        // The engine lets a name stand alone here too, before another constraint or at the end.
        if (EndsItem(p) || p.PeekIs("CONSTRAINT")) return;
    }
    if (p.Accept("PRIMARY")) {
        p.Expect("KEY");
        key.type = adKeyPrimary;
        key.columns = p.NameList(true);
        SkipConflictClause(p);
    } else if (p.Accept("UNIQUE")) {
        key.type = adKeyUnique;
        key.columns = p.NameList();
        SkipConflictClause(p);
    } else if (p.Accept("FOREIGN")) {
        p.Expect("KEY");
        key.columns = p.NameList();
        ReadReference(p, key);
    } else if (p.PeekIs("CHECK")) {
        checks.push_back(ReadCheck(p, span, named));
        SkipConflictClause(p);
        return;
    } else {
        RaiseUnreadableDefinition("vincolo di tabella sconosciuto");
    }
    key.span = {span.lead, span.begin, p.LastEnd()};
    keys.push_back(std::move(key));
}

}  // namespace

TableDefinition TableDefinition::Parse(std::string_view sql) {
    TokenCursor p(sql);
    TableDefinition table;
    table.sql_ = std::string(sql);
    p.Expect("CREATE");
    if (p.Accept("TEMP") || p.Accept("TEMPORARY")) table.hasQualifiers_ = true;
    p.Expect("TABLE");
    if (p.Accept("IF")) {
        p.Expect("NOT");
        p.Expect("EXISTS");
        table.hasQualifiers_ = true;
    }
    table.name_ = p.ExpectName();
    if (p.AcceptSymbol('.')) {
        table.name_ = p.ExpectName();
        table.hasQualifiers_ = true;
    }
    if (p.PeekIs("AS")) RaiseUnreadableDefinition("una tabella definita da una query");
    p.ExpectSymbol('(');
    table.itemsBegin_ = p.LastEnd();
    bool constraints = false;
    std::size_t lastItemEnd = p.LastEnd();
    do {
        // Table constraints follow the columns; a comma between two of them may be left out.
        do {
            if (StartsTableConstraint(p)) {
                constraints = true;
                ReadTableConstraint(p, lastItemEnd, table.keys_, table.checks_);
            } else if (constraints) {
                RaiseUnreadableDefinition("colonna dopo i vincoli");
            } else {
                table.columns_.push_back(ReadColumn(p, table.keys_));
            }
            lastItemEnd = p.LastEnd();
        } while (constraints && !EndsItem(p));
    } while (p.AcceptSymbol(','));
    p.ExpectSymbol(')');
    table.itemsEnd_ = p.LastEnd() - 1;
    // Only the engine's table options may follow: a text that holds more than one statement is
    // not a definition.
    if (!p.AtEnd()) {
        do {
            if (p.Accept("WITHOUT")) {
                p.Expect("ROWID");
            } else if (p.Accept("STRICT")) {
                table.strict_ = true;
            } else {
                RaiseUnreadableDefinition("testo in più dopo la fine della definizione");
            }
        } while (p.AcceptSymbol(','));
        if (!p.AtEnd()) RaiseUnreadableDefinition("testo in più dopo la fine della definizione");
    }
    if (table.columns_.empty()) RaiseUnreadableDefinition("nessuna colonna");
    for (KeyDefinition& key : table.keys_) {
        if (key.name.empty()) key.name = DefaultKeyName(key, table.name_);
    }
    return table;
}

// The pointer leads into this definition's own list, so it must not be kept beyond the definition
// or a change to it.
const ColumnDefinition* TableDefinition::FindColumn(std::string_view name) const {
    for (const ColumnDefinition& column : columns_) {
        if (SameName(column.name, name)) return &column;
    }
    return nullptr;
}

const KeyDefinition* TableDefinition::FindKey(std::string_view name) const {
    for (const KeyDefinition& key : keys_) {
        if (SameName(key.name, name)) return &key;
    }
    return nullptr;
}

std::string TableDefinition::WithColumnAppended(std::string_view columnSql) const {
    // Inserts behind the last column and not at the end of the list, because no column may follow
    // a table constraint: "(a INT, PRIMARY KEY (a))" with "b INT" becomes "(a INT, b INT, PRIMARY
    // KEY (a))".
    return WithEdits({{columns_.back().span.end, columns_.back().span.end, ", " + std::string(columnSql)}});
}

std::string TableDefinition::WithKeyAppended(std::string_view constraintSql) const {
    return WithEdits({{itemsEnd_, itemsEnd_, ", " + std::string(constraintSql)}});
}

std::string TableDefinition::TextWithoutKey(const KeyDefinition& key) const {
    const std::vector<SqlToken> after = TokenizeSql(std::string_view(sql_).substr(key.span.end));
    if (after.empty() || after.front().IsSymbol(',') || after.front().IsSymbol(')'))
        return WithEdits({{key.span.lead, key.span.end, ""}});
    const std::size_t next = key.span.end + after.front().begin;
    // A table constraint that the next one follows without a comma goes with what separates
    // them, so that the comma before it stays for the next.
    if (!key.columnLevel) return WithEdits({{key.span.begin, next, ""}});
    // A clause of a column goes with the comments after it, which would otherwise stand after the
    // type: before GENERATED ALWAYS the engine reads them as part of the type.
    return WithEdits({{key.span.lead, next, " "}});
}

std::string TableDefinition::WithKeyRemoved(const KeyDefinition& key) const {
    std::string sql = TextWithoutKey(key);
    if (!key.columnLevel) return sql;
    // A clause between a type and GENERATED ALWAYS: once it is gone the engine reads what stands
    // between GENERATED and ALWAYS, a comment for one, as part of the type.
    const TableDefinition edited = Parse(sql);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (edited.columns_[i].declaredType != columns_[i].declaredType) {
            throw Error(ErrorNumber::OperationNotAllowed,
                        "Impossibile eliminare la relazione " + Quoted(key.name) + " della tabella " +
                            Quoted(name_) + ": il motore leggerebbe diversamente il tipo della colonna " +
                            Quoted(columns_[i].name) + ".");
        }
    }
    return sql;
}

std::string TableDefinition::WithEdits(std::vector<TextEdit> edits) const {
    // From the end of the text back, so that an edit leaves the places of those before it; of two
    // at one place, the one that removes text first, so that an insertion there is kept.
    std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
        return a.begin != b.begin ? a.begin > b.begin : a.end > b.end;
    });
    std::string sql = sql_;
    for (const TextEdit& edit : edits) {
        // A part removed from between two tokens that touch it, as in "CHECK (a > 0)NOT NULL",
        // leaves a blank, so that the two do not become one.
        const auto endsAToken = [&](char c) { return !IsSqlBlank(c) && c != '(' && c != ','; };
        const bool joins = edit.text.empty() && edit.begin > 0 && endsAToken(sql[edit.begin - 1]) &&
                           !KeepsTokensApart(sql, edit.end);
        sql.replace(edit.begin, edit.end - edit.begin, joins ? " " : edit.text);
    }
    return sql;
}

// A foreign key of Orders to Customers becomes CustomersOrders, and a unique key of Orders on a
// and b becomes Orders_UQ_a_b.
std::string DefaultKeyName(const KeyDefinition& key, std::string_view table) {
    switch (key.type) {
        case adKeyPrimary:
            return "PrimaryKey";
        case adKeyForeign:
            return key.relatedTable + std::string(table);
        case adKeyUnique:
            break;
    }
    std::string name = std::string(table) + "_UQ";
    for (const std::string& column : key.columns) name += "_" + column;
    return name;
}

}  // namespace kp::ado
