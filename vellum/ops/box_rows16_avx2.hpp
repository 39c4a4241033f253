// The box blur's short windows in 256-bit registers (vellum::ops::box_rows16),
// for processors that run the x86-64-v3 level without the 512-bit rows. Callers
// go through box_rows16::wide_row and wide_column, which choose the widest rows
// the level allows; these are their 256-bit halves, compiled in builds with the
// run-time clones only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/box_rows16.hpp"

namespace vellum::ops::box_rows16 {

#if PICTOR_HAS_CLONES
// The bytes of wide_row for ri <= WIDE_MAX_RADIUS on a processor that runs the
// x86-64-v3 level, with the same reads (out must not overlap them).
void row_v3(std::uint32_t ri, const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
            std::uint32_t ww, std::uint32_t fw, box_blur_stream::Divide16 d) noexcept;
// The bytes of wide_column, likewise.
void column_v3(std::uint32_t ri, const std::uint8_t* const* rows, std::uint8_t* out, std::size_t n, std::uint32_t ww,
               std::uint32_t fw, box_blur_stream::Divide16 d) noexcept;
#endif

}  // namespace vellum::ops::box_rows16
