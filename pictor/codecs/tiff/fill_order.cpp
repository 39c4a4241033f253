/*
 * Reverses the bit order of bytes through a 256-entry table built at compile time. This is done
 * for a single byte, from one span into another, or across a whole pixel buffer in place, with one
 * cancellation check per 1024-byte unit.
 */
#include "pictor/codecs/tiff/fill_order.hpp"

#include <algorithm>
#include <array>

namespace pictor::codecs::tiff::fill_order {

namespace {

// Built at compile time: no table is made on first use.
constexpr std::array<std::uint8_t, 256> kReversed = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned r = 0;
        // Bit b moves to 7 - b, e.g. 0x01 becomes 0x80 and 0x06 becomes 0x60.
        for (unsigned bit = 0; bit < 8; ++bit) r |= ((v >> bit) & 1u) << (7 - bit);
        t[v] = static_cast<std::uint8_t>(r);
    }
    return t;
}();

constexpr std::size_t kUnitBytes = 1024;

}  // namespace

std::uint8_t reversed(std::uint8_t byte) noexcept { return kReversed[byte]; }

void reverse_into(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) noexcept {
    std::transform(in.begin(), in.end(), out.begin(), [](std::uint8_t b) { return kReversed[b]; });
}

error::CodecResult<void> reverse_in_place(types::PixelBytes& buf, const WorkBudgetToken* token) {
    // One check before each unit; an empty buffer makes none.
    for (std::size_t at = 0; at < buf.size(); at += kUnitBytes) {
        PICTOR_TRY(error::check_cancelled(token));
        const std::size_t end = std::min(buf.size(), at + kUnitBytes);
        for (std::size_t i = at; i < end; ++i) buf[i] = kReversed[buf[i]];
    }
    return {};
}

}  // namespace pictor::codecs::tiff::fill_order
