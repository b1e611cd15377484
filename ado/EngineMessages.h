#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kp::ado {

// What the engine's English text of a statement it refused says, in the user's words: a table,
// a column or an index that is missing or already there, a syntax error; nothing for any other
// text, which the caller then names generically.
std::optional<std::string> ItalianEngineMessage(std::string_view engineMessage);

}  // namespace kp::ado
