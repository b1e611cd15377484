/*
 * Runs whole conversions on sample archives in a temporary folder and checks what they leave
 * behind: the outcome, the messages, the archive's schema and rows, and the backup beside it. A
 * test makes an archive, opens it into a bag and hands the bag to Convert; faults, recordings and
 * writes by another program enter the run through the statement observer or the progress callback
 * in the options. What the conversion wrote is read back through the catalogue, through plain SQL
 * on the file, or as bytes. Where the file itself is compared, the bag is released first, and the
 * reference copy is taken after the preparation that the run should find.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "ado/Catalog.h"
#include "ado/ConnectionProbe.h"
#include "ado/SqlNames.h"
#include "conversion/ConversionReport.h"
#include "conversion/ScriptEventCatalogue.h"
#include "platform/Error.h"
#include "tests/conversion/ConversionFixture.h"
#include "tests/conversion/ExpectedModes.h"
#include "tests/support/CaseName.h"
#include "tests/support/CheapPasswordHash.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/RaisedError.h"

namespace kp::test {
namespace {

using conversion::StatementId;
using conversion::StatementMode;
using test::PrintTo;
using tools::SampleSchema;

// Returns the complete message with the path filled in, so that a comparison covers the whole text
// and not just its beginning.
std::string SuccessText(const std::string& path) {
    return Expected().Text("run.success", {{"archive path", path}});
}

std::string FailureText(const std::string& description) {
    return Expected().Text("run.failure", {{"error description", description}});
}

// The reason is filled in as empty, which makes the result a prefix to compare with. This holds
// only while the reason is the last part of the message; the caller also checks that the shown
// text is longer, so that some reason follows.
std::string BackupFailureStart(const std::string& path) {
    return Expected().Text("run.backup-failed", {{"archive path", path}, {"reason", ""}});
}

// This is plain text and no archive, so finding it in the .bak file shows that the older backup is
// there and not a copy of the archive.
constexpr const char* kOlderBackup = "copia di una conversione precedente";

// This is what the catalogue says of the column. Whether the file really refuses an empty text is
// a separate question, which the success test puts to plain SQL.
bool AllowsZeroLength(ado::Column& column) {
    return column.Properties().Item(ado::kAllowZeroLength).Value().ToBoolean();
}

// The catalogue works on the connection of the archive that the bag holds under "auth", the same
// one the conversion uses, so it can be made before a run and asked again after it.
std::shared_ptr<ado::Catalog> CatalogOf(const WizardData& bag) {
    auto catalog = std::make_shared<ado::Catalog>();
    catalog->SetActiveConnection(bag.Object<ArchiveAccess>("auth")->Connection());
    return catalog;
}

class SuccessTest : public ConversionTest, public ::testing::WithParamInterface<SampleSchema> {};

// The result is checked in three layers: the message and the backup first, then the schema as the
// catalogue shows it, and last the rules as the file enforces them on another connection.
TEST_P(SuccessTest, UpgradesEveryListedTableAndTheScriptAndQueryTables) {
    const std::string path = MakeArchive(GetParam());
    WriteFile(path + ".bak", kOlderBackup);
    const std::string before = ReadFile(path);
    auto bag = OpenBag(path);
    // The same catalogue object is used before and after the run, so it must show the converted
    // schema and not what it read earlier.
    auto catalog = CatalogOf(*bag);
    const std::string memo = "Contenuto";
    auto memoBefore = catalog->Tables().Item("DOCUMENTI").Columns().Item(memo);
    // The memo column must keep the setting it had. The value read here from DOCUMENTI is later
    // compared with the memo column of each sample table, so those tables must start out alike.
    const bool memoAllowedBefore = AllowsZeroLength(memoBefore);

    ASSERT_EQ(Convert(*bag), ConversionOutcome::Converted);

    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, SuccessText(path));
    EXPECT_EQ(messages.shown[0].style, ExpectedStyle("run.success"));
    EXPECT_FALSE(messages.shown[0].title);
    // The older text has given way to a byte-for-byte copy of the archive as it was before the
    // run.
    EXPECT_EQ(ReadFile(path + ".bak"), before);
    EXPECT_FALSE(std::filesystem::exists(path + ".bak.tmp"));

    for (const std::string& name : tools::SampleTableNames(3)) {
        auto table = catalog->Tables().Item(name);
        EXPECT_EQ(table.Columns().Item("TS").Type(), ado::adDate) << name;
        for (auto& column : table.Columns().Items()) {
            // Only columns of the short text type take the new setting. The added TS column is a
            // date and the memo column is a long text, so both are passed over here, and the memo
            // is checked by itself below.
            if (column.Type() != ado::adVarWChar) continue;
            const bool excluded = column.Name() == "KEY" || column.Name() == "MODBY";
            EXPECT_EQ(AllowsZeroLength(column), !excluded) << name << "." << column.Name();
        }
        auto memoColumn = table.Columns().Item(memo);
        EXPECT_EQ(memoColumn.Type(), ado::adLongVarWChar);
        EXPECT_EQ(AllowsZeroLength(memoColumn), memoAllowedBefore) << name;
    }
    EXPECT_EQ(catalog->Tables().Item("SYS_SCRIPT_CODE").Columns().Item("CODEITEM").DefinedSize(), 30);
    EXPECT_EQ(catalog->Tables().Item("SYS_QUERY_VOCE").Columns().Item("NOME").DefinedSize(), 100);
    // The older sample schema has no SYS_QUERY_TAB. Its widening fails there, the error is
    // ignored, and the run still ends as converted.
    if (GetParam() == SampleSchema::V01_09) {
        EXPECT_EQ(catalog->Tables().Item("SYS_QUERY_TAB").Columns().Item("NOME").DefinedSize(), 100);
    }

    // The key is deleted and built again by the run, so its type, related table, rules and columns
    // are checked one by one: a part lost in the rebuilding would show here.
    auto key = catalog->Tables().Item("SYS_SCRIPT_CODE").Keys().Item("SYS_SCRIPT_FUNCSYS_SCRIPT_CODE");
    EXPECT_EQ(key.Type(), ado::adKeyForeign);
    EXPECT_TRUE(ado::SameName(key.RelatedTable(), "SYS_SCRIPT_FUNC"));
    EXPECT_EQ(key.UpdateRule(), ado::adRICascade);
    EXPECT_EQ(key.DeleteRule(), ado::adRICascade);
    ASSERT_EQ(key.Columns().Items().size(), 1u);
    EXPECT_TRUE(ado::SameName(key.Columns().Items()[0].Name(), "CODEITEM"));
    EXPECT_TRUE(ado::SameName(key.Columns().Items()[0].RelatedColumn(), "CODEITEM"));

    // The rules hold for any program that writes to the file.
    PlainSql sql(path);
    const std::string table = ado::QuoteName(tools::SampleTableNames(1)[0]);
    // The new column is added empty: rows that were there before the run hold NULL in TS, with no
    // date made up for them.
    EXPECT_EQ(sql.Scalar("SELECT count(*) FROM " + table + " WHERE TS IS NOT NULL"), "0");
    EXPECT_TRUE(
        sql.Accepts("UPDATE " + table + " SET Titolo = '', Autore = '', Protocollo = '' WHERE rowid = 1"));
    // MODBY and KEY are left out of the zero-length step, so the file must still refuse an empty
    // text in them, while the three columns above accept it.
    EXPECT_FALSE(sql.Accepts("UPDATE " + table + " SET MODBY = '' WHERE rowid = 1"));
    EXPECT_FALSE(sql.Accepts("UPDATE " + table + " SET \"KEY\" = '' WHERE rowid = 1"));
    EXPECT_TRUE(sql.Accepts("UPDATE " + table + " SET TS = '2024-05-06 07:08:09' WHERE rowid = 1"));

    // Both sides of the limit are tried: a code of 30 characters must be accepted and one of 31
    // refused.
    for (const std::size_t size : {30, 31}) {
        const std::string code(size, 'c');
        // The function row with the same code goes in first, so that the refusal of the
        // 31-character code comes from the size of CODEITEM and not from a missing parent row.
        sql.Exec("INSERT INTO SYS_SCRIPT_FUNC (codeitem, firma, return, descr) VALUES ('" + code +
                 "', 'a', '', 'b')");
        EXPECT_EQ(sql.Accepts("INSERT INTO SYS_SCRIPT_CODE (CODEITEM, SCRIPT) VALUES ('" + code + "', 'x')"),
                  size == 30);
    }
    for (const std::size_t size : {100, 101}) {
        EXPECT_EQ(sql.Accepts("INSERT INTO SYS_QUERY_VOCE (NOME) VALUES ('" + std::string(size, 'n') + "')"),
                  size == 100);
    }

    // The catalogue has already put Campo_Uscita into SYS_SCRIPT_FUNC, so this row has its parent.
    // Renaming the parent must then carry the new code into the row, and deleting the parent must
    // remove it, which shows both cascade rules at work.
    sql.Exec("INSERT INTO SYS_SCRIPT_CODE (CODEITEM, SCRIPT) VALUES ('Campo_Uscita', 'MsgBox 1')");
    sql.Exec("UPDATE SYS_SCRIPT_FUNC SET codeitem = 'Campo_Lasciato' WHERE codeitem = 'Campo_Uscita'");
    EXPECT_EQ(sql.Scalar("SELECT CODEITEM FROM SYS_SCRIPT_CODE WHERE SCRIPT = 'MsgBox 1'"), "Campo_Lasciato");
    sql.Exec("DELETE FROM SYS_SCRIPT_FUNC WHERE codeitem = 'Campo_Lasciato'");
    EXPECT_EQ(sql.Scalar("SELECT count(*) FROM SYS_SCRIPT_CODE WHERE SCRIPT = 'MsgBox 1'"), "0");
}

INSTANTIATE_TEST_SUITE_P(Schemas, SuccessTest, ::testing::Values(SampleSchema::V01_05, SampleSchema::V01_09));

// Names are compared in upper case: Key and modby are excluded as KEY and MODBY are.
TEST_F(ConversionTest, ExcludesKeyAndModbyInAnyLetterCase) {
    // With no sample tables, the table made below is the one that the run upgrades.
    const std::string path = MakeArchive(SampleSchema::V01_09, 0);
    {
        // The block closes this connection before the bag opens the archive. The row in
        // ARCHIVE_INFO is what brings the table into the run, since the conversion works through
        // that list.
        auto connection = ado::Connection::Open(path, ado::Connection::OpenMode::ExistingFile);
        connection->Execute("CREATE TABLE Mista (Titolo TEXT(50), Key TEXT(10), modby TEXT(10), Note MEMO)");
        connection->Execute("INSERT INTO ARCHIVE_INFO (cod) VALUES ('Mista')");
    }
    auto bag = OpenBag(path);
    ASSERT_EQ(Convert(*bag), ConversionOutcome::Converted);

    auto columns = CatalogOf(*bag)->Tables().Item("Mista").Columns();
    std::vector<std::pair<std::string, bool>> allowed;
    for (auto& column : columns.Items()) allowed.push_back({column.Name(), AllowsZeroLength(column)});
    // Titolo alone changes to true. Key and modby are excluded by name, Note is a memo, and TS,
    // which the run appends as the last column, is a date.
    EXPECT_EQ(allowed,
              (std::vector<std::pair<std::string, bool>>{
                  {"Titolo", true}, {"Key", false}, {"modby", false}, {"Note", false}, {"TS", false}}));
}

TEST_F(ConversionTest, ASecondRunSucceedsAndChangesNothing) {
    const std::string path = MakeArchive(SampleSchema::V01_09);
    // The bag is a temporary that ends with this statement, so it no longer holds the archive when
    // the file is read below.
    ASSERT_EQ(Convert(*OpenBag(path)), ConversionOutcome::Converted);
    const std::string converted = Dump(path);
    const std::string convertedBytes = ReadFile(path);

    ASSERT_EQ(Convert(*OpenBag(path)), ConversionOutcome::Converted);

    // The archive is compared by its schema and rows, the backup byte by byte: the second backup
    // must be exactly the file that the second run found.
    EXPECT_EQ(Dump(path), converted);
    EXPECT_EQ(ReadFile(path + ".bak"), convertedBytes);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].text, SuccessText(path));
}

struct SecondRunCase {
    const char* name;
    bool fails;
};

class SecondRunTest : public ConversionTest, public ::testing::WithParamInterface<SecondRunCase> {};

// The first run's backup is the only copy of the archive as it was before any conversion: a
// second run moves it aside under its dated name, and gives it back when it fails.
TEST_P(SecondRunTest, KeepsTheFirstRunsBackup) {
    const std::string path = MakeArchive(SampleSchema::V01_09);
    const std::string original = ReadFile(path);
    ASSERT_EQ(Convert(*OpenBag(path)), ConversionOutcome::Converted);
    // The list now names a table that does not exist, so the second run fails after its backup has
    // been started, which is when the first backup must be given back.
    if (GetParam().fails) PlainSql(path).Exec("INSERT INTO ARCHIVE_INFO (cod) VALUES ('ASSENTE')");
    // Read after the preparation, since this is the state that the second run finds and copies.
    const std::string beforeSecond = ReadFile(path);

    EXPECT_EQ(Convert(*OpenBag(path)),
              GetParam().fails ? ConversionOutcome::RolledBack : ConversionOutcome::Converted);

    std::vector<std::string> names = FileNames(folder.Path());
    // A failed run leaves just two names, with the first backup under .bak again. A successful one
    // leaves three: the archive, the new backup, and the first backup under its dated name.
    if (GetParam().fails) {
        EXPECT_EQ(names, (std::vector<std::string>{"dati.mdb", "dati.mdb.bak"}));
        EXPECT_EQ(ReadFile(path + ".bak"), original);
    } else {
        ASSERT_EQ(names.size(), 3u);
        // The first 13 characters are "dati.mdb.bak.", 8 for the archive's name and 5 for ".bak.".
        // What follows depends on the moment of the run and is not compared. Taking the third name
        // relies on the names being in order.
        EXPECT_EQ(names[2].substr(0, 13), "dati.mdb.bak.");
        EXPECT_EQ(ReadFile(folder.File(names[2])), original);
        EXPECT_EQ(ReadFile(path + ".bak"), beforeSecond);
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SecondRunTest,
                         ::testing::Values(SecondRunCase{"Converts", false}, SecondRunCase{"Fails", true}),
                         CaseName());

// Translates the run's modes into those of the expected table, one to one. A mode added to the run
// needs a case here, or it would be compared as Unhandled by the last line.
ExpectedMode AsExpected(StatementMode mode) {
    switch (mode) {
        case StatementMode::Unhandled:
            return ExpectedMode::Unhandled;
        case StatementMode::Ignored:
            return ExpectedMode::Ignored;
        case StatementMode::Handled:
            return ExpectedMode::Handled;
        case StatementMode::Stopping:
            return ExpectedMode::Stopping;
    }
    return ExpectedMode::Unhandled;
}

// Every statement of the run's tables, in their order, each with what it works on and with the
// mode that the table of modes gives it.
TEST_F(ConversionTest, RunsEveryStatementInItsOrderAndMode) {
    // One table keeps the expected list short while still going once round the loop over
    // ARCHIVE_INFO: the end of the list is read before the table and again after it.
    const std::string path = MakeArchive(SampleSchema::V01_09, 1);
    const std::string table = tools::SampleTableNames(1)[0];
    auto bag = OpenBag(path);
    StatementRecorder recorder(ArchiveOf(*bag)->Connection());
    ASSERT_EQ(Convert(*bag, {ConversionOptions::Mode::Convert, &recorder, {}}), ConversionOutcome::Converted);

    // The pairs hold a statement's name and what it works on, empty where it has no subject. The
    // order is part of the check: the backup is started before the login, and the transaction
    // begins after it.
    std::vector<std::pair<std::string, std::string>> expected{
        {"Lettura dell'archivio aperto", ""},
        {"Lettura del percorso dell'archivio", ""},
        {"Lettura dell'account di manutenzione", ""},
        {"Blocco dell'archivio per questa conversione", ""},
        {"Avvio della copia di backup dell'archivio", ""},
        {"Verifica dell'account di manutenzione", ""},
        {"Copia di backup dell'archivio", ""},
        {"Accesso con l'account di manutenzione", ""},
        {"Inizio della transazione", ""},
        {"Creazione del catalogo", ""},
        {"Collegamento del catalogo alla connessione", ""},
        {"Aggiornamento delle tabelle d'archivio", ""},
        {"Conteggio delle tabelle d'archivio", ""},
        {"Apertura dell'elenco ARCHIVE_INFO", ""},
        {"Lettura della fine dell'elenco ARCHIVE_INFO", ""},
        {"Lettura del nome della tabella d'archivio", ""},
        {"Aggiunta della colonna TS", table},
        {"Testo di lunghezza zero nelle colonne della tabella", table},
        {"Testo di lunghezza zero nella colonna", table + ".Titolo"},
        {"Testo di lunghezza zero nella colonna", table + ".Autore"},
        {"Testo di lunghezza zero nella colonna", table + ".Protocollo"},
        {"Passaggio alla tabella successiva dell'elenco", ""},
        {"Lettura della fine dell'elenco ARCHIVE_INFO", ""},
        {"Eliminazione della chiave SYS_SCRIPT_FUNCSYS_SCRIPT_CODE", ""},
        {"Alter table SYS_SCRIPT_CODE ALTER CODEITEM varchar(30)", ""},
        {"Creazione della nuova chiave", ""},
        {"Nome della chiave", ""},
        {"Tipo della chiave", ""},
        {"Tabella correlata della chiave", ""},
        {"Regola di aggiornamento della chiave", ""},
        {"Regola di eliminazione della chiave", ""},
        {"Colonna della chiave", ""},
        {"Colonna correlata della chiave", ""},
        {"Aggiunta della chiave SYS_SCRIPT_FUNCSYS_SCRIPT_CODE", ""},
        {"Alter table SYS_QUERY_VOCE ALTER NOME varchar(100)", ""},
        {"Alter table SYS_QUERY_TAB ALTER NOME varchar(100)", ""},
        {"Catalogo degli eventi di script", ""}};
    for (const char* codeitem : {"ImpostaParametriAllaApertura", "ImpostaParametriAllaChiusura",
                                 "ValoreParametroDopoModifica", "ValoreParametroPrimaModifica",
                                 "Campo_Ingresso", "Campo_Modificato", "Campo_Uscita", "Campo_Valida"})
        expected.push_back({"Inserimento in SYS_SCRIPT_FUNC", codeitem});
    // These 25 rows and the 8 function rows above make the 33 steps that the catalogue phase
    // reports as its total. They follow the functions, in the same order of function codes.
    for (const char* param : {"ImpostaParametriAllaApertura.nomeVoce",
                              "ImpostaParametriAllaApertura.arrayValoriParametri",
                              "ImpostaParametriAllaChiusura.nomeVoce",
                              "ImpostaParametriAllaChiusura.arrayValoriParametri",
                              "ValoreParametroDopoModifica.nomeVoce",
                              "ValoreParametroDopoModifica.riga",
                              "ValoreParametroDopoModifica.valore",
                              "ValoreParametroDopoModifica.annulla",
                              "ValoreParametroPrimaModifica.nomeVoce",
                              "ValoreParametroPrimaModifica.riga",
                              "ValoreParametroPrimaModifica.valore",
                              "ValoreParametroPrimaModifica.annulla",
                              "Campo_Ingresso.nomeCampo",
                              "Campo_Ingresso.valore",
                              "Campo_Ingresso.objCampoVisuali",
                              "Campo_Modificato.nomeCampo",
                              "Campo_Modificato.valore",
                              "Campo_Modificato.objCampoVisuali",
                              "Campo_Uscita.nomeCampo",
                              "Campo_Uscita.valore",
                              "Campo_Uscita.objCampoVisuali",
                              "Campo_Valida.nomeCampo",
                              "Campo_Valida.valore",
                              "Campo_Valida.objCampoVisuali",
                              "Campo_Valida.Cancel"})
        expected.push_back({"Inserimento in SYS_SCRIPT_PARAM", param});
    // The wait comes directly before the commit, so that the archive is not changed for good until
    // its backup is complete on disk.
    expected.push_back({"Attesa della copia di backup completa su disco", ""});
    expected.push_back({"Conferma della transazione", ""});
    expected.push_back({"Messaggio di conversione completata", ""});

    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& entry : recorder.Sequence()) {
        // An entry reads "label|subject|mode". In "Aggiunta della colonna TS|DOCUMENTI|" and a
        // mode, the first bar is at 25 and the last at 35, so the subject is the 9 characters from
        // 26. Searching for the last bar from the end keeps a subject whole even if it holds a
        // bar.
        const auto first = entry.find('|'), last = entry.rfind('|');
        seen.push_back({entry.substr(0, first), entry.substr(first + 1, last - first - 1)});
    }
    EXPECT_EQ(seen, expected);
    // Modes are looked up by name and not by place, because the recorder lists statements as they
    // end: one that contains others comes after them here, but before them in the sequence.
    for (const auto& statement : recorder.ended) {
        EXPECT_EQ(AsExpected(statement.mode), ExpectedModeOf(statement.name)) << statement.name;
    }
}

// The schema's version as the run's own connection sees it, read when the script and query step
// begins and when it ends.
class SchemaVersionWatch : public conversion::StatementObserver {
  public:
    // The handle is borrowed from the run's connection and must outlive the watch's use. It has to
    // be that connection, since another one would not see schema changes that are still
    // uncommitted.
    explicit SchemaVersionWatch(sqlite3* db) : db_(db) {}
    void Entered(const conversion::Statement& statement, StatementMode) override {
        // Deleting the key is the first statement of the step and widening SYS_QUERY_TAB the last,
        // so the two readings enclose the whole step.
        if (statement.id == StatementId::DeleteScriptKey) atStart = Version();
    }
    void Left(const conversion::Statement& statement, StatementMode, const std::string*) override {
        if (statement.id == StatementId::WidenQueryTableName) atEnd = Version();
    }
    // The starting values differ on purpose: if one or both statements were never reached, the
    // comparison of the two would fail instead of passing on equal defaults.
    long long atStart = -1, atEnd = -2;

  private:
    // SQLite raises this number when the schema changes, so equal readings mean that no schema
    // change reached the engine between them. The query goes straight to the handle, past the ado
    // connection.
    long long Version() {
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db_, "PRAGMA schema_version", -1, &query, nullptr);
        sqlite3_step(query);
        long long version = sqlite3_column_int64(query, 0);
        sqlite3_finalize(query);
        return version;
    }
    sqlite3* db_;
};

// The step's checks of existing rows run on the engine's schema as it stands: the engine is
// told of the edits of the archive tables only after the step, and reads its schema once.
TEST_F(ConversionTest, TheScriptAndQueryStepMakesTheEngineReadNoSchemaAgain) {
    // Twenty tables give the run many schema edits before the step begins, which are the ones that
    // must not reach the engine during it.
    const std::string path = MakeArchive(SampleSchema::V01_09, 20);
    auto bag = OpenBag(path);
    SchemaVersionWatch watch(ado::ConnectionProbe::Handle(*ArchiveOf(*bag)->Connection()));
    ASSERT_EQ(Convert(*bag, {ConversionOptions::Mode::Convert, &watch, {}}), ConversionOutcome::Converted);
    EXPECT_EQ(watch.atEnd, watch.atStart);
    // An unchanged version could also mean that the step did nothing. These checks rule that out:
    // the two columns are widened and the key has its cascade rule.
    auto catalog = CatalogOf(*bag);
    EXPECT_EQ(catalog->Tables().Item("SYS_SCRIPT_CODE").Columns().Item("CODEITEM").DefinedSize(), 30);
    EXPECT_EQ(catalog->Tables().Item("SYS_QUERY_TAB").Columns().Item("NOME").DefinedSize(), 100);
    EXPECT_EQ(
        catalog->Tables().Item("SYS_SCRIPT_CODE").Keys().Item("SYS_SCRIPT_FUNCSYS_SCRIPT_CODE").DeleteRule(),
        ado::adRICascade);
}

TEST(ScriptEventCatalogueTest, StatementsDoubleEveryApostropheAndLeaveTheOrderUnquoted) {
    // Index 6 is Campo_Uscita, the seventh of the eight functions. The rows are picked by place,
    // so inserting or moving a row in the catalogue shifts what these expectations apply to.
    const auto& exit = conversion::kScriptFunctions[6];
    EXPECT_EQ(conversion::ScriptFunctionInsert(exit.codeitem, exit.firma, exit.returnValue, exit.descr),
              "insert into SYS_SCRIPT_FUNC (codeitem,firma,return,descr) values ('Campo_Uscita',"
              "'nomeCampo,valore,objCampiVisuali','','Eseguito quando il campo viene abbandonato.')");
    // Index 22 is the second parameter of Campo_Valida, whose four rows begin at 21. The function
    // takes the description before the order number, while the statement writes num_ordine before
    // descr, with the 1 unquoted.
    const auto& value = conversion::kScriptParams[22];
    EXPECT_EQ(
        conversion::ScriptParamInsert(value.codeitem, value.param, value.descr, value.numOrdine),
        "insert into SYS_SCRIPT_PARAM (codeitem,param,num_ordine,descr) values ('Campo_Valida','valore',1,"
        "'Il valore attualmente presente nel controllo')");
    const auto& opening = conversion::kScriptFunctions[0];
    EXPECT_NE(
        conversion::ScriptFunctionInsert(opening.codeitem, opening.firma, opening.returnValue, opening.descr)
            .find("prima dell''apertura della maschera"),
        std::string::npos);
    const auto& values = conversion::kScriptParams[1];
    // This description holds apostrophes in several places, one of them standing for an accent
    // after an e. Each must be doubled, while the single one that closes the text before the
    // bracket must stay single.
    const std::string valuesInsert =
        conversion::ScriptParamInsert(values.codeitem, values.param, values.descr, values.numOrdine);
    EXPECT_NE(valuesInsert.find("L''indice i dell''array"), std::string::npos);
    EXPECT_NE(valuesInsert.find("l''array e'' in base 0.')"), std::string::npos);
    const auto& first = conversion::kScriptParams[0];
    EXPECT_NE(conversion::ScriptParamInsert(first.codeitem, first.param, first.descr, first.numOrdine)
                  .find("'nomeVoce',0,'"),
              std::string::npos);
}

// Counts characters and not bytes by leaving out UTF-8 continuation bytes, those of the form
// 10xxxxxx. An accented è is stored as C3 A8: C3 is counted and A8 is not, which gives 1.
std::size_t Characters(const std::string& utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
    return count;
}

// Facts about the catalogue that do not depend on how its rows are written down.
TEST(ScriptEventCatalogueTest, RowsKeepTheStoredSpellingsAndSizes) {
    std::size_t codeitem = 0, firma = 0, functionDescr = 0, param = 0, paramDescr = 0;
    for (const auto& row : conversion::kScriptFunctions) {
        codeitem = std::max(codeitem, Characters(row.codeitem));
        firma = std::max(firma, Characters(row.firma));
        functionDescr = std::max(functionDescr, Characters(row.descr));
        EXPECT_STREQ(row.returnValue, "");
    }
    for (const auto& row : conversion::kScriptParams) {
        param = std::max(param, Characters(row.param));
        paramDescr = std::max(paramDescr, Characters(row.descr));
        // Each parameter row must name a function that is in the catalogue. The assertion after
        // the search also protects the use of the result, which would otherwise be the end of the
        // list.
        const auto function =
            std::find_if(conversion::kScriptFunctions.begin(), conversion::kScriptFunctions.end(),
                         [&](const auto& f) { return std::string(f.codeitem) == row.codeitem; });
        ASSERT_NE(function, conversion::kScriptFunctions.end()) << row.codeitem;
        // The signatures say "objCampiVisuali" where the parameter rows say "objCampoVisuali".
        std::string signature = std::string(",") + function->firma + ",";
        const std::string stored =
            std::string(row.param) == "objCampoVisuali" ? "objCampiVisuali" : row.param;
        std::size_t position = 0;
        // The place of a parameter is the number of commas before it. In
        // ",nomeCampo,valore,objCampiVisuali," the text ",valore," is found at 10, and one comma
        // lies before it, so its order number must be 1. The added outer commas let the first and
        // last names match too, and only as whole names.
        for (std::size_t i = 0; i < signature.find("," + stored + ","); ++i) position += signature[i] == ',';
        EXPECT_EQ(position, static_cast<std::size_t>(row.numOrdine)) << row.codeitem << "." << row.param;
    }
    // The longest code, ImpostaParametriAllaApertura, has exactly 28 characters, which fits the 30
    // that CODEITEM is widened to. In the same way arrayValoriParametri has the 20 allowed to a
    // parameter name below, so a longer name in either list is refused.
    EXPECT_LE(codeitem, 28u);
    EXPECT_LE(firma, 39u);
    EXPECT_LE(functionDescr, 222u);
    EXPECT_LE(param, 20u);
    EXPECT_LE(paramDescr, 188u);
    EXPECT_STREQ(conversion::kScriptParams[0].descr,
                 "Nome della voce eseguita che sta richiedendo i parametri");
    // Rows 0 and 4 both describe nomeVoce but in different words. The shorter text is kept as it
    // is stored, so the two must not be made alike.
    EXPECT_STREQ(conversion::kScriptParams[4].descr, "Nome della voce eseguita che sta richiedendo");
}

// The preparation runs once the archive is open and the recorder exists, so it can change the file
// from outside or arm a failure. An empty inDescription accepts any error text, and a null
// progress gives the run no callback.
struct FailureCase {
    const char* name;
    void (*prepare)(const std::string& path, StatementRecorder& recorder);
    const char* inDescription;
    void (*progress)(const ConversionProgress& progress) = nullptr;
};

// The test calls the preparation without looking whether there is one, so a case that needs none
// passes this and not a null pointer.
void NoPreparation(const std::string&, StatementRecorder&) {}

// A progress report that fails once the run is in that phase.
template <ConversionProgress::Phase phase>
void ProgressFailsIn(const ConversionProgress& progress) {
    // The phase is a template argument so that each case has a plain function to point to, which a
    // lambda with a capture could not give. The exception is a standard one and not the program's
    // own Error, so the run must handle that kind as well.
    if (progress.phase == phase) throw std::runtime_error("Avanzamento non mostrato.");
}

class FailurePathTest : public ConversionTest, public ::testing::WithParamInterface<FailureCase> {};

// Each cause must end the same way: the archive as it was, one critical message with the error, no
// open transaction, and the older backup under its name.
TEST_P(FailurePathTest, RollsEverythingBackReportsTheErrorAndGivesTheOlderBackupBack) {
    const std::string path = MakeArchive(SampleSchema::V01_09);
    WriteFile(path + ".bak", kOlderBackup);
    auto bag = OpenBag(path);
    StatementRecorder recorder(ArchiveOf(*bag)->Connection());
    GetParam().prepare(path, recorder);
    // Taken after the preparation, because rolling back must restore the archive as the run found
    // it, with the extra or missing rows that cause the failure.
    const std::string before = Dump(path);

    ASSERT_EQ(Convert(*bag, {ConversionOptions::Mode::Convert, &recorder, GetParam().progress}),
              ConversionOutcome::RolledBack);

    // An error between two statements ends none of them: the run reports the case's own.
    const std::string error = recorder.HandledError().value_or(GetParam().inDescription);
    EXPECT_NE(error.find(GetParam().inDescription), std::string::npos) << error;
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, FailureText(error));
    EXPECT_EQ(messages.shown[0].style, ExpectedStyle("run.failure"));
    EXPECT_FALSE(messages.shown[0].title);
    EXPECT_FALSE(ArchiveOf(*bag)->Connection()->InTransaction());
    bag.reset();
    EXPECT_EQ(Dump(path), before);
    EXPECT_EQ(ReadFile(path + ".bak"), kOlderBackup);
    // The exact list of names also shows that no temporary copy, dated backup or journal remains.
    EXPECT_EQ(FileNames(folder.Path()), (std::vector<std::string>{"dati.mdb", "dati.mdb.bak"}));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailurePathTest,
    ::testing::Values(
        // Listed last, so that the tables before it have been upgraded when the run fails.
        FailureCase{"TableMissing",
                    [](const std::string& path, StatementRecorder&) {
                        PlainSql(path).Exec("INSERT INTO ARCHIVE_INFO (cod) VALUES ('ASSENTE')");
                    },
                    "ASSENTE"},
        FailureCase{
            "NullCode",
            [](const std::string& path, StatementRecorder&) {
                // The table is made again with a cod column that accepts NULL. A valid code comes
                // before the null one, so the failure has an upgraded table to undo.
                PlainSql(path).Exec(
                    "DROP TABLE ARCHIVE_INFO; CREATE TABLE ARCHIVE_INFO (cod VARCHAR(50), descr "
                    "VARCHAR(255)); "
                    "INSERT INTO ARCHIVE_INFO VALUES ('DOCUMENTI', 'Documenti'), (NULL, 'Senza codice')");
            },
            ""},
        FailureCase{"CommitFails",
                    [](const std::string&, StatementRecorder& recorder) {
                        // The latest point at which the database can refuse: every change has been
                        // made and the backup is complete, yet all of it must be undone and the
                        // older backup given back.
                        recorder.failIn = StatementId::CommitTransaction;
                    },
                    "Errore simulato"},
        // The archive tables and the catalogue are each handled as a whole: an error between two
        // of their statements, here the caller's progress report, takes the failure path too.
        FailureCase{"ProgressReportFailsAmongTheArchiveTables", NoPreparation, "Avanzamento non mostrato.",
                    ProgressFailsIn<ConversionProgress::Phase::ArchiveTables>},
        FailureCase{"ProgressReportFailsInTheCatalogue", NoPreparation, "Avanzamento non mostrato.",
                    ProgressFailsIn<ConversionProgress::Phase::Catalogue>},
        // The script and query step ignores each statement's error, but not one between them.
        FailureCase{"ProgressReportFailsAmongTheScriptAndQueryTables", NoPreparation,
                    "Avanzamento non mostrato.",
                    ProgressFailsIn<ConversionProgress::Phase::ScriptAndQueryTables>}),
    CaseName());

struct LoginCase {
    const char* name;
    const char* user;
    const char* password;
    bool writeAheadLog = false;  // the archive in write-ahead-log mode, as another program left it
    bool begun = false;          // the check begun before the run, as kparchive and the wizard do
    // When set, another program gives the account this password after the check began.
    const char* changedTo = nullptr;
};

// The journal mode that the file's header holds: 1 rollback journal, 2 write-ahead log.
int HeaderJournalMode(const std::string& path) {
    // The byte at offset 18 is a small binary number, not a digit character. The checked access
    // throws on a file too short to have it.
    return ReadFile(path).at(18);
}

class RefusedLoginTest : public ConversionTest, public ::testing::WithParamInterface<LoginCase> {};

// A refused login leaves the run as an exception, without a message and without a transaction.
// Unlike the failure path, the backup that was already made stays in place.
TEST_P(RefusedLoginTest, ChangesNothingAndKeepsTheBackup) {
    const std::string path = MakeArchive(SampleSchema::V01_09);
    if (GetParam().writeAheadLog) PlainSql(path).Exec("PRAGMA journal_mode = WAL");
    settings->values[{"Maintenance", "MaintenanceUser"}] = GetParam().user;
    settings->values[{"Maintenance", "MaintenancePassword"}] = GetParam().password;
    auto bag = OpenBag(path);
    // Begun here, the check works on the account as it stands now. The password change that
    // follows is what the login must notice.
    if (GetParam().begun) conversion::BeginLoginCheck(*bag);
    if (GetParam().changedTo) {
        PlainSql(path).Exec("UPDATE KP_SYS_ACCOUNTS SET password_hash = '" +
                            CheapPasswordHash(GetParam().changedTo) + "'");
    }
    const int journalMode = HeaderJournalMode(path);
    // The log written back into the file rewrites pages, but changes no row.
    const std::string before = GetParam().writeAheadLog ? Dump(path) : ReadFile(path);
    // Both files are measured the same way as the reference above, by rows when there was a
    // write-ahead log and by bytes otherwise; mixing the two would compare different things.
    const auto contentOf = [&](const std::string& file) {
        return GetParam().writeAheadLog ? Dump(file) : ReadFile(file);
    };
    StatementRecorder recorder(ArchiveOf(*bag)->Connection());

    const Error error = test::RaisedError(
        [&] {
            Convert(*bag, {ConversionOptions::Mode::Convert, &recorder, {}});
        },
        "the refused login did not leave the run");
    EXPECT_EQ(error.Number(), ErrorNumber::LoginRefused);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(recorder.WasEntered(StatementId::BeginTransaction));
    EXPECT_FALSE(ArchiveOf(*bag)->Connection()->InTransaction());
    bag.reset();
    EXPECT_EQ(contentOf(path), before);
    EXPECT_EQ(contentOf(path + ".bak"), before);
    // The run must leave the journal mode as it found it, so an archive that came in
    // write-ahead-log mode has it again after the refusal.
    EXPECT_EQ(HeaderJournalMode(path), journalMode);
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, RefusedLoginTest,
    ::testing::Values(
        LoginCase{"WrongPassword", kMaintenanceUser, "sbagliata"},
        LoginCase{"UserAndPasswordSwapped", kMaintenancePassword, kMaintenanceUser},
        LoginCase{"WrongPasswordOnAnArchiveWithAWriteAheadLog", kMaintenanceUser, "sbagliata", true},
        LoginCase{"WrongPasswordCheckedBeforeTheRun", kMaintenanceUser, "sbagliata", false, true},
        LoginCase{"WrongPasswordCheckedBeforeTheRunWithAWriteAheadLog", kMaintenanceUser, "sbagliata", true,
                  true},
        // Judged on the hash the archive holds at the login.
        LoginCase{"PasswordChangedByAnotherProgramAfterTheCheckBegan", kMaintenanceUser, kMaintenancePassword,
                  false, true, "Altra-9"}),
    CaseName());

// The check begun before the run refused the settings' password, which another program then gave
// the account: the login judges the archive's hash of that moment, and the run converts.
TEST_F(ConversionTest, ALoginRefusedWhenBegunIsAcceptedOnTheHashTheArchiveHoldsAtTheLogin) {
    const std::string path = MakeArchive(SampleSchema::V01_09);
    // At this moment the setting does not match the account, so the check begun below is on its
    // way to refusing. The update after it makes the two agree.
    settings->values[{kMaintenanceSection, kMaintenancePasswordSetting}] = "Altra-9";
    auto bag = OpenBag(path);
    conversion::BeginLoginCheck(*bag);
    PlainSql(path).Exec("UPDATE KP_SYS_ACCOUNTS SET password_hash = '" + CheapPasswordHash("Altra-9") + "'");
    // Read after the password was changed, so the backup must hold the new hash, not the one the
    // check began with.
    const std::string before = ReadFile(path);

    EXPECT_EQ(Convert(*bag), ConversionOutcome::Converted);
    bag.reset();
    EXPECT_EQ(ReadFile(path + ".bak"), before);
}

TEST_F(ConversionTest, MissingMaintenanceSettingStopsTheRunBeforeAnythingChanges) {
    const std::string path = MakeArchive(SampleSchema::V01_09);
    WriteFile(path + ".bak", kOlderBackup);
    const std::string before = ReadFile(path);
    // The account is read as the third statement of a run, before the archive is locked or a
    // backup started. That is why the older backup must still be in place at the end, without
    // having been moved.
    settings->values.erase({"Maintenance", "MaintenancePassword"});
    auto bag = OpenBag(path);

    const Error error =
        test::RaisedError([&] { Convert(*bag); }, "the missing setting did not leave the run");
    EXPECT_EQ(error.Number(), ErrorNumber::MissingSetting);
    EXPECT_NE(error.Description().find("MaintenancePassword"), std::string::npos) << error.Description();
    EXPECT_TRUE(messages.shown.empty());
    bag.reset();
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(ReadFile(path + ".bak"), kOlderBackup);
}

TEST_F(ConversionTest, FailingScriptAndQueryStatementsStillCommit) {
    const std::string path = MakeArchive(SampleSchema::V01_09);
    // With these tables gone the script and query step has nothing to work on. Its errors are
    // ignored one by one, so the transaction must go on to the catalogue and commit.
    PlainSql(path).Exec("DROP TABLE SYS_SCRIPT_CODE; DROP TABLE SYS_QUERY_VOCE; DROP TABLE SYS_QUERY_TAB");
    auto bag = OpenBag(path);
    StatementRecorder recorder(ArchiveOf(*bag)->Connection());

    ASSERT_EQ(Convert(*bag, {ConversionOptions::Mode::Convert, &recorder, {}}), ConversionOutcome::Converted);

    std::vector<StatementId> failed;
    for (const auto& statement : recorder.ended) {
        if (statement.error) failed.push_back(statement.id);
    }
    // Building the key and setting its properties does not fail, even without the table; the error
    // comes when the key is appended. So five of the step's statements fail, in this order.
    EXPECT_EQ(failed, (std::vector<StatementId>{StatementId::DeleteScriptKey, StatementId::WidenScriptCode,
                                                StatementId::AppendScriptKey, StatementId::WidenQueryItemName,
                                                StatementId::WidenQueryTableName}));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, SuccessText(path));
    bag.reset();
    // The 25 parameter rows are written after the failing step. Finding them once the bag is gone
    // shows that they were committed.
    EXPECT_EQ(PlainSql(path).Scalar("SELECT count(*) FROM SYS_SCRIPT_PARAM"), "25");
}

// Changes the one flag and writes the folder's other flags back as they were. Failures are not
// reported, for instance when the file system has no such flags, so the caller has to test
// afterwards whether the folder is still writable.
void SetImmutable(const std::filesystem::path& folder, bool immutable) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) close(fd);
}

struct BackupCase {
    const char* name;
    // Makes the backup impossible; returns false when this process cannot.
    bool (*prevent)(const std::string& path);
    void (*restore)(const std::string& path);
};

class BackupFailureTest : public ConversionTest, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(BackupFailureTest, StopsBeforeTheLoginWithTheArchiveAndTheOlderBackupUntouched) {
    const std::string path = MakeArchive(SampleSchema::V01_09);
    WriteFile(path + ".bak", kOlderBackup);
    const std::string before = ReadFile(path);
    auto bag = OpenBag(path);
    StatementRecorder recorder(ArchiveOf(*bag)->Connection());
    if (!GetParam().prevent(path)) GTEST_SKIP() << "this process can write anywhere";
    // The type is noted and compared because in one case the .bak name belongs to a folder, which
    // must still be a folder afterwards.
    const auto backupBefore = std::filesystem::status(path + ".bak").type();

    const auto outcome = Convert(*bag, {ConversionOptions::Mode::Convert, &recorder, {}});
    // The obstacle is removed before the first assertion: a failed one leaves the test at once,
    // and a read-only folder or a file size limit would then trouble the clean-up and later tests.
    GetParam().restore(path);

    EXPECT_EQ(outcome, ConversionOutcome::BackupFailed);
    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string start = BackupFailureStart(path);
    EXPECT_EQ(messages.shown[0].text.substr(0, start.size()), start);
    // Something must follow the fixed beginning, so the user is told a reason and not just that
    // the backup failed.
    EXPECT_GT(messages.shown[0].text.size(), start.size());
    EXPECT_EQ(messages.shown[0].style, ExpectedStyle("run.backup-failed"));
    EXPECT_FALSE(messages.shown[0].title);
    EXPECT_FALSE(recorder.WasEntered(StatementId::Login));
    bag.reset();
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(std::filesystem::status(path + ".bak").type(), backupBefore);
    if (backupBefore == std::filesystem::file_type::regular) {
        EXPECT_EQ(ReadFile(path + ".bak"), kOlderBackup);
    }
    EXPECT_FALSE(HasTemporaryBackup(path));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, BackupFailureTest,
    ::testing::Values(BackupCase{"FolderNotWritable",
                                 [](const std::string& path) {
                                     const auto folder = std::filesystem::path(path).parent_path();
                                     std::filesystem::permissions(folder,
                                                                  std::filesystem::perms::owner_read |
                                                                      std::filesystem::perms::owner_exec);
                                     // Permissions do not stop root; the immutable flag does.
                                     if (access(folder.c_str(), W_OK) == 0) SetImmutable(folder, true);
                                     // The answer comes from asking whether the folder can be
                                     // written now, not from the calls above having succeeded.
                                     // When it still can, the test is skipped.
                                     return access(folder.c_str(), W_OK) != 0;
                                 },
                                 [](const std::string& path) {
                                     const auto folder = std::filesystem::path(path).parent_path();
                                     SetImmutable(folder, false);
                                     std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
                                 }},
                      BackupCase{"BackupNameTakenByAFolder",
                                 [](const std::string& path) {
                                     std::filesystem::remove(path + ".bak");
                                     std::filesystem::create_directory(path + ".bak");
                                     // The file makes the folder non-empty, so a simple removal
                                     // cannot clear the name for the new backup.
                                     WriteFile(path + ".bak/nota.txt", kOlderBackup);
                                     return true;
                                 },
                                 [](const std::string&) {}},
                      // A write that fails halfway through the copy, as on a full disk.
                      BackupCase{"WriteFailsHalfway",
                                 [](const std::string& path) {
                                     // Passing the file size limit normally kills the process with
                                     // this signal. When it is ignored, the write fails with an
                                     // error instead, which is what the run has to deal with.
                                     std::signal(SIGXFSZ, SIG_IGN);
                                     // Only the soft limit is lowered, to half the archive: a copy
                                     // of 40960 bytes fails when it passes 20480. The hard limit
                                     // stays unlimited, because a process without privileges could
                                     // not raise it again in the restore.
                                     const rlimit limit{std::filesystem::file_size(path) / 2, RLIM_INFINITY};
                                     return setrlimit(RLIMIT_FSIZE, &limit) == 0;
                                 },
                                 [](const std::string&) {
                                     // The limit is lifted before the signal gets its default
                                     // action back, so no write in between can end the process.
                                     const rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
                                     setrlimit(RLIMIT_FSIZE, &limit);
                                     std::signal(SIGXFSZ, SIG_DFL);
                                 }}),
    CaseName());

TEST_F(ConversionTest, NoOtherProgramCommitsWhileTheBackupIsMade) {
    const std::string path = MakeArchive(SampleSchema::V01_09);
    const std::string before = ReadFile(path);
    auto bag = OpenBag(path);
    bool tried = false;
    bool committed = false;
    ConversionOptions options;
    options.progress = [&](const ConversionProgress& progress) {
        // The backup can report several times, but the other program tries once, at the first
        // report, while the copy is still being made.
        if (progress.phase != ConversionProgress::Phase::Backup || tried) return;
        tried = true;
        PlainSql other(path);
        // Beginning and updating can succeed while others read the archive. Committing needs the
        // file free of readers, so that is the step whose refusal is looked for.
        other.Exec("BEGIN IMMEDIATE; UPDATE DOCUMENTI SET Titolo = 'Cambiato' WHERE rowid = 1");
        committed = other.Accepts("COMMIT");
        // A refused COMMIT leaves the transaction open with its write lock. Rolling back gives the
        // lock up, so that the run can begin its own transaction.
        if (!committed) other.Exec("ROLLBACK");
    };

    ASSERT_EQ(Convert(*bag, options), ConversionOutcome::Converted);

    // Without this, a run that reported no backup progress would pass with nothing tried.
    EXPECT_TRUE(tried);
    EXPECT_FALSE(committed);
    EXPECT_EQ(ReadFile(path + ".bak"), before);
}

// Another program that writes to the archive the moment the run's transaction has begun.
class WriterAfterTheBegin : public conversion::StatementObserver {
  public:
    explicit WriterAfterTheBegin(std::string path) : path_(std::move(path)) {}
    void Entered(const conversion::Statement&, StatementMode) override {}
    void Left(const conversion::Statement& statement, StatementMode, const std::string* error) override {
        // Acts when the begin has ended, not when it is entered, and only if it succeeded: before
        // that the run does not hold the lock that is being tested.
        if (statement.id != StatementId::BeginTransaction || error) return;
        tried = true;
        // The update sets the column to its own value, so it asks for the write lock without
        // altering the archive's data if it were let through.
        committed = PlainSql(path_).Accepts("UPDATE ARCHIVE_INFO SET cod = cod");
    }
    bool tried = false;
    bool committed = false;

  private:
    std::string path_;
};

// The transaction holds the archive's write lock from its first moment: no other program can
// commit between its beginning and the run's first change, which would then work on an archive
// that another program changed under it.
TEST_F(ConversionTest, NoOtherProgramCommitsOnceTheTransactionHasBegun) {
    const std::string path = MakeArchive(SampleSchema::V01_09);
    auto bag = OpenBag(path);
    WriterAfterTheBegin writer(path);

    ASSERT_EQ(Convert(*bag, {ConversionOptions::Mode::Convert, &writer, {}}), ConversionOutcome::Converted);

    EXPECT_TRUE(writer.tried);
    EXPECT_FALSE(writer.committed);
}

struct DryRunCase {
    const char* name;
    SampleSchema schema;
    std::vector<std::string> ignored;  // the statements whose errors are ignored, as the run names them
    // How many of the widening statements succeed: 3 with SYS_QUERY_TAB present, 2 without it.
    std::size_t widened;
};

class DryRunTest : public ConversionTest, public ::testing::WithParamInterface<DryRunCase> {};

TEST_P(DryRunTest, ReportsWhatTheRunWouldDoAndLeavesEveryByte) {
    const std::string path = MakeArchive(GetParam().schema);
    WriteFile(path + ".bak", kOlderBackup);
    const std::string before = ReadFile(path);
    auto bag = OpenBag(path);
    conversion::ConversionReport report;
    StatementRecorder recorder(ArchiveOf(*bag)->Connection());

    ASSERT_EQ(Convert(*bag, {ConversionOptions::Mode::DryRun, &report, {}}), ConversionOutcome::DryRun);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(ArchiveOf(*bag)->Connection()->InTransaction());
    // The options take one observer, so a second dry run feeds the recorder. It also shows that
    // the first one left the same bag and connection fit for another run.
    EXPECT_EQ(Convert(*bag, {ConversionOptions::Mode::DryRun, &recorder, {}}), ConversionOutcome::DryRun);

    // In the order in which the database lists them: by the key of ARCHIVE_INFO.
    auto tables = tools::SampleTableNames(3);
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(report.UpgradedTables(), tables);
    std::vector<std::string> columns;
    for (const auto& table : tables) {
        // Three columns for each of the three tables, nine names in all, grouped by table in the
        // sorted order. KEY and MODBY are absent because the step skips them.
        for (const char* column : {"Titolo", "Autore", "Protocollo"}) columns.push_back(table + "." + column);
    }
    EXPECT_EQ(report.ZeroLengthColumns(), columns);
    EXPECT_TRUE(report.KeyRebuilt());
    // The statements that went through, in their order; without SYS_QUERY_TAB the last one fails.
    auto widenings = Expected().Texts("alter");
    // Cutting the list from the end is enough because the one statement that may fail, the
    // widening of SYS_QUERY_TAB, is the last of the three.
    widenings.resize(GetParam().widened);
    EXPECT_EQ(report.WideningStatements(), widenings);
    EXPECT_EQ(report.FunctionRows(), 8);
    EXPECT_EQ(report.ParamRows(), 25);
    std::vector<std::string> ignored;
    for (const auto& statement : recorder.ended) {
        if (statement.error) ignored.push_back(statement.name);
    }
    // The recorder gives the names of the failed statements, and the report must list the same
    // ones in the same order, each followed by a colon and its error.
    EXPECT_EQ(ignored, GetParam().ignored);
    ASSERT_EQ(report.IgnoredErrors().size(), GetParam().ignored.size());
    for (std::size_t i = 0; i < ignored.size(); ++i) {
        EXPECT_EQ(report.IgnoredErrors()[i].rfind(GetParam().ignored[i] + ": ", 0), 0u)
            << report.IgnoredErrors()[i];
    }
    EXPECT_NE(report.Text().find("Errori ignorati: " + std::to_string(ignored.size())), std::string::npos);

    bag.reset();
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(ReadFile(path + ".bak"), kOlderBackup);
}

INSTANTIATE_TEST_SUITE_P(Schemas, DryRunTest,
                         ::testing::Values(DryRunCase{"From0109", SampleSchema::V01_09, {}, 3},
                                           // No key to delete and no SYS_QUERY_TAB to widen.
                                           DryRunCase{
                                               "From0105",
                                               SampleSchema::V01_05,
                                               {"Eliminazione della chiave SYS_SCRIPT_FUNCSYS_SCRIPT_CODE",
                                                "Alter table SYS_QUERY_TAB ALTER NOME varchar(100)"},
                                               2}),
                         CaseName());

TEST_F(ConversionTest, ReportsProgressWithoutChangingAnyStatement) {
    const std::string path = MakeArchive(SampleSchema::V01_09);
    // The copy is taken before the first conversion, so both runs start from identical archives
    // and differ only in having a progress callback.
    std::filesystem::copy_file(path, folder.File("copia.mdb"));
    std::vector<ConversionProgress> reported;
    auto bag = OpenBag(path);
    StatementRecorder withProgress(ArchiveOf(*bag)->Connection());
    const auto size = std::filesystem::file_size(path);
    ASSERT_EQ(Convert(*bag, {ConversionOptions::Mode::Convert, &withProgress,
                             [&](const ConversionProgress& progress) { reported.push_back(progress); }}),
              ConversionOutcome::Converted);
    auto otherBag = OpenBag(folder.File("copia.mdb"));
    StatementRecorder withoutProgress(ArchiveOf(*otherBag)->Connection());
    ASSERT_EQ(Convert(*otherBag, {ConversionOptions::Mode::Convert, &withoutProgress, {}}),
              ConversionOutcome::Converted);

    EXPECT_EQ(withProgress.Sequence(), withoutProgress.Sequence());
    using Phase = ConversionProgress::Phase;
    std::map<Phase, std::vector<std::uint64_t>> done;
    std::map<Phase, std::uint64_t> total;
    Phase last = Phase::Backup;
    for (const auto& progress : reported) {
        // Phases are compared by their order in the enumeration, which has to be the order in
        // which the run goes through them. A report from an earlier phase after a later one fails
        // here.
        EXPECT_GE(progress.phase, last);
        last = progress.phase;
        done[progress.phase].push_back(progress.done);
        total[progress.phase] = progress.total;
    }
    ASSERT_FALSE(done[Phase::Backup].empty());
    EXPECT_EQ(done[Phase::Backup].back(), size);
    EXPECT_EQ(total[Phase::Backup], size);
    // One report for each table as it is finished, counted from 1, so the last equals the total.
    EXPECT_EQ(done[Phase::ArchiveTables], (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(total[Phase::ArchiveTables], 3u);
    // The 13 are the statements from deleting the old key to widening SYS_QUERY_TAB: the deletion,
    // three widenings, and nine for creating, describing and adding the new key.
    EXPECT_EQ(done[Phase::ScriptAndQueryTables].size(), 13u);
    EXPECT_EQ(total[Phase::ScriptAndQueryTables], 13u);
    // One report for each inserted row, 8 functions and 25 parameters.
    EXPECT_EQ(done[Phase::Catalogue].size(), 33u);
    EXPECT_EQ(total[Phase::Catalogue], 33u);
}

// A bar fed with every report of a run fills once, from the backup's first piece to the last row.
TEST_F(ConversionTest, TheWholeRunsProgressFillsOnce) {
    const std::string path = MakeArchive(SampleSchema::V01_09);
    std::vector<double> fractions;
    ConversionOptions options;
    options.progress = [&](const ConversionProgress& progress) {
        fractions.push_back(WholeRunFraction(progress));
    };

    ASSERT_EQ(Convert(*OpenBag(path), options), ConversionOutcome::Converted);

    ASSERT_FALSE(fractions.empty());
    // The first report must lie in the lower half, or the bar would seem to start nearly full. The
    // last must be exactly 1, and neighbours may be equal but never fall.
    EXPECT_LE(fractions.front(), 0.5);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
}

}  // namespace
}  // namespace kp::test
