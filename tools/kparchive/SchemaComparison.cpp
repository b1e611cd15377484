#include "tools/kparchive/SchemaComparison.h"

#include <algorithm>
#include <unordered_map>

#include "ado/SqlNames.h"

namespace kp::tools {
namespace {

bool SameNames(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return ado::SameName(x, y); });
}

// What a definition says besides its types and keys, which holds values as well as names.
constexpr const char* kClausesLabel = "altre regole";

std::vector<Fact> ComparedColumnFacts(const ColumnShape& column) {
    std::vector<Fact> facts = ColumnFacts(column);
    facts.push_back({kClausesLabel, column.clauses.empty() ? "nessuna" : column.clauses});
    return facts;
}

// Names are compared without regard to case, as the catalog compares them; facts hold names
// quoted, so two facts are the same when they are the same but for the case of ASCII letters.
// Other clauses hold texts and numbers too, and are the same only when written alike.
bool SameFact(const Fact& x, const Fact& y) {
    return x.label == y.label &&
           (x.label == kClausesLabel ? x.value == y.value : ado::SameName(x.value, y.value));
}

bool SameFacts(const std::vector<Fact>& a, const std::vector<Fact>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameFact);
}

template <class Shape>
const Shape* FindNamed(const std::vector<Shape>* items, const std::string& name) {
    if (!items) return nullptr;
    auto found = std::find_if(items->begin(), items->end(),
                              [&](const Shape& item) { return ado::SameName(item.name, name); });
    return found == items->end() ? nullptr : &*found;
}

// The facts in which the archive's item differs from the expected one, each with the value the
// archive has and the one expected, said to come from the backup or from the conversion.
std::string DifferingFacts(const std::vector<Fact>* had, const std::vector<Fact>& expected,
                           const std::vector<Fact>& found) {
    std::string text;
    for (std::size_t i = 0; i < expected.size() && i < found.size(); ++i) {
        if (SameFact(expected[i], found[i])) continue;
        const bool changed = !had || i >= had->size() || !SameFact((*had)[i], expected[i]);
        text += (text.empty() ? "" : "; ") + found[i].label + " " + found[i].value + " nell'archivio, " +
                expected[i].value + (changed ? " dopo la conversione" : " nella copia");
    }
    if (expected.size() != found.size())
        text += (text.empty() ? "" : "; ") + std::string("nell'archivio ") + FactsText(found);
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
                        FactsText(facts(extra)) + ")");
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

std::string Written(const std::string& clauses) {
    return "«" + clauses + "»";
}

std::string ObjectName(const StoredObject& object) {
    const char* kind = object.kind == "index"     ? "indice"
                       : object.kind == "trigger" ? "trigger"
                       : object.kind == "view"    ? "vista"
                                                  : "tabella virtuale";
    return std::string(kind) + " " + ado::QuoteName(object.name);
}

using ObjectIndex = std::unordered_map<std::string, const StoredObject*>;

std::string ObjectKey(const StoredObject& object) {
    return object.kind + '\0' + ado::FoldCase(object.name);
}

ObjectIndex IndexOf(const std::vector<StoredObject>& objects) {
    ObjectIndex index;
    for (const StoredObject& object : objects) index.emplace(ObjectKey(object), &object);
    return index;
}

// The conversion makes and changes no index, trigger, view or virtual table: each must be
// defined in the archive as the backup defines it.
void CompareObjects(const std::vector<StoredObject>& expected, const std::vector<StoredObject>& archive,
                    DifferenceList& differences) {
    const ObjectIndex expectedIndex = IndexOf(expected), archiveIndex = IndexOf(archive);
    for (const StoredObject& wanted : expected) {
        const auto found = archiveIndex.find(ObjectKey(wanted));
        if (found == archiveIndex.end()) {
            differences.Add(ObjectName(wanted) + ": manca nell'archivio");
        } else if (found->second->sql != wanted.sql) {
            differences.Add(ObjectName(wanted) + ": " + Written(found->second->sql) + " nell'archivio, " +
                            Written(wanted.sql) + " nella copia");
        }
    }
    for (const StoredObject& extra : archive) {
        if (!expectedIndex.count(ObjectKey(extra)))
            differences.Add(ObjectName(extra) + ": in più nell'archivio");
    }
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
                     ComparedColumnFacts, differences);
        if (HasSameColumns(wanted, *found) && !SameNames(ColumnNames(wanted), ColumnNames(*found)))
            differences.Add(where + ": colonne in un altro ordine");
        CompareItems(where, "chiave", had ? &had->keys : nullptr, wanted.keys, found->keys, KeyFacts,
                     differences);
        if (wanted.clauses != found->clauses)
            differences.Add(where + ": regole della tabella " + Written(found->clauses) + " nell'archivio, " +
                            Written(wanted.clauses) + " nella copia");
    }
    for (const TableShape& table : archive.tables) {
        if (!expected.FindTable(table.name))
            differences.Add("tabella " + ado::QuoteName(table.name) + ": in più nell'archivio");
    }
    CompareObjects(expected.objects, archive.objects, differences);
}

}  // namespace kp::tools
