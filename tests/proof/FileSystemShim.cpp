// A library that a test preloads into kparchive (LD_PRELOAD) to record the program's changes to
// the files of one folder, its forked children's included, and to fail one call of a child there.
// No ptrace is needed, so it runs where ptrace is forbidden.
//
//   KP_SHIM_FOLDER  the folder watched, as an absolute path with its links resolved
//   KP_SHIM_LOG     the file that receives one line per change, appended with one write each:
//                   pid, operation, path, second path or "-", offset, size, data in hex or "-"
//   KP_SHIM_FAIL    CALL:NAME, the first such call of a forked child on a file of that name in the
//                   folder (NAME*: of a name that begins so; CALL:NAME:N, the Nth such call)
//                   fails with EIO instead of running:
//                   CALL is copy (copy_file_range or a write), fsync (of a file), fsync-folder
//                   (NAME the folder's own) or rename (NAME the new name)
//   KP_SHIM_RAISE   SIGNAL:before:NAME or SIGNAL:after:NAME, the first rename to a file of that name
//                   in the folder, by any process, the program's own included: the process sends
//                   itself the signal (by its number) just before the call, or just after it has
//                   succeeded
//
// The operations recorded: create, write (copy_file_range included, its data read back from the
// source), truncate, rename, link, unlink, fsync and fsync-folder (fdatasync counts as fsync).
// Only system calls are made here, and memory comes from mmap: a forked child of a threaded
// program must not allocate.

// The functions defined here are the plain ones, not the checked or 64-bit-named forms that these
// settings would make the headers put in their place.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPathLimit = 4096;

pid_t mainProcess = 0;
bool failed = false;
int matched = 0;
bool raised = false;

template <class Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

const char* Setting(const char* name) {
    const char* value = getenv(name);
    return value && *value ? value : nullptr;
}

// The path of an open descriptor; false when it has none (a pipe, a file already removed).
bool PathOfDescriptor(int fd, char* out) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, kPathLimit - 1);
    if (n <= 0) return false;
    out[n] = '\0';
    return out[0] == '/' && !strstr(out, " (deleted)");
}

// The absolute path of a name relative to a folder's descriptor.
bool PathAt(int folder, const char* name, char* out) {
    if (!name) return false;
    if (name[0] == '/') {
        const int length = snprintf(out, kPathLimit, "%s", name);
        return length > 0 && static_cast<std::size_t>(length) < kPathLimit;
    }
    char base[kPathLimit];
    if (folder == AT_FDCWD) {
        if (!getcwd(base, sizeof base)) return false;
    } else if (!PathOfDescriptor(folder, base)) {
        return false;
    }
    const int length = snprintf(out, kPathLimit, "%s/%s", base, name);
    return length > 0 && static_cast<std::size_t>(length) < kPathLimit;
}

// True for a file directly in the watched folder, or for the folder itself.
bool Watched(const char* path) {
    const char* folder = Setting("KP_SHIM_FOLDER");
    if (!folder || !path) return false;
    const std::size_t length = strlen(folder);
    if (strncmp(path, folder, length) != 0) return false;
    return path[length] == '\0' || (path[length] == '/' && !strchr(path + length + 1, '/'));
}

const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Whether this call is the one the test asked to fail.
bool FailsHere(const char* call, const char* path) {
    const char* rule = Setting("KP_SHIM_FAIL");
    if (failed || !rule || getpid() == mainProcess || !Watched(path)) return false;
    const char* colon = strchr(rule, ':');
    if (!colon || strncmp(rule, call, static_cast<std::size_t>(colon - rule)) != 0 ||
        strlen(call) != static_cast<std::size_t>(colon - rule))
        return false;
    // A name that ends in * stands for every name that begins as it does; :N after it, for the
    // Nth such call rather than the first.
    const char* name = colon + 1;
    const char* nth = strchr(name, ':');
    const std::size_t length = nth ? static_cast<std::size_t>(nth - name) : strlen(name);
    const char* base = BaseName(path);
    const bool matches = length > 0 && name[length - 1] == '*'
                             ? strncmp(name, base, length - 1) == 0
                             : strncmp(name, base, length) == 0 && base[length] == '\0';
    if (!matches || ++matched < (nth ? atoi(nth + 1) : 1)) return false;
    failed = true;
    errno = EIO;
    return true;
}

// Appends one line to the log, in one write, so that lines of several processes never mix.
void Record(const char* operation, const char* path, const char* second, long long offset, long long size,
            const void* data) {
    const char* log = Setting("KP_SHIM_LOG");
    if (!log || !(Watched(path) || (second && Watched(second)))) return;
    const int saved = errno;
    const std::size_t dataBytes = data ? static_cast<std::size_t>(size) : 0;
    const std::size_t capacity = 3 * kPathLimit + 128 + 2 * dataBytes;
    void* memory = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        errno = saved;
        return;
    }
    char* line = static_cast<char*>(memory);
    int used = snprintf(line, capacity, "%d\t%s\t%s\t%s\t%lld\t%lld\t", static_cast<int>(getpid()), operation,
                        path, second ? second : "-", offset, size);
    std::size_t at = static_cast<std::size_t>(used);
    static const char kHex[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < dataBytes; ++i) {
        line[at++] = kHex[bytes[i] >> 4];
        line[at++] = kHex[bytes[i] & 15];
    }
    if (!data) line[at++] = '-';
    line[at++] = '\n';
    static auto realOpen = Next<int (*)(const char*, int, ...)>("open");
    static auto realWrite = Next<ssize_t (*)(int, const void*, size_t)>("write");
    const int fd = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const ssize_t written = realWrite(fd, line, at);
        static_cast<void>(written);
        close(fd);
    }
    munmap(memory, capacity);
    errno = saved;
}

bool Exists(int folder, const char* name) {
    struct stat status {};
    return fstatat(folder, name, &status, 0) == 0;
}

// Records what an open did: a file created, or one cut to nothing.
int AfterOpen(int fd, int folder, const char* name, int flags, bool existed) {
    if (fd < 0) return fd;
    char path[kPathLimit];
    if (!PathAt(folder, name, path)) return fd;
    if ((flags & O_CREAT) && !existed) Record("create", path, nullptr, 0, 0, nullptr);
    if ((flags & O_TRUNC) && existed && (flags & O_ACCMODE) != O_RDONLY)
        Record("truncate", path, nullptr, 0, 0, nullptr);
    return fd;
}

mode_t ModeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

void RecordWrite(int fd, const void* data, ssize_t written, off_t offset) {
    if (written <= 0) return;
    char path[kPathLimit];
    if (PathOfDescriptor(fd, path)) Record("write", path, nullptr, offset, written, data);
}

void RecordFlush(int fd) {
    char path[kPathLimit];
    struct stat status {};
    if (!PathOfDescriptor(fd, path) || fstat(fd, &status) != 0) return;
    Record(S_ISDIR(status.st_mode) ? "fsync-folder" : "fsync", path, nullptr, 0, 0, nullptr);
}

bool FlushFails(int fd) {
    char path[kPathLimit];
    struct stat status {};
    if (!PathOfDescriptor(fd, path) || fstat(fd, &status) != 0) return false;
    return FailsHere(S_ISDIR(status.st_mode) ? "fsync-folder" : "fsync", path);
}

void RecordTwoNames(const char* operation, int fromFolder, const char* from, int toFolder, const char* to) {
    char first[kPathLimit], second[kPathLimit];
    if (PathAt(fromFolder, from, first) && PathAt(toFolder, to, second))
        Record(operation, first, second, 0, 0, nullptr);
}

bool RenameFails(int toFolder, const char* to) {
    char path[kPathLimit];
    return PathAt(toFolder, to, path) && FailsHere("rename", path);
}

// Sends the process the signal that the test asked for at this moment ("before" or "after") of a
// rename to the name.
void RaiseAtRename(const char* moment, int toFolder, const char* to) {
    const char* rule = Setting("KP_SHIM_RAISE");
    char path[kPathLimit];
    if (raised || !rule || !PathAt(toFolder, to, path) || !Watched(path)) return;
    const char* when = strchr(rule, ':');
    const char* name = when ? strchr(when + 1, ':') : nullptr;
    const std::size_t length = strlen(moment);
    if (!name || static_cast<std::size_t>(name - when - 1) != length ||
        strncmp(when + 1, moment, length) != 0 || strcmp(name + 1, BaseName(path)) != 0)
        return;
    raised = true;
    kill(getpid(), atoi(rule));
}

bool WriteFails(int fd) {
    char path[kPathLimit];
    return PathOfDescriptor(fd, path) && FailsHere("copy", path);
}

using PositionedWrite = ssize_t (*)(int, const void*, size_t, off_t);
using Truncation = int (*)(int, off_t);
using Flush = int (*)(int);

// The calls through the real functions, failed or recorded as asked.
ssize_t WriteAt(PositionedWrite next, int fd, const void* data, size_t size, off_t offset) {
    if (WriteFails(fd)) return -1;
    const ssize_t written = next(fd, data, size, offset);
    RecordWrite(fd, data, written, offset);
    return written;
}

int TruncateThrough(Truncation next, int fd, off_t size) {
    const int result = next(fd, size);
    char path[kPathLimit];
    if (result == 0 && PathOfDescriptor(fd, path)) Record("truncate", path, nullptr, size, 0, nullptr);
    return result;
}

int FlushThrough(Flush next, int fd) {
    if (FlushFails(fd)) return -1;
    const int result = next(fd);
    if (result == 0) RecordFlush(fd);
    return result;
}

}  // namespace

extern "C" {

__attribute__((constructor)) void KpShimStart() {
    mainProcess = getpid();
}

#define KP_OPEN_AT(symbol, real)                                                         \
    int symbol(int folder, const char* name, int flags, ...) {                           \
        va_list arguments;                                                               \
        va_start(arguments, flags);                                                      \
        const mode_t mode = ModeOf(flags, arguments);                                    \
        va_end(arguments);                                                               \
        static auto next = Next<int (*)(int, const char*, int, ...)>(real);              \
        const bool existed = Exists(folder, name);                                       \
        return AfterOpen(next(folder, name, flags, mode), folder, name, flags, existed); \
    }
#define KP_OPEN(symbol, real)                                                      \
    int symbol(const char* name, int flags, ...) {                                 \
        va_list arguments;                                                         \
        va_start(arguments, flags);                                                \
        const mode_t mode = ModeOf(flags, arguments);                              \
        va_end(arguments);                                                         \
        static auto next = Next<int (*)(const char*, int, ...)>(real);             \
        const bool existed = Exists(AT_FDCWD, name);                               \
        return AfterOpen(next(name, flags, mode), AT_FDCWD, name, flags, existed); \
    }

KP_OPEN(open, "open")
KP_OPEN(open64, "open64")
KP_OPEN_AT(openat, "openat")
KP_OPEN_AT(openat64, "openat64")

// The checked forms that _FORTIFY_SOURCE calls where the flags hold no O_CREAT.
int __open_2(const char* name, int flags) {
    return open(name, flags);
}
int __open64_2(const char* name, int flags) {
    return open64(name, flags);
}
int __openat_2(int folder, const char* name, int flags) {
    return openat(folder, name, flags);
}
int __openat64_2(int folder, const char* name, int flags) {
    return openat64(folder, name, flags);
}

int creat(const char* name, mode_t mode) {
    return open(name, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
    static auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
    if (WriteFails(fd)) return -1;
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    const ssize_t written = next(fd, data, size);
    if (offset >= 0) RecordWrite(fd, data, written, offset);
    return written;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    static auto next = Next<PositionedWrite>("pwrite");
    return WriteAt(next, fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
    static auto next = Next<PositionedWrite>("pwrite64");
    return WriteAt(next, fd, data, size, offset);
}

ssize_t copy_file_range(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t size,
                        unsigned int flags) {
    static auto next = Next<ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned int)>("copy_file_range");
    char path[kPathLimit];
    if (PathOfDescriptor(out, path) && FailsHere("copy", path)) return -1;
    const loff_t from = inOffset ? *inOffset : lseek(in, 0, SEEK_CUR);
    const loff_t to = outOffset ? *outOffset : lseek(out, 0, SEEK_CUR);
    const ssize_t copied = next(in, inOffset, out, outOffset, size, flags);
    if (copied > 0 && PathOfDescriptor(out, path) && Watched(path)) {
        const int saved = errno;
        const auto bytes = static_cast<std::size_t>(copied);
        void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data != MAP_FAILED) {
            if (pread(in, data, bytes, from) == copied) Record("write", path, nullptr, to, copied, data);
            munmap(data, bytes);
        }
        errno = saved;
    }
    return copied;
}

int ftruncate(int fd, off_t size) {
    static auto next = Next<Truncation>("ftruncate");
    return TruncateThrough(next, fd, size);
}

int ftruncate64(int fd, off_t size) {
    static auto next = Next<Truncation>("ftruncate64");
    return TruncateThrough(next, fd, size);
}

int fsync(int fd) {
    static auto next = Next<Flush>("fsync");
    return FlushThrough(next, fd);
}

int fdatasync(int fd) {
    static auto next = Next<Flush>("fdatasync");
    return FlushThrough(next, fd);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    static auto next = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    if (RenameFails(toFolder, to)) return -1;
    RaiseAtRename("before", toFolder, to);
    const int result = next(fromFolder, from, toFolder, to, flags);
    if (result == 0) {
        RecordTwoNames("rename", fromFolder, from, toFolder, to);
        RaiseAtRename("after", toFolder, to);
    }
    return result;
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
    if (RenameFails(toFolder, to)) return -1;
    RaiseAtRename("before", toFolder, to);
    const int result = next(fromFolder, from, toFolder, to);
    if (result == 0) {
        RecordTwoNames("rename", fromFolder, from, toFolder, to);
        RaiseAtRename("after", toFolder, to);
    }
    return result;
}

int rename(const char* from, const char* to) {
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    static auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    const int result = next(fromFolder, from, toFolder, to, flags);
    if (result == 0) RecordTwoNames("link", fromFolder, from, toFolder, to);
    return result;
}

int link(const char* from, const char* to) {
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int unlinkat(int folder, const char* name, int flags) {
    static auto next = Next<int (*)(int, const char*, int)>("unlinkat");
    const int result = next(folder, name, flags);
    char path[kPathLimit];
    if (result == 0 && !(flags & AT_REMOVEDIR) && PathAt(folder, name, path))
        Record("unlink", path, nullptr, 0, 0, nullptr);
    return result;
}

int unlink(const char* name) {
    return unlinkat(AT_FDCWD, name, 0);
}

}  // extern "C"
