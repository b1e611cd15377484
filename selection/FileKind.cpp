#include "selection/FileKind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "archive/AccessArchive.h"
#include "archive/ArchiveFormat.h"

namespace kp {
namespace {

constexpr const char* kArchiveKind = "Archivio Karteon Plus";
constexpr const char* kAccessKind = "Database di Microsoft Access";
constexpr const char* kSqliteKind = "Database SQLite di un altro programma";
constexpr const char* kOtherKind = "File sconosciuto";

// A SQLite file begins with its signature and keeps its application id, big-endian, at 68.
constexpr std::string_view kSqliteSignature{"SQLite format 3\0", 16};
constexpr std::size_t kApplicationIdOffset = 68;
constexpr std::size_t kHeaderBytes = 72;

}  // namespace

std::string FileKind(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return kOtherKind;
    std::array<char, kHeaderBytes> header{};
    struct stat file {};
    const bool read = fstat(fd, &file) == 0 && S_ISREG(file.st_mode) &&
                      pread(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    close(fd);
    if (!read) return kOtherKind;
    const std::string_view bytes(header.data(), header.size());
    if (StartsAsAccessFile(bytes)) return kAccessKind;
    if (bytes.substr(0, kSqliteSignature.size()) != kSqliteSignature) return kOtherKind;
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < 4; ++i)
        id = id << 8 | static_cast<unsigned char>(bytes[kApplicationIdOffset + i]);
    return static_cast<std::int32_t>(id) == kArchiveApplicationId ? kArchiveKind : kSqliteKind;
}

}  // namespace kp
