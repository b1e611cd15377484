/*
 * Copies tables, columns and keys out of the catalog into plain values, finds them by name and
 * writes them as Italian text. ReadTableShape builds a table's shape; ColumnFacts and KeyFacts
 * turn its parts into pairs of label and value, which FactsText joins into one line. Looking up a
 * table goes through an index built on demand, even on a const schema, so a first lookup writes to
 * state that later ones share.
 */
#include "tools/kparchive/ArchiveSchema.h"

#include <algorithm>
#include <initializer_list>

#include "ado/Catalog.h"
#include "ado/SqlNames.h"

namespace kp::tools {
namespace {

struct Named {
    int value;
    const char* name;
};

// A number followed by its name, as the catalog's enumerations call it.
std::string NumberAndName(int value, std::initializer_list<Named> names) {
    std::string text = std::to_string(value);
    for (const Named& named : names) {
        if (named.value == value) return text + " " + named.name;
    }
    // A value missing from the list is written as its bare number, so an unforeseen type or rule
    // still shows up in the text.
    return text;
}

std::string TypeText(ado::DataTypeEnum type) {
    return NumberAndName(type, {{ado::adSmallInt, "adSmallInt"},
                                {ado::adInteger, "adInteger"},
                                {ado::adSingle, "adSingle"},
                                {ado::adDouble, "adDouble"},
                                {ado::adCurrency, "adCurrency"},
                                {ado::adDate, "adDate"},
                                {ado::adBoolean, "adBoolean"},
                                {ado::adUnsignedTinyInt, "adUnsignedTinyInt"},
                                {ado::adGUID, "adGUID"},
                                {ado::adNumeric, "adNumeric"},
                                {ado::adVarWChar, "adVarWChar"},
                                {ado::adLongVarWChar, "adLongVarWChar"},
                                {ado::adVarBinary, "adVarBinary"},
                                {ado::adLongVarBinary, "adLongVarBinary"}});
}

std::string KeyTypeText(ado::KeyTypeEnum type) {
    return NumberAndName(
        type,
        {{ado::adKeyPrimary, "primaria"}, {ado::adKeyForeign, "esterna"}, {ado::adKeyUnique, "univoca"}});
}

std::string RuleText(ado::RuleEnum rule) {
    return NumberAndName(rule, {{ado::adRINone, "nessuna"}, {ado::adRICascade, "a cascata"}});
}

std::string NameList(const std::vector<std::string>& names) {
    std::string list;
    // The separator depends on the list being empty, so only the first name goes without a comma;
    // no names at all give "()".
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + ado::QuoteName(name);
    return "(" + list + ")";
}

template <class Shape>
Shape* FindNamed(std::vector<Shape>& shapes, std::string_view name) {
    // A linear search in which the first match wins. The pointer refers into the vector, so adding
    // or removing elements can invalidate it.
    auto found = std::find_if(shapes.begin(), shapes.end(),
                              [&](const Shape& shape) { return ado::SameName(shape.name, name); });
    return found == shapes.end() ? nullptr : &*found;
}

KeyShape ShapeOf(const ado::Key& key) {
    KeyShape shape{key.Name(), key.Type(), {}, key.RelatedTable(), {}, key.UpdateRule(), key.DeleteRule()};
    for (const ado::KeyColumn& column : key.Columns().Items()) {
        // Both lists grow in the same step, so relatedColumns[i] always belongs to columns[i],
        // whatever the key's type.
        shape.columns.push_back(column.Name());
        shape.relatedColumns.push_back(column.RelatedColumn());
    }
    return shape;
}

TableShape ShapeOf(ado::Table table) {
    TableShape shape{table.Name(), {}, {}, {}};
    for (ado::Column& column : table.Columns().Items()) {
        const bool allowZeroLength = column.Properties().Item(ado::kAllowZeroLength).Value().ToBoolean();
        // The empty braces are the clauses: a shape read through the catalog leaves them blank,
        // for the table as for its columns.
        shape.columns.push_back(
            {column.Name(), column.Type(), column.DefinedSize(), allowZeroLength, {}, column.OtherRules()});
    }
    for (const ado::Key& key : table.Keys().Items()) shape.keys.push_back(ShapeOf(key));
    return shape;
}

}  // namespace

ColumnShape* TableShape::FindColumn(std::string_view column) {
    return FindNamed(columns, column);
}
const ColumnShape* TableShape::FindColumn(std::string_view column) const {
    // Casting const away is sound because the other overload only searches and changes nothing.
    return const_cast<TableShape*>(this)->FindColumn(column);
}
KeyShape* TableShape::FindKey(std::string_view key) {
    return FindNamed(keys, key);
}
const KeyShape* TableShape::FindKey(std::string_view key) const {
    return const_cast<TableShape*>(this)->FindKey(key);
}
const KeyShape* TableShape::PrimaryKey() const {
    auto found = std::find_if(keys.begin(), keys.end(),
                              [](const KeyShape& key) { return key.type == ado::adKeyPrimary; });
    return found == keys.end() ? nullptr : &*found;
}

TableShape* ArchiveSchema::FindTable(std::string_view table) {
    // The index counts as current while it has as many entries as there are tables. It therefore
    // relies on names that differ once folded, and on tables not being renamed or reordered in
    // place after a lookup.
    if (positions_.size() != tables.size()) {
        positions_.clear();
        for (std::size_t i = 0; i < tables.size(); ++i) positions_.emplace(ado::FoldCase(tables[i].name), i);
    }
    const auto found = positions_.find(ado::FoldCase(table));
    // Points into tables, so it holds only until that vector reallocates or its elements move.
    return found == positions_.end() ? nullptr : &tables[found->second];
}
const TableShape* ArchiveSchema::FindTable(std::string_view table) const {
    // The lookup writes nothing but positions_, which is mutable, so this is allowed on a const
    // schema too.
    return const_cast<ArchiveSchema*>(this)->FindTable(table);
}

TableShape ReadTableShape(ado::Catalog& catalog, const std::string& name) {
    return ShapeOf(catalog.Tables().Item(name));
}

std::vector<Fact> ColumnFacts(const ColumnShape& column) {
    std::vector<Fact> facts{{"tipo", TypeText(column.type)},
                            {"dimensione", std::to_string(column.definedSize)},
                            {"lunghezza zero", column.allowZeroLength ? "sì" : "no"}};
    // Added only when it applies, so the text of other columns ends at the zero-length permission.
    if (column.otherRules) facts.push_back({"vale anche", "una regola di un altro programma"});
    return facts;
}

// A foreign key's facts go on with the table it refers to and its two rules.
std::vector<Fact> KeyFacts(const KeyShape& key) {
    std::vector<Fact> facts{{"tipo", KeyTypeText(key.type)}, {"colonne", NameList(key.columns)}};
    if (key.type == ado::adKeyForeign) {
        // FactsText recognises this exact label to choose the separator, so the two must change
        // together.
        facts.push_back({"->", ado::QuoteName(key.relatedTable) + " " + NameList(key.relatedColumns)});
        facts.push_back({"aggiornamento", RuleText(key.updateRule)});
        facts.push_back({"eliminazione", RuleText(key.deleteRule)});
    }
    return facts;
}

std::string FactsText(const std::vector<Fact>& facts) {
    std::string text;
    // The first fact gets no separator, an arrow gets a space and the others a comma, as in "tipo
    // ..., colonne (...) -> ..., aggiornamento ...".
    for (const Fact& fact : facts)
        text += (text.empty() ? "" : fact.label == "->" ? " " : ", ") + fact.label + " " + fact.value;
    return text;
}

std::string ColumnText(const ColumnShape& column) {
    return FactsText(ColumnFacts(column));
}

std::string KeyText(const KeyShape& key) {
    return FactsText(KeyFacts(key));
}

bool NameOrder(const std::string& a, const std::string& b) {
    std::string foldedA = ado::FoldCase(a), foldedB = ado::FoldCase(b);
    // "alfa" comes before "Beta" because the folded forms decide. "Foo" and "foo" fold alike, so
    // their bytes decide and "Foo" is first, F being 70 and f 102. Identical names give false both
    // ways, as std::sort requires.
    return foldedA != foldedB ? foldedA < foldedB : a < b;
}

}  // namespace kp::tools
