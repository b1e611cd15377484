#pragma once

#include <string>

#include "platform/ProductSettings.h"
#include "platform/Settings.h"

namespace kp {

// The product's stored settings, found by company name, application name, section and key.
// They live in an INI file of the user's (on Linux ~/.config/<company>/<application>.conf),
// which QSettings finds and writes; values are read as an administrator writes them
// (SettingsFile), not by QSettings' own rules.
class RegistrySettings : public Settings {
  public:
    void SetCompanyName(const std::string& companyName) { companyName_ = companyName; }
    void SetAppName(const std::string& appName) { appName_ = appName; }

    // Raises ErrorNumber::FileError naming the file and the reason when the file exists but
    // cannot be read or understood.
    std::string GetSetting(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const override;

    // Stores a setting and leaves the file readable by its owner only; every other setting
    // reads as before. Raises ErrorNumber::FileError naming the file when it cannot be read or
    // written, or when a setting could not be written so that it reads back the same.
    void SaveSetting(const std::string& section, const std::string& key, const std::string& value);

    // The settings file's full path.
    std::string Location() const override;

  private:
    std::string companyName_ = kCompanyName;
    std::string appName_ = kApplicationName;
};

}  // namespace kp
