#pragma once

#include <functional>

#include "platform/MessageBox.h"

namespace kp {

// Runs one handler of the windows. An error that escapes it is unexpected: its description is
// shown in a critical box and the program ends at once with a non-zero status, so that nothing
// of the interrupted handler runs on and no exception reaches Qt's event loop.
void RunHandler(MessageBox& messages, const std::function<void()>& handler) noexcept;

}  // namespace kp
