// Hand-made outlines for the rasteriser tests.
#pragma once

#include "lettrine/api/render_transform.hpp"
#include "lettrine/font/loaded_outline.hpp"

#include <cstdint>
#include <vector>

namespace lettrine_test {

struct Pt {
    std::int32_t x, y;
    std::uint8_t tag = 1;  // 1 on, 0 conic, 2 cubic
};

// Builds an outline from contours of 26.6 points; tags go to the explicit
// tag list. With `place` the outline is moved into bitmap space.
inline lettrine::font::LoadedOutline make_outline(const std::vector<std::vector<Pt>>& contours, std::int32_t flags = 0,
                                                  bool place = true) {
    lettrine::font::LoadedOutline o;
    for (const auto& c : contours) {
        for (const Pt& p : c) {
            o.points.push_back({p.x, p.y, p.tag});
            o.tags.push_back(p.tag);
        }
        o.contour_ends.push_back(static_cast<std::int16_t>(o.points.size() - 1));
    }
    o.contour_count = static_cast<std::int32_t>(contours.size());
    o.flags = flags;
    if (place) lettrine::api::place_outline(o);
    return o;
}

inline std::vector<Pt> rect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

}  // namespace lettrine_test
