#pragma once

#include <string>
#include <string_view>

namespace kp::ado {

// ASCII case folding, as the engine compares names.
std::string FoldCase(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

// A name written as a quoted identifier, and a text written as a string literal: whatever
// they hold, they stay a name and a value.
std::string QuoteName(std::string_view name);
std::string QuoteText(std::string_view text);

}  // namespace kp::ado
