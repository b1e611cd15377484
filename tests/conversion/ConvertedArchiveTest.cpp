/*
 * Checks how an archive is recognised as converted from what its tables hold. Each case converts a
 * fresh archive, changes it with plain SQL, opens it again and compares the list of missing
 * changes with the expected messages, order included. The yes-or-no answer must agree with that
 * list: converted exactly when nothing is missing. A last test starts from archives that were
 * never converted and checks the length of the list and some of its entries.
 */
#include <string>
#include <vector>

#include "conversion/ConvertedArchive.h"
#include "tests/conversion/ConversionFixture.h"
#include "tests/support/CaseName.h"

namespace kp::test {
namespace {

using test::PrintTo;
using tools::SampleSchema;

// A converted archive, changed afterwards by plain SQLite, and what it then lacks.
struct ConvertedCase {
    const char* name;
    SampleSchema schema;
    // Run in order on one connection, after the conversion. SQLite has no ALTER for a column's
    // type or constraints, so some cases turn on writable_schema and edit the stored CREATE TABLE
    // text: replace(sql, '30', '20') makes varchar(30) into varchar(20), and would change any
    // other "30" in that text too.
    std::vector<std::string> changes;
    // Complete messages in the order in which they are returned. None means that the archive still
    // counts as converted.
    std::vector<std::string> missing;
};

class ConvertedArchiveTest : public ConversionTest, public ::testing::WithParamInterface<ConvertedCase> {};

TEST_P(ConvertedArchiveTest, NamesWhatTheConversionLeftAndTheArchiveLacks) {
    const std::string path = MakeArchive(GetParam().schema);
    // Without a successful conversion the later messages would say nothing about the changes, so
    // the test stops here.
    ASSERT_EQ(Convert(*OpenBag(path)), ConversionOutcome::Converted);
    {
        // The block ends this connection before the archive is opened again. A connection keeps
        // the schema it has parsed, so an edit of the stored CREATE TABLE text is seen reliably
        // only by one opened afterwards.
        PlainSql sql(path);
        for (const std::string& change : GetParam().changes) sql.Exec(change);
    }
    const auto connection = ArchiveOf(*OpenBag(path))->Connection();
    EXPECT_EQ(conversion::MissingConversionChanges(connection), GetParam().missing);
    // Ties the two functions together, so that neither can change its idea of a converted archive
    // alone.
    EXPECT_EQ(conversion::IsConvertedArchive(connection), GetParam().missing.empty());
}

// Most cases take away one thing and expect one message, which shows that a single loss does not
// hide or multiply others. A TS column of type INTEGER gives the same message as no TS at all. In
// TextWithoutZeroLength the doubled quotes are SQL escapes: x'''' is stored as x'', so the new
// CHECK refuses text of length zero but lets NULL through, since a comparison with NULL does not
// fail a CHECK. KeyWithoutCascadingDelete removes only the delete rule, and the key then counts as
// missing.
INSTANTIATE_TEST_SUITE_P(
    Archives, ConvertedArchiveTest,
    ::testing::Values(
        ConvertedCase{"Converted0109", SampleSchema::V01_09, {}, {}},
        ConvertedCase{"Converted0105WithoutQueryTable", SampleSchema::V01_05, {}, {}},
        ConvertedCase{"ListedTableMissing",
                      SampleSchema::V01_09,
                      {"INSERT INTO ARCHIVE_INFO (cod) VALUES ('ASSENTE')"},
                      {"la tabella d'archivio \"ASSENTE\" elencata in ARCHIVE_INFO non esiste"}},
        ConvertedCase{"ListedTableWithoutTimestamp",
                      SampleSchema::V01_09,
                      {"CREATE TABLE NUOVI (\"KEY\" VARCHAR, \"MODBY\" VARCHAR, Pagine INTEGER)",
                       "INSERT INTO ARCHIVE_INFO (cod) VALUES ('NUOVI')"},
                      {"la tabella d'archivio \"NUOVI\" non ha la colonna TS di tipo data"}},
        ConvertedCase{"TimestampOfAnotherType",
                      SampleSchema::V01_09,
                      {"CREATE TABLE NUOVI (\"KEY\" VARCHAR, TS INTEGER)",
                       "INSERT INTO ARCHIVE_INFO (cod) VALUES ('NUOVI')"},
                      {"la tabella d'archivio \"NUOVI\" non ha la colonna TS di tipo data"}},
        ConvertedCase{"TextWithoutZeroLength",
                      SampleSchema::V01_09,
                      {"PRAGMA writable_schema = ON",
                       "UPDATE sqlite_schema SET sql = replace(sql, '\"Titolo\" VARCHAR(255)', '\"Titolo\" "
                       "VARCHAR(255) CHECK (CAST(\"Titolo\" AS BLOB) <> x'''')') WHERE name = 'FATTURE'",
                       "PRAGMA writable_schema = OFF"},
                      {"la colonna \"Titolo\" della tabella d'archivio \"FATTURE\" non accetta il testo di "
                       "lunghezza zero"}},
        ConvertedCase{
            "NarrowScriptCode",
            SampleSchema::V01_09,
            {"PRAGMA writable_schema = ON",
             "UPDATE sqlite_schema SET sql = replace(sql, '30', '20') WHERE name = 'SYS_SCRIPT_CODE'",
             "PRAGMA writable_schema = OFF"},
            {"la colonna CODEITEM della tabella SYS_SCRIPT_CODE non contiene 30 caratteri"}},
        ConvertedCase{
            "NarrowQueryTable",
            SampleSchema::V01_09,
            {"PRAGMA writable_schema = ON",
             "UPDATE sqlite_schema SET sql = replace(sql, '100', '50') WHERE name = 'SYS_QUERY_TAB'",
             "PRAGMA writable_schema = OFF"},
            {"la colonna NOME della tabella SYS_QUERY_TAB non contiene 100 caratteri"}},
        ConvertedCase{"KeyWithoutCascadingDelete",
                      SampleSchema::V01_09,
                      {"PRAGMA writable_schema = ON",
                       "UPDATE sqlite_schema SET sql = replace(sql, ' ON DELETE CASCADE', '') WHERE name = "
                       "'SYS_SCRIPT_CODE'",
                       "PRAGMA writable_schema = OFF"},
                      {"la tabella SYS_SCRIPT_CODE non ha la chiave SYS_SCRIPT_FUNCSYS_SCRIPT_CODE verso "
                       "SYS_SCRIPT_FUNC con aggiornamento ed eliminazione a cascata"}},
        ConvertedCase{"ScriptEventMissing",
                      SampleSchema::V01_09,
                      {"DELETE FROM SYS_SCRIPT_FUNC WHERE codeitem = 'Campo_Valida'"},
                      {"manca l'evento di script \"Campo_Valida\" in SYS_SCRIPT_FUNC"}},
        ConvertedCase{"ScriptParameterMissing",
                      SampleSchema::V01_05,
                      {"DELETE FROM SYS_SCRIPT_PARAM WHERE codeitem = 'Campo_Valida' AND param = 'Cancel'"},
                      {"manca il parametro \"Cancel\" dell'evento di script \"Campo_Valida\" in "
                       "SYS_SCRIPT_PARAM"}}),
    CaseName());

// An archive that was never converted lacks every change, the first ones those of its tables.
TEST_F(ConversionTest, AnArchiveNotConvertedLacksEveryChange) {
    for (SampleSchema schema : {SampleSchema::V01_05, SampleSchema::V01_09}) {
        // Both archives are made in the same test, so each schema gets its own file name.
        const std::string path =
            MakeArchive(schema, 1, 4, schema == SampleSchema::V01_05 ? "a.mdb" : "b.mdb");
        const auto connection = ArchiveOf(*OpenBag(path))->Connection();
        EXPECT_FALSE(conversion::IsConvertedArchive(connection));
        const std::vector<std::string> missing = conversion::MissingConversionChanges(connection);
        // Stops the test on a wrong length, because the fixed positions read below would otherwise
        // lie outside a shorter list.
        ASSERT_EQ(missing.size(), schema == SampleSchema::V01_05 ? 40u : 41u);
        EXPECT_EQ(
            missing[0],
            "la colonna \"Titolo\" della tabella d'archivio \"DOCUMENTI\" non accetta il testo di lunghezza "
            "zero");
        // The message about TS closes those of DOCUMENTI: the next entry, 4, already concerns the
        // script tables.
        EXPECT_EQ(missing[3], "la tabella d'archivio \"DOCUMENTI\" non ha la colonna TS di tipo data");
        EXPECT_EQ(missing[4], "la colonna CODEITEM della tabella SYS_SCRIPT_CODE non contiene 30 caratteri");
        // Taken from the end because its position depends on the schema: 39 in a list of 40, 40 in
        // a list of 41.
        EXPECT_EQ(missing.back(),
                  "manca il parametro \"Cancel\" dell'evento di script \"Campo_Valida\" in SYS_SCRIPT_PARAM");
    }
}

}  // namespace
}  // namespace kp::test
