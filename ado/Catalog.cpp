/*
 * Turns calls on catalog objects into requests to the SchemaEngine that SchemaOf gives for their
 * connection. Control runs from a catalog with a bound connection to a table, then to its column
 * and key lists, which hold just the shared connection and the table's name and ask the engine for
 * the definition at each call. The Column and Key objects they return are copies, so a later
 * schema change does not show in them. Editing a Key changes nothing in the archive until it is
 * passed to KeyList::Append.
 */
#include "ado/Catalog.h"

#include "ado/RelationChecks.h"
#include "ado/SchemaEngine.h"
#include "ado/SqlNames.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::ado {
namespace {

// The result refers to what the table's FindColumn found, so callers keep the loaded table in a
// local variable for as long as they use it.
const ColumnInfo& FindColumnInfo(const TableInfo& table, const std::string& column) {
    const ColumnInfo* info = table.FindColumn(column);
    if (!info) {
        throw Error(ErrorNumber::ItemNotFound, "La colonna " + Quoted(column) + " non esiste nella tabella " +
                                                   Quoted(table.definition.Name()) + ".");
    }
    return *info;
}

// Copies a stored definition into a free-standing Key, pairing key columns with related columns by
// position. The schema engine is needed just for a foreign key that names no related columns,
// which costs a load of the related table.
Key KeyOf(const KeyDefinition& definition, SchemaEngine& schema) {
    Key key;
    key.SetName(definition.name);
    key.SetType(definition.type);
    key.SetRelatedTable(definition.relatedTable);
    key.SetUpdateRule(definition.updateRule);
    key.SetDeleteRule(definition.deleteRule);
    std::vector<std::string> related = definition.relatedColumns;
    // A relation that names no columns refers to the related table's primary key.
    if (definition.type == adKeyForeign && related.empty())
        related = ReferencedColumns(definition, schema.LoadTable(definition.relatedTable)->definition);
    for (std::size_t i = 0; i < definition.columns.size(); ++i) {
        // The type and size are left at their defaults, so the columns of a key read from a table
        // report adVarWChar and 0, whatever the table's own columns are.
        key.Columns().Append(definition.columns[i]);
        // With columns A and B and the single related column X, A gets X and B keeps an empty
        // related name.
        if (i < related.size()) key.Columns().Item(definition.columns[i]).SetRelatedColumn(related[i]);
    }
    return key;
}

}  // namespace

Property::Property(std::shared_ptr<Connection> connection, std::string table, std::string column,
                   std::string name)
    : connection_(std::move(connection)),
      table_(std::move(table)),
      column_(std::move(column)),
      name_(std::move(name)) {}

// Reads the definition again at each call, so a value set through another Property object is seen
// here too.
Variant Property::Value() const {
    auto table = SchemaOf(*connection_).LoadTable(table_);
    return Variant(FindColumnInfo(*table, column_).allowZeroLength);
}

void Property::SetValue(const Variant& value) {
    SchemaOf(*connection_).SetAllowZeroLength(table_, column_, value.ToBoolean());
}

PropertyList::PropertyList(std::shared_ptr<Connection> connection, std::string table, std::string column)
    : connection_(std::move(connection)), table_(std::move(table)), column_(std::move(column)) {}

// The one property offered is kAllowZeroLength, and the result carries that constant's spelling,
// not the caller's. The column itself is not looked up here: a missing one raises when Value is
// called.
Property PropertyList::Item(const std::string& name) const {
    if (!SameName(name, kAllowZeroLength)) {
        throw Error(ErrorNumber::ItemNotFound, "La proprietà " + Quoted(name) +
                                                   " non esiste per la colonna " + Quoted(column_) +
                                                   " della tabella " + Quoted(table_) + ".");
    }
    return Property(connection_, table_, column_, kAllowZeroLength);
}

// The name is copied into name_, not moved, because properties_, initialised last, still needs it.
Column::Column(std::shared_ptr<Connection> connection, std::string table, std::string name, DataTypeEnum type,
               long definedSize, int precision, int numericScale, bool otherRules)
    : name_(name),
      type_(type),
      definedSize_(definedSize),
      precision_(precision),
      numericScale_(numericScale),
      otherRules_(otherRules),
      properties_(std::move(connection), std::move(table), name) {}

ColumnList::ColumnList(std::shared_ptr<Connection> connection, std::string table)
    : connection_(std::move(connection)), table_(std::move(table)) {}

std::vector<Column> ColumnList::Items() const {
    std::vector<Column> columns;
    auto table = SchemaOf(*connection_).LoadTable(table_);
    for (const ColumnInfo& info : table->columns) {
        columns.emplace_back(connection_, table_, info.name, info.type, info.definedSize, info.precision,
                             info.numericScale, info.otherRules);
    }
    return columns;
}

// The Column is built with the name from the definition, not with the spelling the caller passed.
Column ColumnList::Item(const std::string& name) const {
    auto table = SchemaOf(*connection_).LoadTable(table_);
    const ColumnInfo& info = FindColumnInfo(*table, name);
    return Column(connection_, table_, info.name, info.type, info.definedSize, info.precision,
                  info.numericScale, info.otherRules);
}

long ColumnList::Count() const {
    return static_cast<long>(SchemaOf(*connection_).LoadTable(table_)->columns.size());
}

void ColumnList::Append(const std::string& name, DataTypeEnum type, long definedSize) {
    SchemaOf(*connection_).AppendColumn(table_, name, type, definedSize);
}

// Does not check for duplicates; Item then finds the first of two equal names.
void KeyColumnList::Append(const std::string& name, DataTypeEnum type, long definedSize) {
    items_.emplace_back(name, type, definedSize);
}

// The reference points into the vector, so a later Append may invalidate it.
KeyColumn& KeyColumnList::Item(const std::string& name) {
    for (KeyColumn& column : items_) {
        if (SameName(column.Name(), name)) return column;
    }
    throw Error(ErrorNumber::ItemNotFound, "La chiave non ha la colonna " + Quoted(name) + ".");
}

KeyList::KeyList(std::shared_ptr<Connection> connection, std::string table)
    : connection_(std::move(connection)), table_(std::move(table)) {}

std::vector<Key> KeyList::Items() const {
    SchemaEngine& schema = SchemaOf(*connection_);
    std::vector<Key> keys;
    auto table = schema.LoadTable(table_);
    for (const KeyDefinition& definition : table->definition.Keys())
        keys.push_back(KeyOf(definition, schema));
    return keys;
}

Key KeyList::Item(const std::string& name) const {
    SchemaEngine& schema = SchemaOf(*connection_);
    auto table = schema.LoadTable(table_);
    const KeyDefinition* definition = table->definition.FindKey(name);
    if (!definition) {
        throw Error(ErrorNumber::ItemNotFound, "La chiave " + Quoted(name) + " non esiste nella tabella " +
                                                   Quoted(table->definition.Name()) + ".");
    }
    return KeyOf(*definition, schema);
}

long KeyList::Count() const {
    return static_cast<long>(SchemaOf(*connection_).LoadTable(table_)->definition.Keys().size());
}

void KeyList::Delete(const std::string& name) {
    SchemaOf(*connection_).DeleteKey(table_, name);
}

void KeyList::Append(const Key& key, KeyTypeEnum, const std::string&, const std::string&,
                     const std::string&) {
    SchemaOf(*connection_).AppendKey(table_, key);
}

// Builds a Key of one column and takes the same path as the other overload. Both rules stay
// adRINone, so a key with other update or delete rules has to be appended as a Key object.
void KeyList::Append(const std::string& name, KeyTypeEnum type, const std::string& column,
                     const std::string& relatedTable, const std::string& relatedColumn) {
    Key key;
    key.SetName(name);
    key.SetType(type);
    key.SetRelatedTable(relatedTable);
    key.Columns().Append(column);
    key.Columns().Item(column).SetRelatedColumn(relatedColumn);
    SchemaOf(*connection_).AppendKey(table_, key);
}

// The connection is copied for columns_ and moved only into keys_, which is declared last and so
// initialised last.
Table::Table(std::shared_ptr<Connection> connection, std::string name)
    : name_(name), columns_(connection, name), keys_(std::move(connection), name) {}

// Loading the table both checks that it exists and gives its stored spelling, which the column and
// key lists then use.
Table TableList::Item(const std::string& name) const {
    return Table(connection_, SchemaOf(*connection_).LoadTable(name)->definition.Name());
}

std::vector<std::string> TableList::Names() const {
    return SchemaOf(*connection_).TableNames();
}

std::shared_ptr<Connection> Catalog::ActiveConnection() const {
    if (!connection_)
        throw Error(ErrorNumber::OperationNotAllowed, "Il catalogo non è collegato a nessuna connessione.");
    return connection_;
}

void Catalog::SetActiveConnection(std::shared_ptr<Connection> connection) {
    // Checked before the assignment, so a refused null leaves the earlier connection bound.
    if (!connection) throw Error(ErrorNumber::InvalidArgument, "Connessione non valida per il catalogo.");
    connection_ = std::move(connection);
}

// A list already handed out shares ownership of its connection and stays on it when the catalog is
// later bound to another.
TableList Catalog::Tables() const {
    return TableList(ActiveConnection());
}

}  // namespace kp::ado
