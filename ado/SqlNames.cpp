#include "ado/SqlNames.h"

#include <algorithm>

namespace kp::ado {
namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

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
    for (char& c : folded) c = Lower(c);
    return folded;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string QuoteName(std::string_view name) {
    return Quote(name, '"');
}
std::string QuoteText(std::string_view text) {
    return Quote(text, '\'');
}

}  // namespace kp::ado
