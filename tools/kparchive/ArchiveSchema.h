#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ado/Types.h"

namespace kp::ado {
class Catalog;
class Connection;
}  // namespace kp::ado

namespace kp::tools {

// What the catalog reports of an archive's tables, held as plain values, so that two archives
// can be compared and one can be changed as a conversion would change it.

struct ColumnShape {
    std::string name;
    ado::DataTypeEnum type;
    long definedSize;
    bool allowZeroLength;
    std::string clauses;      // what its definition says besides, where read from it (ado/DefinitionClauses)
    bool otherRules = false;  // a CHECK of another program also limits it (ado::Column::OtherRules)
};

struct KeyShape {
    std::string name;
    ado::KeyTypeEnum type = ado::adKeyPrimary;
    std::vector<std::string> columns;
    std::string relatedTable;
    std::vector<std::string> relatedColumns;
    ado::RuleEnum updateRule = ado::adRINone;
    ado::RuleEnum deleteRule = ado::adRINone;
};

struct TableShape {
    std::string name;
    std::vector<ColumnShape> columns;  // in the table's own order
    std::vector<KeyShape> keys;
    std::string clauses;  // what its definition says besides, where read from it

    // Names are found without regard to case, as the catalog finds them.
    ColumnShape* FindColumn(std::string_view column);
    const ColumnShape* FindColumn(std::string_view column) const;
    KeyShape* FindKey(std::string_view key);
    const KeyShape* FindKey(std::string_view key) const;
    const KeyShape* PrimaryKey() const;
};

// An object of the schema that holds no rows of its own, known by its definition as written.
struct StoredObject {
    std::string kind;  // as the engine names it: "index", "trigger", "view", "table" for a virtual one
    std::string name;
    std::string sql;
};

struct ArchiveSchema {
    std::vector<TableShape> tables;  // in the order in which the archive made them
    std::vector<StoredObject> objects;

    // Through an index of the folded names, made again when tables has grown, so that looking up
    // every table of an archive of many tables costs no more than reading them.
    TableShape* FindTable(std::string_view table);
    const TableShape* FindTable(std::string_view table) const;

  private:
    mutable std::unordered_map<std::string, std::size_t> positions_;
};

// Reads one table through the catalog.
TableShape ReadTableShape(ado::Catalog& catalog, const std::string& name);

// One property of a column or a key, as kparchive describe names it and writes its value.
struct Fact {
    std::string label;  // "tipo", "dimensione", "lunghezza zero", "colonne", ...
    std::string value;
};

std::vector<Fact> ColumnFacts(const ColumnShape& column);
std::vector<Fact> KeyFacts(const KeyShape& key);

// The facts one after the other, the related table after an arrow rather than a comma.
std::string FactsText(const std::vector<Fact>& facts);

// A column's type, size and zero-length permission, and a key's definition, as kparchive
// describe writes them: "tipo 202 adVarWChar, dimensione 50, lunghezza zero no".
std::string ColumnText(const ColumnShape& column);
std::string KeyText(const KeyShape& key);

// Case-folded first, as the catalog compares names, then by their bytes, so the order is total.
bool NameOrder(const std::string& a, const std::string& b);

}  // namespace kp::tools
