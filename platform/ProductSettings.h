#pragma once

#include <string>

#include "platform/Settings.h"

namespace kp {

// Where the product keeps its settings: its company's and its own name.
inline constexpr const char* kCompanyName = "Orvane";
inline constexpr const char* kApplicationName = "KarteonPlus";

// The archive's path, which the selection page offers and kparchive convert takes when given none.
inline constexpr const char* kArchivePathSection = "General";
inline constexpr const char* kArchivePathSetting = "DBPath";

// The maintenance account, with which the conversion logs in and which kparchive gives the
// archives it makes.
inline constexpr const char* kMaintenanceSection = "Maintenance";
inline constexpr const char* kMaintenanceUserSetting = "MaintenanceUser";
inline constexpr const char* kMaintenancePasswordSetting = "MaintenancePassword";

struct MaintenanceAccount {
    std::string user;
    std::string password;
};

// The maintenance account of the settings; raises as RequiredSetting does, the user read first.
MaintenanceAccount ReadMaintenanceAccount(const Settings& settings);

}  // namespace kp
