/*
 * Fetches the maintenance login; the braced list guarantees that the user is read before the
 * password.
 */
#include "platform/ProductSettings.h"

namespace kp {

MaintenanceAccount ReadMaintenanceAccount(const Settings& settings) {
    return {RequiredSetting(settings, kMaintenanceSection, kMaintenanceUserSetting),
            RequiredSetting(settings, kMaintenanceSection, kMaintenancePasswordSetting)};
}

}  // namespace kp
