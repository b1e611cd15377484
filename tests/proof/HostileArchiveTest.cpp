// Archives that other programs or other people have changed, each change made by the test with
// plain SQLite. Whatever the file holds, kparchive convert, its dry run and the wizard's run either
// convert it or refuse, naming the table, and no file but the archive and its backup ever changes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>

#include "conversion/ConvertArchive.h"
#include "tests/conversion/ConversionFixture.h"
#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/Files.h"

namespace kp::test {
namespace {

enum class Outcome { Converted, RolledBack };

struct HostileCase {
    std::string name;
    // Changes the sample archive with plain SQLite; neighbours it makes go into the same folder.
    void (*prepare)(const std::string& folder, const std::string& archive);
    Outcome outcome;
    // Part of the error the run reports when it rolls back.
    std::string inError;
};

void PrintTo(const HostileCase& hostile, std::ostream* out) {
    *out << hostile.name;
}

// Another archive beside this one, with rows that statements run by mistake would delete.
void MakeNeighbour(const std::string& folder) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((folder + "/altro.mdb").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    nullptr);
    sqlite3_exec(db, "CREATE TABLE T (a TEXT); INSERT INTO T VALUES ('da non toccare')", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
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
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileArchiveTest, ::testing::ValuesIn(kHostileCases), CaseName());

}  // namespace
}  // namespace kp::test
