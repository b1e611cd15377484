// The backup meets a full disk: a small filesystem of the test's own holds the archive and an
// older backup, with room for only half a new copy.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "conversion/ConversionTexts.h"
#include "tests/proof/ProofSupport.h"

namespace kp::test {
namespace {

class DiskFullTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeSampleArchive(source, 3, 2000);
        MakeSampleArchive(olderSource, 3, 20);
        if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; not run";
        // A mount namespace of the test's own: the filesystem goes away with the test, whatever happens.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "this process may not mount a filesystem; not run";
        std::filesystem::create_directory(disk);
        const auto room =
            std::filesystem::file_size(source) * 3 / 2 + std::filesystem::file_size(olderSource);
        const std::string options = "size=" + std::to_string(room);
        ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()), 0);
        mounted = true;
        std::filesystem::copy_file(source, archive);
        std::filesystem::copy_file(olderSource, backup);
    }
    void TearDown() override {
        if (mounted) umount2(disk.c_str(), MNT_DETACH);
    }

    TemporaryFolder folder;
    Kparchive kparchive{folder};
    std::string source = folder.File("originale.mdb"), olderSource = folder.File("vecchio.mdb");
    std::string disk = folder.File("disco");
    std::string archive = disk + "/dati.mdb", backup = archive + ".bak";
    bool mounted = false;
};

TEST_F(DiskFullTest, StopsWithTheBackupMessageAndKeepsArchiveAndOlderBackup) {
    const ChildOutcome run = kparchive.Run({"convert", archive});

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string message = AsPrinted(conversion::BackupFailedMessage(backup, ""));
    EXPECT_EQ(run.err.rfind(message, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(backup + ".tmp-"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": il disco è pieno (No space left on device)."), std::string::npos) << run.err;
    EXPECT_TRUE(SameBytes(archive, source));
    EXPECT_TRUE(SameBytes(backup, olderSource));
    EXPECT_EQ(FileNames(disk), (std::vector<std::string>{"dati.mdb", "dati.mdb.bak"}));
}

}  // namespace
}  // namespace kp::test
