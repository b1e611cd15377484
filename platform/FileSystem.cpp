/*
 * Wraps the system's file calls with two ways of failing: the readers answer false or an empty
 * string, while deleting, flushing and renaming by path raise an error that quotes the path. To
 * make a rename last through a power cut, follow RenameWithoutReplacing with FlushFolder on
 * FolderOf the new path, since flushing a file does not cover its entry in the folder.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/Error.h"
#include "platform/Quoted.h"
#include "platform/SystemError.h"

namespace kp {

// The file is not opened: opening a pipe or a device could block, and closing any descriptor of
// an archive would drop the locks that this process's connections hold on it.
bool FileCanBeRead(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    // AT_EACCESS asks for the effective user, as opening would; by default the real user is
    // checked.
    return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

std::string FirstBytesOfFile(const std::string& path, std::size_t count) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    // The path may name something else since the check above, so O_NONBLOCK keeps a pipe from
    // stalling the open, and fstat checks the type again on the descriptor itself.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return {};
    std::string bytes(count, '\0');
    const ssize_t read =
        ::fstat(file, &status) == 0 && S_ISREG(status.st_mode) ? ::pread(file, bytes.data(), count, 0) : -1;
    ::close(file);
    // A 10-byte file asked for 16 bytes gives 10; a failed read gives none.
    bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    return bytes;
}

void DeleteFile(const std::string& path) {
    // unlink, unlike remove, leaves a folder of that name alone.
    if (::unlink(path.c_str()) != 0) {
        RaiseSystemError("Impossibile eliminare il file " + Quoted(path), errno);
    }
}

std::string FolderOf(const std::string& path) {
    // "/a/b.mdb" gives "/a"; "b.mdb" has an empty parent, which could not be opened as a folder.
    const auto folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

namespace {

void Flush(const std::string& path, int flags, const char* kind) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) RaiseSystemError(std::string("Impossibile aprire ") + kind + " " + Quoted(path), errno);
    const int result = ::fsync(fd);
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (result != 0)
        RaiseSystemError(std::string("Impossibile scrivere su disco ") + kind + " " + Quoted(path), error);
}

}  // namespace

void FlushFile(const std::string& path) {
    Flush(path, 0, "il file");
}

void FlushFolder(const std::string& folder) {
    Flush(folder, O_DIRECTORY, "la cartella");
}

bool RenameWithoutReplacing(int folder, const char* from, const char* to) {
    // The kernel checks and renames in one step, so a file created meanwhile is not overwritten.
    return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0;
}

void RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (!RenameWithoutReplacing(AT_FDCWD, from.c_str(), to.c_str()))
        RaiseSystemError("Impossibile dare al file " + Quoted(from) + " il nome " + Quoted(to), errno);
}

std::string ApplicationFolder() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw Error(ErrorNumber::FileError,
                    "Impossibile trovare la cartella del programma: " + SystemErrorText(error) + ".");
    }
    return program.parent_path().string();
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset.
    if (home && *home) return home;
    const passwd* account = ::getpwuid(::getuid());
    return account && account->pw_dir ? account->pw_dir : "/";
}

}  // namespace kp
