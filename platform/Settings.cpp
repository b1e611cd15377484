#include "platform/Settings.h"

#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp {

std::string RequiredSetting(const Settings& settings, const std::string& section, const std::string& key) {
    std::string value = settings.GetSetting(section, key, "");
    if (value.empty()) {
        throw Error(ErrorNumber::MissingSetting, "Manca l'impostazione " + Quoted(key) + " nella sezione " +
                                                     Quoted(section) + " delle impostazioni del prodotto (" +
                                                     settings.Location() + ").");
    }
    return value;
}

}  // namespace kp
