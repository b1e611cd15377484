#pragma once

#include <cstddef>
#include <string_view>

namespace kp::jet {

enum class Engine { None, Jet, Ace };

// How many of a file's first bytes tell its engine.
inline constexpr std::size_t kSignatureBytes = 20;

// The engine whose signature a file's first bytes carry: the first page of every Jet and ACE file
// has a page type of 0 and, from its 4th byte, the engine's name.
inline Engine EngineOfHeader(std::string_view header) {
    constexpr std::size_t kNameOffset = 4;
    constexpr std::string_view kJetName{"Standard Jet DB\0", 16};
    constexpr std::string_view kAceName{"Standard ACE DB\0", 16};
    if (header.size() < kSignatureBytes || header[0] != 0) return Engine::None;
    const std::string_view name = header.substr(kNameOffset, kJetName.size());
    if (name == kJetName) return Engine::Jet;
    if (name == kAceName) return Engine::Ace;
    return Engine::None;
}

}  // namespace kp::jet
