#include "ado/SchemaEngine.h"

#include <sqlite3.h>

#include <algorithm>

#include "ado/Catalog.h"
#include "ado/Connection.h"
#include "ado/DefensiveSettings.h"
#include "ado/SqlTokenizer.h"
#include "platform/Error.h"

namespace kp::ado {
namespace {

std::string Quoted(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

[[noreturn]] void RaiseTableNotFound(std::string_view table) {
    throw Error(ErrorNumber::ItemNotFound, "La tabella " + Quoted(table) + " non esiste nell'archivio.");
}

[[noreturn]] void RaiseColumnNotFound(std::string_view table, std::string_view column) {
    throw Error(ErrorNumber::ItemNotFound,
                "La colonna " + Quoted(column) + " non esiste nella tabella " + Quoted(table) + ".");
}

// A statement of the product's SQL: one CREATE TABLE, its final semicolon allowed.
TableDefinition ParseJet(std::string_view jetSql) {
    std::vector<SqlToken> tokens = TokenizeSql(jetSql);
    if (!tokens.empty() && tokens.back().IsSymbol(';')) jetSql = jetSql.substr(0, tokens.back().begin);
    try {
        return TableDefinition::Parse(jetSql);
    } catch (const Error& error) {
        throw Error(error.Number(), "Istruzione CREATE TABLE non valida: " + error.Description() + ": " +
                                        std::string(jetSql));
    }
}

std::string NameList(const std::vector<std::string>& columns) {
    std::string list;
    for (const std::string& column : columns) list += (list.empty() ? "" : ", ") + QuoteName(column);
    return list;
}

// The type a stored column reports: the layer's own names first, then the engine's affinity rules.
DataTypeEnum StoredType(const ColumnDefinition& column) {
    try {
        return column.Type();
    } catch (const Error&) {
        std::string name = FoldCase(column.typeName);
        if (name.find("int") != std::string::npos) return adInteger;
        if (name.find("real") != std::string::npos || name.find("floa") != std::string::npos ||
            name.find("doub") != std::string::npos) {
            return adDouble;
        }
        return adLongVarWChar;
    }
}

// The columns of the key a foreign key refers to when it names none: the related table's primary key.
std::vector<std::string> ReferencedColumns(const KeyDefinition& key, const TableDefinition& related) {
    if (!key.relatedColumns.empty()) return key.relatedColumns;
    for (const KeyDefinition& candidate : related.Keys()) {
        if (candidate.type == adKeyPrimary) return candidate.columns;
    }
    return {};
}

const KeyDefinition* PrimaryKeyOf(const TableDefinition& table) {
    for (const KeyDefinition& key : table.Keys()) {
        if (key.type == adKeyPrimary) return &key;
    }
    return nullptr;
}

// One statement of a rule trigger: the checks of one text column.
std::string ColumnRuleCheck(std::string_view table, std::string_view column) {
    std::string tooLong =
        "Il valore è troppo lungo per la colonna " + Quoted(column) + " della tabella " + Quoted(table) + ".";
    std::string empty = "La colonna " + Quoted(column) + " della tabella " + Quoted(table) +
                        " non ammette il testo di lunghezza zero.";
    std::string value = "NEW." + QuoteName(column);
    return "SELECT CASE WHEN length(" + value + ") > r.defined_size THEN RAISE(ABORT, " + QuoteText(tooLong) +
           ") WHEN r.allow_zero_length = 0 AND length(" + value + ") = 0 THEN RAISE(ABORT, " +
           QuoteText(empty) + ") END FROM " + std::string(kColumnRulesTable) +
           " AS r WHERE r.table_name = " + QuoteText(table) + " AND r.column_name = " + QuoteText(column) +
           ";";
}

// The numbers a stored type keeps beside its name: a Decimal's precision and scale, a Binary's size.
std::string StoredTypeArguments(const ColumnDefinition& column) {
    switch (column.Type()) {
        case adNumeric:
            return "(" + std::to_string(column.typeSize.value_or(kDefaultDecimalPrecision)) + "," +
                   std::to_string(column.typeScale.value_or(0)) + ")";
        case adVarBinary:
            return "(" + std::to_string(column.typeSize.value_or(kDefaultBinarySize)) + ")";
        default:
            return "";
    }
}

std::string InsertTriggerName(std::string_view table) {
    return QuoteName("KP_RULES_INSERT_" + std::string(table));
}
std::string UpdateTriggerName(std::string_view table) {
    return QuoteName("KP_RULES_UPDATE_" + std::string(table));
}

}  // namespace

void EnsureColumnRulesTable(Connection& connection) {
    connection.ExecuteInternal(
        std::string("CREATE TABLE IF NOT EXISTS ") + kColumnRulesTable +
        " (table_name TEXT NOT NULL COLLATE NOCASE, column_name TEXT NOT NULL COLLATE NOCASE,"
        " defined_size INTEGER, allow_zero_length INTEGER NOT NULL DEFAULT 0,"
        " PRIMARY KEY (table_name, column_name)) WITHOUT ROWID");
}

bool IsSystemTableName(std::string_view name) {
    std::string folded = FoldCase(name);
    return folded.rfind("sqlite_", 0) == 0 || folded.rfind("kp_sys_", 0) == 0;
}

const ColumnInfo* TableInfo::FindColumn(std::string_view name) const {
    for (const ColumnInfo& column : columns) {
        if (SameName(column.name, name)) return &column;
    }
    return nullptr;
}

SchemaEngine::SchemaEngine(Connection& connection) : connection_(connection) {}

SchemaEngine::~SchemaEngine() {
    sqlite3_close(scratch_);
}

long long SchemaEngine::SchemaVersion() {
    auto statement = connection_.PrepareInternal("PRAGMA schema_version");
    statement->Step();
    return statement->ColumnInteger(0);
}

void SchemaEngine::LoadEntriesIfChanged() {
    long long version = SchemaVersion();
    if (entriesVersion_ == version) return;
    entries_.clear();
    order_.clear();
    auto statement = connection_.PrepareInternal(
        "SELECT name, sql, rowid FROM sqlite_schema WHERE type = 'table' ORDER BY rowid");
    while (statement->Step()) {
        std::string name = statement->ColumnText(0);
        if (IsSystemTableName(name)) continue;
        std::string folded = FoldCase(name);
        order_.push_back(folded);
        entries_[folded] = {name, statement->ColumnText(1), statement->ColumnInteger(2)};
    }
    entriesVersion_ = version;
}

const SchemaEngine::Entry& SchemaEngine::FindEntry(std::string_view name) {
    LoadEntriesIfChanged();
    auto found = entries_.find(FoldCase(name));
    if (found == entries_.end()) RaiseTableNotFound(name);
    return found->second;
}

std::vector<std::string> SchemaEngine::TableNames() {
    LoadEntriesIfChanged();
    std::vector<std::string> names;
    for (const std::string& folded : order_) names.push_back(entries_[folded].name);
    return names;
}

// A table whose definition cannot be read blocks only the operations on that table.
TableDefinition SchemaEngine::ParseStored(const Entry& entry) {
    try {
        return TableDefinition::Parse(entry.sql);
    } catch (const Error& error) {
        throw Error(error.Number(),
                    "La tabella " + Quoted(entry.name) + " non si può leggere: " + error.Description() + ".");
    }
}

TableInfo SchemaEngine::LoadTable(std::string_view name) {
    const Entry& entry = FindEntry(name);
    TableInfo table{ParseStored(entry), {}};
    struct Rule {
        std::optional<long> size;
        bool allowZeroLength;
    };
    std::map<std::string, Rule> rules;
    auto statement =
        connection_.PrepareInternal(std::string("SELECT column_name, defined_size, allow_zero_length FROM ") +
                                    kColumnRulesTable + " WHERE table_name = ?1");
    statement->Bind(1, entry.name);
    while (statement->Step()) {
        rules[FoldCase(statement->ColumnText(0))] = {
            statement->ColumnIsNull(1) ? std::nullopt : std::optional<long>(statement->ColumnInteger(1)),
            statement->ColumnInteger(2) != 0};
    }
    for (const ColumnDefinition& column : table.definition.Columns()) {
        DataTypeEnum type = StoredType(column);
        auto rule = rules.find(FoldCase(column.name));
        // A text column made outside the layer has no rule: nothing limits it.
        bool allowZeroLength = rule == rules.end() ? IsTextType(type) : rule->second.allowZeroLength;
        long size = 0;
        if (type == adVarWChar) {
            size = rule != rules.end() && rule->second.size ? *rule->second.size
                                                            : column.typeSize.value_or(kDefaultTextSize);
        } else if (type == adVarBinary) {
            size = column.typeSize.value_or(kDefaultBinarySize);
        }
        ColumnInfo info{column.name, type, size, allowZeroLength};
        if (type == adNumeric) {
            info.precision = static_cast<int>(column.typeSize.value_or(kDefaultDecimalPrecision));
            info.numericScale = static_cast<int>(column.typeScale.value_or(0));
        }
        table.columns.push_back(info);
    }
    return table;
}

template <class Change>
void SchemaEngine::Atomically(Change&& change) {
    bool editedBefore = edited_;
    connection_.ExecuteInternal("SAVEPOINT kp_schema_change");
    try {
        change();
        if (!connection_.InTransaction()) RefreshIfEdited();
        connection_.ExecuteInternal("RELEASE kp_schema_change");
    } catch (...) {
        try {
            connection_.ExecuteInternal("ROLLBACK TO kp_schema_change");
            connection_.ExecuteInternal("RELEASE kp_schema_change");
        } catch (const Error&) {
            // The transaction is gone already; the connection knows and says so on its next use.
        }
        edited_ = editedBefore;
        entriesVersion_.reset();
        throw;
    }
}

void SchemaEngine::RefreshIfEdited() {
    if (!edited_) return;
    long long version = SchemaVersion() + 1;
    {
        OwnSchemaEdit edit(connection_.Handle());
        connection_.ExecuteInternal("PRAGMA schema_version = " + std::to_string(version));
    }
    edited_ = false;
    entriesVersion_ = version;
}

// After a statement of the layer's own that changed the schema, what was read stays true: the
// engine's new schema version is taken without reading the whole schema again.
void SchemaEngine::KeepEntriesAfterOwnDdl() {
    if (entriesVersion_) entriesVersion_ = SchemaVersion();
}

// Creates a table through the engine and adds it to what was read; a new schema row gets a
// rowid above every earlier one, so only the rows past the last known one are read.
void SchemaEngine::CreateStoredTable(const std::string& sql) {
    auto last = connection_.PrepareInternal("SELECT coalesce(max(rowid), 0) FROM sqlite_schema");
    last->Step();
    std::int64_t lastRowid = last->ColumnInteger(0);
    connection_.ExecuteInternal(sql);
    if (!entriesVersion_) return;
    auto created = connection_.PrepareInternal(
        "SELECT name, sql, rowid FROM sqlite_schema WHERE rowid > ?1 AND type = 'table' ORDER BY rowid");
    created->Bind(1, lastRowid);
    while (created->Step()) {
        std::string folded = FoldCase(created->ColumnText(0));
        order_.push_back(folded);
        entries_[folded] = {created->ColumnText(0), created->ColumnText(1), created->ColumnInteger(2)};
    }
    KeepEntriesAfterOwnDdl();
}

void SchemaEngine::ForgetEdits() {
    edited_ = false;
    entriesVersion_.reset();
}

// Whatever text the layer stores must read back as a table definition: it is tried on a
// scratch database first, since a stored text the engine cannot read would make the whole
// archive unreadable. The text is prepared as exactly one statement and never run.
void SchemaEngine::ValidateTableSql(const std::string& sql) {
    if (!scratch_) {
        if (sqlite3_open(":memory:", &scratch_) != SQLITE_OK) {
            sqlite3_close(scratch_);
            scratch_ = nullptr;
            throw Error(ErrorNumber::DatabaseErrorBase + SQLITE_NOMEM,
                        "Memoria insufficiente per verificare lo schema.");
        }
        MakeDefensive(scratch_);
    }
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(scratch_, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail);
    std::string reason = rc == SQLITE_OK ? "" : sqlite3_errmsg(scratch_);
    sqlite3_finalize(statement);
    if (rc == SQLITE_OK && (!statement || !TokenizeSql(tail).empty())) reason = "non è una sola istruzione";
    if (!reason.empty()) {
        throw Error(ErrorNumber::InvalidArgument,
                    "La nuova definizione della tabella non è valida (" + reason + ").");
    }
}

void SchemaEngine::WriteTableSql(std::string_view table, const std::string& sql) {
    ValidateTableSql(sql);
    Entry& entry = entries_[FoldCase(table)];
    {
        OwnSchemaEdit edit(connection_.Handle());
        // By rowid: the schema table has no index on its names.
        auto statement = connection_.PrepareInternal("UPDATE sqlite_schema SET sql = ?1 WHERE rowid = ?2");
        statement->Bind(1, sql).Bind(2, entry.rowid);
        statement->Run();
    }
    entry.sql = sql;
    edited_ = true;
}

void SchemaEngine::UpsertRule(std::string_view table, std::string_view column, std::optional<long> size,
                              std::optional<bool> allowZeroLength) {
    auto statement = connection_.PrepareInternal(
        std::string("INSERT INTO ") + kColumnRulesTable +
        " (table_name, column_name, defined_size, allow_zero_length) VALUES (?1, ?2, ?3, coalesce(?4, 0))"
        " ON CONFLICT (table_name, column_name) DO UPDATE SET defined_size = ?3,"
        " allow_zero_length = coalesce(?4, allow_zero_length)");
    statement->Bind(1, std::string(table)).Bind(2, std::string(column));
    statement->Bind(3, size ? Variant(static_cast<std::int64_t>(*size)) : Variant::Null());
    statement->Bind(4, allowZeroLength ? Variant(*allowZeroLength) : Variant::Null());
    statement->Run();
}

// The triggers that enforce the rules of a table's text columns, written anew.
void SchemaEngine::WriteRuleTriggers(const TableDefinition& table) {
    RefreshIfEdited();
    connection_.ExecuteInternal("DROP TRIGGER IF EXISTS " + InsertTriggerName(table.Name()));
    connection_.ExecuteInternal("DROP TRIGGER IF EXISTS " + UpdateTriggerName(table.Name()));
    std::string checks;
    std::vector<std::string> textColumns;
    for (const ColumnDefinition& column : table.Columns()) {
        if (!IsTextType(StoredType(column))) continue;
        checks += " " + ColumnRuleCheck(table.Name(), column.name);
        textColumns.push_back(column.name);
    }
    if (!textColumns.empty()) {
        connection_.ExecuteInternal("CREATE TRIGGER " + InsertTriggerName(table.Name()) +
                                    " BEFORE INSERT ON " + QuoteName(table.Name()) + " BEGIN" + checks +
                                    " END");
        connection_.ExecuteInternal("CREATE TRIGGER " + UpdateTriggerName(table.Name()) +
                                    " BEFORE UPDATE OF " + NameList(textColumns) + " ON " +
                                    QuoteName(table.Name()) + " BEGIN" + checks + " END");
    }
    KeepEntriesAfterOwnDdl();
}

bool SchemaEngine::AnyRow(const std::string& query) {
    RefreshIfEdited();
    auto statement = connection_.PrepareInternal(query);
    return statement->Step();
}

void SchemaEngine::CreateTable(std::string_view jetSql) {
    TableDefinition jet = ParseJet(jetSql);
    LoadEntriesIfChanged();
    if (entries_.count(FoldCase(jet.Name())) != 0 || IsSystemTableName(jet.Name())) {
        throw Error(ErrorNumber::ItemAlreadyExists,
                    "La tabella " + Quoted(jet.Name()) + " esiste già nell'archivio.");
    }
    std::string items;
    for (const ColumnDefinition& column : jet.Columns()) {
        if (std::count_if(jet.Columns().begin(), jet.Columns().end(), [&](const ColumnDefinition& other) {
                return SameName(other.name, column.name);
            }) > 1) {
            throw Error(ErrorNumber::ItemAlreadyExists, "La colonna " + Quoted(column.name) +
                                                            " è definita due volte nella tabella " +
                                                            Quoted(jet.Name()) + ".");
        }
        items += (items.empty() ? "" : ", ") + QuoteName(column.name) + " " + StoredTypeName(column.Type()) +
                 StoredTypeArguments(column);
        if (column.autoIncrement) {
            const KeyDefinition* primary = PrimaryKeyOf(jet);
            if (primary && primary->written) items += " CONSTRAINT " + QuoteName(primary->name);
            items += " PRIMARY KEY AUTOINCREMENT";
        }
        if (column.notNull) items += " NOT NULL";
        if (!column.defaultSql.empty()) items += " DEFAULT " + column.defaultSql;
    }
    for (const KeyDefinition& key : jet.Keys()) {
        if (key.type == adKeyPrimary && key.columns.size() == 1 &&
            jet.FindColumn(key.columns[0])->autoIncrement)
            continue;
        items += ", CONSTRAINT " + QuoteName(key.name);
        switch (key.type) {
            case adKeyPrimary:
                items += " PRIMARY KEY (" + NameList(key.columns) + ")";
                break;
            case adKeyUnique:
                items += " UNIQUE (" + NameList(key.columns) + ")";
                break;
            case adKeyForeign:
                items +=
                    " FOREIGN KEY (" + NameList(key.columns) + ") REFERENCES " + QuoteName(key.relatedTable);
                if (!key.relatedColumns.empty()) items += " (" + NameList(key.relatedColumns) + ")";
                if (key.updateRule == adRICascade) items += " ON UPDATE CASCADE";
                if (key.deleteRule == adRICascade) items += " ON DELETE CASCADE";
                break;
        }
    }
    std::string sql = "CREATE TABLE " + QuoteName(jet.Name()) + " (" + items + ")";
    TableDefinition stored = TableDefinition::Parse(sql);
    Atomically([&] {
        EnsureColumnRulesTable(connection_);
        CreateStoredTable(sql);
        for (const ColumnDefinition& column : jet.Columns()) {
            DataTypeEnum type = column.Type();
            if (!IsTextType(type)) continue;
            UpsertRule(jet.Name(), column.name,
                       type == adVarWChar ? std::optional<long>(column.typeSize.value_or(kDefaultTextSize))
                                          : std::nullopt,
                       false);
        }
        WriteRuleTriggers(stored);
    });
}

void SchemaEngine::AppendColumn(std::string_view table, std::string_view column, DataTypeEnum type,
                                long definedSize) {
    TableInfo info = LoadTable(table);
    const std::string& name = info.definition.Name();
    if (info.FindColumn(column)) {
        throw Error(ErrorNumber::ItemAlreadyExists,
                    "La colonna " + Quoted(column) + " esiste già nella tabella " + Quoted(name) + ".");
    }
    std::string sql = info.definition.WithColumnAppended(QuoteName(column) + " " + StoredTypeName(type));
    Atomically([&] {
        WriteTableSql(name, sql);
        if (IsTextType(type)) {
            UpsertRule(name, column,
                       type == adVarWChar
                           ? std::optional<long>(definedSize > 0 ? definedSize : kDefaultTextSize)
                           : std::nullopt,
                       false);
            WriteRuleTriggers(TableDefinition::Parse(sql));
        }
    });
}

void SchemaEngine::SetAllowZeroLength(std::string_view table, std::string_view column, bool allow) {
    TableInfo info = LoadTable(table);
    const std::string& name = info.definition.Name();
    const ColumnInfo* target = info.FindColumn(column);
    if (!target) RaiseColumnNotFound(name, column);
    if (!IsTextType(target->type)) {
        throw Error(ErrorNumber::OperationNotAllowed, std::string("La proprietà \"") + kAllowZeroLength +
                                                          "\" si applica solo alle colonne di testo; " +
                                                          Quoted(target->name) + " della tabella " +
                                                          Quoted(name) + " non lo è.");
    }
    if (!allow && AnyRow("SELECT 1 FROM " + QuoteName(name) + " WHERE length(" + QuoteName(target->name) +
                         ") = 0 LIMIT 1")) {
        throw Error(ErrorNumber::OperationNotAllowed, "La colonna " + Quoted(target->name) +
                                                          " della tabella " + Quoted(name) +
                                                          " contiene già testi di lunghezza zero.");
    }
    // One row in one statement: atomic without a savepoint of its own.
    UpsertRule(name, target->name,
               target->type == adVarWChar ? std::optional<long>(target->definedSize) : std::nullopt, allow);
}

// A column that takes part in a relationship, on either side, cannot change, as in Jet.
void SchemaEngine::RefuseKeyedColumn(const TableInfo& table, const ColumnInfo& column) {
    auto refuse = [&](const std::string& key) {
        throw Error(ErrorNumber::OperationNotAllowed,
                    "Impossibile modificare la colonna " + Quoted(column.name) + " della tabella " +
                        Quoted(table.definition.Name()) + ": fa parte della relazione " + Quoted(key) + ".");
    };
    auto contains = [&](const std::vector<std::string>& columns) {
        return std::any_of(columns.begin(), columns.end(),
                           [&](const std::string& c) { return SameName(c, column.name); });
    };
    for (const KeyDefinition& key : table.definition.Keys()) {
        if (key.type == adKeyForeign && contains(key.columns)) refuse(key.name);
    }
    for (const std::string& other : TableNames()) {
        TableDefinition child = ParseStored(FindEntry(other));
        for (const KeyDefinition& key : child.Keys()) {
            if (key.type == adKeyForeign && SameName(key.relatedTable, table.definition.Name()) &&
                contains(ReferencedColumns(key, table.definition))) {
                refuse(key.name);
            }
        }
    }
}

void SchemaEngine::AlterColumn(const AlterColumnStatement& alter) {
    TableInfo info = LoadTable(alter.table);
    const std::string& name = info.definition.Name();
    const ColumnInfo* column = info.FindColumn(alter.column);
    if (!column) RaiseColumnNotFound(name, alter.column);
    RefuseKeyedColumn(info, *column);
    DataTypeEnum type = AdoTypeOfName(alter.typeName);
    if (type == column->type && !IsTextType(type)) return;
    if (!IsTextType(type) || !IsTextType(column->type)) {
        throw Error(ErrorNumber::OperationNotAllowed,
                    "Cambio di tipo non ammesso per la colonna " + Quoted(column->name) + " della tabella " +
                        Quoted(name) + ": si possono cambiare solo tipo e dimensione dei testi.");
    }
    std::optional<long> size =
        type == adVarWChar ? std::optional<long>(alter.typeSize.value_or(kDefaultTextSize)) : std::nullopt;
    if (size && AnyRow("SELECT 1 FROM " + QuoteName(name) + " WHERE length(" + QuoteName(column->name) +
                       ") > " + std::to_string(*size) + " LIMIT 1")) {
        throw Error(ErrorNumber::OperationNotAllowed, "Impossibile ridurre la colonna " +
                                                          Quoted(column->name) + " della tabella " +
                                                          Quoted(name) + " a " + std::to_string(*size) +
                                                          " caratteri: alcuni valori sono più lunghi.");
    }
    Atomically([&] {
        if (type != column->type) {
            WriteTableSql(name, info.definition.WithColumnTypeReplaced(
                                    *info.definition.FindColumn(column->name), StoredTypeName(type)));
        }
        UpsertRule(name, column->name, size, std::nullopt);
    });
}

void SchemaEngine::DeleteKey(std::string_view table, std::string_view keyName) {
    TableInfo info = LoadTable(table);
    const std::string& name = info.definition.Name();
    const KeyDefinition* key = info.definition.FindKey(keyName);
    if (!key) {
        throw Error(ErrorNumber::ItemNotFound,
                    "La chiave " + Quoted(keyName) + " non esiste nella tabella " + Quoted(name) + ".");
    }
    if (key->type != adKeyForeign || !key->written) {
        throw Error(ErrorNumber::OperationNotAllowed, "La chiave " + Quoted(key->name) + " della tabella " +
                                                          Quoted(name) +
                                                          " non è una relazione: non può essere eliminata.");
    }
    std::string sql = info.definition.WithKeyRemoved(*key);
    Atomically([&] { WriteTableSql(name, sql); });
}

void SchemaEngine::AppendKey(std::string_view table, const Key& key) {
    TableInfo info = LoadTable(table);
    const std::string& name = info.definition.Name();
    auto refuse = [&](const std::string& why) {
        throw Error(ErrorNumber::OperationNotAllowed, "Impossibile creare la chiave " + Quoted(key.Name()) +
                                                          " sulla tabella " + Quoted(name) + ": " + why +
                                                          ".");
    };
    if (key.Type() != adKeyForeign) refuse("si possono aggiungere solo relazioni");
    if (key.Name().empty()) refuse("manca il nome");
    if (info.definition.FindKey(key.Name())) {
        throw Error(ErrorNumber::ItemAlreadyExists,
                    "La chiave " + Quoted(key.Name()) + " esiste già nella tabella " + Quoted(name) + ".");
    }
    if (key.Columns().Items().empty()) refuse("nessuna colonna");
    TableInfo related = LoadTable(key.RelatedTable());
    std::vector<std::string> columns, relatedColumns;
    for (const KeyColumn& keyColumn : key.Columns().Items()) {
        const ColumnInfo* column = info.FindColumn(keyColumn.Name());
        if (!column) RaiseColumnNotFound(name, keyColumn.Name());
        const ColumnInfo* relatedColumn = related.FindColumn(keyColumn.RelatedColumn());
        if (!relatedColumn) RaiseColumnNotFound(related.definition.Name(), keyColumn.RelatedColumn());
        columns.push_back(column->name);
        relatedColumns.push_back(relatedColumn->name);
    }
    // The engine checks a relation only against a primary key or a unique key of the related table.
    bool referencesKey = std::any_of(
        related.definition.Keys().begin(), related.definition.Keys().end(), [&](const KeyDefinition& k) {
            return k.type != adKeyForeign && k.columns.size() == relatedColumns.size() &&
                   std::is_permutation(
                       k.columns.begin(), k.columns.end(), relatedColumns.begin(),
                       [](const std::string& a, const std::string& b) { return SameName(a, b); });
        });
    if (!referencesKey)
        refuse("le colonne collegate non sono la chiave primaria della tabella " +
               Quoted(related.definition.Name()));
    std::string orphans = "SELECT 1 FROM " + QuoteName(name) + " AS c WHERE";
    std::string match;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        orphans += " c." + QuoteName(columns[i]) + " IS NOT NULL AND";
        match += (i ? " AND p." : " p.") + QuoteName(relatedColumns[i]) + " = c." + QuoteName(columns[i]);
    }
    orphans += " NOT EXISTS (SELECT 1 FROM " + QuoteName(related.definition.Name()) + " AS p WHERE" + match +
               ") LIMIT 1";
    if (AnyRow(orphans))
        refuse("alcune righe non hanno corrispondenza nella tabella " + Quoted(related.definition.Name()));
    std::string constraint = "CONSTRAINT " + QuoteName(key.Name()) + " FOREIGN KEY (" + NameList(columns) +
                             ") REFERENCES " + QuoteName(related.definition.Name()) + " (" +
                             NameList(relatedColumns) + ")";
    if (key.UpdateRule() == adRICascade) constraint += " ON UPDATE CASCADE";
    if (key.DeleteRule() == adRICascade) constraint += " ON DELETE CASCADE";
    std::string sql = info.definition.WithKeyAppended(constraint);
    Atomically([&] { WriteTableSql(name, sql); });
}

}  // namespace kp::ado
