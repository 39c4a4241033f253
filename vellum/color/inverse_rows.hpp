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
// keeps the lookups. Where the two forms, each clamped at zero on its own side,
// sum to every entry (checked once), the kernel adds them instead of choosing
// between them; where such clamped forms also hold in 16-bit lanes (NarrowHalves,
// checked once), the kernel runs on those (except in the baseline x86-64 clone,
// which does not vectorise either).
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

// The same forms written over d = i - 128 for the clamped sum: the falling half
// (i < 128) is ((d * neg_mul + neg_add) >> 16), the rising half ((d * pos_mul +
// pos_add) >> 16); a table that grows with i takes min(neg, 0) + max(pos, 0), one
// that shrinks max(neg, 0) + min(pos, 0). r_cr and b_cb grow, g_cb and g_cr shrink.
inline constexpr bool YCC_SHRINKS[4] = {false, true, true, false};

constexpr std::int32_t clamped_at(const HalfForms& f, bool shrinks, std::int32_t i) {
    const std::int32_t d = i - 128;
    const std::int32_t neg = (d * f.neg_mul + f.neg_add) >> 16;
    const std::int32_t pos = (d * f.pos_mul + f.pos_add) >> 16;
    return shrinks ? (neg > 0 ? neg : 0) + (pos < 0 ? pos : 0) : (neg < 0 ? neg : 0) + (pos > 0 ? pos : 0);
}

// The clamped forms of the four tables, derived from ycc_forms() once per process,
// with one multiplier for both halves (neg_mul == pos_mul: one product per
// table), and checked against all 256 entries of each; nothing when any entry differs (the
// kernel then keeps the three-way choice of the half forms).
const std::optional<std::array<HalfForms, 4>>& ycc_clamped_forms();

// A table in 16-bit lanes over d = i - 128: x = d * whole + ((d * frac) >> 16)
// (the high half of a signed 16 x 16-bit product; together floor(d * (65536 whole
// + frac) / 65536), one product for both halves), the falling half
// (x + neg_add) >> 1 and the rising half (x + pos_add) >> 1, clamped and added as
// clamped_at does; every step within 16 signed bits.
struct NarrowHalves {
    std::int16_t whole = 0;
    std::int16_t frac = 0;
    std::int16_t neg_add = 0;
    std::int16_t pos_add = 0;
};

// Value of a table's 16-bit forms at i (0 <= i <= 255), as the kernel computes it.
constexpr std::int32_t narrow_at(const NarrowHalves& f, bool shrinks, std::int32_t i) {
    const std::int32_t d = i - 128;
    const std::int32_t x = d * f.whole + ((d * f.frac) >> 16);
    const std::int32_t neg = (x + f.neg_add) >> 1;
    const std::int32_t pos = (x + f.pos_add) >> 1;
    return shrinks ? (neg > 0 ? neg : 0) + (pos < 0 ? pos : 0) : (neg < 0 ? neg : 0) + (pos > 0 ? pos : 0);
}

// The 16-bit forms of the four tables, found once per process and checked against
// all 256 entries of each (and every kept value against the 16-bit range);
// nothing when some table has none (the kernel then takes the clamped forms).
const std::optional<std::array<NarrowHalves, 4>>& ycc_narrow_forms();

// `n` pixels of three bytes from `src` to three bytes each in `dst` (the two may
// be the same buffer, or not overlap at all).
void hsv_to_rgb_rows(const std::uint8_t* src, std::uint8_t* dst, std::size_t n);
void ycbcr_to_rgb_rows(const std::uint8_t* src, std::uint8_t* dst, std::size_t n);
// The kernel of the clamped 32-bit forms, used when the 16-bit forms do not hold
// (and by the tests, which keep it exact); the half forms without them.
void ycbcr_to_rgb_rows_clamped(const std::uint8_t* src, std::uint8_t* dst, std::size_t n);
// The kernel that chooses between the half forms, used when the clamped forms do
// not hold (and by the tests, which keep it exact); the lookups without ycc_forms().
void ycbcr_to_rgb_rows_by_halves(const std::uint8_t* src, std::uint8_t* dst, std::size_t n);

}  // namespace vellum::color::inverse_rows
