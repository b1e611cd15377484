/*
 * Makes and recognises the names under which files are set aside, and renames files to them.
 * MoveAside opens the folder once and uses that handle for both the search and the rename, so both
 * act on the same folder. The search reserves nothing; the rename itself must refuse a taken name.
 */
#include "conversion/DatedName.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/SystemError.h"

namespace kp::conversion {

std::string DatedName(const std::string& name, std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, ".%Y%m%d-%H%M%S", &local);
    return name + stamp;
}

bool IsDatedNameOf(const std::string& candidate, const std::string& name) {
    if (candidate.rfind(name, 0) != 0) return false;
    const std::string_view suffix = std::string_view(candidate).substr(name.size());
    // ".AAAAMMGG-hhmmss", then "-N" or nothing.
    constexpr std::string_view kForm = ".DDDDDDDD-DDDDDD";
    // Keeps the indexing below and the later substr within the suffix.
    if (suffix.size() < kForm.size()) return false;
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    // The shape is tested, not the calendar: for dati.mdb, dati.mdb.99999999-999999 passes, also
    // with -2 added, while a lone trailing hyphen fails.
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        if (kForm[i] == 'D' ? !digit(suffix[i]) : suffix[i] != kForm[i]) return false;
    }
    const std::string_view rest = suffix.substr(kForm.size());
    return rest.empty() ||
           (rest.size() > 1 && rest[0] == '-' && std::all_of(rest.begin() + 1, rest.end(), digit));
}

std::string FreeDatedName(const FolderHandle& folder, const std::string& name) {
    const auto file = folder.Entry(name);
    // Without an entry of that name the current time serves.
    const std::string dated = DatedName(name, file ? file->st_mtime : std::time(nullptr));
    std::string candidate = dated;
    for (int n = 2; folder.Entry(candidate); ++n) candidate = dated + "-" + std::to_string(n);
    return candidate;
}

bool RenameUnderRunLock(int folder, const char* from, const char* to) {
    if (RenameWithoutReplacing(folder, from, to)) return true;
    // A plain renameat replaces an existing entry, so it is tried on EINVAL alone, not when the
    // name is taken. On failure errno comes from the last call made.
    return errno == EINVAL && renameat(folder, from, folder, to) == 0;
}

std::string MoveAside(const std::string& path) {
    const FolderHandle folder = FolderHandle::Of(path);
    const std::string name = FileNameOf(path);
    const std::string aside = FreeDatedName(folder, name);
    if (!RenameUnderRunLock(folder.Descriptor(), name.c_str(), aside.c_str()))
        RaiseSystemError("Impossibile spostare " + path + " in " + folder.PathOf(aside), errno);
    return folder.PathOf(aside);
}

}  // namespace kp::conversion
