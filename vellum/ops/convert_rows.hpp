// Row kernels of the RGB -> "YCbCr" and RGB -> "HSV" conversions
// (vellum::ops::convert_rows): whole runs of pixels in forms the compiler
// vectorises, giving exactly the bytes of the single-pixel rgb_to_ycbcr and
// rgb_to_hsv of convert.hpp.
//
// YCbCr: each of the eight lookup tables is replaced by an integer form
// (v * mul + add) >> 16 (and 0 for v = 0) found once from the table itself and
// checked against all 256 entries (and, as the kernel takes it, clamped to the
// table's sign instead of tested for v = 0); without such a form for every table
// the kernel keeps the lookups. HSV: every branch of the formula is computed and the right one
// selected, with the same float and double steps as the single-pixel form.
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

// `n` pixels of `stride` bytes (3 or 4; R, G, B first) from `src` to three bytes
// each in `dst`.
void ycbcr_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n);
void hsv_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n);

}  // namespace vellum::ops::convert_rows
