#include "selection/ArchiveValidation.h"

#include <filesystem>
#include <system_error>

#include "platform/FileSystem.h"

namespace kp {

ArchiveValidation ValidateArchiveFile(const std::string& path, ArchiveOpening opening) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return {ArchiveFileVerdict::Missing, nullptr};
    if (std::filesystem::is_directory(status)) return {ArchiveFileVerdict::Folder, nullptr};
    if (!std::filesystem::is_regular_file(status)) return {ArchiveFileVerdict::NotARegularFile, nullptr};
    if (!FileCanBeRead(path)) return {ArchiveFileVerdict::Unreadable, nullptr};
    if (std::filesystem::file_size(path, error) == 0) return {ArchiveFileVerdict::Empty, nullptr};
    auto archive = std::make_shared<ArchiveAccess>();
    archive->SetPath(path);
    const bool opened = opening == ArchiveOpening::ReadWrite ? archive->Open() : archive->OpenForReading();
    if (!opened) return {ArchiveFileVerdict::NotAnArchive, nullptr};
    return {ArchiveFileVerdict::Opened, std::move(archive)};
}

}  // namespace kp
