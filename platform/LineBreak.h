#pragma once

namespace kp {

// The line break of every text the system shows, its messages and the wizard's step texts, as
// the product writes them: CR LF. A window or a terminal shows it as a line break of its own.
inline constexpr const char* kLineBreak = "\r\n";

}  // namespace kp
