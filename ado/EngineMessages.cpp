/*
 * Translates known forms of SQLite's English error texts into Italian. ItalianEngineMessage tries
 * the table's forms in order; Read takes the names out of a message that fits and hands them to
 * the form's function. A text that fits no form yields no value, so the caller can tell it from a
 * translation.
 */
#include "ado/EngineMessages.h"

#include "platform/Quoted.h"

namespace kp::ado {
namespace {

// One form of the engine's texts: what comes before the first name, between the two names (empty
// for a text of one name) and after the last, and the Italian that takes the names in order.
struct EngineText {
    std::string_view before;
    std::string_view between;
    std::string_view after;
    // A plain function pointer suffices because the lambdas capture nothing. Forms of one name
    // receive an empty second argument.
    std::string (*italian)(const std::string& first, const std::string& second);
};

// The first form that fits wins. The syntax error form passes its token on without Quoted, since
// SQLite already writes it between double quotes.
const EngineText kEngineTexts[] = {
    {"no such table: ", "", "",
     [](const std::string& table, const std::string&) { return "manca la tabella " + Quoted(table); }},
    {"no such column: ", "", "",
     [](const std::string& column, const std::string&) { return "manca la colonna " + Quoted(column); }},
    {"no such index: ", "", "",
     [](const std::string& index, const std::string&) { return "manca l'indice " + Quoted(index); }},
    {"no such view: ", "", "",
     [](const std::string& view, const std::string&) { return "manca la vista " + Quoted(view); }},
    {"table ", " has no column named ", "",
     [](const std::string& table, const std::string& column) {
         return "la tabella " + Quoted(table) + " non ha la colonna " + Quoted(column);
     }},
    {"index ", "", " already exists",
     [](const std::string& index, const std::string&) {
         return "l'indice " + Quoted(index) + " esiste già";
     }},
    {"there is already a table named ", "", "",
     [](const std::string& table, const std::string&) { return "c'è già una tabella " + Quoted(table); }},
    {"there is already an index named ", "", "",
     [](const std::string& index, const std::string&) { return "c'è già un indice " + Quoted(index); }},
    {"duplicate column name: ", "", "",
     [](const std::string& column, const std::string&) {
         return "la colonna " + Quoted(column) + " è già nella tabella";
     }},
    {"ambiguous column name: ", "", "",
     [](const std::string& column, const std::string&) {
         return "la colonna " + Quoted(column) + " è in più di una tabella dell'istruzione";
     }},
    {"near ", "", ": syntax error",
     [](const std::string& token, const std::string&) { return "errore di sintassi vicino a " + token; }},
};

// Leaves the text untouched unless the prefix matches; a text shorter than the prefix simply
// compares unequal.
bool Strip(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// For "table T has no column named C", stripping the opening leaves "T has no column named C";
// splitting at the middle part gives "T" and "C".
std::optional<std::string> Read(const EngineText& form, std::string_view message) {
    if (!Strip(message, form.before)) return std::nullopt;
    // The length is compared first because the unsigned subtraction would wrap around for a
    // message shorter than the ending.
    if (message.size() < form.after.size() ||
        message.substr(message.size() - form.after.size()) != form.after)
        return std::nullopt;
    // Removed before the names are read, so that "index i already exists" yields "i" and not the
    // words after it.
    message.remove_suffix(form.after.size());
    std::string_view second;
    if (!form.between.empty()) {
        const std::size_t at = message.find(form.between);
        if (at == std::string_view::npos) return std::nullopt;
        second = message.substr(at + form.between.size());
        message = message.substr(0, at);
        if (second.empty()) return std::nullopt;
    }
    // A form without its name counts as no match, so no sentence is built around an empty name.
    if (message.empty()) return std::nullopt;
    return form.italian(std::string(message), std::string(second));
}

}  // namespace

std::optional<std::string> ItalianEngineMessage(std::string_view engineMessage) {
    for (const EngineText& form : kEngineTexts) {
        if (std::optional<std::string> italian = Read(form, engineMessage)) return italian;
    }
    return std::nullopt;
}

}  // namespace kp::ado
