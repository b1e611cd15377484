/*
 * Turns a parsed CREATE TABLE into the text to store by collecting edits against the original
 * statement and applying them together at the end. StoredTableSql first refuses what cannot be
 * stored, then each column adds its edits: a new type, a key for a counter, rules for a text. All
 * positions refer to the unedited text, so no edit has to allow for the shift another causes, and
 * whatever no edit covers stays as written.
 */
#include "ado/JetDdl.h"

#include <algorithm>

#include "ado/ColumnRules.h"
#include "ado/SqlNames.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::ado {
namespace {

[[noreturn]] void Refuse(const TableDefinition& jet, const std::string& why) {
    throw Error(ErrorNumber::InvalidArgument,
                "Impossibile creare la tabella " + Quoted(jet.Name()) + ": " + why + ".");
}

void RefuseUnknownColumns(const TableDefinition& jet) {
    for (const KeyDefinition& key : jet.Keys()) {
        for (const std::string& column : key.columns) {
            if (!jet.FindColumn(column))
                Refuse(jet, "la chiave " + Quoted(key.name) + " nomina la colonna " + Quoted(column) +
                                ", che non c'è");
        }
    }
}

void RefuseRepeatedColumns(const TableDefinition& jet) {
    const auto& columns = jet.Columns();
    // Each column is compared with those after it, which finds a repeated pair once; for the last
    // column the range is empty. Names are compared with SameName, not byte by byte.
    for (auto column = columns.begin(); column != columns.end(); ++column) {
        if (std::any_of(column + 1, columns.end(),
                        [&](const ColumnDefinition& other) { return SameName(other.name, column->name); })) {
            throw Error(ErrorNumber::ItemAlreadyExists, "La colonna " + Quoted(column->name) +
                                                            " è definita due volte nella tabella " +
                                                            Quoted(jet.Name()) + ".");
        }
    }
}

bool IsCounter(const ColumnDefinition& column) {
    return SameName(column.typeName, "COUNTER") || SameName(column.typeName, "AUTOINCREMENT");
}

// The engine numbers rows by itself only in an INTEGER PRIMARY KEY AUTOINCREMENT: a counter
// becomes one, taking over the table's primary key when that key is the counter alone.
void MakeCounter(const TableDefinition& jet, const ColumnDefinition& column, std::vector<TextEdit>& edits) {
    for (const KeyDefinition& key : jet.Keys()) {
        if (key.type != adKeyPrimary || key.columns.size() != 1 || !SameName(key.columns[0], column.name))
            continue;
        // The words PRIMARY KEY already stand beside the column, so one word is added at the end
        // of the key: Id COUNTER PRIMARY KEY gets AUTOINCREMENT after KEY.
        if (key.columnLevel) {
            edits.push_back({key.span.end, key.span.end, " AUTOINCREMENT"});
            return;
        }
        // A key written at table level is cut out and written again beside its column under the
        // same name, since AUTOINCREMENT is accepted only in a column's own constraint. Keeping
        // both would give the table two primary keys.
        edits.push_back({key.span.lead, key.span.end, ""});
        edits.push_back({column.span.end, column.span.end,
                         " CONSTRAINT " + QuoteName(key.name) + " PRIMARY KEY AUTOINCREMENT"});
        return;
    }
    edits.push_back({column.span.end, column.span.end, " PRIMARY KEY AUTOINCREMENT"});
}

void StoreColumn(const TableDefinition& jet, const ColumnDefinition& column, std::vector<TextEdit>& edits) {
    if (column.typeName.empty()) Refuse(jet, "la colonna " + Quoted(column.name) + " non ha un tipo");
    DataTypeEnum type = column.Type();
    std::string typeSql = StoredTypeName(type);
    std::optional<long> size;
    // A text's arguments are left to TextSizeOf below, so the list stays empty for that type.
    std::vector<long> numbers = type == adVarWChar ? std::vector<long>() : TypeNumbers(column.typeArguments);
    if (type == adVarWChar) {
        size = column.typeArguments.empty() ? kDefaultTextSize : TextSizeOf(column.typeArguments);
        typeSql += "(" + std::to_string(*size) + ")";
    } else if (type == adVarBinary && numbers.size() <= 1) {
        typeSql += "(" + std::to_string(numbers.empty() ? kDefaultBinarySize : numbers[0]) + ")";
    } else if (type == adNumeric && numbers.size() <= 2) {
        // Missing numbers are filled in: no arguments give the default precision and scale 0, (10)
        // becomes (10,0) and (10,2) stays as it is. Three numbers fail the test above and end in
        // the refusal below, as do arguments on a type that takes none.
        typeSql += "(" + std::to_string(numbers.empty() ? kDefaultDecimalPrecision : numbers[0]) + "," +
                   std::to_string(numbers.size() > 1 ? numbers[1] : 0) + ")";
    } else if (!numbers.empty()) {
        Refuse(jet, "il tipo della colonna " + Quoted(column.name) + " non ha questi argomenti");
    }
    edits.push_back({column.typeBegin, column.typeEnd, typeSql});
    if (IsCounter(column) && !column.autoIncrement) MakeCounter(jet, column, edits);
    if (IsTextType(type)) {
        edits.push_back(
            {column.span.end, column.span.end, RulesSql(column.name, NewTextColumnRules(size, false))});
    }
}

}  // namespace

std::string StoredTableSql(const TableDefinition& jet) {
    // The first edit below replaces everything before the column list, so a TEMP, an IF NOT EXISTS
    // or a schema name would silently vanish if it were let through.
    if (jet.HasQualifiers())
        Refuse(jet, "le tabelle temporanee, IF NOT EXISTS e i nomi di schema non sono ammessi");
    RefuseRepeatedColumns(jet);
    RefuseUnknownColumns(jet);
    std::vector<TextEdit> edits{{0, jet.ItemsBegin(), "CREATE TABLE " + QuoteName(jet.Name()) + " ("}};
    for (const ColumnDefinition& column : jet.Columns()) StoreColumn(jet, column, edits);
    return jet.WithEdits(std::move(edits));
}

}  // namespace kp::ado
