#include "ado/SchemaEngine.h"

#include <algorithm>

#include "ado/Catalog.h"
#include "ado/ColumnRules.h"
#include "ado/Connection.h"
#include "ado/DefinitionRereads.h"
#include "ado/JetDdl.h"
#include "ado/RelationChecks.h"
#include "ado/SqlNames.h"
#include "ado/SqlTokenizer.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::ado {
namespace {

// The table comes first and the column second, while the message names them the other way round.
// Callers can use the pointer they tested without an else, as this does not return.
[[noreturn]] void RaiseColumnNotFound(std::string_view table, std::string_view column) {
    throw Error(ErrorNumber::ItemNotFound,
                "La colonna " + Quoted(column) + " non esiste nella tabella " + Quoted(table) + ".");
}

// A statement of the product's SQL: one CREATE TABLE, its final semicolon allowed.
TableDefinition ParseJet(std::string_view jetSql) {
    // The semicolon is looked for among the tokens, so one inside a string or a comment is not
    // taken for the end. Cutting at its begin drops what follows it too: "CREATE TABLE T (A INT);
    // -- x" is parsed as "CREATE TABLE T (A INT)". The tokenizing stands outside the try, so its
    // error for an unclosed quote goes out without the prefix added below.
    std::vector<SqlToken> tokens = TokenizeSql(jetSql);
    if (!tokens.empty() && tokens.back().IsSymbol(';')) jetSql = jetSql.substr(0, tokens.back().begin);
    try {
        return TableDefinition::Parse(jetSql);
    } catch (const Error& error) {
        // The error number is kept, so a caller that tells errors apart by number sees the
        // parser's own; only the description grows.
        throw Error(error.Number(), "Istruzione CREATE TABLE non valida: " + error.Description() + ": " +
                                        std::string(jetSql));
    }
}

bool Contains(const std::vector<std::string>& columns, std::string_view column) {
    return std::any_of(columns.begin(), columns.end(),
                       [&](const std::string& c) { return SameName(c, column); });
}

// The rows of a column are not rewritten: a change that the engine would keep differently,
// or that no row holds, is refused.
void RefuseUnchangeableColumn(const TableInfo& table, const ColumnDefinition& column) {
    // Only a generated column is refused here. Whether the rows allow a stricter rule is found by
    // the scan in ChangeColumnRules, which both callers reach after this test.
    std::string where = Quoted(column.name) + " della tabella " + Quoted(table.definition.Name());
    if (column.generated) {
        throw Error(ErrorNumber::OperationNotAllowed,
                    "Impossibile modificare la colonna " + where + ": è una colonna calcolata.");
    }
}

// What the catalog reports of a definition edited in one column, read without a new parse where
// the edit could tell it; none otherwise, and the new text is parsed when it is asked for.
std::shared_ptr<const TableInfo> ReadEdited(std::optional<TableDefinition> edited, const TableInfo& before,
                                            std::string_view column) {
    if (!edited) return nullptr;
    try {
        // edited is moved into the reading and cannot be used afterwards. Only Error turns into a
        // null result; other exceptions, such as a failed allocation, pass through.
        return std::make_shared<const TableInfo>(ReadTableInfo(std::move(*edited), before, column));
    } catch (const Error&) {
        // No shortcut for a column the catalog cannot report on: the whole new text is parsed
        // when the table is next loaded, and that parse raises the error.
        return nullptr;
    }
}

std::vector<IndexColumn> UniqueIndexColumns(const LayerConnection& connection, const std::string& table) {
    auto query = connection.PrepareInternal(kUniqueIndexColumnsQuery);
    query->Bind(1, table);
    std::vector<IndexColumn> columns;
    while (query->Step())
        columns.push_back({query->ColumnText(0), query->ColumnText(1), query->ColumnText(2)});
    return columns;
}

}  // namespace

// The cache and the edits share the connection on which Store opens its savepoint, so that undoing
// the savepoint also undoes what they wrote there. check_ is given no connection.
SchemaEngine::SchemaEngine(Connection& connection)
    : connection_(connection), cache_(connection), edits_(connection) {}

SchemaEngine::~SchemaEngine() = default;

std::vector<std::string> SchemaEngine::TableNames() {
    return cache_.TableNames();
}

// The caller shares ownership of the result, so a definition it holds stays alive after a later
// edit has put another in the cache.
std::shared_ptr<const TableInfo> SchemaEngine::LoadTable(std::string_view name) {
    return cache_.Definition(cache_.Table(name));
}

// The tables of a virtual table are the virtual table's own business, as the engine holds too.
SchemaObject SchemaEngine::EditableTable(std::string_view name) {
    // The methods that edit an existing table start here, so a shadow table is refused before its
    // definition is asked for. The related table of a new key is only read and goes through
    // LoadTable instead.
    SchemaObject table = cache_.Table(name);
    if (cache_.IsShadowTable(table)) {
        throw Error(ErrorNumber::OperationNotAllowed,
                    "La tabella " + Quoted(table.name) +
                        " conserva i dati di una tabella virtuale e non si può modificare.");
    }
    return table;
}

void SchemaEngine::RefreshIfEdited() {
    // With nothing pending this costs no statement, so it can be called freely before work that
    // needs the engine's view to be up to date. Otherwise the version that Announce returns
    // becomes the cache's current one; without that step the cache would stay at the version from
    // before the announcement.
    if (!edits_.Pending()) return;
    cache_.Current(edits_.Announce(cache_.Version()));
}

void SchemaEngine::ReadTheEdits() {
    if (!edits_.Pending()) return;
    RefreshIfEdited();
    connection_.PrepareInternal("SELECT 1 FROM sqlite_schema LIMIT 1")->Step();
}

bool SchemaEngine::NeedsTheEdits(const Statement::Facts& facts) const {
    if (!edits_.Pending()) return false;
    if (!facts.readsAndInserts) return true;
    return std::any_of(facts.tables.begin(), facts.tables.end(),
                       [&](const std::string& table) { return edits_.Edited(table); });
}

// The two are cleared together: edits kept after a rollback would announce text that is no longer
// stored, and a cache kept would go on answering with definitions parsed from it.
void SchemaEngine::ForgetEdits() {
    edits_.Forget();
    cache_.Forget();
}

// In a transaction the edit waits there to be announced; outside one the edit and its
// announcement are committed together.
void SchemaEngine::Store(const SchemaObject& table, const std::string& sql, NewText text,
                         std::shared_ptr<const TableInfo> read) {
    if (text == NewText::ToCheck) check_.Check(sql);
    if (connection_.InTransaction()) {
        edits_.Write(table.name, table.rowid, sql);
        cache_.Stored(table, sql, std::move(read));
        return;
    }
    connection_.ExecuteInternal("SAVEPOINT kp_schema_change");
    try {
        edits_.Write(table.name, table.rowid, sql);
        cache_.Stored(table, sql, std::move(read));
        RefreshIfEdited();
        connection_.ExecuteInternal("RELEASE kp_schema_change");
    } catch (...) {
        EndOwnEdit();
        try {
            connection_.ExecuteInternal("ROLLBACK TO kp_schema_change");
            connection_.ExecuteInternal("RELEASE kp_schema_change");
        } catch (const Error&) {
            // The transaction is gone already; the connection knows and says so on its next use.
        }
        ForgetEdits();
        throw;
    }
}

// A scan runs on the engine's view of the schema as it stands; only a column that view does not
// have yet makes the edits be announced first.
bool SchemaEngine::AnyRow(const std::string& query, std::string_view table,
                          const std::vector<std::string>& columns) {
    if (std::any_of(columns.begin(), columns.end(),
                    [&](const std::string& column) { return edits_.IsUnknownToTheEngine(table, column); })) {
        RefreshIfEdited();
    }
    EndOwnEdit();
    return connection_.PrepareInternal(query)->Step();
}

void SchemaEngine::CreateTable(std::string_view jetSql) {
    TableDefinition jet = ParseJet(jetSql);
    if (IsSystemTableName(jet.Name())) {
        throw Error(ErrorNumber::OperationNotAllowed,
                    "Il nome " + Quoted(jet.Name()) + " è riservato alle tabelle di sistema dell'archivio.");
    }
    if (cache_.Exists(jet.Name())) {
        throw Error(ErrorNumber::ItemAlreadyExists,
                    "La tabella " + Quoted(jet.Name()) + " esiste già nell'archivio.");
    }
    std::string sql = StoredTableSql(jet);
    TableDefinition::Parse(sql);
    std::int64_t lastRowid = cache_.LastRowid();
    EndOwnEdit();
    connection_.ExecuteInternal(sql);
    // A new schema row gets a rowid above every earlier one: only those rows are read.
    cache_.CreatedAfter(lastRowid);
    cache_.Current(cache_.Version());
}

void SchemaEngine::AppendColumn(std::string_view table, std::string_view column, DataTypeEnum type,
                                long definedSize) {
    SchemaObject object = EditableTable(table);
    auto info = cache_.Definition(object);
    const std::string& name = info->definition.Name();
    if (info->FindColumn(column)) {
        throw Error(ErrorNumber::ItemAlreadyExists,
                    "La colonna " + Quoted(column) + " esiste già nella tabella " + Quoted(name) + ".");
    }
    std::string columnSql = QuoteName(column) + " " + StoredTypeName(type);
    std::optional<long> size;
    if (type == adVarWChar) {
        size = definedSize > 0 ? definedSize : kDefaultTextSize;
        if (*size > kMaxTextSize) {
            throw Error(ErrorNumber::InvalidArgument, "Dimensione non ammessa per la colonna " +
                                                          Quoted(column) + ": al massimo " +
                                                          std::to_string(kMaxTextSize) + " caratteri.");
        }
        columnSql += "(" + std::to_string(*size) + ")";
    }
    if (IsTextType(type)) columnSql += RulesSql(column, NewTextColumnRules(size, false));
    const std::string sql = info->definition.WithColumnAppended(columnSql);
    // Where the new column reads on its own, the engine checks only that column and the new
    // definition is read without parsing the whole text again.
    std::optional<TableDefinition> read = DefinitionRereads::WithColumnAppended(info->definition, columnSql);
    if (read) {
        check_.CheckAppendedColumn(info->definition, column, columnSql, sql);
    } else {
        check_.Check(sql);
    }
    Store(object, sql, NewText::Readable, ReadEdited(std::move(read), *info, column));
    edits_.ColumnAppended(name, column);
}

// Makes the column hold the target rules, with any other edits of its text; a rule made
// stricter is written only when no row breaks it.
void SchemaEngine::ChangeColumnRules(const SchemaObject& table, const TableInfo& info,
                                     const ColumnDefinition& column, const ColumnRules& target,
                                     std::vector<TextEdit> edits) {
    const std::string& name = info.definition.Name();
    for (const StricterRule& rule : StricterRules(column.name, ReadColumnRules(column), target)) {
        if (AnyRow("SELECT 1 FROM " + QuoteName(name) + " WHERE NOT (" + rule.expression + ") LIMIT 1", name,
                   {column.name})) {
            throw Error(ErrorNumber::OperationNotAllowed,
                        RuleViolationMessage(rule.rule, column.name, name, target.maxLength.value_or(0)));
        }
    }
    std::vector<TextEdit> ruleEdits = RuleEdits(column, target);
    edits.insert(edits.end(), ruleEdits.begin(), ruleEdits.end());
    // A text that the engine reads less one CHECK clause of a column is a text it reads.
    bool onlyRemovals =
        std::all_of(edits.begin(), edits.end(), [](const TextEdit& edit) { return edit.text.empty(); });
    // The one clause removed, which the new definition is read without.
    const auto removed =
        std::find_if(column.checks.begin(), column.checks.end(), [&](const CheckClause& check) {
            return edits.size() == 1 && onlyRemovals && check.span.lead == edits[0].begin &&
                   check.span.end == edits[0].end;
        });
    std::string sql = info.definition.WithEdits(std::move(edits));
    if (sql == info.definition.Sql()) return;
    Store(table, sql, onlyRemovals ? NewText::Readable : NewText::ToCheck,
          removed == column.checks.end()
              ? nullptr
              : ReadEdited(DefinitionRereads::WithoutCheck(info.definition, *removed), info, column.name));
}

void SchemaEngine::SetAllowZeroLength(std::string_view table, std::string_view column, bool allow) {
    SchemaObject object = EditableTable(table);
    auto info = cache_.Definition(object);
    const std::string& name = info->definition.Name();
    const ColumnInfo* target = info->FindColumn(column);
    if (!target) RaiseColumnNotFound(name, column);
    if (!IsTextType(target->type)) {
        throw Error(ErrorNumber::OperationNotAllowed, std::string("La proprietà \"") + kAllowZeroLength +
                                                          "\" si applica solo alle colonne di testo; " +
                                                          Quoted(target->name) + " della tabella " +
                                                          Quoted(name) + " non lo è.");
    }
    // target->name was read from this same definition, which is why the result is used without a
    // test for null.
    const ColumnDefinition& definition = *info->definition.FindColumn(target->name);
    ColumnRules rules = ReadColumnRules(definition);
    // The stored rule is the opposite of the property: with allow false and refusesZeroLength
    // false the values differ and the rule is added; with allow true they agree and nothing is
    // done. As this comes before the refusal below, a generated column already in the wanted state
    // raises no error.
    if (rules.refusesZeroLength == !allow) return;
    RefuseUnchangeableColumn(*info, definition);
    rules.refusesZeroLength = !allow;
    // The other rules in the copy keep their values, so the zero-length rule is the only one asked
    // to change.
    ChangeColumnRules(object, *info, definition, rules, {});
}

// A column that takes part in a relation, on either side, cannot change, as in Jet. The
// relations of other tables are found through the engine's own reading of them, without
// parsing every table; the tables whose relations the layer has edited are read anew.
void SchemaEngine::RefuseColumnInRelation(const TableInfo& table, const ColumnInfo& column) {
    // Three passes: the table's own foreign keys, then the children that the engine reports as
    // referring to it, then the children whose keys were edited here. Returning without an
    // exception means that no relation uses the column.
    const std::string& name = table.definition.Name();
    auto refuse = [&](const std::string& key) {
        throw Error(ErrorNumber::OperationNotAllowed,
                    "Impossibile modificare la colonna " + Quoted(column.name) + " della tabella " +
                        Quoted(name) + ": fa parte della relazione " + Quoted(key) + ".");
    };
    // Decides on the parsed definition of the child, which also gives the name of the key for the
    // message. A child without a matching key is passed over in silence.
    auto refuseChildKeys = [&](const std::string& child) {
        auto info = LoadTable(child);
        for (const KeyDefinition& key : info->definition.Keys()) {
            if (key.type == adKeyForeign && SameName(key.relatedTable, name) &&
                Contains(ReferencedColumns(key, table.definition), column.name)) {
                refuse(key.name);
            }
        }
    };
    for (const KeyDefinition& key : table.definition.Keys()) {
        if (key.type == adKeyForeign && Contains(key.columns, column.name)) refuse(key.name);
    }
    // Needed for references that name only the parent table: those have no related column and
    // point at the primary key. It stays empty when the table has none, and then such a reference
    // matches no column.
    std::vector<std::string> primaryKey;
    for (const KeyDefinition& key : table.definition.Keys()) {
        if (key.type == adKeyPrimary) primaryKey = key.columns;
    }
    for (const ReferringColumn& relation : cache_.ReferringColumns(name)) {
        // The engine's reading of this child is out of date. After a DeleteKey in the same
        // transaction it would still report the relation removed; the last loop judges the child
        // by its new text instead.
        if (edits_.KeysUnknownToTheEngine(relation.child)) continue;
        bool referred =
            relation.related ? SameName(*relation.related, column.name) : Contains(primaryKey, column.name);
        if (referred) refuseChildKeys(relation.child);
    }
    for (const std::string& child : edits_.TablesWithChangedKeys()) refuseChildKeys(child);
}

void SchemaEngine::AlterColumn(const AlterColumnStatement& alter) {
    SchemaObject object = EditableTable(alter.table);
    auto info = cache_.Definition(object);
    const std::string& name = info->definition.Name();
    const ColumnInfo* column = info->FindColumn(alter.column);
    if (!column) RaiseColumnNotFound(name, alter.column);
    const ColumnDefinition& definition = *info->definition.FindColumn(column->name);
    RefuseColumnInRelation(*info, *column);
    DataTypeEnum type = AdoTypeOfName(alter.typeName);
    if (type == column->type && !IsTextType(type)) return;
    std::string where = Quoted(column->name) + " della tabella " + Quoted(name);
    if (!IsTextType(type) || !IsTextType(column->type)) {
        throw Error(ErrorNumber::OperationNotAllowed,
                    "Cambio di tipo non ammesso per la colonna " + where +
                        ": si possono cambiare solo tipo e dimensione dei testi.");
    }
    if (AffinityOfType(definition.declaredType) != Affinity::Text) {
        throw Error(ErrorNumber::OperationNotAllowed,
                    "Cambio di tipo non ammesso per la colonna " + where + ": è dichiarata " +
                        Quoted(definition.typeName) +
                        ", che il motore del database conserva diversamente da un testo, e le sue righe "
                        "non vengono riscritte.");
    }
    RefuseUnchangeableColumn(*info, definition);
    ColumnRules target = ReadColumnRules(definition);
    target.textOnly = true;
    target.maxLength.reset();
    std::string typeSql = StoredTypeName(type);
    if (type == adVarWChar) {
        target.maxLength = alter.typeSize.value_or(kDefaultTextSize);
        typeSql += "(" + std::to_string(*target.maxLength) + ")";
        // A CHECK of another program that limits the column stays as it is.
        const std::optional<long> limit = ReadOtherRules(info->definition, definition).maxLength;
        if (limit && *target.maxLength > *limit) {
            throw Error(ErrorNumber::OperationNotAllowed,
                        "Impossibile portare la colonna " + where + " a " +
                            std::to_string(*target.maxLength) +
                            " caratteri: una regola di un altro programma ne ammette al massimo " +
                            std::to_string(*limit) + ".");
        }
    }
    ChangeColumnRules(object, *info, definition, target,
                      {{definition.typeBegin, definition.typeEnd, typeSql}});
}

void SchemaEngine::DeleteKey(std::string_view table, std::string_view keyName) {
    SchemaObject object = EditableTable(table);
    auto info = cache_.Definition(object);
    const std::string& name = info->definition.Name();
    const KeyDefinition* key = info->definition.FindKey(keyName);
    if (!key) {
        throw Error(ErrorNumber::ItemNotFound,
                    "La chiave " + Quoted(keyName) + " non esiste nella tabella " + Quoted(name) + ".");
    }
    if (key->type != adKeyForeign) {
        throw Error(ErrorNumber::OperationNotAllowed, "La chiave " + Quoted(key->name) + " della tabella " +
                                                          Quoted(name) +
                                                          " non è una relazione: non può essere eliminata.");
    }
    // No scan is needed, since dropping a relation cannot make a row invalid. The key points into
    // info, which is still held here.
    Store(object, info->definition.WithKeyRemoved(*key));
    // From here on RefuseColumnInRelation reads this table's keys from its new text and not from
    // the engine.
    edits_.KeysChanged(name);
}

void SchemaEngine::AppendKey(std::string_view table, const Key& key) {
    SchemaObject object = EditableTable(table);
    auto info = cache_.Definition(object);
    const std::string& name = info->definition.Name();
    auto refuse = [&](const std::string& why) {
        throw Error(ErrorNumber::OperationNotAllowed, "Impossibile creare la chiave " + Quoted(key.Name()) +
                                                          " sulla tabella " + Quoted(name) + ": " + why +
                                                          ".");
    };
    if (key.Type() != adKeyForeign) refuse("si possono aggiungere solo relazioni");
    if (key.Name().empty()) refuse("manca il nome");
    if (info->definition.FindKey(key.Name())) {
        throw Error(ErrorNumber::ItemAlreadyExists,
                    "La chiave " + Quoted(key.Name()) + " esiste già nella tabella " + Quoted(name) + ".");
    }
    if (key.Columns().Items().empty()) refuse("nessuna colonna");
    auto related = LoadTable(key.RelatedTable());
    const std::string& relatedName = related->definition.Name();
    std::vector<std::string> columns, relatedColumns;
    for (const KeyColumn& keyColumn : key.Columns().Items()) {
        const ColumnInfo* column = info->FindColumn(keyColumn.Name());
        if (!column) RaiseColumnNotFound(name, keyColumn.Name());
        const ColumnInfo* relatedColumn = related->FindColumn(keyColumn.RelatedColumn());
        if (!relatedColumn) RaiseColumnNotFound(relatedName, keyColumn.RelatedColumn());
        columns.push_back(column->name);
        relatedColumns.push_back(relatedColumn->name);
    }
    if (!IsKeyOf(related->definition, relatedColumns) &&
        !IsUniqueIndexOf(related->definition, UniqueIndexColumns(connection_, relatedName), relatedColumns))
        refuse("le colonne collegate non sono la chiave primaria della tabella " + Quoted(relatedName));
    bool unknown = std::any_of(relatedColumns.begin(), relatedColumns.end(), [&](const std::string& column) {
        return edits_.IsUnknownToTheEngine(relatedName, column);
    });
    if (unknown) RefreshIfEdited();
    if (AnyRow(OrphanQuery(name, columns, relatedName, relatedColumns), name, columns))
        refuse("alcune righe non hanno corrispondenza nella tabella " + Quoted(relatedName));
    Store(object, info->definition.WithKeyAppended(RelationSql(
                      key.Name(), columns, relatedName, relatedColumns, key.UpdateRule(), key.DeleteRule())));
    edits_.KeysChanged(name);
}

std::optional<std::string> SchemaEngine::RuleFailureMessage(std::string_view engineMessage,
                                                            const std::vector<std::string>& writtenTables) {
    constexpr std::string_view kPrefix = "CHECK constraint failed: ";
    if (engineMessage.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    std::optional<RuleFailure> failure = RecognizeRuleFailure(engineMessage.substr(kPrefix.size()));
    if (!failure) return std::nullopt;
    // The engine's cascades write the tables whose relations refer to a written one, and theirs.
    std::vector<std::string> tables = writtenTables;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        for (const ReferringColumn& relation : cache_.ReferringColumns(tables[i])) {
            if (!Contains(tables, relation.child)) tables.push_back(relation.child);
        }
    }
    // The table is named only when it is the one of them whose column holds that rule.
    std::optional<std::string> holder;
    for (const std::string& table : tables) {
        try {
            auto info = LoadTable(table);
            const ColumnDefinition* column = info->definition.FindColumn(failure->column);
            if (!column || !HoldsRule(*column, *failure)) continue;
            if (holder) return ado::RuleFailureMessage(*failure, std::nullopt);
            holder = info->definition.Name();
        } catch (const Error&) {
            // A table that cannot be read is not the one whose rule was met.
        }
    }
    return ado::RuleFailureMessage(*failure, holder);
}

}  // namespace kp::ado
