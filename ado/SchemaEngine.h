#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ado/ColumnRules.h"
#include "ado/DefinitionCheck.h"
#include "ado/LayerConnection.h"
#include "ado/SchemaCache.h"
#include "ado/SchemaEdits.h"
#include "ado/TableDefinition.h"
#include "ado/TableInfo.h"
#include "ado/Types.h"

namespace kp::ado {

class Connection;
class Key;

// Reads and changes table definitions for one connection; each change is one edit of one
// table's stored definition (see SchemaEdits), or the engine's own CREATE TABLE. An operation
// reads only the tables it needs. A change that makes a rule stricter is written only after a
// scan of the rows finds none that breaks it; the scans run on the engine's view of the schema
// as it is, so that they need no announcement of the edits before them.
class SchemaEngine {
  public:
    explicit SchemaEngine(Connection& connection);
    ~SchemaEngine();
    SchemaEngine(const SchemaEngine&) = delete;
    SchemaEngine& operator=(const SchemaEngine&) = delete;

    // The archive's tables in the order they were created.
    std::vector<std::string> TableNames();
    // Raises ErrorNumber::ItemNotFound naming the table, or naming it and saying why it cannot
    // be read.
    std::shared_ptr<const TableInfo> LoadTable(std::string_view name);

    void CreateTable(std::string_view jetSql);
    void AppendColumn(std::string_view table, std::string_view column, DataTypeEnum type, long definedSize);
    void SetAllowZeroLength(std::string_view table, std::string_view column, bool allow);
    void AlterColumn(const AlterColumnStatement& alter);
    void DeleteKey(std::string_view table, std::string_view keyName);
    void AppendKey(std::string_view table, const Key& key);

    // Makes the engine re-read the schema if its stored text was edited since it last did.
    void RefreshIfEdited();
    bool EditsPending() const { return edits_.Pending(); }
    // Announces the edits, if any, and has the engine read its schema again at once: by itself it
    // would read it only at the next statement's first step, after it had prepared that
    // statement's triggers on the schema it had.
    void ReadTheEdits();
    // Whether a statement the engine has prepared on its view of the schema needs the edits not
    // yet announced: it does anything but read and insert rows, or touches a table they changed.
    bool NeedsTheEdits(const Statement::Facts& facts) const;
    // After a rollback: nothing edited is left, and what was read may be gone.
    void ForgetEdits();
    // Before a statement other than the layer's reads and writes of its schema, or a query.
    void EndOwnEdit() { edits_.EndOwnEdit(); }

    // The Italian message for a value refused by a column's rule, when the engine's message is
    // that of a failed rule; the table is the first of those the statement writes that holds it.
    std::optional<std::string> RuleFailureMessage(std::string_view engineMessage,
                                                  const std::vector<std::string>& writtenTables);

  private:
    // Whether a new text is tried on the scratch database before it is stored, or is known to be
    // one that the engine reads.
    enum class NewText { ToCheck, Readable };

    SchemaObject EditableTable(std::string_view name);
    // read: what a parse of the new text would give, when the edit could tell it without one.
    void Store(const SchemaObject& table, const std::string& sql, NewText text = NewText::ToCheck,
               std::shared_ptr<const TableInfo> read = nullptr);
    void ChangeColumnRules(const SchemaObject& table, const TableInfo& info, const ColumnDefinition& column,
                           const ColumnRules& target, std::vector<TextEdit> edits);
    bool AnyRow(const std::string& query, std::string_view table, const std::vector<std::string>& columns);
    void RefuseColumnInRelation(const TableInfo& table, const ColumnInfo& column);

    LayerConnection connection_;
    SchemaCache cache_;
    SchemaEdits edits_;
    DefinitionCheck check_;
};

// The connection's schema engine, made when it is first asked for.
SchemaEngine& SchemaOf(Connection& connection);

}  // namespace kp::ado
