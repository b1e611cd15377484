/*
 * Folds names to lower case and writes names and texts as quoted SQL, doubling quote marks inside.
 */
#include "ado/SqlNames.h"

#include <algorithm>

namespace kp::ado {
namespace {

// With the single quote, it's becomes 'it''s'.
std::string Quote(std::string_view value, char quote) {
    std::string quoted(1, quote);
    for (char c : value) {
        if (c == quote) quoted += quote;
        quoted += c;
    }
    quoted += quote;
    return quoted;
}

}  // namespace

std::string FoldCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = FoldedChar(c);
    return folded;
}

std::string QuoteName(std::string_view name) {
    return Quote(name, '"');
}
std::string QuoteText(std::string_view text) {
    return Quote(text, '\'');
}

}  // namespace kp::ado
