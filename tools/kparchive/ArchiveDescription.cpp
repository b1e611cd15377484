#include "tools/kparchive/ArchiveDescription.h"

#include <algorithm>
#include <initializer_list>
#include <sstream>

#include "ado/Catalog.h"
#include "ado/SqlTokenizer.h"

namespace kp::tools {
namespace {

using ado::QuoteName;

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
    return text;
}

std::string TypeText(ado::DataTypeEnum type) {
    return NumberAndName(type, {{ado::adInteger, "adInteger"},
                                {ado::adDouble, "adDouble"},
                                {ado::adDate, "adDate"},
                                {ado::adBoolean, "adBoolean"},
                                {ado::adVarWChar, "adVarWChar"},
                                {ado::adLongVarWChar, "adLongVarWChar"}});
}

std::string KeyTypeText(ado::KeyTypeEnum type) {
    return NumberAndName(
        type,
        {{ado::adKeyPrimary, "primaria"}, {ado::adKeyForeign, "esterna"}, {ado::adKeyUnique, "univoca"}});
}

std::string RuleText(ado::RuleEnum rule) {
    return NumberAndName(rule, {{ado::adRINone, "nessuna"}, {ado::adRICascade, "a cascata"}});
}

template <class Item, class Name>
std::string NameList(const std::vector<Item>& items, Name name) {
    std::string list;
    for (const Item& item : items) list += (list.empty() ? "" : ", ") + QuoteName(name(item));
    return "(" + list + ")";
}

// Case-folded first, as the catalog compares names, then by their bytes, so the order is total.
bool NameOrder(const std::string& a, const std::string& b) {
    std::string foldedA = ado::FoldCase(a), foldedB = ado::FoldCase(b);
    return foldedA != foldedB ? foldedA < foldedB : a < b;
}

void DescribeKey(std::ostream& out, const ado::Key& key) {
    const auto& columns = key.Columns().Items();
    out << "  chiave " << QuoteName(key.Name()) << ": tipo " << KeyTypeText(key.Type()) << ", colonne "
        << NameList(columns, [](const ado::KeyColumn& c) { return c.Name(); });
    if (key.Type() == ado::adKeyForeign) {
        out << " -> " << QuoteName(key.RelatedTable()) << " "
            << NameList(columns, [](const ado::KeyColumn& c) { return c.RelatedColumn(); })
            << ", aggiornamento " << RuleText(key.UpdateRule()) << ", eliminazione "
            << RuleText(key.DeleteRule());
    }
    out << "\n";
}

void DescribeTable(std::ostream& out, ado::Connection& connection, ado::Table table) {
    auto count = connection.Prepare("SELECT count(*) FROM " + QuoteName(table.Name()));
    count->Step();
    out << "tabella " << QuoteName(table.Name()) << ": righe " << count->ColumnInteger(0) << "\n";
    for (ado::Column& column : table.Columns().Items()) {
        bool allowZeroLength = column.Properties().Item(ado::kAllowZeroLength).Value().ToBoolean();
        out << "  colonna " << QuoteName(column.Name()) << ": tipo " << TypeText(column.Type())
            << ", dimensione " << column.DefinedSize() << ", lunghezza zero "
            << (allowZeroLength ? "sì" : "no") << "\n";
    }
    std::vector<ado::Key> keys = table.Keys().Items();
    std::sort(keys.begin(), keys.end(),
              [](const ado::Key& a, const ado::Key& b) { return NameOrder(a.Name(), b.Name()); });
    for (const ado::Key& key : keys) DescribeKey(out, key);
}

}  // namespace

std::string DescribeArchive(const std::shared_ptr<ado::Connection>& connection) {
    ado::Catalog catalog;
    catalog.SetActiveConnection(connection);
    std::vector<std::string> names = catalog.Tables().Names();
    std::sort(names.begin(), names.end(), NameOrder);
    std::ostringstream out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out << "\n";
        DescribeTable(out, *connection, catalog.Tables().Item(names[i]));
    }
    return out.str();
}

}  // namespace kp::tools
