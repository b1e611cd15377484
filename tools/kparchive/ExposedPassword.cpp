/*
 * Warns about a settings file open to others, looking at its permissions first and reading it for
 * a password only when they are too wide.
 */
#include "tools/kparchive/ExposedPassword.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/ProductSettings.h"
#include "platform/Quoted.h"
#include "platform/SettingsFile.h"

namespace kp::tools {

std::optional<std::string> ExposedPasswordWarning(const std::string& path) {
    struct stat file {};
    // Mode 0640 leaves 040 under this mask and goes on; 0600 leaves 0 and ends here, as does a
    // failed stat.
    if (stat(path.c_str(), &file) != 0 || (file.st_mode & (S_IRWXG | S_IRWXO)) == 0) return std::nullopt;
    const std::optional<std::string> password =
        SettingsFile::Read(path).Value(kMaintenanceSection, kMaintenancePasswordSetting);
    if (!password || password->empty()) return std::nullopt;
    char mode[8];
    // The mask drops the file type bits, so four octal digits are enough, as in 0644.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.st_mode & 07777));
    return "Attenzione: il file delle impostazioni " + Quoted(path) +
           " contiene la password di manutenzione e non è riservato al suo proprietario (permessi " + mode +
           "). Perché possa leggerlo solo lui: chmod 600 " + Quoted(path);
}

}  // namespace kp::tools
