#pragma once

#include <string>

namespace kp {

// The host window's caption and the bodies of its two text steps, CR LF breaking the lines.
inline constexpr const char* kHostCaption = "Conversione DB Karteon Plus da 01.05.xx e 01.09.xx a 02.00.00";
std::string WelcomeText();
std::string FinishText();

}  // namespace kp
