#include "jet/JetProperties.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace kp::jet {
namespace {

// The properties the archive carries over as the column's own rules.
constexpr std::array kCarriedColumnProperties{"Required", "AllowZeroLength", "DefaultValue"};

std::vector<Property> PropertiesOf(const MdbProperties* props, bool (*carried)(const std::string&)) {
    std::vector<Property> properties;
    if (!props || !props->hash) return properties;
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iter, props->hash);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
        std::string name = static_cast<const char*>(key);
        if (carried && carried(name)) continue;
        properties.push_back({name, value ? static_cast<const char*>(value) : ""});
    }
    std::sort(properties.begin(), properties.end(),
              [](const Property& a, const Property& b) { return a.name < b.name; });
    return properties;
}

bool IsCarriedColumnProperty(const std::string& name) {
    return std::find(kCarriedColumnProperties.begin(), kCarriedColumnProperties.end(), name) !=
           kCarriedColumnProperties.end();
}

bool YesProperty(const MdbColumn& column, const char* name) {
    const char* value = mdb_col_get_prop(&column, name);
    return value && std::strcmp(value, "yes") == 0;
}

}  // namespace

std::vector<Property> TableProperties(const MdbTableDef& definition) {
    return PropertiesOf(definition.props, nullptr);
}

void ReadColumnProperties(const MdbColumn& stored, Column& column) {
    column.required = YesProperty(stored, "Required");
    column.allowZeroLength = YesProperty(stored, "AllowZeroLength");
    if (const char* value = mdb_col_get_prop(&stored, "DefaultValue")) column.defaultValue = value;
    column.otherProperties = PropertiesOf(stored.props, IsCarriedColumnProperty);
}

}  // namespace kp::jet
