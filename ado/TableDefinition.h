#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ado/Types.h"

namespace kp::ado {

// The type names the layer understands, Jet's and the ones it stores, and the type it stores
// for each ADO type.
DataTypeEnum AdoTypeOfName(std::string_view typeName);
std::string StoredTypeName(DataTypeEnum type);
bool IsTextType(DataTypeEnum type);

struct ColumnDefinition {
    std::string name;
    std::string typeName;
    std::optional<long> typeSize;
    std::optional<long> typeScale;  // the second number of a type such as DECIMAL(18,4)
    std::string defaultSql;         // the expression after DEFAULT, as written; empty when none
    std::size_t defaultBegin = 0, defaultEnd = 0;
    bool notNull = false;
    bool primaryKey = false;
    bool autoIncrement = false;
    std::size_t begin = 0, end = 0;          // the whole column item
    std::size_t typeBegin = 0, typeEnd = 0;  // its type, size included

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
    bool written = true;  // a table constraint of its own, not a column's clause
    std::size_t begin = 0, end = 0;
};

// A CREATE TABLE text, parsed into its columns and keys with where each stands, so that a
// change touches only its own part of the text. Reads Jet's DDL and the text the engine keeps.
class TableDefinition {
  public:
    // Raises ErrorNumber::InvalidArgument when the text is not a CREATE TABLE this layer reads.
    static TableDefinition Parse(std::string_view sql);

    const std::string& Sql() const { return sql_; }
    const std::string& Name() const { return name_; }
    const std::vector<ColumnDefinition>& Columns() const { return columns_; }
    const std::vector<KeyDefinition>& Keys() const { return keys_; }
    const ColumnDefinition* FindColumn(std::string_view name) const;
    const KeyDefinition* FindKey(std::string_view name) const;

    std::string WithColumnAppended(std::string_view columnSql) const;
    std::string WithKeyAppended(std::string_view constraintSql) const;
    std::string WithKeyRemoved(const KeyDefinition& key) const;
    std::string WithColumnTypeReplaced(const ColumnDefinition& column, std::string_view typeSql) const;

  private:
    std::string sql_;
    std::string name_;
    std::vector<ColumnDefinition> columns_;
    std::vector<KeyDefinition> keys_;
    std::size_t itemsEnd_ = 0;
};

// The name a key has when its definition gives none, as Jet names them.
std::string DefaultKeyName(const KeyDefinition& key, std::string_view table);

}  // namespace kp::ado

namespace kp::ado {

// Jet's ALTER TABLE t ALTER [COLUMN] c type[(size)], any letter case.
struct AlterColumnStatement {
    std::string table;
    std::string column;
    std::string typeName;
    std::optional<long> typeSize;
};

// Empty when the text is not that statement.
std::optional<AlterColumnStatement> ParseAlterColumn(std::string_view sql);

}  // namespace kp::ado
