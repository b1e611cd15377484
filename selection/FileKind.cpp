/*
 * Classifies a file from its first 72 bytes alone, testing for Access, then SQLite, then the
 * application id that tells an archive from other SQLite files.
 */
#include "selection/FileKind.h"

#include <cstdint>
#include <string_view>

#include "archive/AccessArchive.h"
#include "archive/ArchiveFormat.h"
#include "platform/FileSystem.h"

namespace kp {
namespace {

constexpr const char* kArchiveKind = "Archivio Karteon Plus";
constexpr const char* kAccessKind = "Database di Microsoft Access";
constexpr const char* kSqliteKind = "Database SQLite di un altro programma";
constexpr const char* kOtherKind = "File sconosciuto";

// A SQLite file keeps its application id, big-endian, at 68.
constexpr std::size_t kApplicationIdOffset = 68;
constexpr std::size_t kHeaderBytes = 72;

}  // namespace

std::string FileKind(const std::string& path) {
    const std::string bytes = FirstBytesOfFile(path, kHeaderBytes);
    // A shorter or unreadable file stops here, which keeps the indexes 68 to 71 below in range.
    if (bytes.size() < kHeaderBytes) return kOtherKind;
    if (StartsAsAccessFile(bytes)) return kAccessKind;
    if (!StartsAsSqliteFile(bytes)) return kOtherKind;
    std::uint32_t id = 0;
    // Bytes 12 34 56 78 (hex) give 0x12345678; the unsigned cast prevents sign extension.
    for (std::size_t i = 0; i < 4; ++i)
        id = id << 8 | static_cast<unsigned char>(bytes[kApplicationIdOffset + i]);
    return static_cast<std::int32_t>(id) == kArchiveApplicationId ? kArchiveKind : kSqliteKind;
}

}  // namespace kp
