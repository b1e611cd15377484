/*
 * Turns a path into a verdict by cheap file checks first and a real open last, so an ArchiveAccess
 * is created only for a readable, non-empty regular file.
 */
#include "selection/ArchiveValidation.h"

#include <sys/stat.h>

#include "platform/FileSystem.h"

namespace kp {

ArchiveValidation ValidateArchiveFile(const std::string& path, ArchiveOpening opening) {
    // One look at the file answers what it is and how long.
    struct stat status {};
    // stat follows symbolic links, so a link is judged by its target and a dangling one counts as
    // Missing.
    if (::stat(path.c_str(), &status) != 0) return {ArchiveFileVerdict::Missing, nullptr};
    if (S_ISDIR(status.st_mode)) return {ArchiveFileVerdict::Folder, nullptr};
    if (!S_ISREG(status.st_mode)) return {ArchiveFileVerdict::NotARegularFile, nullptr};
    if (!FileCanBeRead(path)) return {ArchiveFileVerdict::Unreadable, nullptr};
    if (status.st_size == 0) return {ArchiveFileVerdict::Empty, nullptr};
    auto archive = std::make_shared<ArchiveAccess>();
    archive->SetPath(path);
    const bool opened = opening == ArchiveOpening::ReadWrite ? archive->Open() : archive->OpenForReading();
    // Asked of the same object after its failed open.
    if (!opened && archive->FoundAccessFile())
        return {ArchiveFileVerdict::AccessWithoutArchiveTables, nullptr};
    if (!opened) return {ArchiveFileVerdict::NotAnArchive, nullptr};
    return {ArchiveFileVerdict::Opened, std::move(archive)};
}

}  // namespace kp
