// Applying a face transform to a render outline and placing it again in
// bitmap space.
#pragma once

#include "lettrine/font/loaded_outline.hpp"

#include <cstdint>

namespace lettrine::api {

// Moves the points back by their placement, maps them by the 16.16 matrix
// (xx xy / yx yy) plus the 26.6 delta, and re-places the outline so that the
// lower-left corner of its pixel box is at (0, 0). Empty outlines are left alone.
void transform_loaded_outline_for_render(font::LoadedOutline& outline, std::int32_t xx, std::int32_t xy,
                                         std::int32_t yx, std::int32_t yy, std::int32_t dx, std::int32_t dy);

// Re-places an outline whose points are in absolute 26.6 coordinates:
// shifts them by the floor of their box and stores box and placement.
void place_outline(font::LoadedOutline& outline);

}  // namespace lettrine::api
