/*
 * Runs a fixed sequence of schema statements on the script and query tables: it rebuilds a foreign
 * key around the widening of a script column, then widens two query columns. The sequence is laid
 * out as pairs of StatementId and function, and one loop runs them in that order and reports
 * progress after each. The steps share the catalog, the connection and one key object that later
 * steps fill in.
 */
#include <functional>
#include <iterator>
#include <optional>
#include <utility>

#include "conversion/ArchiveTexts.h"
#include "conversion/ConversionSteps.h"
#include "conversion/ConversionTarget.h"

namespace kp::conversion {

// The key cannot stay in place while CODEITEM changes, so it is deleted strictly before the
// widening and appended, with cascading rules, strictly after it.
void UpgradeScriptAndQueryTables(ArchiveAccess& archive, ado::Catalog& catalog, StatementRunner& run) {
    // Empty until the CreateKey step has run; if it is still empty, key.value() in a later step
    // throws std::bad_optional_access, where a plain dereference would be undefined.
    std::optional<ado::Key> key;
    const auto execute = [&](const char* text) {
        archive.Connection()->Execute(text, ado::adOptionUnspecified);
    };

    const std::pair<StatementId, std::function<void()>> statements[] = {
        {StatementId::DeleteScriptKey,
         [&] { catalog.Tables().Item(kScriptCodeTable).Keys().Delete(kScriptKey); }},
        {StatementId::WidenScriptCode, [&] { execute(kWidenScriptCode); }},
        {StatementId::CreateKey, [&] { key.emplace(); }},
        {StatementId::SetKeyName, [&] { key.value().SetName(kScriptKey); }},
        {StatementId::SetKeyType, [&] { key.value().SetType(ado::adKeyForeign); }},
        {StatementId::SetKeyRelatedTable, [&] { key.value().SetRelatedTable(kScriptFunctionTable); }},
        {StatementId::SetKeyUpdateRule, [&] { key.value().SetUpdateRule(kScriptKeyUpdateRule); }},
        {StatementId::SetKeyDeleteRule, [&] { key.value().SetDeleteRule(kScriptKeyDeleteRule); }},
        {StatementId::AppendKeyColumn,
         [&] { key.value().Columns().Append(kScriptKeyColumn, ado::adVarWChar, 0); }},
        {StatementId::SetKeyRelatedColumn,
         [&] { key.value().Columns().Item(kScriptKeyColumn).SetRelatedColumn(kScriptKeyColumn); }},
        {StatementId::AppendScriptKey,
         [&] {
             catalog.Tables()
                 .Item(kScriptCodeTable)
                 .Keys()
                 .Append(key.value(), ado::adKeyPrimary, "", "", "");
         }},
        {StatementId::WidenQueryItemName, [&] { execute(kWidenQueryItemName); }},
        {StatementId::WidenQueryTableName, [&] { execute(kWidenQueryTableName); }},
    };

    std::uint64_t done = 0;
    for (const auto& [id, body] : statements) {
        // Each statement goes through Ignored on its own. The array's 13 entries give the progress
        // total, so the last report is 13 of 13.
        run.Ignored(id, body);
        run.Progress(ConversionProgress::Phase::ScriptAndQueryTables, ++done, std::size(statements));
    }
}

}  // namespace kp::conversion
