/*
 * Tells what kind of Access file a path holds and whether a lock file stands beside it. The
 * catalog is read in a child process, and the answer comes back as its exit code: KindInChild
 * picks the code and ReadAccessFileKind turns it into an AccessFileKind. The header test and the
 * lock lookup run in the calling process.
 */
#include "archive/AccessArchive.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "jet/JetSignature.h"
#include "jet/JetSource.h"
#include "platform/ChildProcess.h"

namespace kp {
namespace {

// The tables that every Access archive of the product holds, of schema 01.05 and later.
constexpr const char* kArchiveTables[] = {"ARCHIVE_INFO", "SYS_SCRIPT_FUNC", "SYS_SCRIPT_PARAM",
                                          "SYS_SCRIPT_CODE"};

// Both codes must differ from each other and from the 1 that KindInChild returns on failure.
constexpr int kPlainDatabase = 10;
constexpr int kArchive = 11;

int KindInChild(const std::string& path) {
    try {
        const jet::Source source(path);
        const jet::Catalog& catalog = source.GetCatalog();
        const bool archive =
            std::all_of(std::begin(kArchiveTables), std::end(kArchiveTables),
                        [&](const char* table) { return catalog.FindTable(table) != nullptr; });
        return archive ? kArchive : kPlainDatabase;
    } catch (...) {
        return 1;
    }
}

bool SameExtension(const std::filesystem::path& path, const std::string& extension) {
    const std::string found = path.extension().string();
    // Only the path's side is lowered, so extension must come in lower case: .ACCDB matches
    // .accdb.
    return std::equal(found.begin(), found.end(), extension.begin(), extension.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

bool StartsAsAccessFile(std::string_view firstBytes) {
    return jet::EngineOfHeader(firstBytes) != jet::Engine::None;
}

AccessFileKind ReadAccessFileKind(const std::string& path) {
    const ChildEnd end = RunInChild([&](const ChildMessages&) { return KindInChild(path); });
    if (end.ExitedWith(kArchive)) return AccessFileKind::Archive;
    if (end.ExitedWith(kPlainDatabase)) return AccessFileKind::PlainDatabase;
    // Exit code 1 and a crash of the child both end here.
    return AccessFileKind::NotReadable;
}

std::optional<std::string> AccessLockFileBeside(const std::string& path) {
    std::filesystem::path lock(path);
    lock.replace_extension(SameExtension(lock, ".accdb") ? ".laccdb" : ".ldb");
    std::error_code error;
    // symlink_status does not follow a link, so a dangling link with the lock's name still counts.
    if (!std::filesystem::exists(std::filesystem::symlink_status(lock, error))) return std::nullopt;
    return lock.string();
}

}  // namespace kp
