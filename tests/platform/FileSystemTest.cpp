/*
 * Checks FileCanBeRead, DeleteFile and ApplicationFolder against real files, in a temporary folder
 * made by each test that needs one, down to the number and text of the Error that a failed
 * deletion raises.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "tests/support/RaisedError.h"
#include "tests/support/TemporaryFolder.h"

namespace kp {
namespace {

TEST(FileSystemTest, OnlyAnExistingFileCanBeRead) {
    test::TemporaryFolder folder;
    std::ofstream(folder.File("archivio.mdb")) << "dati";
    std::ofstream(folder.File("vuoto.mdb"));
    EXPECT_TRUE(FileCanBeRead(folder.File("archivio.mdb")));
    EXPECT_TRUE(FileCanBeRead(folder.File("vuoto.mdb")));
    EXPECT_FALSE(FileCanBeRead(folder.File("assente.mdb")));
    // A folder exists but is no file, so it counts as unreadable, like the empty path below.
    EXPECT_FALSE(FileCanBeRead(folder.Path().string()));
    EXPECT_FALSE(FileCanBeRead(""));
}

TEST(FileSystemTest, DeletesAFileAndRaisesForAMissingOneOrAFolder) {
    test::TemporaryFolder folder;
    std::string path = folder.File("archivio.mdb.bak");
    std::ofstream(path) << "copia";
    DeleteFile(path);
    EXPECT_FALSE(std::filesystem::exists(path));
    std::filesystem::create_directory(folder.File("cartella.bak"));
    // The path deleted above now serves as the missing file, and the folder as the second refusal;
    // each message must name its own path.
    for (const std::string& undeletable : {path, folder.File("cartella.bak")}) {
        const Error error = test::RaisedError([&] { DeleteFile(undeletable); }, undeletable);
        EXPECT_EQ(error.Number(), ErrorNumber::FileError);
        EXPECT_NE(error.Description().find(undeletable), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("cartella.bak")));
}

TEST(FileSystemTest, ApplicationFolderHoldsTheRunningProgram) {
    std::filesystem::path folder = ApplicationFolder();
    EXPECT_TRUE(std::filesystem::exists(folder / "platform_tests"));
}

}  // namespace
}  // namespace kp
