#include "tools/kparchive/SchemaComparison.h"

#include <algorithm>

#include "ado/SqlNames.h"

namespace kp::tools {
namespace {

bool SameNames(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return ado::SameName(x, y); });
}

// Names are compared without regard to case, as the catalog compares them; facts hold names
// quoted, so two facts are the same when they are the same but for the case of ASCII letters.
bool SameFacts(const std::vector<Fact>& a, const std::vector<Fact>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Fact& x, const Fact& y) {
        return x.label == y.label && ado::SameName(x.value, y.value);
    });
}

template <class Shape>
const Shape* FindNamed(const std::vector<Shape>* items, const std::string& name) {
    if (!items) return nullptr;
    auto found = std::find_if(items->begin(), items->end(),
                              [&](const Shape& item) { return ado::SameName(item.name, name); });
    return found == items->end() ? nullptr : &*found;
}

// Every fact, as a difference lists them all.
std::string FactList(const std::vector<Fact>& facts) {
    std::string list;
    for (const Fact& fact : facts) list += (list.empty() ? "" : ", ") + fact.label + " " + fact.value;
    return list;
}

// The facts in which the archive's item differs from the expected one, each with the value the
// archive has and the one expected, said to come from the backup or from the conversion.
std::string DifferingFacts(const std::vector<Fact>* had, const std::vector<Fact>& expected,
                           const std::vector<Fact>& found) {
    std::string text;
    for (std::size_t i = 0; i < expected.size() && i < found.size(); ++i) {
        if (expected[i].label == found[i].label && ado::SameName(expected[i].value, found[i].value)) continue;
        const bool changed = !had || i >= had->size() || !ado::SameName((*had)[i].value, expected[i].value);
        text += (text.empty() ? "" : "; ") + found[i].label + " " + found[i].value + " nell'archivio, " +
                expected[i].value + (changed ? " dopo la conversione" : " nella copia");
    }
    if (expected.size() != found.size())
        text += (text.empty() ? "" : "; ") + std::string("nell'archivio ") + FactList(found);
    return text;
}

// Compares the columns or the keys of a table; kind names them ("colonna", "chiave").
template <class Shape, class Facts>
void CompareItems(const std::string& where, const char* kind, const std::vector<Shape>* before,
                  const std::vector<Shape>& expected, const std::vector<Shape>& actual, Facts facts,
                  DifferenceList& differences) {
    for (const Shape& wanted : expected) {
        const std::string item = where + ", " + kind + " " + ado::QuoteName(wanted.name) + ": ";
        const Shape* found = FindNamed(&actual, wanted.name);
        const Shape* had = FindNamed(before, wanted.name);
        // An item as the backup had it, where the conversion changes it, is a change the archive
        // lacks: what the conversion leaves tells those apart.
        if (!found) {
            if (had) differences.Add(item + "manca nell'archivio");
            continue;
        }
        const std::vector<Fact> wantedFacts = facts(wanted), foundFacts = facts(*found);
        if (SameFacts(wantedFacts, foundFacts)) continue;
        const std::vector<Fact> hadFacts = had ? facts(*had) : std::vector<Fact>{};
        if (!had || !SameFacts(hadFacts, foundFacts))
            differences.Add(item + DifferingFacts(had ? &hadFacts : nullptr, wantedFacts, foundFacts));
    }
    for (const Shape& extra : actual) {
        if (FindNamed(&expected, extra.name)) continue;
        differences.Add(where + ", " + kind + " " + ado::QuoteName(extra.name) + ": in più nell'archivio (" +
                        FactList(facts(extra)) + ")");
    }
}

std::vector<std::string> ColumnNames(const TableShape& table) {
    std::vector<std::string> names;
    for (const ColumnShape& column : table.columns) names.push_back(column.name);
    return names;
}

bool HasSameColumns(const TableShape& a, const TableShape& b) {
    auto folded = [](const TableShape& table) {
        std::vector<std::string> names = ColumnNames(table);
        for (std::string& name : names) name = ado::FoldCase(name);
        std::sort(names.begin(), names.end());
        return names;
    };
    return folded(a) == folded(b);
}

}  // namespace

void CompareSchemas(const ArchiveSchema& backup, const ArchiveSchema& expected, const ArchiveSchema& archive,
                    DifferenceList& differences) {
    for (const TableShape& wanted : expected.tables) {
        const std::string where = "tabella " + ado::QuoteName(wanted.name);
        const TableShape* found = archive.FindTable(wanted.name);
        if (!found) {
            differences.Add(where + ": manca nell'archivio");
            continue;
        }
        const TableShape* had = backup.FindTable(wanted.name);
        CompareItems(where, "colonna", had ? &had->columns : nullptr, wanted.columns, found->columns,
                     ColumnFacts, differences);
        if (HasSameColumns(wanted, *found) && !SameNames(ColumnNames(wanted), ColumnNames(*found)))
            differences.Add(where + ": colonne in un altro ordine");
        CompareItems(where, "chiave", had ? &had->keys : nullptr, wanted.keys, found->keys, KeyFacts,
                     differences);
    }
    for (const TableShape& table : archive.tables) {
        if (!expected.FindTable(table.name))
            differences.Add("tabella " + ado::QuoteName(table.name) + ": in più nell'archivio");
    }
}

}  // namespace kp::tools
