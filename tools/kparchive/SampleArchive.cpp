#include "tools/kparchive/SampleArchive.h"

#include <array>
#include <string_view>

#include "ado/ArchiveFileSystem.h"
#include "ado/Catalog.h"
#include "ado/Connection.h"
#include "ado/SqlNames.h"
#include "archive/ArchiveFormat.h"
#include "platform/Error.h"
#include "platform/Quoted.h"
#include "tools/kparchive/SampleData.h"

namespace kp::tools {
namespace {

using ado::QuoteName;

struct BaseTable {
    std::string_view name;
    std::string_view description;
};

// An entry's position is part of the naming: the table index modulo 16 picks it, so reordering or
// inserting entries renames the tables that follow.
constexpr std::array<BaseTable, 16> kBaseTables{{
    {"DOCUMENTI", "Documenti generali"},
    {"FATTURE", "Fatture attive e passive"},
    {"CONTRATTI", "Contratti con clienti e fornitori"},
    {"ORDINI", "Ordini di acquisto"},
    {"PREVENTIVI", "Preventivi e offerte"},
    {"CORRISPONDENZA", "Corrispondenza in entrata e in uscita"},
    {"PROTOCOLLO", "Registro di protocollo"},
    {"DELIBERE", "Delibere del consiglio di amministrazione"},
    {"VERBALI", "Verbali delle riunioni"},
    {"CIRCOLARI", "Circolari interne"},
    {"PRATICHE", "Pratiche amministrative"},
    {"RICEVUTE", "Ricevute di pagamento"},
    {"DDT", "Documenti di trasporto"},
    {"CEDOLINI", "Cedolini del personale"},
    {"PROGETTI", "Documentazione di progetto"},
    {"CERTIFICATI", "Certificati e attestati"},
}};

// The definition is SQL put as it stands after the quoted name. The order of the columns below
// also fixes the parameter numbers bound in WriteArchiveTable: a column moved or added there means
// renumbering the binds.
struct ColumnSpec {
    std::string_view name;
    std::string_view definition;
};

// The columns of every archive table, in their order.
constexpr std::array<ColumnSpec, 10> kArchiveTableColumns{{
    {"KEY", "TEXT(50) NOT NULL PRIMARY KEY"},
    {"MODBY", "TEXT(50)"},
    {"Titolo", "TEXT(255)"},
    {"Autore", "TEXT(100)"},
    {"Protocollo", "TEXT(20)"},
    {"Contenuto", "MEMO"},
    {"DataDocumento", "DATETIME"},
    {"Pagine", "INTEGER"},
    {"Importo", "DOUBLE"},
    {"Riservato", "BIT"},
}};

// What a row takes in the file beyond its memo text: the other values, the record's own
// overhead and the entry of the primary key's index.
constexpr long kRowBytesBesideMemo = 265;

// Every third archive has no description, so that readers meet the null ARCHIVE_INFO allows.
constexpr long kDescriptionlessEvery = 3;

// The first archive tables each have these two queries.
constexpr std::size_t kSampleQueryTables = 4;

// The first field goes into the query's name and description, the second into its WHERE clause.
struct SampleQuery {
    std::string_view by;
    std::string_view column;
};

constexpr std::array<SampleQuery, 2> kSampleQueries{{{"autore", "Autore"}, {"data", "DataDocumento"}}};

// Pads but never cuts: 7 at width 3 gives 007, while 1234 stays 1234.
std::string ZeroPadded(long number, std::size_t width) {
    std::string digits = std::to_string(number);
    return std::string(digits.size() < width ? width - digits.size() : 0, '0') + digits;
}

// After the base names come their series: DOCUMENTI_002, FATTURE_002, ...
std::string TableName(long index) {
    // Index 33 gives 33 % 16 = 1, FATTURE, and series 33 / 16 = 2, written one higher:
    // FATTURE_003. Series 0 bears the bare name. The index must not be negative, since the cast
    // would turn it into a huge one.
    const BaseTable& base = kBaseTables[static_cast<std::size_t>(index) % kBaseTables.size()];
    long series = index / static_cast<long>(kBaseTables.size());
    return series == 0 ? std::string(base.name) : std::string(base.name) + "_" + ZeroPadded(series + 1, 3);
}

Variant TableDescription(long index) {
    // Indexes 2, 5, 8 and so on get the null, whatever their base table; index 16 leaves remainder
    // 1 and gets its description with "(serie 2)".
    if (index % kDescriptionlessEvery == kDescriptionlessEvery - 1) return Variant::Null();
    const BaseTable& base = kBaseTables[static_cast<std::size_t>(index) % kBaseTables.size()];
    long series = index / static_cast<long>(kBaseTables.size());
    std::string description(base.description);
    return series == 0 ? description : description + " (serie " + std::to_string(series + 1) + ")";
}

// Parameters are numbered from 1 in the order of the columns, so two columns end in VALUES (?1,
// ?2) and Bind takes the column's position plus one.
std::string InsertStatement(std::string_view table, const std::vector<std::string_view>& columns) {
    std::string names, values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + QuoteName(columns[i]);
        values += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    return "INSERT INTO " + QuoteName(table) + " (" + names + ") VALUES (" + values + ")";
}

// Writes all the tables through one connection. It starts no transaction: whoever calls it decides
// what is undone when a statement fails halfway.
class SampleArchiveWriter {
  public:
    SampleArchiveWriter(std::shared_ptr<ado::Connection> connection, const SampleArchiveOptions& options)
        : connection_(std::move(connection)), options_(options), names_(SampleTableNames(options.tables)) {}

    void Write() {
        WriteArchiveInfo();
        for (std::size_t i = 0; i < names_.size(); ++i) WriteArchiveTable(names_[i], static_cast<long>(i));
        WriteScriptTables();
        WriteQueryTables();
    }

  private:
    void Run(const std::string& sql) { connection_->Execute(sql, ado::adExecuteNoRecords); }

    void WriteArchiveInfo() {
        Run("CREATE TABLE ARCHIVE_INFO (cod TEXT(50) NOT NULL PRIMARY KEY, descr TEXT(255), "
            "creato_il DATETIME, ordine INTEGER)");
        auto insert =
            connection_->Prepare(InsertStatement("ARCHIVE_INFO", {"cod", "descr", "creato_il", "ordine"}));
        // The list takes number 0 and each archive table its index plus one, so no two tables are
        // filled from the same number.
        SampleData data(0);
        for (std::size_t i = 0; i < names_.size(); ++i) {
            long index = static_cast<long>(i);
            insert->Bind(1, names_[i])
                .Bind(2, TableDescription(index))
                .Bind(3, Variant::Date(data.DateTime()));
            // The order stored counts from 1, the index from 0.
            insert->Bind(4, static_cast<std::int64_t>(index + 1)).Run();
        }
    }

    void WriteArchiveTable(const std::string& name, long index) {
        std::string columns;
        for (const ColumnSpec& column : kArchiveTableColumns) {
            columns +=
                (columns.empty() ? "" : ", ") + QuoteName(column.name) + " " + std::string(column.definition);
        }
        Run("CREATE TABLE " + QuoteName(name) + " (" + columns + ")");
        std::vector<std::string_view> names;
        for (const ColumnSpec& column : kArchiveTableColumns) names.push_back(column.name);
        auto insert = connection_->Prepare(InsertStatement(name, names));
        SampleData data(static_cast<std::uint64_t>(index) + 1);
        // What is left of the row's size for the memo: 1000 bytes asked leave 735. A size of 265
        // or less gives an empty memo; without the lower limit a negative difference would become
        // an enormous unsigned length.
        std::size_t memoBytes =
            static_cast<std::size_t>(std::max(0L, options_.rowBytes - kRowBytesBesideMemo));
        // With no rows asked for, the table is still created and stays empty.
        for (long row = 1; row <= options_.rows; ++row) {
            // The key joins table name and row number, as in FATTURE-0000012; counting rows from 1
            // keeps it unique within the table.
            insert->Bind(1, name + "-" + ZeroPadded(row, 7))
                .Bind(2, data.UserName())
                .Bind(3, data.Title(row));
            insert->Bind(4, data.OneIn(8) ? Variant::Null() : Variant(data.PersonName()));
            insert->Bind(5, std::to_string(data.Year()) + "/" + ZeroPadded(row, 6))
                .Bind(6, data.Text(memoBytes));
            insert->Bind(7, Variant::Date(data.DateTime()))
                .Bind(8, data.Pages())
                .Bind(9, Variant(data.Amount()));
            insert->Bind(10, Variant(data.OneIn(10))).Run();
        }
    }

    void WriteScriptTables() {
        Run("CREATE TABLE SYS_SCRIPT_FUNC (codeitem TEXT(50) NOT NULL PRIMARY KEY, firma TEXT(255), "
            "return TEXT(50), descr TEXT(255))");
        Run("CREATE TABLE SYS_SCRIPT_PARAM (codeitem TEXT(50) NOT NULL, param TEXT(50) NOT NULL, "
            "num_ordine INTEGER, descr TEXT(255), CONSTRAINT PrimaryKey PRIMARY KEY (codeitem, param))");
        // Begins with a comma because it is appended after the last column; left empty, the
        // statement is still well formed. The table it refers to has been created above.
        std::string key =
            options_.schema == SampleSchema::V01_09
                ? ", CONSTRAINT SYS_SCRIPT_FUNCSYS_SCRIPT_CODE FOREIGN KEY (CODEITEM) REFERENCES "
                  "SYS_SCRIPT_FUNC (codeitem)"
                : "";
        Run("CREATE TABLE SYS_SCRIPT_CODE (CODEITEM TEXT(20) NOT NULL, SCRIPT MEMO" + key + ")");
        ado::Catalog catalog;
        catalog.SetActiveConnection(connection_);
        // Set through the catalog once the table exists, since the CREATE TABLE text above says
        // nothing of empty strings in this column.
        catalog.Tables()
            .Item("SYS_SCRIPT_FUNC")
            .Columns()
            .Item("return")
            .Properties()
            .Item(ado::kAllowZeroLength)
            .SetValue(true);
    }

    void WriteQueryTables() {
        Run("CREATE TABLE SYS_QUERY_VOCE (NOME TEXT(50) NOT NULL PRIMARY KEY, descr TEXT(255), testo MEMO)");
        bool withTables = options_.schema == SampleSchema::V01_09;
        if (withTables) {
            Run("CREATE TABLE SYS_QUERY_TAB (NOME TEXT(50) NOT NULL, TABELLA TEXT(50) NOT NULL, "
                "CONSTRAINT PrimaryKey PRIMARY KEY (NOME, TABELLA))");
        }
        auto query = connection_->Prepare(InsertStatement("SYS_QUERY_VOCE", {"NOME", "descr", "testo"}));
        // Stays null in the schema without SYS_QUERY_TAB, and the loop below tests it before
        // binding.
        auto queryTable = withTables
                              ? connection_->Prepare(InsertStatement("SYS_QUERY_TAB", {"NOME", "TABELLA"}))
                              : nullptr;
        // Stops at whichever ends first: three archive tables get six queries, ten tables get
        // eight.
        for (std::size_t i = 0; i < names_.size() && i < kSampleQueryTables; ++i) {
            const std::string& table = names_[i];
            for (const SampleQuery& sample : kSampleQueries) {
                std::string by(sample.by);
                std::string name = table + " per " + by;
                // The bracketed name is stored as part of the text; the query is written here, not
                // run.
                std::string text = "SELECT * FROM " + QuoteName(table) + " WHERE " +
                                   QuoteName(sample.column) + " = [Valore]";
                query->Bind(1, name)
                    .Bind(2, "Ricerca nell'archivio " + table + " per " + by)
                    .Bind(3, text)
                    .Run();
                if (queryTable) queryTable->Bind(1, name).Bind(2, table).Run();
            }
        }
    }

    std::shared_ptr<ado::Connection> connection_;
    // A reference, not a copy: the options must live as long as the writer, which they do where it
    // is a temporary used within one statement.
    const SampleArchiveOptions& options_;
    std::vector<std::string> names_;
};

// Closing the connection rolls back what its transaction made; then the file goes.
void Discard(std::shared_ptr<ado::Connection>& connection, const std::string& path) {
    connection.reset();
    ado::RemoveArchiveAndJournal(path);
}

}  // namespace

std::vector<std::string> SampleTableNames(long count) {
    std::vector<std::string> names;
    // A count of zero or less gives an empty list, and so an archive without document tables.
    for (long i = 0; i < count; ++i) names.push_back(TableName(i));
    return names;
}

void AddSampleArchiveTables(const std::shared_ptr<ado::Connection>& connection,
                            const SampleArchiveOptions& options) {
    SampleArchiveWriter(connection, options).Write();
}

void CreateSampleArchive(const std::string& path, const SampleArchiveOptions& options,
                         const MaintenanceAccount& account) {
    std::shared_ptr<ado::Connection> connection = CreateArchiveFile(path);
    try {
        connection->BeginTrans();
        AddSampleArchiveTables(connection, options);
        CreateAccount(*connection, account.user, account.password);
        connection->CommitTrans();
    } catch (const Error& error) {
        Discard(connection, path);
        throw Error(error.Number(),
                    "Creazione dell'archivio " + Quoted(path) + " non riuscita: " + error.Description());
    } catch (...) {
        Discard(connection, path);
        throw;
    }
}

}  // namespace kp::tools
