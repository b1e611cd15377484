#pragma once

#include <cstring>
#include <string>

namespace kp::test {

// The message without its bracketed parts, where the system's own texts may stand.
inline std::string OutsideBrackets(const std::string& message) {
    std::string outside;
    int depth = 0;
    for (char c : message) {
        if (c == '(') ++depth;
        if (depth == 0) outside += c;
        if (c == ')' && depth > 0) --depth;
    }
    return outside;
}

// The first system text of any error number, as the C locale words it, that stands outside
// the brackets of the message; empty when there is none. Meaningful under LANG=C.
inline std::string EnglishSystemText(const std::string& message) {
    const std::string outside = OutsideBrackets(message);
    for (int number = 1; number < 134; ++number) {
        const std::string english = std::strerror(number);
        if (english.rfind("Unknown error", 0) == 0) continue;
        if (outside.find(english) != std::string::npos) return english;
    }
    return "";
}

}  // namespace kp::test
