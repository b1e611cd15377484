// A full disk, on a small filesystem of the test's own: first when the backup is copied (room
// for the archive, an older backup and only half a new copy), then inside the transaction (the
// disk filled up by another program while the run works on the archive, at points of the run and
// leaving it more or less room); and a filesystem that cannot be written at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

#include "conversion/ConvertArchive.h"
#include "tests/conversion/ConversionFixture.h"
#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/Files.h"
#include "tests/support/TestDoubles.h"

namespace kp::test {
namespace {

using test::PrintTo;

using Phase = ConversionProgress::Phase;

class SmallDiskTest : public ::testing::Test {
  protected:
    // Mounts a filesystem of that many bytes at disk and puts a copy of the source archive on it.
    void MountWithRoom(std::uintmax_t room) {
        if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; not run";
        // A mount namespace of the test's own: the filesystem goes away with the test, whatever happens.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "this process may not mount a filesystem; not run";
        std::filesystem::create_directory(disk);
        const std::string options = "size=" + std::to_string(room);
        ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()), 0);
        mounted = true;
        std::filesystem::copy_file(source, archive);
    }
    void TearDown() override {
        if (mounted) umount2(disk.c_str(), MNT_DETACH);
    }

    TemporaryFolder folder;
    Kparchive kparchive{folder};
    std::string source = folder.File("originale.mdb");
    std::string disk = folder.File("disco");
    std::string archive = disk + "/dati.mdb", backup = archive + ".bak";
    bool mounted = false;
};

class DiskFullTest : public SmallDiskTest {
  protected:
    void SetUp() override {
        MakeSampleArchive(source, 3, 2000);
        MakeSampleArchive(olderSource, 3, 20);
        MountWithRoom(std::filesystem::file_size(source) * 3 / 2 + std::filesystem::file_size(olderSource));
        if (mounted) std::filesystem::copy_file(olderSource, backup);
    }

    std::string olderSource = folder.File("vecchio.mdb");
};

TEST_F(DiskFullTest, StopsWithTheBackupMessageAndKeepsArchiveAndOlderBackup) {
    ChildProcess child(kparchive.Arguments({"convert", archive}), kparchive.Environment());
    child.CloseInput();
    const ChildOutcome run = child.Wait();

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              AsShown(Expected().Text("run.backup-failed",
                                      {{"archive path", archive},
                                       {"reason", "Impossibile copiare l'archivio in " + backup + ".tmp-" +
                                                      std::to_string(child.Pid()) +
                                                      ": il disco è pieno (No space left on device)."}})) +
                  "\n");
    EXPECT_TRUE(SameBytes(archive, source));
    EXPECT_TRUE(SameBytes(backup, olderSource));
    EXPECT_EQ(FileNames(disk), (std::vector<std::string>{"dati.mdb", "dati.mdb.bak"}));
}

// An Access archive on a disk with room for it and its backup, and not for the new archive it is
// read into: the run takes its failure path, and the disk holds the Access file alone.
class AccessArchiveDiskFullTest : public SmallDiskTest {
  protected:
    void SetUp() override {
        WriteFile(source, ReadFile(std::string(KP_ACCESS_ARCHIVES) + "/karteon-0109-foreign.mdb"));
        MountWithRoom(std::filesystem::file_size(source) * 2 + 64 * 1024);
    }
};

TEST_F(AccessArchiveDiskFullTest, TakesTheFailurePathAndLeavesTheAccessFileAlone) {
    const ChildOutcome run = kparchive.Run({"convert", archive});

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string failure = AsShown(Expected().Text("run.failure", {{"error description", ""}}));
    EXPECT_EQ(run.err.substr(0, failure.size()), failure) << run.err;
    EXPECT_NE(run.err.find("il disco è pieno"), std::string::npos) << run.err;
    EXPECT_TRUE(SameBytes(archive, source));
    EXPECT_EQ(FileNames(disk), std::vector<std::string>{"dati.mdb"});
}

class ReadOnlyDiskTest : public SmallDiskTest {
  protected:
    void SetUp() override {
        MakeSampleArchive(source, 3, 20);
        MountWithRoom(std::filesystem::file_size(source) * 4);
        if (!mounted) return;
        ASSERT_EQ(mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
};

TEST_F(ReadOnlyDiskTest, SaysThatTheBackupCannotBeCreatedAndChangesNothing) {
    ChildProcess run(kparchive.Arguments({"convert", archive}), kparchive.Environment());
    run.CloseInput();
    const ChildOutcome outcome = run.Wait();

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Impossibile creare la copia di backup " + backup +
                               ". La conversione è stata interrotta e nessuna modifica è stata operata "
                               "sull'archivio. \n\nMotivo: \nImpossibile creare il file " +
                               backup + ".tmp-" + std::to_string(run.Pid()) +
                               ": il file system è in sola lettura (Read-only file system).\n");
    EXPECT_TRUE(SameBytes(archive, source));
    EXPECT_EQ(FileNames(disk), std::vector<std::string>{"dati.mdb"});
}

// Fills the filesystem that holds the file up to its last byte, with that file.
void FillTheDisk(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(64 << 10, 'x');
    for (std::size_t size = block.size(); size >= 512; size /= 2) {
        while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    close(fd);
}

struct FullPoint {
    std::string name;
    Phase phase;
    std::uint64_t done;  // the disk fills up once the phase has done this much
};

class DiskFullInTransactionTest : public SmallDiskTest, public ::testing::WithParamInterface<FullPoint> {
  protected:
    void SetUp() override {
        MakeSampleArchive(source, 3, 2000);
        MountWithRoom(std::filesystem::file_size(source) * 4);
    }
};

// The disk fills up at the point, while the wizard's run works; every statement after it meets
// the full disk, those that ignore a refusal of the data included.
TEST_P(DiskFullInTransactionTest, TakesTheFailurePathAndLeavesTheArchiveAsItWas) {
    auto bag = WizardBag(archive);
    RecordingMessageBox messages;
    bool filled = false;
    ConversionOptions options;
    options.progress = [&](const ConversionProgress& progress) {
        if (filled || progress.phase != GetParam().phase || progress.done != GetParam().done) return;
        FillTheDisk(disk + "/riempitivo");
        filled = true;
    };

    EXPECT_EQ(ConvertArchive(*bag, messages, options), ConversionOutcome::RolledBack);

    EXPECT_TRUE(filled);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(
        messages.shown[0].text,
        "Si è verificato un errore irreversibile durante la conversione. Nessuna modifica è stata operata "
        "sull'archivio. \r\n\r\nMessaggio dell'errore: \r\nErrore dell'archivio: il disco è pieno "
        "(database or disk is full).");
    EXPECT_EQ(messages.shown[0].style, MessageStyle::Critical);
    bag.reset();
    EXPECT_TRUE(SameBytes(archive, source));
    EXPECT_EQ(FileNames(disk), (std::vector<std::string>{"dati.mdb", "riempitivo"}));
}

INSTANTIATE_TEST_SUITE_P(Points, DiskFullInTransactionTest,
                         ::testing::Values(FullPoint{"DuringTheArchiveTables", Phase::ArchiveTables, 1},
                                           FullPoint{"DuringTheScriptAndQueryTables",
                                                     Phase::ScriptAndQueryTables, 1},
                                           FullPoint{"DuringTheCatalogue", Phase::Catalogue, 1}),
                         CaseName());

// The free bytes of the filesystem that holds the path.
std::uintmax_t FreeBytes(const std::string& path) {
    struct statvfs disk {};
    return statvfs(path.c_str(), &disk) == 0 ? std::uintmax_t{disk.f_bavail} * disk.f_frsize : 0;
}

// Watches the room on the disk through the run's transaction: when the transaction has begun it
// fills the disk but for the given room, if any, and after each statement it notes how little
// room was left.
class RoomWatch : public conversion::StatementObserver {
  public:
    RoomWatch(std::string disk, std::optional<std::uintmax_t> room) : disk_(std::move(disk)), room_(room) {}
    void Entered(const conversion::Statement&, conversion::StatementMode) override {}
    void Left(const conversion::Statement& statement, conversion::StatementMode,
              const std::string* error) override {
        if (statement.id == conversion::StatementId::BeginTransaction && !error) {
            if (room_) FillTheDiskBut(*room_);
            atBegin = least = FreeBytes(disk_);
            begun = true;
        } else if (begun) {
            least = std::min(least, FreeBytes(disk_));
        }
    }
    bool begun = false;
    std::uintmax_t atBegin = 0;
    std::uintmax_t least = 0;

  private:
    void FillTheDiskBut(std::uintmax_t room) {
        const std::string filler = disk_ + "/riempitivo";
        FillTheDisk(filler);
        std::filesystem::resize_file(
            filler, std::filesystem::file_size(filler) - std::min(room, std::filesystem::file_size(filler)));
    }

    std::string disk_;
    std::optional<std::uintmax_t> room_;
};

struct RoomLeft {
    std::string name;
    // This share of the room that the transaction takes on this disk, and so many pages more.
    double share;
    int pages;
};

class RoomInTheTransactionTest : public SmallDiskTest, public ::testing::WithParamInterface<RoomLeft> {
  protected:
    void SetUp() override {
        MakeSampleArchive(source, 3, 2000);
        const std::string reference = folder.File("convertito.mdb");
        std::filesystem::copy_file(source, reference);
        ASSERT_EQ(ConvertArchive(*WizardBag(reference), messages, ConversionOptions{}),
                  ConversionOutcome::Converted);
        converted = Dump(reference);
        messages.shown.clear();
        MountWithRoom(std::filesystem::file_size(source) * 8);
    }

    // The room on this disk that a run's transaction takes, the most at any one time.
    std::uintmax_t RoomTheTransactionTakes() {
        const std::string trial = disk + "/prova.mdb";
        std::filesystem::copy_file(source, trial);
        RoomWatch watch(disk, std::nullopt);
        RecordingMessageBox shown;
        EXPECT_EQ(ConvertArchive(*WizardBag(trial), shown, {ConversionOptions::Mode::Convert, &watch, {}}),
                  ConversionOutcome::Converted);
        for (const char* suffix : {"", ".bak", ".lock"}) std::filesystem::remove(trial + suffix);
        return watch.atBegin - watch.least;
    }

    RecordingMessageBox messages;
    std::string converted;
};

// The disk fills up the moment the transaction has begun, but for some room, from none to more
// than the transaction takes: wherever the room runs out, inside a statement, when the engine
// writes pages out of its cache or at the commit, the archive is exactly as before and the
// failure is shown, or it is fully converted and only then success is shown.
TEST_P(RoomInTheTransactionTest, LeavesTheArchiveAsItWasOrFullyConverted) {
    const std::intmax_t page = 4096;
    const std::uintmax_t room =
        page * GetParam().pages +
        static_cast<std::uintmax_t>(GetParam().share * static_cast<double>(RoomTheTransactionTakes()));
    RecordProperty("room", std::to_string(room));
    auto bag = WizardBag(archive);
    RoomWatch watch(disk, room);

    ConversionOutcome outcome{};
    ASSERT_NO_THROW(outcome = ConvertArchive(*bag, messages, {ConversionOptions::Mode::Convert, &watch, {}}));
    bag.reset();

    EXPECT_TRUE(watch.begun);
    ASSERT_EQ(messages.shown.size(), 1u);
    if (outcome == ConversionOutcome::Converted) {
        RecordProperty("outcome", "converted");
        EXPECT_EQ(messages.shown[0].text, Expected().Text("run.success", {{"archive path", archive}}));
        EXPECT_EQ(messages.shown[0].style, ExpectedStyle("run.success"));
        EXPECT_EQ(Dump(archive), converted);
        EXPECT_TRUE(SameBytes(backup, source));
        EXPECT_EQ(FileNames(disk), (std::vector<std::string>{"dati.mdb", "dati.mdb.bak", "riempitivo"}));
    } else {
        RecordProperty("outcome", "rolled back");
        EXPECT_EQ(outcome, ConversionOutcome::RolledBack);
        EXPECT_EQ(messages.shown[0].text,
                  Expected().Text("run.failure", {{"error description",
                                                   "Errore dell'archivio: il disco è pieno "
                                                   "(database or disk is full)."}}));
        EXPECT_EQ(messages.shown[0].style, ExpectedStyle("run.failure"));
        EXPECT_TRUE(SameBytes(archive, source));
        EXPECT_EQ(FileNames(disk), (std::vector<std::string>{"dati.mdb", "riempitivo"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Rooms, RoomInTheTransactionTest,
                         ::testing::Values(RoomLeft{"None", 0, 0}, RoomLeft{"OnePage", 0, 1},
                                           RoomLeft{"AQuarterOfWhatItTakes", 0.25, 0},
                                           RoomLeft{"HalfOfWhatItTakes", 0.5, 0},
                                           RoomLeft{"APageLessThanItTakes", 1, -1},
                                           RoomLeft{"WhatItTakes", 1, 0}, RoomLeft{"TwiceWhatItTakes", 2, 0}),
                         CaseName());

}  // namespace
}  // namespace kp::test
