#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kp::jet {

// The unsigned number stored in count bytes at the place, least significant first, as every
// number of the format is. The caller has checked that the bytes are there.
inline std::uint64_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace kp::jet
