// Archives that other programs or other people have changed, each change made by the test with
// plain SQLite. Whatever the file holds, kparchive convert, its dry run and the wizard's run either
// convert it or refuse, naming the table, and no file but the archive and its backup ever changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <tuple>

#include "conversion/ConvertArchive.h"
#include "tests/conversion/ConversionFixture.h"
#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/Files.h"

namespace kp::test {
namespace {

using test::PrintTo;

enum class Outcome { Converted, RolledBack };

struct HostileCase {
    std::string name;
    // Changes the sample archive with plain SQLite; neighbours it makes go into the same folder.
    void (*prepare)(const std::string& folder, const std::string& archive);
    Outcome outcome;
    // Part of the error the run reports when it rolls back.
    std::string inError;
    // Further checks of the archive a run has converted.
    void (*check)(const std::string& archive) = nullptr;
};

// Another archive beside this one, with rows that statements run by mistake would delete.
void MakeNeighbour(const std::string& folder) {
    RunPlainSqlite(folder + "/altro.mdb", "CREATE TABLE T (a TEXT); INSERT INTO T VALUES ('da non toccare')");
}

// Statements after the closing parenthesis of a table's stored definition: the engine reads the
// definition and ignores them, a layer that ran the text as a script would run them.
void AppendStatements(const std::string& folder, const std::string& archive, const std::string& table) {
    MakeNeighbour(folder);
    PlainSql(archive).Exec(
        "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = sql || '; COMMIT; ATTACH ''" + folder +
        "/altro.mdb'' AS o; DELETE FROM o.T; ATTACH ''" + folder +
        "/nuovo.mdb'' AS n; CREATE TABLE n.x (a)' WHERE name = '" + table + "'");
}

// A table the layer did not make, beside the archive's own ones; listed, when asked, in ARCHIVE_INFO.
void AddForeignTable(const std::string& archive, const std::string& definition, const std::string& name,
                     bool listed) {
    PlainSql sql(archive);
    sql.Exec(definition);
    if (listed) sql.Exec("INSERT INTO ARCHIVE_INFO (cod) VALUES ('" + name + "')");
}

// The three widenings of the script and query tables took place.
void Widened(const std::string& archive) {
    PlainSql sql(archive);
    for (const auto& [table, column, size] :
         {std::tuple{"SYS_SCRIPT_CODE", "CODEITEM", 30}, std::tuple{"SYS_QUERY_VOCE", "NOME", 100},
          std::tuple{"SYS_QUERY_TAB", "NOME", 100}}) {
        EXPECT_EQ(
            sql.Scalar("SELECT instr(sql, '" + std::string(column) + " VARCHAR(" + std::to_string(size) +
                       ")') > 0 FROM sqlite_schema WHERE name = '" + table + "'"),
            "1")
            << table;
    }
}

constexpr const char* kVirtualTable = "CREATE VIRTUAL TABLE TESTI USING fts5(titolo, corpo)";
constexpr const char* kGeneratedColumn =
    "CREATE TABLE CALCOLI (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) STORED, c AS (a + 1))";
constexpr const char* kHugeSize = "CREATE TABLE ENORME (\"KEY\" VARCHAR(99999999999999999999), Titolo TEXT)";

const HostileCase kHostileCases[] = {
    {"StatementsAfterAnArchiveTable",
     [](const std::string& folder, const std::string& archive) {
         AppendStatements(folder, archive, "FATTURE");
     },
     Outcome::RolledBack, "\"FATTURE\""},
    {"StatementsAfterAScriptTable",
     [](const std::string& folder, const std::string& archive) {
         AppendStatements(folder, archive, "SYS_SCRIPT_CODE");
     },
     Outcome::Converted, ""},
    {"VirtualTableElsewhere",
     [](const std::string&, const std::string& archive) {
         AddForeignTable(archive, kVirtualTable, "TESTI", false);
     },
     Outcome::Converted, "", Widened},
    {"GeneratedColumnElsewhere",
     [](const std::string&, const std::string& archive) {
         AddForeignTable(archive, kGeneratedColumn, "CALCOLI", false);
     },
     Outcome::Converted, "", Widened},
    {"HugeSizeElsewhere",
     [](const std::string&, const std::string& archive) {
         AddForeignTable(archive, kHugeSize, "ENORME", false);
     },
     Outcome::Converted, "", Widened},
    {"HugeSizeListed",
     [](const std::string&, const std::string& archive) {
         AddForeignTable(archive, kHugeSize, "ENORME", true);
     },
     Outcome::RolledBack,
     "La tabella \"ENORME\" non si può leggere: definizione di tabella non valida (dimensione di testo non "
     "valida: 99999999999999999999) nella colonna \"KEY\"."},
    {"ViewListed",
     [](const std::string&, const std::string& archive) {
         AddForeignTable(archive, "CREATE VIEW RECENTI AS SELECT * FROM DOCUMENTI", "RECENTI", true);
     },
     Outcome::RolledBack, "\"RECENTI\" non è una tabella dell'archivio: è una vista."},
    {"VirtualTableListed",
     [](const std::string&, const std::string& archive) {
         AddForeignTable(archive, kVirtualTable, "TESTI", true);
     },
     Outcome::RolledBack, "\"TESTI\" non è una tabella dell'archivio: è una tabella virtuale."},
};

class HostileArchiveTest : public ConversionTest, public ::testing::WithParamInterface<HostileCase> {
  protected:
    // A fresh archive with the case's change, in a folder of its own.
    std::string Prepare(const std::string& name) {
        const std::string archives = folder.File(name);
        std::filesystem::create_directories(archives);
        const std::string archive = archives + "/dati.mdb";
        MakeSampleArchive(archive, 3, 5);
        GetParam().prepare(archives, archive);
        return archive;
    }

    // Every file beside the archive is as before; the archive changed and its backup is the
    // archive as it was only when the run converted it.
    void ExpectOnlyTheConversionChanged(const std::map<std::string, std::size_t>& before,
                                        const std::string& archive, bool converted) {
        auto after = FolderSnapshot(std::filesystem::path(archive).parent_path());
        if (converted) {
            EXPECT_EQ(after.at("dati.mdb.bak"), before.at("dati.mdb"));
            EXPECT_NE(after.at("dati.mdb"), before.at("dati.mdb"));
            after.erase("dati.mdb.bak");
            after["dati.mdb"] = before.at("dati.mdb");
        }
        EXPECT_EQ(after, before);
    }

    Kparchive kparchive{folder};
};

TEST_P(HostileArchiveTest, ConvertsOrRefusesNamingTheTableAndTouchesNoOtherFile) {
    const HostileCase& hostile = GetParam();
    const bool converts = hostile.outcome == Outcome::Converted;

    for (const bool dryRun : {false, true}) {
        const std::string archive = Prepare(dryRun ? "prova" : "conversione");
        const auto before = FolderSnapshot(std::filesystem::path(archive).parent_path());
        std::vector<std::string> arguments{"convert", archive};
        if (dryRun) arguments.push_back("--dry-run");
        const ChildOutcome run = kparchive.Run(arguments);
        EXPECT_EQ(run.status, converts ? 0 : 1) << run.err;
        EXPECT_NE(run.err.find(hostile.inError), std::string::npos) << run.err;
        ExpectOnlyTheConversionChanged(before, archive, converts && !dryRun);
        if (converts && !dryRun && hostile.check) hostile.check(archive);
    }

    const std::string archive = Prepare("procedura");
    const auto before = FolderSnapshot(std::filesystem::path(archive).parent_path());
    {
        auto bag = OpenBag(archive);
        StatementRecorder recorder(ArchiveOf(*bag)->Connection());
        EXPECT_EQ(Convert(*bag, {ConversionOptions::Mode::Convert, &recorder, {}}),
                  converts ? ConversionOutcome::Converted : ConversionOutcome::RolledBack);
        if (!converts) {
            ASSERT_TRUE(recorder.HandledError());
            EXPECT_NE(recorder.HandledError()->find(hostile.inError), std::string::npos)
                << *recorder.HandledError();
        }
    }
    ExpectOnlyTheConversionChanged(before, archive, converts);
    if (converts && hostile.check) hostile.check(archive);
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileArchiveTest, ::testing::ValuesIn(kHostileCases), CaseName());

}  // namespace
}  // namespace kp::test
