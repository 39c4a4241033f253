/*
 * Converts Latin-1 bytes to UTF-8: bytes below 0x80 are copied and others become two bytes, so
 * 0xE9 gives C3 A9.
 */
#include "vellum/font/text_options.hpp"

namespace vellum::font {

std::string latin1_to_utf8(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

}  // namespace vellum::font
