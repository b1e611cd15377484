#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ado/Connection.h"
#include "conversion/ArchiveBackup.h"
#include "platform/Error.h"
#include "tests/support/RaisedError.h"
#include "tests/support/TemporaryFolder.h"

namespace kp::test {
namespace {

// A file that can be looked at but not opened, as a socket is: the copy fails when it opens it.
void MakeSocketFile(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

// The file that is copied, in a folder other than the copy's as a restore's backup is, is named
// by its own path when it cannot be read.
TEST(ArchiveBackupTest, AFileThatCannotBeReadIsNamedInItsOwnFolder) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder.Path() / "copie");
    std::filesystem::create_directories(folder.Path() / "archivi");
    const std::string source = folder.File("copie/dati.mdb.bak");
    ASSERT_NO_FATAL_FAILURE(MakeSocketFile(source));
    const auto reader =
        ado::Connection::Open(folder.File("archivi/lettura.db"), ado::Connection::OpenMode::CreateFile);

    conversion::ArchiveBackup copy(reader.get(), source, folder.File("archivi/dati.mdb"));
    const Error error = RaisedError([&] { copy.WaitUntilCopied({}); }, "the copy");
    EXPECT_EQ(error.Number(), ErrorNumber::FileError);
    const std::string named = "Impossibile leggere l'archivio " + source + ": ";
    EXPECT_EQ(error.Description().substr(0, named.size()), named) << error.Description();
}

}  // namespace
}  // namespace kp::test
