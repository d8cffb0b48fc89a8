// What the two file readers of the workbook targets share: the exception
// that carries why a file is not what it claims to be, and little-endian
// fields read with their bounds checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace fuzz {

struct BadFile : std::runtime_error {
    explicit BadFile(const std::string& why) : std::runtime_error(why) {}
};

// The size-byte little-endian number at bytes[at] (size 1 to 4); BadFile
// when it runs past the end of the bytes.
inline std::uint32_t LittleEndian(const std::string& bytes, std::size_t at, int size) {
    if (at > bytes.size() || bytes.size() - at < static_cast<std::size_t>(size))
        throw BadFile("a field at " + std::to_string(at) + " runs past the end of its block");
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
}

}  // namespace fuzz
