/*
 * Sorts the end of each statement into a list, a count or a flag, and prints the totals as text.
 * Nothing takes an entry back, so what was recorded stays after a rollback, which is what lets a
 * dry run be reported.
 */
#include "conversion/ConversionReport.h"

#include "conversion/ArchiveTexts.h"

namespace kp::conversion {

namespace {

// An empty list still prints its caption with 0, so its heading does not vanish.
void AppendList(std::string& text, const char* caption, const std::vector<std::string>& items) {
    text += caption + std::to_string(items.size()) + "\n";
    for (const auto& item : items) text += "  " + item + "\n";
}

}  // namespace

void ConversionReport::Left(const Statement& statement, StatementMode mode, const std::string* error) {
    if (error) {
        // An error in another mode is dropped here, so the list holds only errors that the run
        // passed over.
        if (mode != StatementMode::Ignored) return;
        std::string entry = StatementLabel(statement.id);
        if (!statement.subject.empty()) entry += " (" + statement.subject + ")";
        ignoredErrors_.push_back(entry + ": " + *error);
        // Returning here keeps a failed statement out of the changes below: a widening that fails
        // is listed as an ignored error, not as a widened column.
        return;
    }
    switch (statement.id) {
        case StatementId::AllowZeroLengthText:
            upgradedTables_.push_back(statement.subject);
            break;
        case StatementId::AllowZeroLengthColumn:
            zeroLengthColumns_.push_back(statement.subject);
            break;
        case StatementId::AppendScriptKey:
            keyRebuilt_ = true;
            break;
        case StatementId::WidenScriptCode:
        case StatementId::WidenQueryItemName:
        case StatementId::WidenQueryTableName:
            // These entries are statement labels, where the two lists above hold the subject.
            wideningStatements_.push_back(StatementLabel(statement.id));
            break;
        case StatementId::InsertScriptFunction:
            ++functionRows_;
            break;
        case StatementId::InsertScriptParam:
            ++paramRows_;
            break;
        default:
            break;
    }
}

std::string ConversionReport::Text() const {
    std::string text;
    AppendList(text, "Tabelle d'archivio aggiornate: ", upgradedTables_);
    AppendList(text, "Colonne che accettano il testo di lunghezza zero: ", zeroLengthColumns_);
    text += std::string("Chiave ") + kScriptKey + (keyRebuilt_ ? " ricostruita" : " non ricostruita") + "\n";
    AppendList(text, "Colonne allargate: ", wideningStatements_);
    text += "Righe inserite: " + std::to_string(functionRows_) + " in " + kScriptFunctionTable + ", " +
            std::to_string(paramRows_) + " in " + kScriptParamTable + "\n";
    AppendList(text, "Errori ignorati: ", ignoredErrors_);
    return text;
}

}  // namespace kp::conversion
