#include "jet/JetProperties.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace kp::jet {
namespace {

// The properties the archive carries over as the column's own rules.
constexpr std::array kCarriedColumnProperties{"Required", "AllowZeroLength", "DefaultValue"};

// Access's own settings of Jet's replication in the documents of the database: it writes them into
// every database it makes, and nothing of the database's content depends on them.
constexpr std::array kReplicationSettings{"KeepLocal", "ReplicateProject"};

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

bool IsReplicationSetting(const std::string& name) {
    return std::find(kReplicationSettings.begin(), kReplicationSettings.end(), name) !=
           kReplicationSettings.end();
}

bool IsBlank(const std::string& value) {
    return value.find_first_not_of(" \t\r\n") == std::string::npos;
}

bool YesProperty(const MdbColumn& column, const char* name) {
    const char* value = mdb_col_get_prop(&column, name);
    return value && std::strcmp(value, "yes") == 0;
}

}  // namespace

std::vector<Property> TableProperties(const MdbTableDef& definition) {
    return PropertiesOf(definition.props, nullptr);
}

std::vector<std::string> DatabaseDocumentProperties(const GPtrArray* blocks) {
    std::vector<std::string> names;
    for (guint i = 0; blocks && i < blocks->len; ++i) {
        for (const Property& property : PropertiesOf(
                 static_cast<const MdbProperties*>(g_ptr_array_index(blocks, i)), IsReplicationSetting)) {
            if (!IsBlank(property.value)) names.push_back(property.name);
        }
    }
    return names;
}

void ReadColumnProperties(const MdbColumn& stored, Column& column) {
    column.required = YesProperty(stored, "Required");
    column.allowZeroLength = YesProperty(stored, "AllowZeroLength");
    if (const char* value = mdb_col_get_prop(&stored, "DefaultValue")) column.defaultValue = value;
    column.otherProperties = PropertiesOf(stored.props, IsCarriedColumnProperty);
}

}  // namespace kp::jet
