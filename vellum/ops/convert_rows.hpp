// Row kernels of the RGB -> "YCbCr", "HSV", "CMYK", "I" and "F" conversions
// (vellum::ops::convert_rows): whole runs of pixels in forms the compiler
// vectorises, giving exactly the bytes of the single-pixel rgb_to_ycbcr,
// rgb_to_hsv, rgb_to_i and rgb_to_f of convert.hpp (and of 255 - v for "CMYK").
//
// CMYK, I and F: four bytes out per pixel, built as one 32-bit word (the
// complemented R, G, B and a zero K; the luma; the float's bits) and stored in
// little-endian byte order, the layout of those modes' storage.
//
// YCbCr: each of the eight lookup tables is replaced by an integer form found
// once from the table itself and checked against all 256 entries: a 16-bit form
// (NarrowForm) that the compiler runs on 16-bit lanes, else (and in the baseline
// x86-64 clone, which does not vectorise either) the 32-bit form
// (v * mul + add) >> 16 (clamped to the table's sign instead of tested for
// v = 0), else the lookups.
//
// HSV: the hue byte is floor(255 p / (6 range)) for the pixel's integer hue
// position p (its distance round the colour circle in units of 1 / range), made
// with one float division whose correctly rounded quotient has that floor; where
// the quotient is a whole number k the float and double steps of the
// single-pixel form may give k - 1 instead, which depends on k alone and is read
// from a 256-bit mask derived once from the single-pixel form. The saturation
// byte is floor(255 q) of the float quotient q = range / max, taken without a
// double product. Without a consistent mask the kernel computes every branch of
// the single-pixel form and selects.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vellum::ops::convert_rows {

// Entry v of a table as an integer form: v == 0 ? 0 : (v * mul + add) >> 16, the
// shift arithmetic (rounding toward minus infinity).
struct TableForm {
    std::int32_t mul = 0;
    std::int32_t add = 0;
};

// The forms of the eight YCbCr tables (ycbcr_tables() order), found once per
// process; nothing when some table has no form that matches all 256 entries.
const std::optional<std::array<TableForm, 8>>& ycbcr_forms();

// Value of a form at v (0 <= v <= 255).
constexpr std::int32_t form_at(TableForm f, std::int32_t v) { return v == 0 ? 0 : (v * f.mul + f.add) >> 16; }

// The tables whose entries are never positive (the red and blue difference
// weights of green and of the other colour); the others are never negative.
inline constexpr bool YCBCR_NEVER_POSITIVE[8] = {false, false, false, true, true, false, true, true};

// A table in 16-bit lanes: entry v is (v * whole + ((v * frac) >> 16) + add) >> 1,
// every step within 16 signed bits ((v * frac) >> 16 is the high half of an
// unsigned 16 x 16-bit product), then at most 0 for the never-positive tables.
struct NarrowForm {
    std::int16_t whole = 0;
    std::uint16_t frac = 0;
    std::int16_t add = 0;
};

// The 16-bit forms of the eight tables, found once per process and checked against
// every entry (and the three sums of the kernel against the 16-bit range);
// nothing when some table has none.
const std::optional<std::array<NarrowForm, 8>>& ycbcr_narrow_forms();

// Value of a 16-bit form at v (0 <= v <= 255), as the kernel computes it.
constexpr std::int32_t narrow_at(NarrowForm f, bool never_positive, std::int32_t v) {
    const std::int32_t x = (v * f.whole + ((v * std::int32_t{f.frac}) >> 16) + f.add) >> 1;
    return never_positive && x > 0 ? 0 : x;
}

// Bit k (word k / 32, bit k % 32) is set where the single-pixel "HSV" form gives
// hue k - 1 for a colour whose exact hue 255 p / (6 range) is the whole number k; found
// once per process from the single-pixel form, nothing when some k gives
// neither k nor k - 1 or the colours that reach k disagree.
const std::optional<std::array<std::uint32_t, 8>>& hsv_hue_mask();

// `n` pixels of `stride` bytes (3 or 4; R, G, B first) from `src` to three bytes
// each in `dst`.
void ycbcr_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n);
void hsv_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n);
// The kernels the two above fall back to (the 32-bit YCbCr forms; every HSV
// branch computed and selected), kept exact by the tests.
// `n` pixels of `stride` bytes (3 or 4; R, G, B first) from `src` to four bytes
// each in `dst`: "CMYK" (255 - R, 255 - G, 255 - B, 0), "I" (rgb_to_i as a
// little-endian i32) and "F" (rgb_to_f as a little-endian f32).
void cmyk_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n);
void i_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n);
void f_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n);
void ycbcr_rows_wide_forms(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n);
void hsv_rows_selected(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n);

}  // namespace vellum::ops::convert_rows
