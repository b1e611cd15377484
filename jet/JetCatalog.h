#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kp::jet {

// The column types of Jet, by the names Access gives them.
enum class ColumnType {
    YesNo,
    Byte,
    Integer,
    LongInteger,
    Currency,
    Single,
    Double,
    DateTime,
    Binary,
    Text,
    OleObject,
    Memo,
    ReplicationId,
    Decimal,
    // A type the import does not read, such as ACE's attachments and multi-valued fields.
    Unsupported,
};

// A property of a table or a column that the archive has no place for, with its value as text.
struct Property {
    std::string name;
    std::string value;
};

struct Column {
    std::string name;
    ColumnType type = ColumnType::Unsupported;
    int storedType = 0;  // the type number in the file
    long size = 0;       // characters of a Text, bytes of a Binary
    int precision = 0;   // of a Decimal
    int scale = 0;       // of a Decimal
    bool required = false;
    bool allowZeroLength = false;
    bool autoNumber = false;
    // ACE 14 and later: the column keeps the result of an expression, which the file stores too.
    bool calculated = false;
    std::optional<std::string> defaultValue;  // the Jet expression, as the file holds it
    std::vector<Property> otherProperties;
};

struct IndexColumn {
    std::string name;
    bool descending = false;
};

struct Index {
    std::string name;
    bool primary = false;
    bool unique = false;
    bool ignoreNulls = false;
    std::vector<IndexColumn> columns;
};

struct Table {
    std::string name;
    std::vector<Column> columns;
    std::vector<Index> indexes;
    long rowCount = 0;  // as the table's definition counts its rows
    std::vector<Property> otherProperties;

    const Column* FindColumn(const std::string& column) const;
};

// A relationship between two tables: the columns of the table on the many side refer to the
// columns of the related table.
struct Relationship {
    std::string name;
    std::string table;
    std::vector<std::string> columns;
    std::string relatedTable;
    std::vector<std::string> relatedColumns;
    bool enforced = true;
    bool cascadeUpdates = false;
    bool cascadeDeletes = false;
};

// An object of the file that holds no table data: a query, a form, a linked table...
struct OtherObject {
    std::string kind;  // in Italian, as the report names it
    std::string name;
    // Of a document of the database's own (SummaryInfo, UserDefined): the properties it holds.
    std::vector<std::string> properties;

    // Its name, quoted, then its properties' names, quoted, in brackets: as the reports name it.
    std::string Named() const;
};

// What a Jet file holds, as the import reads it.
struct Catalog {
    std::string format;  // "Jet 3", "Jet 4" or "ACE"
    std::vector<Table> tables;
    std::vector<Relationship> relationships;
    std::vector<OtherObject> otherObjects;

    const Table* FindTable(const std::string& table) const;
};

}  // namespace kp::jet
