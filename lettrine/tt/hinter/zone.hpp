// A zone of points the bytecode interpreter works on: the twilight zone of
// a context, or a glyph's points with its four phantom points at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lettrine::tt::hinter::zone {

// Touch bits of GlyphZone::flags.
inline constexpr std::uint8_t kTouchedX = 0x1;
inline constexpr std::uint8_t kTouchedY = 0x2;

struct GlyphZone {
    std::vector<std::int32_t> cur_x;
    std::vector<std::int32_t> cur_y;
    std::vector<std::int32_t> org_x;
    std::vector<std::int32_t> org_y;
    std::vector<std::int32_t> orus_x;
    std::vector<std::int32_t> orus_y;
    std::vector<std::uint8_t> flags;
    std::vector<std::uint16_t> contour_ends;
    std::uint16_t point_count = 0;
    std::uint16_t contour_count = 0;

    // A zone of `points` zeroed points and no contours.
    static GlyphZone zeroed(std::size_t points);

    std::size_t size() const noexcept { return cur_x.size(); }
    void set_cur(std::size_t i, std::int32_t x, std::int32_t y) noexcept {
        if (i >= cur_x.size()) return;
        cur_x[i] = x;
        cur_y[i] = y;
    }
    std::pair<std::int32_t, std::int32_t> org(std::size_t i) const noexcept {
        if (i >= org_x.size()) return {0, 0};
        return {org_x[i], org_y[i]};
    }

    friend bool operator==(const GlyphZone&, const GlyphZone&) = default;
};

}  // namespace lettrine::tt::hinter::zone
