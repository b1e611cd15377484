#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ado/ColumnTypes.h"
#include "ado/SqlTokenizer.h"
#include "ado/Types.h"

namespace kp::ado {

// Where a part of a definition stands in its text. A part is removed from lead, the end of the
// token before it, so that neither its separator nor a blank is left behind.
struct TextSpan {
    std::size_t lead = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// One CHECK clause of a column.
struct CheckClause {
    TextSpan span;  // the whole clause, its CONSTRAINT name included
    std::size_t expressionBegin = 0;
    std::size_t expressionEnd = 0;
    std::vector<SqlToken> expression;  // what its parentheses hold
    bool named = false;
    // It follows a CONSTRAINT name that stands alone, which names the clause after it once this
    // one is gone.
    bool afterNameAlone = false;
};

struct ColumnDefinition {
    std::string name;
    std::string typeName;  // the declared type's words, one blank between them
    // The declared type as the engine keeps it and reads its affinity from: the text as written,
    // comments included, only the first word of a quoted one.
    std::string declaredType;
    std::string typeArguments;   // what the type's parentheses hold, as written
    bool autoIncrement = false;  // PRIMARY KEY AUTOINCREMENT
    bool generated = false;
    std::string collation;                   // of its COLLATE clause; empty for the engine's BINARY
    TextSpan span;                           // the whole column item
    std::size_t typeBegin = 0, typeEnd = 0;  // its type, arguments included; empty right after the name
    // Where a new clause of the column goes: its end, or before the CONSTRAINT names that stand
    // alone at its end, the first of which would otherwise name the new clause.
    std::size_t clausesEnd = 0;
    std::vector<CheckClause> checks;

    DataTypeEnum Type() const { return AdoTypeOfName(typeName); }
};

struct KeyDefinition {
    std::string name;
    KeyTypeEnum type = adKeyPrimary;
    std::vector<std::string> columns;
    std::string relatedTable;
    std::vector<std::string> relatedColumns;
    RuleEnum updateRule = adRINone;
    RuleEnum deleteRule = adRINone;
    bool columnLevel = false;  // a clause of its column, not a table constraint
    TextSpan span;
};

// One change of a definition's text: the characters from begin to end become text.
struct TextEdit {
    std::size_t begin;
    std::size_t end;
    std::string text;
};

// A CREATE TABLE text, parsed into its columns, keys and checks with where each stands, so that
// a change touches only its own part of the text. Reads any table the engine can define and
// Jet's DDL; the text must be exactly one CREATE TABLE statement, read to its end.
class TableDefinition {
  public:
    // Raises ErrorNumber::InvalidArgument, saying why, when the text is not such a statement.
    static TableDefinition Parse(std::string_view sql);

    const std::string& Sql() const { return sql_; }
    const std::string& Name() const { return name_; }
    const std::vector<ColumnDefinition>& Columns() const { return columns_; }
    const std::vector<KeyDefinition>& Keys() const { return keys_; }
    // The CHECK constraints of the table, beside its columns'.
    const std::vector<CheckClause>& Checks() const { return checks_; }
    const ColumnDefinition* FindColumn(std::string_view name) const;
    const KeyDefinition* FindKey(std::string_view name) const;
    // CREATE TEMP TABLE, IF NOT EXISTS or a schema before the name.
    bool HasQualifiers() const { return hasQualifiers_; }
    // The engine holds every value to the declared type, which must be one of its own.
    bool Strict() const { return strict_; }
    // Where the head "CREATE TABLE name (" ends.
    std::size_t ItemsBegin() const { return itemsBegin_; }

    std::string WithColumnAppended(std::string_view columnSql) const;
    std::string WithKeyAppended(std::string_view constraintSql) const;
    // Raises ErrorNumber::OperationNotAllowed where removing a clause of a column would change
    // the type the engine reads of it.
    std::string WithKeyRemoved(const KeyDefinition& key) const;
    // The text with every edit made; edits may come in any order but must not overlap. A removal
    // between two tokens that touch it leaves a blank between them.
    std::string WithEdits(std::vector<TextEdit> edits) const;

  private:
    std::string TextWithoutKey(const KeyDefinition& key) const;

    // Reads the text of an edit of this one from this one's parts (ado/DefinitionRereads).
    friend class DefinitionRereads;

    std::string sql_;
    std::string name_;
    bool hasQualifiers_ = false;
    bool strict_ = false;
    std::vector<ColumnDefinition> columns_;
    std::vector<KeyDefinition> keys_;
    std::vector<CheckClause> checks_;
    std::size_t itemsBegin_ = 0;
    std::size_t itemsEnd_ = 0;
};

// The name a key has when its definition gives none, as Jet names them.
std::string DefaultKeyName(const KeyDefinition& key, std::string_view table);

}  // namespace kp::ado
