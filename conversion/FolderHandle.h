#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace kp::conversion {

// A folder held open by its descriptor. The files that a run makes, renames and removes in it are
// named relative to the descriptor, so they stay in that folder, and are found again, even when
// the folder is renamed or moved meanwhile.
class FolderHandle {
  public:
    // The folder that holds the file at filePath ("." for a bare name). Raises
    // ErrorNumber::FileError naming the folder when it cannot be opened.
    static FolderHandle Of(const std::string& filePath);
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&&) = delete;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    int Descriptor() const { return fd_; }
    // The folder as it was named when opened, and a file in it, for messages.
    const std::string& Path() const { return path_; }
    std::string PathOf(const std::string& name) const;

    // What the entry of that name is, the entry itself when it is a symbolic link; none when
    // there is no such entry.
    std::optional<struct stat> Entry(const std::string& name) const;
    // Every entry's name, "." and ".." left out.
    std::vector<std::string> Names() const;

  private:
    FolderHandle(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::string path_;
    int fd_ = -1;
};

// The last component of a path.
std::string FileNameOf(const std::string& path);

}  // namespace kp::conversion
