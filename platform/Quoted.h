#pragma once

#include <string>
#include <string_view>

namespace kp {

// A name or a path as the system's messages and reports show it: between double quotes, as it is
// written.
inline std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace kp
