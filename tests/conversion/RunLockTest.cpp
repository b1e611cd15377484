/*
 * Checks that a second run cannot take an archive already held, and that files moved aside get a
 * dated name that replaces nothing. The lock is exercised first on its own, through several paths
 * to one archive, then inside a whole conversion, which must stop with its message and leave the
 * folder as it was. The naming tests pin the time zone, because the expected names spell out a
 * date and time. Each test works in a temporary folder and judges by the file names and bytes left
 * there.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "conversion/DatedName.h"
#include "conversion/RunLock.h"
#include "platform/Error.h"
#include "tests/conversion/ConversionFixture.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/RaisedError.h"

namespace kp::test {
namespace {

using conversion::RunLock;
using test::PrintTo;

std::string InUseText(const std::string& path) {
    return Expected().Text("run.in-progress", {{"archive path", path}});
}

// A way may create a link on disk, so the test calls reach once and keeps the path for both
// attempts.
struct SecondWay {
    const char* name;
    // The path by which the second run reaches the archive at path.
    std::string (*reach)(const std::string& path);
};

class SecondLockTest : public ::testing::TestWithParam<SecondWay> {
  protected:
    TemporaryFolder folder;
    // Initialized from folder, which must therefore stay declared above it.
    std::string archive = folder.File("Archivi/dati.mdb");
};

// The refusal names the path the second run used, while the lock file stands beside the real
// archive whichever path led there. Releasing the lock removes that file and leaves the archive's
// bytes alone.
TEST_P(SecondLockTest, IsRefusedWhileTheFirstIsHeldAndTakenOnceItIsLetGo) {
    std::filesystem::create_directory(folder.File("Archivi"));
    WriteFile(archive, "archivio");
    const std::string second = GetParam().reach(archive);
    {
        RunLock first(archive);
        const Error error = test::RaisedError([&] { RunLock refused(second); }, "a second lock was taken");
        EXPECT_EQ(error.Number(), ErrorNumber::FileInUse);
        EXPECT_EQ(error.Description(), InUseText(second));
        EXPECT_TRUE(std::filesystem::exists(archive + ".lock"));
    }
    { RunLock taken(second); }
    EXPECT_EQ(ReadFile(archive), "archivio");
    EXPECT_FALSE(std::filesystem::exists(archive + ".lock"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SecondLockTest,
    ::testing::Values(SecondWay{"SamePath", [](const std::string& path) { return path; }},
                      SecondWay{"ThroughASymbolicLink",
                                [](const std::string& path) {
                                    // The link has a file name of its own, so a lock named after
                                    // the path as given would be dati.mdb-collegamento.mdb.lock
                                    // and would not collide with dati.mdb.lock.
                                    const std::string link = path + "-collegamento.mdb";
                                    std::filesystem::create_symlink(path, link);
                                    return link;
                                }},
                      SecondWay{"ThroughAnotherFolderName",
                                [](const std::string& path) {
                                    // Here the file name stays the same and only the folder
                                    // differs, which is why the archive sits in a subfolder that
                                    // can be linked.
                                    const auto folder = std::filesystem::path(path).parent_path();
                                    const auto alias = folder.parent_path() / "Collegamento";
                                    std::filesystem::create_directory_symlink(folder, alias);
                                    return (alias / "dati.mdb").string();
                                }}),
    CaseName());

// A lock file's mere presence does not mean that the archive is held; the new run takes it over
// and removes it at the end.
TEST(RunLockTest, TakesOverTheLockFileOfARunThatEndedWithoutRemovingIt) {
    TemporaryFolder folder;
    const std::string archive = folder.File("dati.mdb");
    WriteFile(archive, "archivio");
    WriteFile(archive + ".lock", "");
    { RunLock lock(archive); }
    EXPECT_EQ(FileNames(folder.Path()), std::vector<std::string>{"dati.mdb"});
}

TEST_F(ConversionTest, ARunFindingTheArchiveInUseStopsBeforeAnythingChanges) {
    const std::string path = MakeArchive(tools::SampleSchema::V01_09);
    // A run that got as far as its own backup would move this older one to a dated name.
    WriteFile(path + ".bak", "copia di una conversione precedente");
    auto bag = OpenBag(path);
    RunLock otherRun(path);
    // Listed after the other run took its lock, so the comparison also proves that the refused run
    // leaves that run's lock file in place.
    const auto before = FileNames(folder.Path());
    const std::string bytes = ReadFile(path);

    EXPECT_EQ(Convert(*bag), ConversionOutcome::ArchiveInUse);

    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, InUseText(path));
    EXPECT_EQ(messages.shown[0].style, MessageStyle::Critical);
    EXPECT_FALSE(messages.shown[0].title);
    EXPECT_EQ(FileNames(folder.Path()), before);
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(ReadFile(path + ".bak"), "copia di una conversione precedente");
}

// Dates are read in the zone of the machine; these cases in UTC.
class UtcZone {
  public:
    // The old value is copied into a string because setenv may invalidate the pointer that getenv
    // returned.
    UtcZone() : saved_(std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt) {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            // An unset TZ is not the same as an empty one, so it is unset again.
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> saved_;
};

struct DatedCase {
    const char* name;
    std::time_t time;
    const char* expected;
};

class DatedNameTest : public ::testing::TestWithParam<DatedCase> {};

TEST_P(DatedNameTest, AppendsTheDateAndTimeToTheName) {
    UtcZone utc;
    EXPECT_EQ(conversion::DatedName("dati.mdb.bak", GetParam().time), GetParam().expected);
}

// Worked through, 1766050205 is 20440 whole days, which reach 2025-12-18, and 34205 seconds, which
// are 09:30:05.
INSTANTIATE_TEST_SUITE_P(Times, DatedNameTest,
                         ::testing::Values(DatedCase{"Epoch", 0, "dati.mdb.bak.19700101-000000"},
                                           DatedCase{"LeapDay", 951782400, "dati.mdb.bak.20000229-000000"},
                                           DatedCase{"Morning", 1766050205, "dati.mdb.bak.20251218-093005"}),
                         CaseName());

void SetModified(const std::string& path, std::time_t time) {
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The plain dated name and its -2 are both taken, so the third file gets -3; numbering starts at
// 2.
TEST(MoveAsideTest, UsesTheFilesOwnTimeAndNeverReplacesAnotherFile) {
    UtcZone utc;
    TemporaryFolder folder;
    const std::string backup = folder.File("dati.mdb.bak");
    WriteFile(folder.File("dati.mdb.bak.20251218-093005"), "prima");
    WriteFile(folder.File("dati.mdb.bak.20251218-093005-2"), "seconda");
    WriteFile(backup, "terza");
    SetModified(backup, 1766050205);

    EXPECT_EQ(conversion::MoveAside(backup), folder.File("dati.mdb.bak.20251218-093005-3"));

    EXPECT_EQ(FileNames(folder.Path()),
              (std::vector<std::string>{"dati.mdb.bak.20251218-093005", "dati.mdb.bak.20251218-093005-2",
                                        "dati.mdb.bak.20251218-093005-3"}));
    EXPECT_EQ(ReadFile(folder.File("dati.mdb.bak.20251218-093005")), "prima");
    EXPECT_EQ(ReadFile(folder.File("dati.mdb.bak.20251218-093005-2")), "seconda");
    EXPECT_EQ(ReadFile(folder.File("dati.mdb.bak.20251218-093005-3")), "terza");
}

TEST(MoveAsideTest, NamesTheFileWhenItCannotBeMoved) {
    TemporaryFolder folder;
    const Error error = test::RaisedError([&] { conversion::MoveAside(folder.File("assente.mdb")); },
                                          "a missing file was moved");
    EXPECT_EQ(error.Number(), ErrorNumber::FileError);
    // Only the beginning is compared, up to the dot before the date, since what follows is not
    // fixed by the test.
    EXPECT_EQ(
        error.Description().rfind(
            "Impossibile spostare " + folder.File("assente.mdb") + " in " + folder.File("assente.mdb."), 0),
        0u)
        << error.Description();
}

}  // namespace
}  // namespace kp::test
