// What the backup's child undoes when one of its steps fails, for the backup of kparchive convert
// and the copy of kparchive restore, with an older file in the copy's place or none: the real
// kparchive runs with the file-system shim preloaded, which fails that step's call in the child
// with EIO, and the folder is then checked file by file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/SystemError.h"
#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/Files.h"

namespace kp::test {
namespace {

using test::PrintTo;

enum class Mode { Backup, Restore };
enum class Step { Copy, Flush, FlushAside, Rename, FlushFolder };

struct UndoCase {
    Mode mode;
    Step step;
    bool older;  // an older backup (convert) or archive (restore) in the copy's place
    std::string name;
};

// Every mode, every step, with an older file and without.
std::vector<UndoCase> EveryCase() {
    const std::map<Step, std::string> steps{{Step::Copy, "Copy"},
                                            {Step::Flush, "Flush"},
                                            {Step::FlushAside, "FlushAside"},
                                            {Step::Rename, "Rename"},
                                            {Step::FlushFolder, "FlushFolder"}};
    std::vector<UndoCase> cases;
    for (const Mode mode : {Mode::Backup, Mode::Restore})
        for (const auto& [step, stepName] : steps)
            for (const bool older : {true, false})
                // The folder is flushed after the older file got its dated name only when there is one.
                if (older || step != Step::FlushAside)
                    cases.push_back({mode, step, older,
                                     (mode == Mode::Backup ? "Backup" : "Restore") + stepName +
                                         (older ? "WithAnOlderFile" : "WithNoOlderFile")});
    return cases;
}

class BackupUndoTest : public ::testing::TestWithParam<UndoCase> {
  protected:
    // The call of the child that fails, as the shim names it, and what the command then says.
    std::pair<std::string, std::string> Fault() const {
        const std::string copied = GetParam().mode == Mode::Backup ? "dati.mdb.bak" : "dati.mdb";
        switch (GetParam().step) {
            case Step::Copy:
                return {"copy:" + copied + ".tmp-*", "Impossibile copiare l'archivio in "};
            case Step::Flush:
                return {"fsync:" + copied + ".tmp-*", "Impossibile scrivere su disco il file "};
            case Step::Rename:
                return {"rename:" + copied, "Impossibile sostituire "};
            case Step::FlushAside:
            case Step::FlushFolder:
                break;
        }
        // With an older file, the folder is flushed twice: once it has its dated name, and once
        // the copy has the name.
        const bool second = GetParam().step == Step::FlushFolder && GetParam().older;
        return {"fsync-folder:" + std::filesystem::path(here).filename().string() + (second ? ":2" : ""),
                "Impossibile scrivere su disco la cartella "};
    }

    TemporaryFolder folder;
    Kparchive kparchive{folder};
    std::string here = std::filesystem::weakly_canonical(folder.File("archivi")).string();
    std::string archive = here + "/dati.mdb", backup = archive + ".bak";
};

TEST_P(BackupUndoTest, LeavesTheFolderAsItWas) {
    std::filesystem::create_directory(here);
    if (GetParam().mode == Mode::Backup) {
        MakeSampleArchive(archive, 3, 20);
        if (GetParam().older) WriteFile(backup, "copia di una conversione precedente");
    } else {
        MakeSampleArchive(backup, 3, 20);
        if (GetParam().older) MakeSampleArchive(archive, 2, 5);
    }
    const auto before = FolderSnapshot(here);
    const auto [call, message] = Fault();
    std::vector<std::string> environment = kparchive.Environment();
    environment.push_back(std::string("LD_PRELOAD=") + FILE_SYSTEM_SHIM);
    environment.push_back("KP_SHIM_FOLDER=" + here);
    environment.push_back("KP_SHIM_FAIL=" + call);

    ChildProcess run(kparchive.Arguments({GetParam().mode == Mode::Backup ? "convert" : "restore", archive}),
                     environment);
    run.CloseInput();
    const ChildOutcome ended = run.Wait();

    EXPECT_TRUE(ended.exited && ended.status != 0) << ended.status << ": " << ended.err;
    EXPECT_NE(ended.err.find(message), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find(SystemErrorText(EIO)), std::string::npos) << ended.err;
    EXPECT_EQ(FolderSnapshot(here), before);
}

INSTANTIATE_TEST_SUITE_P(Steps, BackupUndoTest, ::testing::ValuesIn(EveryCase()), CaseName());

}  // namespace
}  // namespace kp::test
