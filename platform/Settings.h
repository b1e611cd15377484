#pragma once

#include <string>

namespace kp {

// The product's stored settings, found by section and key.
class Settings {
  public:
    virtual ~Settings() = default;

    // The stored setting as text, or defaultValue when there is none.
    virtual std::string GetSetting(const std::string& section, const std::string& key,
                                   const std::string& defaultValue) const = 0;

    // Where the settings live, for messages that tell the administrator what to fix.
    virtual std::string Location() const = 0;
};

// Reads a setting that must be present; raises ErrorNumber::MissingSetting naming the setting
// and where the settings live when it is missing or empty.
std::string RequiredSetting(const Settings& settings, const std::string& section, const std::string& key);

}  // namespace kp
