// The clip box of one rasteriser pass.
#pragma once

#include <cstdint>

namespace lettrine::grays {

// In pixels, half-open: x_min <= x < x_max, y_min <= y < y_max.
struct ClipBox {
    std::int32_t x_min = 0;
    std::int32_t x_max = 0;
    std::int32_t y_min = 0;
    std::int32_t y_max = 0;
};

}  // namespace lettrine::grays
