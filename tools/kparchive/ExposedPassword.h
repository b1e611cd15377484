#pragma once

#include <optional>
#include <string>

namespace kp::tools {

// The warning for a settings file at path that holds the maintenance password and that users
// other than its owner may read or write (its group or everyone have any permission on it); none
// for a file that only its owner may use, or that holds no password, or that is not there.
std::optional<std::string> ExposedPasswordWarning(const std::string& path);

}  // namespace kp::tools
