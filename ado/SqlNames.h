#pragma once

#include <string>
#include <string_view>

namespace kp::ado {

// ASCII case folding, as the engine compares names.
constexpr char FoldedChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string FoldCase(std::string_view name);
// Inline: the parser of definitions compares every word it meets with its keywords.
inline bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && FoldedChar(a[i]) != FoldedChar(b[i])) return false;
    }
    return true;
}

// A name written as a quoted identifier, and a text written as a string literal: whatever
// they hold, they stay a name and a value.
std::string QuoteName(std::string_view name);
std::string QuoteText(std::string_view text);

}  // namespace kp::ado
