// The handle operations on a face's variation state: describe the axes of
// a Type 1 multiple-master face, switch a face to a named instance (or back
// to its default), and set explicit design coordinates. The setters change
// the engine face and then rebuild the whole face record from it, so names,
// metrics, flags and tables describe the new instance; a failed setter
// leaves the record (and, for a named instance, the engine face) unchanged.
#pragma once

#include "lettrine/ffi/handles/face.hpp"
#include "lettrine/font/type1_mm.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace lettrine::ffi::handles {

struct LT_Var_Axis {
    const char* name = nullptr;  // the record's axis name, NUL-terminated
    std::int64_t minimum = 0;    // 16.16 design coordinates
    std::int64_t def = 0;
    std::int64_t maximum = 0;
    std::uint64_t tag = 0;  // 'wght' ... packed big-end first, or all ones
    std::uint32_t strid = 0xFFFFFFFF;
};

struct LT_MM_Var {
    std::uint32_t num_axis = 0;
    std::uint32_t num_designs = 0;
    std::uint32_t num_namedstyles = 0;
    LT_Var_Axis* axis = nullptr;
    const void* namedstyle = nullptr;
};

// Fills `mm_var` and the first num_axis records of `axes` for a Type 1
// multiple-master face: 6 (and nothing written) when `axes` is empty, the
// face has no multiple-master data, the record lists fewer axis names than
// the font has axes, or `axes` is too small.
std::int32_t LT_Get_MM_Var(const LT_Face& face, LT_MM_Var& mm_var, std::span<LT_Var_Axis> axes);

// A Type 1 multiple-master face goes back to its default blend whatever
// the index; any other face is opened again as named instance
// `instance_index` (0 the default) of its own bytes at its current size.
std::int32_t LT_Set_Named_Instance(LT_Face& face, std::uint32_t instance_index);

// Moves the face to the first `num_coords` 16.16 design coordinates of
// `coords`. 6 when coordinates are given but the face has no variation
// data, `coords` is shorter than num_coords, or a value does not fit 32
// bits; num_coords 0 on a face without variation data does nothing.
std::int32_t LT_Set_Var_Design_Coordinates(LT_Face& face, std::uint32_t num_coords,
                                           std::span<const std::int64_t> coords);

// The pieces of LT_Get_MM_Var, exposed for their arithmetic.
namespace mm {

// sign(a·b·d) × ((|a·b| + |d|/2) / |d|), 0x7FFFFFFF (signed) for d = 0.
std::int64_t mul_div(std::int64_t a, std::int64_t b, std::int64_t d) noexcept;

// The blend coordinate of each of the first four axes from the default
// weights (a design's bit k selects the top of axis k); 32-bit wrapping sums.
std::array<std::int32_t, 4> blend_coordinates(std::span<const std::int32_t> weights, std::size_t axis_count) noexcept;

// The 16.16 design coordinate of blend coordinate `c` on a design map,
// saturating design values outside 16 bits.
std::int64_t default_design_coordinate(std::span<const font::MmDesignMapPoint> map, std::int32_t c) noexcept;

// 'wght', 'wdth', 'opsz', 'slnt' or 'ital' for the matching axis names,
// else all ones.
std::uint64_t axis_tag(std::string_view name) noexcept;

}  // namespace mm

}  // namespace lettrine::ffi::handles
