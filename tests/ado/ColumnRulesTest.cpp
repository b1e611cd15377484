// The rules of text columns as any program meets them: kept in the columns' own definitions,
// carried along by the engine's RENAME and DROP COLUMN, reported by the catalog, and named in
// the layer's messages after the table and column that refused the value.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "ado/Catalog.h"
#include "ado/Connection.h"
#include "ado/ConnectionProbe.h"
#include "platform/Error.h"
#include "tests/support/CaseName.h"
#include "tests/support/PlainSqlite.h"
#include "tests/support/TemporaryFolder.h"

namespace kp::ado {
namespace {

using test::PrintTo;

// An archive made through the layer; every change afterwards is a plain SQLite client's.
class ColumnRulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto connection = Connection::Open(path, Connection::OpenMode::CreateFile);
        connection->Execute(
            "CREATE TABLE DOCUMENTI (KEY TEXT(20) NOT NULL PRIMARY KEY, MODBY TEXT(10), Titolo "
            "TEXT(30), Note MEMO)");
        connection->Execute("CREATE TABLE FUNZIONI (codeitem TEXT(50) NOT NULL PRIMARY KEY)");
        connection->Execute(
            "CREATE TABLE CODICE (CODEITEM TEXT(8), CONSTRAINT FUNZIONICODICE FOREIGN KEY "
            "(CODEITEM) REFERENCES FUNZIONI (codeitem) ON UPDATE CASCADE)");
    }

    // Runs the statements in a plain SQLite connection; the engine's message, if one failed.
    std::string Plain(const std::vector<std::string>& statements) {
        std::string script;
        for (const std::string& statement : statements) script += statement + ";";
        const test::PlainOutcome outcome = test::PlainSqliteRun(path, script);
        return outcome.code == SQLITE_OK || !outcome.message.empty() ? outcome.message : "?";
    }

    // What the layer says when it runs the statement; empty when the statement runs.
    std::string Refusal(const std::string& statement) {
        auto connection = Connection::Open(path, Connection::OpenMode::ExistingFile);
        try {
            connection->Execute(statement);
        } catch (const Error& error) {
            return error.Description();
        }
        return "";
    }

    test::TemporaryFolder folder;
    std::string path = folder.File("archivio.mdb");
};

// A plain client's change of the table, and where the column with the rules of Titolo is after it.
struct RenameCase {
    std::string name;
    std::vector<std::string> changes;
    std::string table;
    std::string column;
};

class RulesAfterAPlainChange : public ColumnRulesTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RulesAfterAPlainChange, AreMetReportedAndNamedAfterTheColumn) {
    const RenameCase& rename = GetParam();
    ASSERT_EQ(Plain(rename.changes), "");
    const std::string table = "\"" + rename.table + "\"", column = "\"" + rename.column + "\"";
    const std::string insert = "INSERT INTO " + table + " (KEY, " + column + ") VALUES ";

    EXPECT_NE(Plain({insert + "('D1', '" + std::string(31, 'x') + "')"}), "");
    EXPECT_NE(Plain({insert + "('D2', '')"}), "");
    EXPECT_NE(Plain({insert + "('D3', x'41')"}), "");
    EXPECT_EQ(Plain({insert + "('D4', '" + std::string(30, 'x') + "')"}), "");
    EXPECT_EQ(Refusal(insert + "('D5', '" + std::string(31, 'x') + "')"),
              "Il valore è troppo lungo per la colonna " + column + " della tabella " + table +
                  ": al massimo 30 caratteri.");
    EXPECT_EQ(Refusal(insert + "('D6', '')"), "La colonna " + column + " della tabella " + table +
                                                  " non ammette il testo di lunghezza zero.");
    EXPECT_EQ(Refusal(insert + "('D7', x'41')"), "Il valore non è un testo: la colonna " + column +
                                                     " della tabella " + table +
                                                     " accetta solo testo, non dati binari.");

    auto connection = Connection::Open(path, Connection::OpenMode::ExistingFile);
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    Column ruled = catalog.Tables().Item(rename.table).Columns().Item(rename.column);
    EXPECT_EQ(ruled.Type(), adVarWChar);
    EXPECT_EQ(ruled.DefinedSize(), 30);
    EXPECT_FALSE(ruled.Properties().Item(kAllowZeroLength).Value().ToBoolean());
    ruled.Properties().Item(kAllowZeroLength).SetValue(true);
    connection.reset();
    EXPECT_EQ(Plain({insert + "('D8', '')"}), "");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RulesAfterAPlainChange,
    ::testing::Values(
        RenameCase{"None", {}, "DOCUMENTI", "Titolo"},
        RenameCase{"TableRenamed", {"ALTER TABLE DOCUMENTI RENAME TO CARTE"}, "CARTE", "Titolo"},
        RenameCase{"ColumnRenamed",
                   {"ALTER TABLE DOCUMENTI RENAME COLUMN Titolo TO Oggetto"},
                   "DOCUMENTI",
                   "Oggetto"},
        RenameCase{"BothRenamed",
                   {"ALTER TABLE DOCUMENTI RENAME COLUMN Titolo TO \"Oggetto del documento\"",
                    "ALTER TABLE DOCUMENTI RENAME TO \"Carte d'archivio\""},
                   "Carte d'archivio",
                   "Oggetto del documento"},
        RenameCase{"AnotherTextColumnDropped",
                   {"ALTER TABLE DOCUMENTI DROP COLUMN MODBY", "ALTER TABLE DOCUMENTI DROP COLUMN Note"},
                   "DOCUMENTI",
                   "Titolo"}),
    test::CaseName());

TEST_F(ColumnRulesTest, ATextColumnWithItsRulesCanBeDropped) {
    EXPECT_EQ(
        Plain({"ALTER TABLE DOCUMENTI DROP COLUMN Titolo", "INSERT INTO DOCUMENTI (KEY) VALUES ('D1')"}), "");
}

// A cascade writes the child table: its own rule refuses the value, and the message names it.
TEST_F(ColumnRulesTest, AValueRefusedThroughACascadeNamesTheTableThatRefusedIt) {
    ASSERT_EQ(Plain({"PRAGMA foreign_keys = ON", "INSERT INTO FUNZIONI VALUES ('corto')",
                     "INSERT INTO CODICE VALUES ('corto')"}),
              "");
    EXPECT_EQ(Refusal("UPDATE FUNZIONI SET codeitem = 'molto più lungo'"),
              "Il valore è troppo lungo per la colonna \"CODEITEM\" della tabella \"CODICE\": al massimo 8 "
              "caratteri.");
}

// Widening a column and allowing the zero-length text only relax a rule: no row is read.
TEST_F(ColumnRulesTest, OnlyAStricterRuleReadsTheRows) {
    auto connection = Connection::Open(path, Connection::OpenMode::ExistingFile);
    std::vector<std::string> statements;
    sqlite3_trace_v2(
        ConnectionProbe::Handle(*connection), SQLITE_TRACE_STMT,
        [](unsigned, void* seen, void* statement, void*) {
            static_cast<std::vector<std::string>*>(seen)->push_back(
                sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
            return 0;
        },
        &statements);
    auto scans = [&] {
        std::size_t count = 0;
        for (const std::string& statement : statements)
            count += statement.find("FROM \"DOCUMENTI\"") != std::string::npos;
        statements.clear();
        return count;
    };
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    auto allowZeroLength = [&](bool allow) {
        catalog.Tables()
            .Item("DOCUMENTI")
            .Columns()
            .Item("Titolo")
            .Properties()
            .Item(kAllowZeroLength)
            .SetValue(allow);
    };
    connection->Execute("Alter table DOCUMENTI ALTER Titolo varchar(40)");
    EXPECT_EQ(scans(), 0u);
    allowZeroLength(true);
    EXPECT_EQ(scans(), 0u);
    connection->Execute("Alter table DOCUMENTI ALTER Titolo varchar(35)");
    EXPECT_EQ(scans(), 1u);
    allowZeroLength(false);
    EXPECT_EQ(scans(), 1u);
    sqlite3_trace_v2(ConnectionProbe::Handle(*connection), 0, nullptr, nullptr);
}

}  // namespace
}  // namespace kp::ado
