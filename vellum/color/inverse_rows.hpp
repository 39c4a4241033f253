// Row kernels of the "HSV" -> RGB and "YCbCr" -> RGB conversions
// (vellum::color::inverse_rows): whole runs of pixels in forms the compiler
// vectorises, giving exactly the bytes of the single-pixel hsv_pixel and
// ycbcr_pixel below.
//
// HSV: the three candidate channel values are computed for every pixel with the
// same float steps as the single-pixel form, and each channel picks its value by
// the hue sector. YCbCr: each of the four lookup tables is replaced by two integer
// forms, one per half of the table (and zero between them), found once from the
// table itself and checked against all 256 entries; without such forms the kernel
// keeps the lookups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vellum::color::inverse_rows {

// One "HSV" pixel (H, S, V bytes) to R, G, B.
std::array<std::uint8_t, 3> hsv_pixel(std::uint8_t h, std::uint8_t s, std::uint8_t v) noexcept;
// One "YCbCr" pixel to R, G, B through ycc_tables().
std::array<std::uint8_t, 3> ycbcr_pixel(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) noexcept;

// Entries of a table as integer forms: below 128, (((127 - i) * neg_mul + neg_add) >> 16),
// 0 at 128, above it (((i - 128) * pos_mul + pos_add) >> 16), shifts arithmetic.
struct HalfForms {
    std::int32_t neg_mul = 0;
    std::int32_t neg_add = 0;
    std::int32_t pos_mul = 0;
    std::int32_t pos_add = 0;
};

// The forms of the four YCbCr tables (r_cr, g_cb, g_cr, b_cb), found once per
// process; nothing when some table has no forms that match all 256 entries.
const std::optional<std::array<HalfForms, 4>>& ycc_forms();

// Value of the forms at i (0 <= i <= 255).
constexpr std::int32_t forms_at(const HalfForms& f, std::int32_t i) {
    return i < 128    ? ((127 - i) * f.neg_mul + f.neg_add) >> 16
           : i == 128 ? 0
                      : ((i - 128) * f.pos_mul + f.pos_add) >> 16;
}

// `n` pixels of three bytes from `src` to three bytes each in `dst` (the two may
// be the same buffer, or not overlap at all).
void hsv_to_rgb_rows(const std::uint8_t* src, std::uint8_t* dst, std::size_t n);
void ycbcr_to_rgb_rows(const std::uint8_t* src, std::uint8_t* dst, std::size_t n);

}  // namespace vellum::color::inverse_rows
