#include "platform/RegistrySettings.h"

#include <QSettings>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/Error.h"

namespace kp {
namespace {

// QSettings keeps the keys of an INI section [General] at its top level; any other section's
// keys are prefixed with the section's name.
QString SettingKey(const std::string& section, const std::string& key) {
    if (section == "General") return QString::fromStdString(key);
    return QString::fromStdString(section + "/" + key);
}

// On Linux the native format is an INI file named <application>.conf; on Windows, the registry.
std::unique_ptr<QSettings> OpenSettings(const std::string& companyName, const std::string& appName) {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromStdString(companyName), QString::fromStdString(appName));
}

}  // namespace

std::string RegistrySettings::GetSetting(const std::string& section, const std::string& key,
                                         const std::string& defaultValue) const {
    QVariant value = OpenSettings(companyName_, appName_)->value(SettingKey(section, key));
    if (!value.isValid()) return defaultValue;
    return value.toString().toStdString();
}

void RegistrySettings::SaveSetting(const std::string& section, const std::string& key,
                                   const std::string& value) {
    auto settings = OpenSettings(companyName_, appName_);
    settings->setValue(SettingKey(section, key), QString::fromStdString(value));
    settings->sync();
    std::error_code error;
    if (settings->status() == QSettings::NoError) {
        std::filesystem::permissions(settings->fileName().toStdString(),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, error);
    }
    if (settings->status() != QSettings::NoError || error) {
        throw Error(ErrorNumber::FileError, "Impossibile scrivere l'impostazione \"" + key +
                                                "\" della sezione \"" + section + "\" nel file \"" +
                                                Location() + "\".");
    }
}

std::string RegistrySettings::Location() const {
    return OpenSettings(companyName_, appName_)->fileName().toStdString();
}

}  // namespace kp
