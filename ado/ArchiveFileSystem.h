#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kp::ado {

// The engine names the files it keeps beside an archive after the archive, with these appended:
// the journal, the write-ahead log and its shared memory.
inline constexpr const char* kJournalSuffix = "-journal";
inline constexpr const char* kWriteAheadLogSuffix = "-wal";
inline constexpr const char* kSharedMemorySuffix = "-shm";

// How a file's header says the engine keeps it, read before anything opens the file: in
// rollback-journal mode, or in write-ahead-log mode (its read and write versions both 2), in which
// a connection for reading only would leave the log and its shared-memory file beside it; or no
// SQLite file at all, as is any file that is not a regular one or cannot be read at once. Never
// raises and never blocks. It opens and closes the file, which drops every lock this process holds
// on it: read it before any connection of the process opens the file.
enum class HeaderJournal { NoSqliteFile, RollbackJournal, WriteAheadLog };
HeaderJournal JournalOfHeader(const std::string& path) noexcept;
// The same, of a file's first bytes, of which it needs kHeaderJournalBytes.
inline constexpr std::size_t kHeaderJournalBytes = 20;
HeaderJournal JournalOfHeaderBytes(std::string_view header);
// Every SQLite file begins with these bytes.
inline constexpr std::string_view kSqliteSignature{"SQLite format 3\0", 16};

// Removes an archive that the program made and gave up, with the journal beside it; never raises.
void RemoveArchiveAndJournal(const std::string& path) noexcept;

// The name of the file system through which every connection of the layer reaches an archive and
// the files beside it: SQLite's own, with three limits. The engine opens the archive, its journal,
// its write-ahead log and its shared-memory file only when each is a regular file, never a pipe,
// socket or device whose open or read could block, and the three beside it only when they have no
// other name, so that no hard link makes it write into another file; it opens no super-journal, which only
// transactions over several files write and the product never makes; and it deletes no file but the journal
// and the write-ahead log of an archive that it has open.
const char* ArchiveFileSystemName();

// The name by which the engine opens an archive file: absolute, with its symbolic links resolved
// as the engine itself would resolve them, so that it is never taken for a URI. A path too long
// for the names the engine gives the files beside it is reached through the archive's folder,
// which this object holds open for as long as it lives.
class ArchiveFileName {
  public:
    explicit ArchiveFileName(const std::string& path);
    ~ArchiveFileName();
    ArchiveFileName(const ArchiveFileName&) = delete;
    ArchiveFileName& operator=(const ArchiveFileName&) = delete;

    // The name to give the engine.
    const std::string& EngineName() const { return engineName_; }
    // The file's folder, and the names of the files the engine keeps beside it, as the file system
    // names them.
    std::string Folder() const;
    std::string JournalPath() const { return realPath_ + kJournalSuffix; }
    std::string WriteAheadLogPath() const { return realPath_ + kWriteAheadLogSuffix; }
    std::string SharedMemoryPath() const { return realPath_ + kSharedMemorySuffix; }

  private:
    std::string realPath_;
    std::string engineName_;
    int folder_ = -1;
};

// Raises ErrorNumber::ForeignFileBeside, naming the archive at path and the file, when a file beside
// the archive is none that the engine may use: a journal that names a super-journal, or a
// journal, write-ahead log or shared-memory file that is not a regular file or has another name
// as well (a hard link to some other file). Reads only the end
// of the journal, and never blocks.
void RefuseForeignFilesBeside(const std::string& path, const ArchiveFileName& name);

}  // namespace kp::ado
