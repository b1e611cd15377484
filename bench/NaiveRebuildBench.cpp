// The conversion done the usual way of changing a table's definition in SQLite: every table it
// changes rebuilt (a new table of the new definition, the rows copied, the old one dropped, the
// new one renamed), in one script run by the sqlite3 shell, timed against cp + sync of the same file,
// the two alternating. The script makes no backup. At the end the rebuilt archive is compared
// with one converted by kparchive, through kparchive describe.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ado/ColumnRules.h"
#include "ado/SqlNames.h"
#include "ado/TableDefinition.h"
#include "bench/BenchSupport.h"
#include "conversion/ScriptEventCatalogue.h"

namespace {

using namespace kp::bench;
using namespace kp::ado;

constexpr long kTables = 100;
constexpr long kRows = 10'000;
constexpr int kRuns = 5;
// Already quoted, since it goes into the SQL text as it stands. No table of the archive may bear
// this name, or the CREATE TABLE that opens each rebuild fails.
constexpr const char* kNewTable = "\"kp_nuova\"";

using Database = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

// Gathers the whole result as text before returning, so no statement is left open on the database
// between calls. A NULL comes back as an empty string, so callers cannot tell the two apart.
std::vector<std::vector<std::string>> Rows(sqlite3* db, const std::string& query) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr);
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = sqlite3_column_text(statement, i);
            // SQLite's text pointer holds only until the next step or finalize, so each value is
            // copied into a string here.
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
}

// The statements that replace the table by one defined by the edited text of its definition,
// with its rows and its indexes.
template <class Edit>
std::string Rebuild(sqlite3* db, const std::string& table, Edit edit) {
    const std::string name = QuoteName(table);
    std::string columns;
    // Only the columns of the old table are listed, and the list serves both INSERT and SELECT.
    // Values therefore pair by name, and a column the edit adds, such as TS, is left NULL in the
    // copied rows.
    for (const auto& column : Rows(db, "SELECT name FROM pragma_table_info(" + QuoteText(table) + ")"))
        columns += (columns.empty() ? "" : ", ") + QuoteName(column[0]);
    // The edit gets the parsed definition and returns the full text of the changed CREATE TABLE.
    // The table must exist under exactly this name, as the first row is taken unasked.
    const std::string sql = edit(TableDefinition::Parse(
        Rows(db, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = " + QuoteText(table))[0][0]));
    // Keeps what follows the first occurrence of the quoted name and puts the temporary name
    // before it: CREATE TABLE, old name, (...) becomes CREATE TABLE, kNewTable, (...). The stored
    // text must spell the name just as QuoteName returns it.
    std::string script =
        "CREATE TABLE " + std::string(kNewTable) + sql.substr(sql.find(name) + name.size()) + ";\n";
    script += "INSERT INTO " + std::string(kNewTable) + " (" + columns + ") SELECT " + columns + " FROM " +
              name + ";\n";
    // The drop comes before the rename because the name must be free. It also removes the old
    // indexes, which frees their names for the statements added below.
    script += "DROP TABLE " + name + ";\n";
    script += "ALTER TABLE " + std::string(kNewTable) + " RENAME TO " + name + ";\n";
    // Indexes without SQL text are those SQLite makes itself for PRIMARY KEY and UNIQUE, and the
    // new table already has them. The others name the original table, so they can only run after
    // the rename.
    for (const auto& entry :
         Rows(db, "SELECT sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL AND tbl_name = " +
                      QuoteText(table)))
        script += entry[0] + ";\n";
    return script;
}

// A text column's new size, in its type and in its rule.
std::vector<TextEdit> Widened(const TableDefinition& table, const std::string& name, long size) {
    const ColumnDefinition& column = *table.FindColumn(name);
    // The rules are read, changed in one field and written back, so the column's other rules stay
    // as they were.
    ColumnRules rules = ReadColumnRules(column);
    rules.maxLength = size;
    std::vector<TextEdit> edits = RuleEdits(column, rules);
    edits.push_back({column.typeBegin, column.typeEnd, "VARCHAR(" + std::to_string(size) + ")"});
    return edits;
}

// The column TS, and the zero-length text allowed in the text columns but KEY and MODBY.
std::string UpgradedArchiveTable(const TableDefinition& table) {
    // An edit whose begin equals its end replaces nothing and so inserts. This one lands right
    // after the last column, ahead of any table constraints, hence the leading comma.
    std::vector<TextEdit> edits{
        {table.Columns().back().span.end, table.Columns().back().span.end, ", \"TS\" DATETIME"}};
    for (const ColumnDefinition& column : table.Columns()) {
        if (!column.typeName.starts_with("VARCHAR") || SameName(column.name, "KEY") ||
            SameName(column.name, "MODBY"))
            continue;
        ColumnRules rules = ReadColumnRules(column);
        rules.refusesZeroLength = false;
        std::vector<TextEdit> relaxed = RuleEdits(column, rules);
        edits.insert(edits.end(), relaxed.begin(), relaxed.end());
    }
    return table.WithEdits(edits);
}

std::string UpgradedScriptCode(const TableDefinition& table) {
    std::vector<TextEdit> edits = Widened(table, "CODEITEM", 30);
    // The constraint must exist under this name. The actions are inserted at the end of its
    // clause, so that changes and deletions of a referenced row carry over to the rows that refer
    // to it.
    const KeyDefinition& key = *table.FindKey("SYS_SCRIPT_FUNCSYS_SCRIPT_CODE");
    edits.push_back({key.span.end, key.span.end, " ON UPDATE CASCADE ON DELETE CASCADE"});
    return table.WithEdits(edits);
}

std::string WidenedQueryName(const TableDefinition& table) {
    return table.WithEdits(Widened(table, "NOME", 100));
}

// Builds the script once from the unconverted archive, opened read-only. The same text then serves
// each run, because the working copies share that archive's definitions.
std::string RebuildScript(const std::string& archive) {
    Database db(nullptr, sqlite3_close);
    sqlite3* handle = nullptr;
    sqlite3_open_v2(archive.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    db.reset(handle);
    std::string script = "PRAGMA foreign_keys = OFF;\nBEGIN IMMEDIATE;\n";
    for (const auto& row : Rows(handle, "SELECT cod FROM ARCHIVE_INFO"))
        script += Rebuild(handle, row[0], UpgradedArchiveTable);
    script += Rebuild(handle, "SYS_SCRIPT_CODE", UpgradedScriptCode);
    script += Rebuild(handle, "SYS_QUERY_VOCE", WidenedQueryName);
    script += Rebuild(handle, "SYS_QUERY_TAB", WidenedQueryName);
    // The added rows come from the kp::conversion catalogue and not from a list kept here, so a
    // change there reaches this script too.
    for (const auto& row : kp::conversion::kScriptFunctions)
        script +=
            kp::conversion::ScriptFunctionInsert(row.codeitem, row.firma, row.returnValue, row.descr) + ";\n";
    for (const auto& row : kp::conversion::kScriptParams)
        script +=
            kp::conversion::ScriptParamInsert(row.codeitem, row.param, row.descr, row.numOrdine) + ";\n";
    return script + "COMMIT;\n";
}

// Uses popen because the output itself is wanted, while RunTimed discards it.
std::string Describe(const std::string& archive) {
    std::string text;
    FILE* output = popen((std::string(KPARCHIVE_PROGRAM) + " describe '" + archive + "'").c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, output)) > 0;) text.append(buffer, n);
    pclose(output);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const BenchFolder folder(argc, argv);
    const std::string archive = folder.MakeArchive("bench-naive-600.mdb", kTables, kRows);
    const std::string script = folder.File("bench-naive-rebuild.sql");
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before sqlite3 reads it.
    std::ofstream(script) << RebuildScript(archive);

    std::vector<double> copies, rebuilds;
    std::printf("run   cp+sync (s)   sqlite3 rebuild (s)\n");
    std::string rebuilt;
    for (int run = 1; run <= kRuns; ++run) {
        copies.push_back(folder.CopyAndSync(folder.FreshCopy(archive, "bench-naive-work.mdb")).seconds);
        // The copy is made anew so that the rebuild starts from an unchanged archive. After the
        // loop this path still holds the last run's result, which is compared below.
        rebuilt = folder.FreshCopy(archive, "bench-naive-work.mdb");
        // With -bail the shell stops at the first error, before COMMIT, and RunTimed then ends the
        // benchmark.
        rebuilds.push_back(RunTimed({"sqlite3", "-bail", rebuilt, ".read '" + script + "'"}).seconds);
        std::printf("%3d %13.3f %21.3f\n", run, copies.back(), rebuilds.back());
    }
    const double copy = Median(copies), rebuild = Median(rebuilds);
    std::printf(
        "median cp+sync: %.3f s\nmedian sqlite3 rebuild (no backup): %.3f s\nratio rebuild / cp+sync: %.2f\n",
        copy, rebuild, rebuild / copy);

    // A name of its own keeps the rebuilt archive in place for the comparison, which reaches only
    // as far as what describe prints. A difference shows as NO and leaves the exit status at 0.
    const std::string converted = folder.FreshCopy(archive, "bench-naive-converted.mdb");
    folder.Convert(converted);
    std::printf("rebuilt archive described as the converted one: %s\n",
                Describe(rebuilt) == Describe(converted) ? "yes" : "NO");
    // File only composes a path and records nothing for the folder's destructor, so the script is
    // deleted by hand.
    std::remove(script.c_str());
    return 0;
}
