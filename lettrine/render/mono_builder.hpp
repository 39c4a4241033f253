// The profile builder of the 1-bit rasteriser: decomposes an outline into
// y-monotonic profiles, each holding the x of its edge on every scanline it
// crosses (the columns' builder gets the points with x and y exchanged).
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/font/loaded_outline.hpp"
#include "lettrine/render/mono_scratch.hpp"
#include "lettrine/render/outline_walk.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lettrine::render {

// Fixed-point precision of one render: scaled coordinates are 26.6 values
// times `scale` less `half`; scanline k lies at k * precision.
struct MonoPrecision {
    int bits;
    std::int64_t precision, half, scale, step;
};

// Profile flags besides the drop-out mode in bits 0-2.
inline constexpr std::uint8_t kMonoAscending = 0x08, kMonoOvershootTop = 0x10, kMonoOvershootBottom = 0x20,
                              kMonoDropoutPending = 0x40;

// An outline point (26.6, in bitmap space) in scaled coordinates.
inline WalkPoint mono_scaled(const MonoPrecision& pr, const font::OutlinePoint& p) {
    return WalkPoint{std::int64_t{p.x} * pr.scale - pr.half, std::int64_t{p.y} * pr.scale - pr.half};
}

class MonoOutlineProfileBuilder {
public:
    // Builds into `out` (emptied) over `scanlines` scanlines; `modes` are
    // the per-contour drop-out bytes, `global_mode` the outline's.
    MonoOutlineProfileBuilder(MonoPrecision pr, std::int64_t scanlines, std::uint8_t global_mode,
                              const std::vector<std::uint8_t>& modes, MonoProfiles& out, MonoScratch& scratch);

    // The steps of the contour walk (render::walk_outline), on scaled points.
    void begin_contour(std::size_t c);
    void move_to(WalkPoint p) { set_last(p.x, p.y); }
    void line_to(WalkPoint p);
    void conic_to(WalkPoint c, WalkPoint p);
    void cubic_to(WalkPoint c1, WalkPoint c2, WalkPoint p) {
        curve_to(MonoArc<4>{last_, MonoPoint{c1.x, c1.y}, MonoPoint{c2.x, c2.y}, MonoPoint{p.x, p.y}});
    }
    void end_contour();

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::int64_t ceiling(std::int64_t v) const { return (v + pr_.precision - 1) & -pr_.precision; }
    std::int64_t floor_(std::int64_t v) const { return v & -pr_.precision; }

    // Whether a control point's y lies in the scanline band of the ends'.
    bool in_band(std::int64_t y_start, std::int64_t y_control, std::int64_t y_end) const {
        return y_control >= floor_(std::min(y_start, y_end)) && y_control <= ceiling(std::max(y_start, y_end));
    }

    std::uint8_t contour_mode() const {
        return contour_ < modes_.size() ? static_cast<std::uint8_t>(modes_[contour_] & 7) : global_mode_;
    }

    void set_last(std::int64_t x, std::int64_t y) {
        last_.x = x;
        last_.y = y;
    }
    // Room for `count` more x values; the caller writes them from the
    // returned place on and then sets the count with end_xs.
    std::int64_t* grow_xs(std::size_t count) {
        if (x_count_ + count > xs_.size()) xs_.resize(std::max(x_count_ + count, 2 * xs_.size()));
        return xs_.data() + x_count_;
    }
    // Room for one x per scanline first .. last (multiples of the precision).
    std::int64_t* grow_xs(std::int64_t first, std::int64_t last) {
        return grow_xs(static_cast<std::size_t>((last - first) >> pr_.bits) + 1);
    }
    void end_xs(const std::int64_t* end) { x_count_ = static_cast<std::size_t>(end - xs_.data()); }
    void push_x(std::int64_t x) {
        *grow_xs(1) = x;
        ++x_count_;
    }

    void finish(std::size_t idx);
    // Makes the active profile one of `direction` (1 ascending, 2
    // descending), starting a new one when the direction changes.
    void ensure_profile_state(int direction) {
        if (direction != dir_ || active_ == kNone) start_profile(direction);
    }
    void start_profile(int direction);
    std::pair<std::int64_t, std::int64_t> scan_range(std::int64_t y1, std::int64_t y2, std::int64_t miny,
                                                     std::int64_t maxy) const;
    void line_up(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::int64_t miny,
                 std::int64_t maxy);
    void conic_up(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                  std::int64_t y2, std::int64_t miny, std::int64_t maxy);
    void cubic_up(const MonoArc<4>& arc, std::int64_t sign, std::int64_t miny, std::int64_t maxy);
    void conic_arc(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                   std::int64_t y2);
    template <std::size_t N>
    void append_arc(const MonoArc<N>& arc);
    template <std::size_t N>
    void curve_to(const MonoArc<N>& whole);

    template <std::size_t N>
    std::vector<MonoArc<N>>& arcs() {
        if constexpr (N == 3) return scratch_.conic_arcs;
        else return scratch_.cubic_arcs;
    }

    MonoPrecision pr_;
    std::int64_t max_y_;
    std::uint8_t global_mode_;
    const std::vector<std::uint8_t>& modes_;
    std::vector<MonoProfile>& profiles_;
    std::vector<std::int64_t>& xs_;
    std::size_t& x_count_;
    MonoScratch& scratch_;
    std::vector<std::size_t>& contour_profiles_;
    std::size_t active_ = kNone, first_ = kNone;
    int dir_ = 0;
    MonoPoint last_{0, 0};
    std::size_t contour_ = 0;
};

}  // namespace lettrine::render
