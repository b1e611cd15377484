/*
 * Renders a finished import's counts and losses as one Italian text. Text builds it from top to
 * bottom out of the report's fields, changing none of them, and uses CountList for the two maps of
 * counts.
 */
#include "jet/ImportReport.h"

#include <numeric>

#include "jet/JetCatalog.h"
#include "platform/Quoted.h"

namespace kp::jet {
namespace {

// Entries come in the map's key order, so equal counts always give the same line: Memo with 2 and
// Testo with 4 give "Memo 2, Testo 4". An empty map gives an empty string.
template <class Map>
std::string CountList(const Map& counts) {
    std::string list;
    for (const auto& [name, count] : counts)
        list += (list.empty() ? "" : ", ") + name + " " + std::to_string(count);
    return list;
}

}  // namespace

std::string ImportReport::Text() const {
    // The 0L start makes the sum a long, like the row counts it adds.
    long rows = std::accumulate(tables.begin(), tables.end(), 0L,
                                [](long sum, const ImportedTable& table) { return sum + table.rows; });
    std::string text = "Importazione di " + Quoted(source) + " (" + format + ") in " + Quoted(archive) + "\n";
    text += "Tabelle: " + std::to_string(tables.size()) + ", righe: " + std::to_string(rows) + "\n";
    for (const ImportedTable& table : tables) {
        text += "  " + Quoted(table.name) + ": " + std::to_string(table.rows) + " righe, " +
                std::to_string(table.columns) + " colonne\n";
    }
    text +=
        "Colonne per tipo: " + (columnsByType.empty() ? std::string("nessuna") : CountList(columnsByType)) +
        "\n";
    text += "Chiavi primarie: " + std::to_string(primaryKeys) +
            ", chiavi univoche: " + std::to_string(uniqueKeys) + ", indici: " + std::to_string(indexes) +
            ", relazioni: " + std::to_string(relationships) + "\n";
    // Both lists must be empty for this closing sentence, so the heading below is printed only
    // with at least one line under it.
    if (notCarried.empty() && propertiesNotCarried.empty()) return text + "Tutto è stato trasferito.\n";
    text += "Non trasferito:\n";
    for (const std::string& line : notCarried) text += "  " + line + "\n";
    if (!propertiesNotCarried.empty()) {
        text +=
            "  proprietà di tabelle e colonne che l'archivio non conserva (quante tabelle e colonne le "
            "hanno): " +
            CountList(propertiesNotCarried) + "\n";
    }
    return text;
}

}  // namespace kp::jet
