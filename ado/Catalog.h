#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ado/Connection.h"
#include "ado/Types.h"
#include "platform/Variant.h"

namespace kp::ado {

// An ADOX-like catalog over one connection. Names are compared without regard to case, as
// Jet does. Catalog objects read the archive's definitions when they are looked up and write
// every change at once, on the catalog's connection, inside its open transaction if any.

class Property {
  public:
    Property(std::shared_ptr<Connection> connection, std::string table, std::string column, std::string name);
    const std::string& Name() const { return name_; }
    Variant Value() const;
    void SetValue(const Variant& value);

  private:
    std::shared_ptr<Connection> connection_;
    std::string table_;
    std::string column_;
    std::string name_;
};

class PropertyList {
  public:
    PropertyList(std::shared_ptr<Connection> connection, std::string table, std::string column);
    // Raises ErrorNumber::ItemNotFound for a property the column does not have.
    Property Item(const std::string& name) const;

  private:
    std::shared_ptr<Connection> connection_;
    std::string table_;
    std::string column_;
};

class Column {
  public:
    Column(std::shared_ptr<Connection> connection, std::string table, std::string name, DataTypeEnum type,
           long definedSize, int precision = 0, int numericScale = 0, bool otherRules = false);
    const std::string& Name() const { return name_; }
    DataTypeEnum Type() const { return type_; }
    long DefinedSize() const { return definedSize_; }
    // The digits of an adNumeric column, and how many of them follow the decimal point.
    int Precision() const { return precision_; }
    int NumericScale() const { return numericScale_; }
    PropertyList& Properties() { return properties_; }
    // True when a CHECK of another program that the layer cannot read also limits the column's
    // values: its size and its zero-length text are then what the layer's own rules allow.
    bool OtherRules() const { return otherRules_; }

  private:
    std::string name_;
    DataTypeEnum type_;
    long definedSize_;
    int precision_;
    int numericScale_;
    bool otherRules_;
    PropertyList properties_;
};

class ColumnList {
  public:
    ColumnList(std::shared_ptr<Connection> connection, std::string table);
    // In the table's own column order, as defined now.
    std::vector<Column> Items() const;
    Column Item(const std::string& name) const;
    long Count() const;
    // Adds a column without rewriting the table's rows.
    void Append(const std::string& name, DataTypeEnum type, long definedSize = 0);

  private:
    std::shared_ptr<Connection> connection_;
    std::string table_;
};

// One column of a key, with the column it refers to in the related table.
class KeyColumn {
  public:
    KeyColumn(std::string name, DataTypeEnum type, long definedSize)
        : name_(std::move(name)), type_(type), definedSize_(definedSize) {}
    const std::string& Name() const { return name_; }
    DataTypeEnum Type() const { return type_; }
    long DefinedSize() const { return definedSize_; }
    const std::string& RelatedColumn() const { return relatedColumn_; }
    void SetRelatedColumn(std::string name) { relatedColumn_ = std::move(name); }

  private:
    std::string name_;
    DataTypeEnum type_;
    long definedSize_;
    std::string relatedColumn_;
};

class KeyColumnList {
  public:
    void Append(const std::string& name, DataTypeEnum type = adVarWChar, long definedSize = 0);
    // Raises ErrorNumber::ItemNotFound naming the column.
    KeyColumn& Item(const std::string& name);
    const std::vector<KeyColumn>& Items() const { return items_; }

  private:
    std::vector<KeyColumn> items_;
};

// A key's definition: built by the caller and handed to Keys().Append, or read from a table.
class Key {
  public:
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    KeyTypeEnum Type() const { return type_; }
    void SetType(KeyTypeEnum type) { type_ = type; }
    const std::string& RelatedTable() const { return relatedTable_; }
    void SetRelatedTable(std::string table) { relatedTable_ = std::move(table); }
    RuleEnum UpdateRule() const { return updateRule_; }
    void SetUpdateRule(RuleEnum rule) { updateRule_ = rule; }
    RuleEnum DeleteRule() const { return deleteRule_; }
    void SetDeleteRule(RuleEnum rule) { deleteRule_ = rule; }
    KeyColumnList& Columns() { return columns_; }
    const KeyColumnList& Columns() const { return columns_; }

  private:
    std::string name_;
    KeyTypeEnum type_ = adKeyPrimary;
    std::string relatedTable_;
    RuleEnum updateRule_ = adRINone;
    RuleEnum deleteRule_ = adRINone;
    KeyColumnList columns_;
};

class KeyList {
  public:
    KeyList(std::shared_ptr<Connection> connection, std::string table);
    std::vector<Key> Items() const;
    Key Item(const std::string& name) const;
    long Count() const;
    // Raises ErrorNumber::ItemNotFound naming the key and the table.
    void Delete(const std::string& name);
    // Appends the key that the object defines; the other arguments are then ignored, as
    // ADOX ignores them when the first argument is a key object.
    void Append(const Key& key, KeyTypeEnum type = adKeyPrimary, const std::string& column = "",
                const std::string& relatedTable = "", const std::string& relatedColumn = "");
    // Appends a key of one column by name.
    void Append(const std::string& name, KeyTypeEnum type, const std::string& column,
                const std::string& relatedTable = "", const std::string& relatedColumn = "");

  private:
    std::shared_ptr<Connection> connection_;
    std::string table_;
};

class Table {
  public:
    Table(std::shared_ptr<Connection> connection, std::string name);
    // The name as the archive spells it.
    const std::string& Name() const { return name_; }
    ColumnList& Columns() { return columns_; }
    KeyList& Keys() { return keys_; }

  private:
    std::string name_;
    ColumnList columns_;
    KeyList keys_;
};

class TableList {
  public:
    explicit TableList(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    // Raises ErrorNumber::ItemNotFound naming the table when the archive has none of that name.
    Table Item(const std::string& name) const;
    // The archive's own tables, in the order they were created; system tables excluded.
    std::vector<std::string> Names() const;

  private:
    std::shared_ptr<Connection> connection_;
};

class Catalog {
  public:
    // Raises when no connection is bound yet.
    std::shared_ptr<Connection> ActiveConnection() const;
    void SetActiveConnection(std::shared_ptr<Connection> connection);
    TableList Tables() const;

  private:
    std::shared_ptr<Connection> connection_;
};

}  // namespace kp::ado
