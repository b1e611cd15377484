/*
 * Opens a folder once and then works through that descriptor, so entry lookups and listings do not
 * resolve the folder's path again. The descriptor has a single owner: it is handed over by a move
 * and closed when its last holder is destroyed. The stored path serves only to build texts and
 * paths for messages.
 */
#include "conversion/FolderHandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/FileSystem.h"
#include "platform/SystemError.h"

namespace kp::conversion {

FolderHandle FolderHandle::Of(const std::string& filePath) {
    const std::string path = FolderOf(filePath);
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) RaiseSystemError("Impossibile aprire la cartella " + path, errno);
    return FolderHandle(path, fd);
}

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) close(fd_);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    // Without this the moved-from object would close the descriptor that the new one now owns.
    other.fd_ = -1;
}

std::string FolderHandle::PathOf(const std::string& name) const {
    return (std::filesystem::path(path_) / name).string();
}

std::optional<struct stat> FolderHandle::Entry(const std::string& name) const {
    struct stat entry {};
    if (fstatat(fd_, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return entry;
}

std::vector<std::string> FolderHandle::Names() const {
    std::vector<std::string> names;
    // The listing reads through a descriptor of its own, so that this one stays open.
    const int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream takes fd over and closedir closes it; on failure fd still has to be
    // closed here.
    DIR* folder = fd < 0 ? nullptr : fdopendir(fd);
    if (!folder) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        if (fd >= 0) close(fd);
        RaiseSystemError("Impossibile leggere la cartella " + path_, error);
    }
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(folder);
    return names;
}

std::string FileNameOf(const std::string& path) {
    // "a/b.txt" gives "b.txt"; a path that ends in a slash gives an empty name.
    return std::filesystem::path(path).filename().string();
}

}  // namespace kp::conversion
