/*
 * Turns an Access file, given as a Source, into a new archive and returns a report of what was
 * carried over and what was left out. ImportIntoArchive builds the archive under a temporary name,
 * runs ArchiveWriter and the creation of the maintenance account in one transaction, and gives the
 * file its final name near the end, so a half-filled archive does not appear under that name.
 * ArchiveWriter works in passes: each table is created and filled, then plain indexes are added,
 * then relationships. The free functions above it translate types and word the report, which is in
 * Italian.
 */
#include "import/ArchiveImport.h"

#include <cmath>
#include <future>

#include "ado/ArchiveFileSystem.h"
#include "ado/Catalog.h"
#include "ado/ResultCodes.h"
#include "ado/SqlNames.h"
#include "archive/ArchiveFormat.h"
#include "archive/PasswordHash.h"
#include "jet/JetDefaults.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Quoted.h"
#include "platform/RunSignals.h"

namespace kp {
namespace {

using ado::QuoteName;
using jet::Bytes;
using jet::Catalog;
using jet::Column;
using jet::ColumnType;
using jet::Currency;
using jet::DateTime;
using jet::Decimal;
using jet::Guid;
using jet::ImportReport;
using jet::Index;
using jet::IndexColumn;
using jet::OtherObject;
using jet::Property;
using jet::Relationship;
using jet::RowsRead;
using jet::Source;
using jet::Table;
using jet::Value;

constexpr long kProgressEveryRows = 1000;

std::string ColumnName(const Table& table, const Column& column) {
    return Quoted(table.name) + "." + Quoted(column.name);
}

// The type's name in Access's Italian interface, as the report counts columns.
std::string ItalianTypeName(const Column& column) {
    // The count goes by the type in the Access file: an AutoNumber column is listed as one even
    // when the archive gets it as a plain LONG. A type without a name here is given by its stored
    // number.
    switch (column.type) {
        case ColumnType::YesNo:
            return "Sì/No";
        case ColumnType::Byte:
            return "Byte";
        case ColumnType::Integer:
            return "Intero";
        case ColumnType::LongInteger:
            return column.autoNumber ? "Numerazione automatica" : "Intero lungo";
        case ColumnType::Currency:
            return "Valuta";
        case ColumnType::Single:
            return "Precisione singola";
        case ColumnType::Double:
            return "Precisione doppia";
        case ColumnType::DateTime:
            return "Data/ora";
        case ColumnType::Binary:
            return "Binario";
        case ColumnType::Text:
            return "Testo";
        case ColumnType::OleObject:
            return "Oggetto OLE";
        case ColumnType::Memo:
            return "Memo";
        case ColumnType::ReplicationId:
            return "ID replica";
        case ColumnType::Decimal:
            return "Decimale";
        case ColumnType::Unsupported:
            break;
    }
    return "tipo " + std::to_string(column.storedType);
}

// The column's type in the layer's Jet DDL.
std::string DdlType(const Column& column, bool counter) {
    // The counter flag comes from IsCounter and matters for LongInteger alone. An Unsupported
    // column would give an empty type and so a broken CREATE TABLE; ColumnItems skips such columns
    // before it calls this.
    switch (column.type) {
        case ColumnType::YesNo:
            return "BIT";
        case ColumnType::Byte:
            return "BYTE";
        case ColumnType::Integer:
            return "SMALLINT";
        case ColumnType::LongInteger:
            return counter ? "COUNTER" : "LONG";
        case ColumnType::Currency:
            return "CURRENCY";
        case ColumnType::Single:
            return "REAL";
        case ColumnType::Double:
            return "DOUBLE";
        case ColumnType::DateTime:
            return "DATETIME";
        case ColumnType::Binary:
            return "BINARY(" + std::to_string(column.size > 0 ? column.size : ado::kDefaultBinarySize) + ")";
        case ColumnType::Text:
            return "TEXT(" + std::to_string(column.size > 0 ? column.size : ado::kDefaultTextSize) + ")";
        case ColumnType::OleObject:
            return "LONGBINARY";
        case ColumnType::Memo:
            return "MEMO";
        case ColumnType::ReplicationId:
            return "GUID";
        case ColumnType::Decimal:
            return "DECIMAL(" + std::to_string(column.precision) + "," + std::to_string(column.scale) + ")";
        case ColumnType::Unsupported:
            break;
    }
    return "";
}

std::string ColumnList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + QuoteName(name);
    return "(" + list + ")";
}

std::vector<std::string> IndexColumnNames(const Index& index) {
    std::vector<std::string> names;
    for (const IndexColumn& column : index.columns) names.push_back(column.name);
    return names;
}

// A type the import does not carry, as the report names it.
std::string UnsupportedTypeName(int stored) {
    constexpr int kComplex = 0x12;
    constexpr int kLargeNumber = 0x13;
    constexpr int kExtendedDateTime = 0x14;
    switch (stored) {
        case kComplex:
            return "il tipo allegato o a valori multipli";
        case kLargeNumber:
            return "il tipo Numero grande";
        case kExtendedDateTime:
            return "il tipo Data/ora estesa";
        default:
            return "il tipo " + std::to_string(stored);
    }
}

// The expression of a calculated column, as the file keeps it among the column's properties.
std::string ExpressionOf(const Column& column) {
    for (const Property& property : column.otherProperties) {
        if (property.name == "Expression") return property.value;
    }
    return "(che il file non dice)";
}

bool IsNotANumber(const Value& value) {
    const auto* number = std::get_if<double>(&value);
    return number && std::isnan(*number);
}

// A value of a key as the report writes it.
std::string KeyText(const Value& value) {
    // Covers the integer, text, GUID and date alternatives. A key value of another kind, null
    // included, is shown as a question mark; the text only helps the user find the row and is not
    // read back.
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    if (const auto* text = std::get_if<std::string>(&value)) return Quoted(*text);
    if (const auto* guid = std::get_if<Guid>(&value)) return guid->text;
    if (const auto* date = std::get_if<DateTime>(&value)) return date->iso;
    return "?";
}

// The row as the report names it: by its primary key's values where the table has one, else by
// its place among the rows read.
std::string RowName(const Table& table, const std::vector<Value>& row, long number) {
    // With a primary key of Anno 2003 and Numero 7 the text reads like: nella riga con Anno =
    // 2003, Numero = 7, with the column names quoted.
    for (const Index& index : table.indexes) {
        if (!index.primary || index.columns.empty()) continue;
        std::string key;
        for (const IndexColumn& column : index.columns) {
            // The row holds one value per column of the table, in table order and whether carried
            // or not, so a column's offset in table.columns is also its index in the row.
            // FindColumn must therefore return a pointer into that vector.
            const Column* found = table.FindColumn(column.name);
            if (!found) return "nella riga " + std::to_string(number);
            key += (key.empty() ? "" : ", ") + Quoted(column.name) + " = " +
                   KeyText(row[static_cast<std::size_t>(found - table.columns.data())]);
        }
        return "nella riga con " + key;
    }
    return "nella riga " + std::to_string(number);
}

// True when the table's column of that name is one the archive gets.
bool IsCarried(const Table& table, const std::string& column) {
    const Column* found = table.FindColumn(column);
    return found && found->type != ColumnType::Unsupported;
}

// Binds one value read from the Jet file in its stored form in the archive.
struct ValueBinder {
    // std::visit picks the overload by the alternative's type, so an alternative added to Value
    // needs its own operator here. The position counts from 1, as CopyRows passes it.
    ado::Statement& statement;
    int position;

    void operator()(std::monostate) const { statement.Bind(position, Variant::Null()); }
    void operator()(bool value) const { statement.Bind(position, Variant(value)); }
    void operator()(std::int64_t value) const { statement.Bind(position, value); }
    void operator()(double value) const { statement.Bind(position, Variant(value)); }
    // Bound as the whole number of ten-thousandths, so 12.34 goes in as 123400 and no binary
    // fraction is involved. A Decimal, on the next line, goes in as its text.
    void operator()(const Currency& value) const { statement.Bind(position, value.tenThousandths); }
    void operator()(const Decimal& value) const { statement.Bind(position, value.text); }
    void operator()(const DateTime& value) const { statement.Bind(position, value.iso); }
    void operator()(const Guid& value) const { statement.Bind(position, value.text); }
    void operator()(const Bytes& value) const { statement.BindBytes(position, value.bytes); }
    void operator()(const std::string& value) const { statement.Bind(position, value); }
};

// Writes the Jet file's tables, rows, indexes and relationships into an open archive, in the
// caller's transaction, and notes in the report what it carries and what it cannot.
class ArchiveWriter {
  public:
    // The source, the report and the progress callback are kept as references, so they must
    // outlive the writer. The connection is shared, and the catalog is bound to it so that catalog
    // calls and SQL text act on the same archive.
    ArchiveWriter(const Source& source, std::shared_ptr<ado::Connection> connection, ImportReport& report,
                  const ImportProgressCallback& progress)
        : source_(source), connection_(std::move(connection)), report_(report), progress_(progress) {
        catalog_.SetActiveConnection(connection_);
    }

    // The order matters: a relationship may name a table that comes later in the catalog, so all
    // tables must have been dealt with, rows included, before the first one is appended. Plain
    // indexes wait too, which spares the inserts their upkeep.
    void Write() {
        const Catalog& catalog = source_.GetCatalog();
        for (const OtherObject& object : catalog.otherObjects) NotCarried(object.kind + " " + object.Named());
        long number = 0;
        for (const Table& table : catalog.tables) {
            ++number;
            CreateTable(table);
            CopyRows(table, number, static_cast<long>(catalog.tables.size()));
        }
        for (const Table& table : catalog.tables) CreateIndexes(table);
        for (const Relationship& relationship : catalog.relationships) AppendRelationship(relationship);
    }

  private:
    void NotCarried(const std::string& line) { report_.notCarried.push_back(line); }

    // Validation rules and messages are quoted in full, each with its owner. Other properties are
    // only counted by name, so a property found on three columns adds 3 to its counter.
    void NoteProperties(const std::vector<Property>& properties, const std::string& owner) {
        for (const Property& property : properties) {
            if (property.name == "ValidationRule") {
                NotCarried("regola di convalida " + owner + ": " + property.value);
            } else if (property.name == "ValidationText") {
                NotCarried("messaggio di convalida " + owner + ": " + property.value);
            } else {
                ++report_.propertiesNotCarried[property.name];
            }
        }
    }

    // The single-column primary key on an AutoNumber column becomes the engine's own counter.
    static bool IsCounter(const Table& table, const Column& column) {
        // The first primary index decides. An AutoNumber column that shares the primary key with
        // another column, or stands outside it, gives false and is carried as LONG.
        if (!column.autoNumber) return false;
        for (const Index& index : table.indexes) {
            if (index.primary) return index.columns.size() == 1 && index.columns[0].name == column.name;
        }
        return false;
    }

    void CreateTable(const Table& table) {
        NoteProperties(table.otherProperties, "della tabella " + Quoted(table.name));
        std::vector<const Column*> zeroLength;
        const std::string columns = ColumnItems(table, zeroLength);
        const std::string keys = KeyItems(table);
        // A table needs at least one column. In this case columns_ has no entry for the table,
        // which makes CopyRows skip it, and Carried turns down its indexes, so neither an INSERT
        // nor a CREATE INDEX names a table that is not there.
        if (columns.empty()) {
            NotCarried("tabella " + Quoted(table.name) + ": nessuna colonna si può trasferire");
            return;
        }
        connection_->Execute("CREATE TABLE " + QuoteName(table.name) + " (" + columns + keys + ")",
                             ado::adExecuteNoRecords);
        ado::Table created = catalog_.Tables().Item(table.name);
        for (const Column* column : zeroLength)
            created.Columns().Item(column->name).Properties().Item(ado::kAllowZeroLength).SetValue(true);
    }

    // The column definitions of CREATE TABLE for the columns the archive gets; the text columns
    // that accept the zero-length text are added to zeroLength.
    std::string ColumnItems(const Table& table, std::vector<const Column*>& zeroLength) {
        std::string items;
        for (const Column& column : table.columns) {
            const std::string name = ColumnName(table, column);
            NoteProperties(column.otherProperties, "della colonna " + name);
            if (column.type == ColumnType::Unsupported) {
                NotCarried(column.calculated
                               ? "colonna calcolata " + name +
                                     ": il suo risultato è di un tipo che l'importazione non legge; "
                                     "l'espressione è " +
                                     ExpressionOf(column)
                               : "colonna " + name + ": " + UnsupportedTypeName(column.storedType) +
                                     " non è gestito");
                // Skipped before its position is recorded in columns_, so CopyRows passes over it.
                // IsCarried makes the same test of the type for keys and indexes.
                continue;
            }
            if (column.calculated) {
                NotCarried("colonna calcolata " + name +
                           ": trasferita con i suoi valori, senza l'espressione " + ExpressionOf(column));
            }
            bool counter = IsCounter(table, column);
            if (column.autoNumber && !counter) {
                NotCarried("numerazione automatica della colonna " + name +
                           ": la colonna non è da sola la chiave primaria; trasferita come Intero lungo");
            }
            items += (items.empty() ? "" : ", ") + QuoteName(column.name) + " " + DdlType(column, counter);
            // A Yes/No value is never null in Jet.
            if (column.required || column.type == ColumnType::YesNo) items += " NOT NULL";
            items += DefaultClause(table, column);
            if (column.allowZeroLength &&
                (column.type == ColumnType::Text || column.type == ColumnType::Memo))
                zeroLength.push_back(&column);
            // The position is the offset in table.columns. With columns A, B and C where B is
            // unsupported, this keeps 0 and 2, and CopyRows binds row[0] to ?1 and row[2] to ?2.
            columns_[table.name].push_back(&column - table.columns.data());
            ++report_.columnsByType[ItalianTypeName(column)];
        }
        return items;
    }

    // The primary key and unique constraints of CREATE TABLE, each after a comma.
    std::string KeyItems(const Table& table) {
        std::string items;
        for (const Index& index : table.indexes) {
            // Carried notes its reason in the report as a side effect, so it is called last and
            // for keys alone. CreateIndexes calls it for the remaining indexes, and a left-out
            // index is thus reported once.
            if ((!index.primary && !index.unique) || !Carried(table, index)) continue;
            std::vector<std::string> names = IndexColumnNames(index);
            items += ", CONSTRAINT " + QuoteName(index.name) +
                     (index.primary ? " PRIMARY KEY " : " UNIQUE ") + ColumnList(names);
            ++(index.primary ? report_.primaryKeys : report_.uniqueKeys);
        }
        return items;
    }

    // There are three outcomes: a default that ArchiveDefault gives no expression for is reported
    // and dropped, an empty expression adds no clause, and any other becomes a DEFAULT clause with
    // a leading space. A Yes/No column without a default gets DEFAULT (0), which fits its NOT
    // NULL.
    std::string DefaultClause(const Table& table, const Column& column) {
        std::optional<std::string> expression =
            column.defaultValue ? ArchiveDefault(*column.defaultValue, column.type)
                                : std::optional<std::string>(column.type == ColumnType::YesNo ? "(0)" : "");
        // Reached only when the file has a default, since the other branch above always yields a
        // text; that is what makes the dereference of defaultValue below valid.
        if (!expression) {
            NotCarried("valore predefinito della colonna " + ColumnName(table, column) + ": " +
                       *column.defaultValue);
            return "";
        }
        return expression->empty() ? "" : " DEFAULT " + *expression;
    }

    void CopyRows(const Table& table, long number, long tables) {
        auto found = columns_.find(table.name);
        ImportReport::ImportedTable imported{table.name, 0, 0};
        // A table without carried columns was not created. It is missing from report_.tables too,
        // since the entry is added at the end of this method.
        if (found == columns_.end()) return;
        const std::vector<std::ptrdiff_t>& columns = found->second;
        imported.columns = static_cast<long>(columns.size());
        std::string names, places;
        // Two carried columns give the places ?1, ?2. They count the carried columns, not the
        // table's, and match the i + 1 used when binding.
        for (std::size_t i = 0; i < columns.size(); ++i) {
            names += (i ? ", " : "") + QuoteName(table.columns[static_cast<std::size_t>(columns[i])].name);
            places += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        auto insert = connection_->Prepare("INSERT INTO " + QuoteName(table.name) + " (" + names +
                                           ") VALUES (" + places + ")");
        ImportProgress progress{table.name, number, tables, 0};
        // The first call, with no rows yet, announces the table. A table of 2500 rows then reports
        // at 1000 and 2000, and the call after the reading adds 2500; with exactly 2000 rows that
        // last call is skipped, because it would repeat the one before.
        if (progress_) progress_(progress);
        RowsRead read = source_.ReadRows(table, [&](const std::vector<Value>& row) {
            // Checked before each row is bound, so a signal can stop a long table midway. The
            // exception reaches ImportIntoArchive, which removes the unfinished file.
            DeferredSignals::ThrowIfReceived();
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const auto at = static_cast<std::size_t>(columns[i]);
                if (IsNotANumber(row[at])) {
                    NotANumber(table, table.columns[at], row, progress.rows + 1);
                    insert->Bind(static_cast<int>(i + 1), Variant::Null());
                    continue;
                }
                std::visit(ValueBinder{*insert, static_cast<int>(i + 1)}, row[at]);
            }
            // Keys and NOT NULL are in force from CREATE TABLE on, so a duplicate key or a missing
            // value shows up here. The new error names the row and the table, keeps the number and
            // ends the import.
            try {
                insert->Run();
            } catch (const Error& error) {
                throw Error(error.Number(), "La riga " + std::to_string(progress.rows + 1) +
                                                " della tabella " + Quoted(table.name) +
                                                " non entra nell'archivio: " + error.Description());
            }
            if (++progress.rows % kProgressEveryRows == 0 && progress_) progress_(progress);
        });
        if (progress_ && progress.rows % kProgressEveryRows != 0) progress_(progress);
        // The replacedTexts counts are indexed by the table's columns, not by the carried ones, so
        // i goes straight to table.columns.
        for (std::size_t i = 0; i < read.replacedTexts.size(); ++i) {
            if (read.replacedTexts[i] == 0) continue;
            NotCarried("testi della colonna " + ColumnName(table, table.columns[i]) + ": " +
                       std::to_string(read.replacedTexts[i]) +
                       " contengono caratteri che non si leggono, sostituiti da U+FFFD");
        }
        imported.rows = read.rows;
        report_.tables.push_back(imported);
    }

    // SQLite keeps no NaN: a REAL NaN is stored as null. Where the column allows null it becomes
    // one, named in the report; in a Required column the file cannot come over.
    void NotANumber(const Table& table, const Column& column, const std::vector<Value>& row, long number) {
        const std::string where =
            "della colonna " + ColumnName(table, column) + " " + RowName(table, row, number);
        if (column.required) {
            throw Error(ErrorNumber::InvalidArgument,
                        "Il valore " + where +
                            " non è un numero (NaN) e la colonna è obbligatoria: "
                            "l'archivio non può tenerlo.");
        }
        NotCarried("valore " + where + ": non è un numero (NaN), trasferito come Null");
    }

    // Whether the archive gets every column of the index; when not, the report says why.
    bool Carried(const Table& table, const Index& index) {
        // Stops at the first missing column, so an index is reported with one reason even when
        // several of its columns are left out. An index without columns is turned down first, as
        // its SQL column list would be empty.
        const std::string what = "indice " + Quoted(index.name) + " della tabella " + Quoted(table.name);
        if (index.columns.empty()) {
            NotCarried(what + ": il file non gli dà colonne");
            return false;
        }
        for (const IndexColumn& column : index.columns) {
            if (!IsCarried(table, column.name)) {
                NotCarried(what + ": la colonna " + Quoted(column.name) + " non è trasferita");
                return false;
            }
        }
        return true;
    }

    // Primary and unique indexes are passed over, as KeyItems has dealt with them. A plain index
    // Data on the tables Clienti and Ordini becomes Clienti.Data and Ordini.Data, each quoted as
    // one name.
    void CreateIndexes(const Table& table) {
        for (const Index& index : table.indexes) {
            if (index.primary || index.unique || !Carried(table, index)) continue;
            std::string columns;
            for (const IndexColumn& column : index.columns)
                columns += (columns.empty() ? "" : ", ") + QuoteName(column.name) +
                           (column.descending ? " DESC" : "");
            // Index names are one namespace in the archive, and per table in Jet.
            connection_->Execute("CREATE INDEX " + QuoteName(table.name + "." + index.name) + " ON " +
                                     QuoteName(table.name) + " (" + columns + ")",
                                 ado::adExecuteNoRecords);
            ++report_.indexes;
        }
    }

    void AppendRelationship(const Relationship& relationship) {
        const std::string what = "relazione " + Quoted(relationship.name) + " (" +
                                 Quoted(relationship.table) + " -> " + Quoted(relationship.relatedTable) +
                                 ")";
        const Catalog& catalog = source_.GetCatalog();
        if (!catalog.FindTable(relationship.table) || !catalog.FindTable(relationship.relatedTable)) {
            NotCarried(what + ": una delle due tabelle non è una tabella del file");
            return;
        }
        if (!relationship.enforced) {
            NotCarried(what +
                       ": in Access l'integrità referenziale non è applicata, nell'archivio lo sarebbe");
            return;
        }
        ado::Key key;
        key.SetName(relationship.name);
        key.SetType(ado::adKeyForeign);
        key.SetRelatedTable(relationship.relatedTable);
        key.SetUpdateRule(relationship.cascadeUpdates ? ado::adRICascade : ado::adRINone);
        key.SetDeleteRule(relationship.cascadeDeletes ? ado::adRICascade : ado::adRINone);
        for (std::size_t i = 0; i < relationship.columns.size(); ++i) {
            // The column has to be in the key before its related column can be set on it. If the
            // file lists fewer related columns than columns, at() throws outside the try below,
            // and that ends the import.
            key.Columns().Append(relationship.columns[i]);
            key.Columns().Item(relationship.columns[i]).SetRelatedColumn(relationship.relatedColumns.at(i));
        }
        try {
            catalog_.Tables().Item(relationship.table).Keys().Append(key);
            ++report_.relationships;
        } catch (const Error& error) {
            // A relationship the archive refuses is left out and named; a full disk, an I/O error
            // or any other failure of the operation ends the import, as it would at a row.
            if (ado::IsEnvironmentFailure(error) || error.Number() == ErrorNumber::InjectedFault) throw;
            NotCarried(what + ": " + error.Description());
        }
    }

    const Source& source_;
    std::shared_ptr<ado::Connection> connection_;
    ado::Catalog catalog_;
    ImportReport& report_;
    const ImportProgressCallback& progress_;
    // The positions of the columns each table carries, in the table's order.
    std::map<std::string, std::vector<std::ptrdiff_t>> columns_;
};

// The temporary file sits in the same folder as the archive, so the final rename stays within one
// folder. RemoveUnfinishedArchive and ImportIntoArchive both take the name from here and so mean
// the same file.
std::string TemporaryArchivePath(const std::string& archivePath) {
    return archivePath + ".importazione";
}

}  // namespace

// Takes the archive's final path, not the temporary one, and works out the temporary name itself.
// The archivePath file is not what gets removed.
void RemoveUnfinishedArchive(const std::string& archivePath) {
    ado::RemoveArchiveAndJournal(TemporaryArchivePath(archivePath));
}

ImportReport ImportIntoArchive(const Source& source, const std::string& archivePath,
                               const MaintenanceAccount& account, const ImportProgressCallback& progress) {
    ImportReport report;
    report.source = source.Path();
    report.format = source.GetCatalog().format;
    report.archive = archivePath;
    const std::string temporary = TemporaryArchivePath(archivePath);
    std::shared_ptr<ado::Connection> connection = CreateArchiveFile(temporary);
    // The password's hash takes a fixed tenth of a second or so: it is made while the tables are written.
    std::future<std::string> passwordHash = std::async(std::launch::async, HashPassword, account.password);
    try {
        connection->BeginTrans();
        ArchiveWriter(source, connection, report, progress).Write();
        // Waits for the hash if the tables were written first, and rethrows an exception raised
        // while making it. The account goes into the same transaction as the tables, so neither is
        // committed without the other.
        CreateAccountWithHash(*connection, account.user, passwordHash.get());
        connection->CommitTrans();
        // The writer was a temporary object and its hold on the connection has already ended, so
        // this gives up the function's own hold before the file is flushed and renamed.
        connection.reset();
        // The content is flushed before the rename and the folder after it, so that the final name
        // does not reach the disk ahead of the data it stands for.
        FlushFile(temporary);
        // The last moment at which a signal undoes the import: once named, the archive is made.
        DeferredSignals::ThrowIfReceived();
        RenameWithoutReplacing(temporary, archivePath);
        FlushFolder(FolderOf(archivePath));
    } catch (const Error& error) {
        // The connection is given up before the file is removed, in both handlers. An Error goes
        // on with its number and a text that names the archive; anything else goes on unchanged.
        connection.reset();
        RemoveUnfinishedArchive(archivePath);
        throw Error(error.Number(),
                    "Importazione in " + Quoted(archivePath) + " non riuscita: " + error.Description());
    } catch (...) {
        connection.reset();
        RemoveUnfinishedArchive(archivePath);
        throw;
    }
    return report;
}

}  // namespace kp
