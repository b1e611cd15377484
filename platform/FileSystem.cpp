#include "platform/FileSystem.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Error.h"
#include "platform/SystemError.h"

namespace kp {

bool FileCanBeRead(const std::string& path) {
    std::error_code error;
    if (path.empty() || std::filesystem::is_directory(path, error)) return false;
    std::ifstream file(path, std::ios::binary);
    return file.is_open();
}

void DeleteFile(const std::string& path) {
    // unlink, unlike remove, leaves a folder of that name alone.
    if (::unlink(path.c_str()) != 0) {
        RaiseSystemError("Impossibile eliminare il file \"" + path + "\"", errno);
    }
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
    if (home && *home) return home;
    const passwd* account = ::getpwuid(::getuid());
    return account && account->pw_dir ? account->pw_dir : "/";
}

}  // namespace kp
