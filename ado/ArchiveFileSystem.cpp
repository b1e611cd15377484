#include "ado/ArchiveFileSystem.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>

#include "ado/EngineMemory.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Quoted.h"

namespace kp::ado {
namespace {

constexpr const char* kFileSystemName = "karteon-archive";

// The longest suffix the engine appends to an archive's name for a file beside it.
constexpr std::size_t kLongestSuffix = std::char_traits<char>::length(kJournalSuffix);

// How a journal that names a super-journal ends: the name's length and checksum, then the
// journal's magic number.
constexpr std::array<unsigned char, 8> kJournalMagic{0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
// Four bytes of length, four of checksum and eight of magic number: 4 + 4 + 8 = 16.
constexpr std::size_t kSuperJournalTrailer = 16;

// The archives open through this file system, and the short names of archives reached through
// their folders, which are full names already.
struct Registry {
    // Guards both containers below, since connections on different threads may open, close and
    // delete at the same time.
    std::mutex mutex;
    // A multiset, because several connections may have the same archive open; each holds one
    // entry, and the name counts as open until the last is gone.
    std::multiset<std::string> openArchives;
    // A plain set is enough here: a name contains the number of an open descriptor, so two living
    // objects cannot share one.
    std::set<std::string> folderNames;
};

// The local static is built on first use, and the language makes that thread-safe, so no order of
// static initialization matters.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Compares the exact string that Open received; another spelling of the same path is not found.
bool IsOpenArchive(const std::string& name) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.openArchives.count(name) != 0;
}

// The size test comes first because the unsigned subtraction would wrap around for a text shorter
// than the ending.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// True for the journal or the write-ahead log of an archive open now.
bool IsOwnFileBeside(const std::string& name) {
    // Takes "/d/a.db-wal" apart into "/d/a.db" and looks that up. The shared-memory suffix is left
    // out on purpose of the lookup: SQLite's Unix file system removes that file inside xShmUnmap,
    // not through xDelete.
    for (const std::string suffix : {kJournalSuffix, kWriteAheadLogSuffix}) {
        if (EndsWith(name, suffix) && IsOpenArchive(name.substr(0, name.size() - suffix.size()))) return true;
    }
    return false;
}

// What one look at a file finds that the engine must not open: a pipe, socket or device, whose
// open or read could block; or, for a file beside an archive, a file with another name too, which
// is another file as well: the engine would write into it, or cut it short.
enum class Foreign { None, NotRegular, OtherNames };

Foreign ForeignKind(const char* name) {
    struct stat status {};
    if (::stat(name, &status) != 0) return Foreign::None;
    if (!S_ISREG(status.st_mode)) return Foreign::NotRegular;
    return status.st_nlink > 1 ? Foreign::OtherNames : Foreign::None;
}

bool IsForeignFileBeside(const char* name) {
    return ForeignKind(name) != Foreign::None;
}

// The callbacks must hand this pointer, not their own, to the default file system's functions,
// which expect their own structure as first argument.
sqlite3_vfs* Base(sqlite3_vfs* fileSystem) {
    return static_cast<sqlite3_vfs*>(fileSystem->pAppData);
}

// An open archive as the engine sees it: this header, then the default file system's own file.
struct ArchiveFile {
    sqlite3_file file;
    const char* name;
    bool sharedMemoryOpen;
};

// Rounds the header's size up to a multiple of 8 so that the inner file is aligned: 12 would
// become (12 + 7) & ~7 = 16, and 16 stays 16.
constexpr std::size_t kInnerFileOffset = (sizeof(ArchiveFile) + 7) & ~std::size_t{7};

// Valid only for files that carry the ArchiveFile header, that is, main databases. For the others
// Open lets the default file system use the buffer from its start.
sqlite3_file* InnerFile(sqlite3_file* file) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kInnerFileOffset);
}

// Passes one operation of an open archive on to the default file system's file.
template <auto Method>
struct Forward;

// Result and Arguments are deduced from the member pointer, so Call gets exactly the signature its
// slot in the table needs.
template <class Result, class... Arguments,
          Result (*sqlite3_io_methods::*Method)(sqlite3_file*, Arguments...)>
struct Forward<Method> {
    static Result Call(sqlite3_file* file, Arguments... arguments) {
        sqlite3_file* inner = InnerFile(file);
        return (inner->pMethods->*Method)(inner, arguments...);
    }
};

// SQLite removes the write-ahead log and the journal before it closes the database file, so the
// name is still registered when Delete is asked about them.
int CloseArchive(sqlite3_file* file) {
    auto* archive = reinterpret_cast<ArchiveFile*>(file);
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        // Erases through the iterator to remove one entry. Erasing by value would remove the
        // entries of other connections too, and Delete would then refuse their journals. The entry
        // exists because Open inserted it before installing these methods.
        registry.openArchives.erase(registry.openArchives.find(archive->name));
    }
    sqlite3_file* inner = InnerFile(file);
    return inner->pMethods->xClose(inner);
}

// The engine opens the shared-memory file of an archive in write-ahead-log mode itself, on the
// first mapping, outside xOpen: it is checked here, before that.
int MapSharedMemory(sqlite3_file* file, int region, int size, int extend, void volatile** mapped) {
    auto* archive = reinterpret_cast<ArchiveFile*>(file);
    if (!archive->sharedMemoryOpen &&
        IsForeignFileBeside((std::string(archive->name) + kSharedMemorySuffix).c_str()))
        return SQLITE_IOERR_SHMOPEN;
    sqlite3_file* inner = InnerFile(file);
    const int rc = inner->pMethods->xShmMap(inner, region, size, extend, mapped);
    archive->sharedMemoryOpen = archive->sharedMemoryOpen || rc == SQLITE_OK;
    return rc;
}

int UnmapSharedMemory(sqlite3_file* file, int deleteFlag) {
    reinterpret_cast<ArchiveFile*>(file)->sharedMemoryOpen = false;
    sqlite3_file* inner = InnerFile(file);
    return inner->pMethods->xShmUnmap(inner, deleteFlag);
}

const sqlite3_io_methods kArchiveMethods = {
    3,
    CloseArchive,
    Forward<&sqlite3_io_methods::xRead>::Call,
    Forward<&sqlite3_io_methods::xWrite>::Call,
    Forward<&sqlite3_io_methods::xTruncate>::Call,
    Forward<&sqlite3_io_methods::xSync>::Call,
    Forward<&sqlite3_io_methods::xFileSize>::Call,
    Forward<&sqlite3_io_methods::xLock>::Call,
    Forward<&sqlite3_io_methods::xUnlock>::Call,
    Forward<&sqlite3_io_methods::xCheckReservedLock>::Call,
    Forward<&sqlite3_io_methods::xFileControl>::Call,
    Forward<&sqlite3_io_methods::xSectorSize>::Call,
    Forward<&sqlite3_io_methods::xDeviceCharacteristics>::Call,
    MapSharedMemory,
    Forward<&sqlite3_io_methods::xShmLock>::Call,
    Forward<&sqlite3_io_methods::xShmBarrier>::Call,
    UnmapSharedMemory,
    Forward<&sqlite3_io_methods::xFetch>::Call,
    Forward<&sqlite3_io_methods::xUnfetch>::Call,
};

int Open(sqlite3_vfs* fileSystem, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* base = Base(fileSystem);
    file->pMethods = nullptr;
    if (flags & SQLITE_OPEN_SUPER_JOURNAL) return SQLITE_CANTOPEN;
    const bool archiveOrBeside = flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL);
    if (name && archiveOrBeside) {
        // The archive itself may have other names: the restore links the old one to its dated name.
        const Foreign foreign = ForeignKind(name);
        if (foreign == Foreign::NotRegular ||
            (foreign == Foreign::OtherNames && !(flags & SQLITE_OPEN_MAIN_DB)))
            return SQLITE_CANTOPEN;
    }
    if (!name || !(flags & SQLITE_OPEN_MAIN_DB)) return base->xOpen(base, name, file, flags, outFlags);

    sqlite3_file* inner = InnerFile(file);
    inner->pMethods = nullptr;
    const int rc = base->xOpen(base, name, inner, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (inner->pMethods) inner->pMethods->xClose(inner);
        return rc;
    }
    // The engine keeps the name unchanged until it closes the file.
    reinterpret_cast<ArchiveFile*>(file)->name = name;
    reinterpret_cast<ArchiveFile*>(file)->sharedMemoryOpen = false;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        registry.openArchives.insert(name);
    }
    file->pMethods = &kArchiveMethods;
    return SQLITE_OK;
}

// Refuses before anything on disk is touched. The name must be a registered archive's name plus a
// suffix, so the archive itself cannot be deleted this way unless its own name happens to have
// that form.
int Delete(sqlite3_vfs* fileSystem, const char* name, int syncFolder) {
    if (!IsOwnFileBeside(name)) return SQLITE_IOERR_DELETE;
    sqlite3_vfs* base = Base(fileSystem);
    return base->xDelete(base, name, syncFolder);
}

// A registered short name is returned untouched, because resolving its /proc link could bring back
// the long path that the short name avoids.
int FullPathname(sqlite3_vfs* fileSystem, const char* name, int size, char* out) {
    bool throughFolder;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        throughFolder = registry.folderNames.count(name) != 0;
    }
    if (!throughFolder) {
        sqlite3_vfs* base = Base(fileSystem);
        return base->xFullPathname(base, name, size, out);
    }
    const std::size_t length = std::strlen(name);
    // Needs room for the closing zero as well: a size of 10 takes a name of at most 9 characters.
    if (length >= static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

// This callback and those after it restrict nothing; they only swap the wrapper for the default
// file system as first argument.
int Access(sqlite3_vfs* fileSystem, const char* name, int flags, int* result) {
    sqlite3_vfs* base = Base(fileSystem);
    return base->xAccess(base, name, flags, result);
}

void* DlOpen(sqlite3_vfs* fileSystem, const char* name) {
    sqlite3_vfs* base = Base(fileSystem);
    return base->xDlOpen(base, name);
}

void DlError(sqlite3_vfs* fileSystem, int size, char* out) {
    sqlite3_vfs* base = Base(fileSystem);
    base->xDlError(base, size, out);
}

void (*DlSym(sqlite3_vfs* fileSystem, void* handle, const char* symbol))(void) {
    sqlite3_vfs* base = Base(fileSystem);
    return base->xDlSym(base, handle, symbol);
}

void DlClose(sqlite3_vfs* fileSystem, void* handle) {
    sqlite3_vfs* base = Base(fileSystem);
    base->xDlClose(base, handle);
}

int Randomness(sqlite3_vfs* fileSystem, int size, char* out) {
    sqlite3_vfs* base = Base(fileSystem);
    return base->xRandomness(base, size, out);
}

int Sleep(sqlite3_vfs* fileSystem, int microseconds) {
    sqlite3_vfs* base = Base(fileSystem);
    return base->xSleep(base, microseconds);
}

int CurrentTime(sqlite3_vfs* fileSystem, double* now) {
    sqlite3_vfs* base = Base(fileSystem);
    return base->xCurrentTime(base, now);
}

int GetLastError(sqlite3_vfs* fileSystem, int size, char* out) {
    sqlite3_vfs* base = Base(fileSystem);
    return base->xGetLastError(base, size, out);
}

int CurrentTimeInt64(sqlite3_vfs* fileSystem, sqlite3_int64* now) {
    sqlite3_vfs* base = Base(fileSystem);
    return base->xCurrentTimeInt64(base, now);
}

sqlite3_vfs* RegisteredFileSystem() {
    static sqlite3_vfs* const registered = [] {
        ConfigureEngineMemory();
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        if (!base || base->iVersion < 2) return static_cast<sqlite3_vfs*>(nullptr);
        static sqlite3_vfs fileSystem{};
        fileSystem.iVersion = 2;
        fileSystem.szOsFile = static_cast<int>(kInnerFileOffset) + base->szOsFile;
        fileSystem.mxPathname = base->mxPathname;
        fileSystem.zName = kFileSystemName;
        fileSystem.pAppData = base;
        fileSystem.xOpen = Open;
        fileSystem.xDelete = Delete;
        fileSystem.xAccess = Access;
        fileSystem.xFullPathname = FullPathname;
        fileSystem.xDlOpen = DlOpen;
        fileSystem.xDlError = DlError;
        fileSystem.xDlSym = DlSym;
        fileSystem.xDlClose = DlClose;
        fileSystem.xRandomness = Randomness;
        fileSystem.xSleep = Sleep;
        fileSystem.xCurrentTime = CurrentTime;
        fileSystem.xGetLastError = GetLastError;
        fileSystem.xCurrentTimeInt64 = CurrentTimeInt64;
        return sqlite3_vfs_register(&fileSystem, 0) == SQLITE_OK ? &fileSystem : nullptr;
    }();
    return registered;
}

std::uint32_t BigEndian32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           std::uint32_t{bytes[3]};
}

[[noreturn]] void RaiseForeignFile(const std::string& path, const std::string& what) {
    throw Error(ErrorNumber::ForeignFileBeside, "Impossibile aprire l'archivio " + Quoted(path) + ": " +
                                                    what + ". Nessun file è stato modificato.");
}

[[noreturn]] void RaiseNotRegular(const std::string& path, const std::string& file) {
    RaiseForeignFile(path, Quoted(file) + ", accanto all'archivio, non è un file regolare");
}

[[noreturn]] void RaiseOtherNames(const std::string& path, const std::string& file) {
    RaiseForeignFile(path, Quoted(file) + ", accanto all'archivio, è anche un altro file: ha più di un nome");
}

// True when the journal ends as one that names a super-journal does. Whether the engine would
// also accept the name's checksum does not matter: the product never writes such a journal.
bool NamesSuperJournal(int journal) {
    struct stat status {};
    if (::fstat(journal, &status) != 0 || status.st_size < static_cast<off_t>(kSuperJournalTrailer))
        return false;
    std::array<unsigned char, kSuperJournalTrailer> trailer{};
    // The trailer's offset, which is also the number of bytes before it.
    const off_t end = status.st_size - static_cast<off_t>(trailer.size());
    if (::pread(journal, trailer.data(), trailer.size(), end) != static_cast<ssize_t>(trailer.size()))
        return false;
    // The name lies before the trailer, so its length must fit there: in a journal of 600 bytes,
    // end is 584, and lengths 1 to 584 pass while 0 and 585 do not.
    const std::uint32_t nameLength = BigEndian32(trailer.data());
    return std::memcmp(trailer.data() + 8, kJournalMagic.data(), kJournalMagic.size()) == 0 &&
           nameLength > 0 && nameLength <= static_cast<std::uint64_t>(end);
}

}  // namespace

const char* ArchiveFileSystemName() {
    if (!RegisteredFileSystem()) {
        throw Error(ErrorNumber::DatabaseErrorBase + SQLITE_ERROR,
                    "Impossibile preparare l'accesso ai file degli archivi.");
    }
    return kFileSystemName;
}

ArchiveFileName::ArchiveFileName(const std::string& path) {
    if (path.empty()) return;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    // A folder on the way that cannot be read leaves the name as it is; the engine then says why.
    const fs::path real = fs::weakly_canonical(absolute, error);
    // weakly_canonical accepts a last part that does not exist, so an archive still to be created
    // gets a full name too.
    realPath_ = error ? absolute.string() : real.string();
    engineName_ = realPath_;
    const sqlite3_vfs* fileSystem = RegisteredFileSystem();
    // With a limit of 512 and the 8 characters of "-journal", a path of 504 is used as it is and
    // one of 505 goes through the folder.
    if (!fileSystem || realPath_.size() + kLongestSuffix <= static_cast<std::size_t>(fileSystem->mxPathname))
        return;
    // The engine's limit is on the names of the archive and the files beside it; through the
    // folder's descriptor every one of them is short.
    folder_ = ::open(Folder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // The long name then stays in engineName_, and the destructor has nothing to release.
    if (folder_ < 0) return;
    engineName_ = "/proc/self/fd/" + std::to_string(folder_) + "/" + fs::path(realPath_).filename().string();
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.folderNames.insert(engineName_);
}

// The entry goes before the descriptor is closed: once closed, its number may be given to another
// ArchiveFileName, whose identical name would be erased instead. The short name leads nowhere
// afterwards, so the object must outlive its use by SQLite.
ArchiveFileName::~ArchiveFileName() {
    if (folder_ < 0) return;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        registry.folderNames.erase(engineName_);
    }
    ::close(folder_);
}

std::string ArchiveFileName::Folder() const {
    const std::filesystem::path folder = std::filesystem::path(realPath_).parent_path();
    return folder.empty() ? "." : folder.string();
}

void RefuseForeignFilesBeside(const std::string& path, const ArchiveFileName& name) {
    for (const std::string& beside :
         {name.JournalPath(), name.WriteAheadLogPath(), name.SharedMemoryPath()}) {
        const Foreign foreign = ForeignKind(beside.c_str());
        if (foreign == Foreign::NotRegular) RaiseNotRegular(path, beside);
        if (foreign == Foreign::OtherNames) RaiseOtherNames(path, beside);
    }
    const std::string journalPath = name.JournalPath();
    // Without O_NONBLOCK a journal replaced by a pipe since the test above would block the open.
    const int journal = ::open(journalPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (journal < 0) return;
    struct stat status {};
    const bool regular = ::fstat(journal, &status) == 0 && S_ISREG(status.st_mode);
    const bool namesSuperJournal = regular && NamesSuperJournal(journal);
    ::close(journal);
    if (!regular) RaiseNotRegular(path, journalPath);
    if (namesSuperJournal) {
        RaiseForeignFile(path, "il giornale " + Quoted(journalPath) +
                                   " accanto all'archivio non è stato scritto da Karteon Plus: rimanda a un "
                                   "altro file come giornale principale");
    }
}

HeaderJournal JournalOfHeaderBytes(std::string_view header) {
    constexpr std::size_t kVersionsOffset = 18;
    constexpr char kWriteAheadLogVersion = 2;
    if (header.size() < kVersionsOffset + 2 || !header.starts_with(kSqliteSignature))
        return HeaderJournal::NoSqliteFile;
    return header[kVersionsOffset] == kWriteAheadLogVersion &&
                   header[kVersionsOffset + 1] == kWriteAheadLogVersion
               ? HeaderJournal::WriteAheadLog
               : HeaderJournal::RollbackJournal;
}

HeaderJournal JournalOfHeader(const std::string& path) noexcept {
    try {
        return JournalOfHeaderBytes(FirstBytesOfFile(path, kHeaderJournalBytes));
    } catch (...) {
        return HeaderJournal::NoSqliteFile;
    }
}

void RemoveArchiveAndJournal(const std::string& path) noexcept {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::filesystem::remove(path + kJournalSuffix, ignored);
}

}  // namespace kp::ado
