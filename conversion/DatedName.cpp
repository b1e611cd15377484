/*
 * Builds a dated name from a file's modification time, finds a free variant of it in the folder,
 * and renames the file to that. The folder is opened once and its descriptor serves both the
 * search and the rename.
 */
#include "conversion/DatedName.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "platform/FileSystem.h"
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
    // Without an entry of that name there is no modification time, so the present time is used.
    const std::string dated = DatedName(name, file ? file->st_mtime : std::time(nullptr));
    std::string candidate = dated;
    // The bare dated name is tried first, which is why numbering starts at 2.
    for (int n = 2; folder.Entry(candidate); ++n) candidate = dated + "-" + std::to_string(n);
    return candidate;
}

bool RenameUnderRunLock(int folder, const char* from, const char* to) {
    if (RenameWithoutReplacing(folder, from, to)) return true;
    // Only EINVAL leads to the plain rename, which would replace an existing entry; an error such
    // as EEXIST is returned as failure.
    return errno == EINVAL && renameat(folder, from, folder, to) == 0;
}

std::string MoveAside(const std::string& path) {
    const FolderHandle folder = FolderHandle::Of(path);
    const std::string name = FileNameOf(path);
    const std::string aside = FreeDatedName(folder, name);
    if (!RenameUnderRunLock(folder.Descriptor(), name.c_str(), aside.c_str()))
        RaiseSystemError("Impossibile spostare " + path + " in " + folder.PathOf(aside), errno);
    return folder.PathOf(aside);
}

}  // namespace kp::conversion
