#include "platform/RegistrySettings.h"

#include <QSettings>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/Error.h"
#include "platform/Quoted.h"
#include "platform/SettingsFile.h"

namespace kp {
namespace {

constexpr const char* kTopLevelSection = "General";

// QSettings keeps the keys of an INI section [General] at its top level; any other section's
// keys are prefixed with the section's name.
QString SettingKey(const std::string& section, const std::string& key) {
    if (section == kTopLevelSection) return QString::fromStdString(key);
    return QString::fromStdString(section + "/" + key);
}

// On Linux the native format is an INI file named <application>.conf; on Windows, the registry.
std::unique_ptr<QSettings> OpenSettings(const std::string& companyName, const std::string& appName) {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromStdString(companyName), QString::fromStdString(appName));
}

// QSettings writes a name as it is only when it has nothing but letters, digits, "_", "-"
// and "."; any other character it escapes.
bool WrittenAsIs(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '.';
        if (!plain) return false;
    }
    return true;
}

// QSettings writes a value so that it reads back the same by the file's rule unless it holds a
// double quote, a backslash or a control character, or begins with "@": those it escapes.
bool ReadsBackTheSame(const std::string& value) {
    if (!value.empty() && value.front() == '@') return false;
    for (char c : value) {
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

std::string RegistrySettings::GetSetting(const std::string& section, const std::string& key,
                                         const std::string& defaultValue) const {
    return SettingsFile::Read(Location()).Value(section, key).value_or(defaultValue);
}

void RegistrySettings::SaveSetting(const std::string& section, const std::string& key,
                                   const std::string& value) {
    const std::string location = Location();
    const std::string failure = "Impossibile scrivere l'impostazione " + Quoted(key) + " della sezione " +
                                Quoted(section) + " nel file " + Quoted(location);
    // The file is written anew with every setting as it reads today, so that no hand-written
    // value changes by being rewritten; one that could not be kept refuses the change.
    SettingsFile::Values values = SettingsFile::Read(location).All();
    values[{section, key}] = value;
    for (const auto& [name, text] : values) {
        if (!WrittenAsIs(name.first) || !WrittenAsIs(name.second) || !ReadsBackTheSame(text)) {
            throw Error(
                ErrorNumber::FileError,
                failure + ": l'impostazione " + Quoted(name.second) + " della sezione " + Quoted(name.first) +
                    " non si può scrivere in modo che si rilegga uguale (il nome ammette solo lettere, "
                    "cifre, \"_\", \"-\" e \".\"; il valore non può contenere virgolette, barre rovesciate "
                    "o caratteri di controllo, né iniziare con \"@\").");
        }
    }

    // Written beside the file, readable by its owner only, then put in its place.
    const std::string written = location + ".nuovo";
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(location).parent_path(), error);
    std::remove(written.c_str());
    QSettings::Status status;
    {
        QSettings file(QString::fromStdString(written), QSettings::IniFormat);
        for (const auto& [name, text] : values)
            file.setValue(SettingKey(name.first, name.second), QString::fromStdString(text));
        file.sync();
        status = file.status();
    }
    if (status == QSettings::NoError) {
        std::filesystem::permissions(written,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, error);
    }
    if (status != QSettings::NoError || error || std::rename(written.c_str(), location.c_str()) != 0) {
        std::remove(written.c_str());
        throw Error(ErrorNumber::FileError, failure + ".");
    }
}

std::string RegistrySettings::Location() const {
    return OpenSettings(companyName_, appName_)->fileName().toStdString();
}

}  // namespace kp
