#include "conversion/DatedName.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include "platform/SystemError.h"

namespace kp::conversion {

std::string DatedName(const std::string& name, std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, ".%Y%m%d-%H%M%S", &local);
    return name + stamp;
}

std::string FreeDatedName(const FolderHandle& folder, const std::string& name) {
    const auto file = folder.Entry(name);
    const std::string dated = DatedName(name, file ? file->st_mtime : std::time(nullptr));
    std::string candidate = dated;
    for (int n = 2; folder.Entry(candidate); ++n) candidate = dated + "-" + std::to_string(n);
    return candidate;
}

bool RenameWithoutReplacing(const FolderHandle& folder, const std::string& from, const std::string& to) {
    const int fd = folder.Descriptor();
    if (renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Network filesystems refuse the flag. The new name was free a moment ago, and the caller's
    // run lock keeps every other run of ours from taking it.
    return errno == EINVAL && renameat(fd, from.c_str(), fd, to.c_str()) == 0;
}

std::string MoveAside(const std::string& path) {
    const FolderHandle folder = FolderHandle::Of(path);
    const std::string name = FileNameOf(path);
    const std::string aside = FreeDatedName(folder, name);
    if (!RenameWithoutReplacing(folder, name, aside))
        RaiseSystemError("Impossibile spostare " + path + " in " + folder.PathOf(aside), errno);
    return folder.PathOf(aside);
}

}  // namespace kp::conversion
