// Byte-order changes of whole pixel rows: the blue-first layouts of BMP (and of other
// containers that store pixels that way) to the red-first layouts of a decoded image.
//
// Each routine runs through 16-byte shuffles where the processor has them (SSSE3 on
// x86-64, chosen when first called; NEON on ARM64) and through plain byte moves
// elsewhere; both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictor::codecs::swizzle {

// (b, g, r) -> (r, g, b) for `pixels` pixels. `src` and `dst` may be the same row.
void bgr_to_rgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept;
// (b, g, r, a) -> (r, g, b, a). `src` and `dst` may be the same row.
void bgra_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept;
// (b, g, r, x) -> (r, g, b): the fourth byte is dropped. The rows must not overlap.
void bgrx_to_rgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept;

// The byte-move forms, always available; exposed so that tests hold the shuffles to them.
namespace scalar {
void bgr_to_rgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept;
void bgra_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept;
void bgrx_to_rgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept;
}  // namespace scalar

// Whether the shuffle forms are used on this processor.
bool has_shuffles() noexcept;

}  // namespace pictor::codecs::swizzle
