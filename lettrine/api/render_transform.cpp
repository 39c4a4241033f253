/*
 * Both functions work on 26.6 points stored relative to a whole-pixel placement.
 * transform_loaded_outline_for_render first adds back that placement (left and bottom times 64) to
 * get absolute coordinates, maps them, then calls place_outline, which shifts the points so the
 * floor of their bounding box lies at (0, 0) and records the pixel box and the new placement.
 */
#include "lettrine/api/render_transform.hpp"

#include "lettrine/fixed.hpp"

#include <algorithm>

namespace lettrine::api {

void place_outline(font::LoadedOutline& o) {
    if (o.points.empty()) return;
    std::int64_t x_min = o.points[0].x, x_max = x_min, y_min = o.points[0].y, y_max = y_min;
    for (const auto& p : o.points) {
        x_min = std::min<std::int64_t>(x_min, p.x);
        x_max = std::max<std::int64_t>(x_max, p.x);
        y_min = std::min<std::int64_t>(y_min, p.y);
        y_max = std::max<std::int64_t>(y_max, p.y);
    }
    // Floor of the minimum, ceiling of the maximum: x from 70 to 200 gives l = 1, r = 4, a box 3
    // pixels wide.
    const std::int64_t l = x_min >> 6, b = y_min >> 6, r = (x_max + 63) >> 6, t = (y_max + 63) >> 6;
    for (auto& p : o.points) {
        p.x = fixed::wrap32(std::int64_t{p.x} - l * 64);
        p.y = fixed::wrap32(std::int64_t{p.y} - b * 64);
    }
    o.box = font::OutlineBox{0, 0, fixed::wrap32(r - l), fixed::wrap32(t - b)};
    o.left = fixed::wrap32(l);
    o.bottom = fixed::wrap32(b);
    o.top = fixed::wrap32(t);
}

void transform_loaded_outline_for_render(font::LoadedOutline& o, std::int32_t xx, std::int32_t xy, std::int32_t yx,
                                         std::int32_t yy, std::int32_t dx, std::int32_t dy) {
    if (o.empty()) return;
    for (auto& p : o.points) {
        const std::int32_t x = fixed::wrap32(std::int64_t{p.x} + std::int64_t{o.left} * 64);
        const std::int32_t y = fixed::wrap32(std::int64_t{p.y} + std::int64_t{o.bottom} * 64);
        p.x = fixed::wrap32(std::int64_t{dx} + fixed::mul_fix(x, xx) + fixed::mul_fix(y, xy));
        p.y = fixed::wrap32(std::int64_t{dy} + fixed::mul_fix(x, yx) + fixed::mul_fix(y, yy));
    }
    place_outline(o);
}

}  // namespace lettrine::api
