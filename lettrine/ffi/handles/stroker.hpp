// The outline stroker's handle operations. A handle is the address of a
// small cell owned by the calling thread's registry; every operation looks
// it up there, so a handle of another thread, or one already released, is
// unregistered (code 6, or nothing for the operations without a result).
//
// Calling order: Create, Configure, ParseOutline, then GetCounts (both
// borders) or GetBorderCounts (one border), ExportBorder once per border
// wanted, and Done. A computed border exports only after a count operation
// has checked it; a canned result exports at once.
#pragma once

#include "lettrine/ffi/handles/outline.hpp"
#include "lettrine/ffi/handles/stroker_canned.hpp"
#include "lettrine/ffi/handles/stroker_state.hpp"

#include <cstdint>
#include <expected>

namespace lettrine::ffi::handles {

LT_Stroker LT_Stroker_Create();

// Resets the whole state to the defaults carrying these settings: radius
// (26.6), line cap, line join and miter limit (16.16).
void LT_Stroker_Configure(LT_Stroker stroker, std::int64_t radius, std::uint32_t line_cap, std::uint32_t line_join,
                          std::int64_t miter_limit);

// Strokes every closed contour of `outline` into the two borders. 0, 6 for
// an unregistered handle, 0x14 for a malformed contour or tag sequence.
std::int32_t LT_Stroker_ParseOutline(LT_Stroker stroker, const LT_Outline& outline);

// One curve segment from the current point.
std::int32_t LT_Stroker_ConicTo(LT_Stroker stroker, LT_Vector control, LT_Vector to);
std::int32_t LT_Stroker_CubicTo(LT_Stroker stroker, LT_Vector control1, LT_Vector control2, LT_Vector to);
// Ends the current sub-path (closing it, or installing a canned result).
std::int32_t LT_Stroker_EndSubPath(LT_Stroker stroker);

// Points and contours of both borders together, or code 6 / 0x14.
std::expected<StrokerCounts, std::int32_t> LT_Stroker_GetCounts(LT_Stroker stroker);
// Points and contours of one border (0 left, any other value right);
// (0, 0) for an unregistered handle or an invalid border.
StrokerCounts LT_Stroker_GetBorderCounts(LT_Stroker stroker, std::uint32_t border);
// Appends one border to `outline`, contour ends offset by the points the
// outline already holds (saturating at 0xFFFF). The flags are kept.
void LT_Stroker_ExportBorder(LT_Stroker stroker, std::uint32_t border, LT_Outline& outline);

void LT_Stroker_Done(LT_Stroker stroker);

// The state behind a handle of this thread, or null.
StrokerState* stroker_state(LT_Stroker stroker);

}  // namespace lettrine::ffi::handles
