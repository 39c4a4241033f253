// The anti-aliased cell rasteriser. Edges are walked in 24.8 fixed point;
// every pixel an edge crosses collects the signed cover and doubled area of
// the edge pieces inside it, and a per-row sweep turns the running cover
// into 8-bit coverage written straight into the caller's buffer.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/font/loaded_outline.hpp"
#include "lettrine/grays/raster_scratch.hpp"
#include "lettrine/render/outline_walk.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace lettrine::grays {

// Clip box in pixels, half-open: x_min <= x < x_max, y_min <= y < y_max.
struct ClipBox {
    std::int32_t x_min = 0;
    std::int32_t x_max = 0;
    std::int32_t y_min = 0;
    std::int32_t y_max = 0;
};

class Worker {
public:
    // One pass into `target`: pixel (x, y) (y counting up from the bottom of
    // a `height`-row target) is byte offset + (height-1-y)*pitch + x*stride.
    Worker(RasterScratch& scratch, std::span<std::uint8_t> target, std::int64_t width, std::int64_t height,
           std::int64_t origin_x, std::int64_t origin_y, std::int64_t pitch, std::int64_t stride,
           std::int64_t offset, std::int32_t flags)
        : scratch_(scratch), target_(target), width_(width), height_(height), origin_x_(origin_x),
          origin_y_(origin_y), pitch_(pitch), stride_(stride), offset_(offset), flags_(flags) {}

    // Rasterises the outline's contours (26.6 points, origin added) clipped
    // to `clip`, then sweeps the rows into the target.
    error::FontResult<void> convert_glyph(const font::LoadedOutline& outline, ClipBox clip);

    // The steps of the walk, public for the contour walker.
    void begin_contour(std::size_t) {}
    void end_contour() {}
    void move_to(render::WalkPoint p);
    void line_to(render::WalkPoint p) { render_line((p.x + origin_x_) * 4, (p.y + origin_y_) * 4); }
    void conic_to(render::WalkPoint control, render::WalkPoint to) { render_conic(control, to); }
    void cubic_to(render::WalkPoint c1, render::WalkPoint c2, render::WalkPoint to) { render_cubic(c1, c2, to); }

    void set_cell(std::int64_t ex, std::int64_t ey);
    void render_line(std::int64_t to_x, std::int64_t to_y);
    void render_conic(render::WalkPoint control, render::WalkPoint to);
    void render_cubic(render::WalkPoint c1, render::WalkPoint c2, render::WalkPoint to);

private:
    // Adds to the current cell, if any (32-bit wrap-around).
    void add(std::int64_t cover, std::int64_t area) {
        if (!row_) return;
        Cell& cell = scratch_.rows[*row_][cell_];
        cell.cover += static_cast<std::uint32_t>(cover);
        cell.area += static_cast<std::uint32_t>(area);
    }
    void sweep();
    std::uint8_t coverage(std::int32_t v) const;
    void fill(std::int64_t y, std::int64_t x0, std::int64_t x1, std::uint8_t value);

    RasterScratch& scratch_;
    std::span<std::uint8_t> target_;
    std::optional<std::size_t> row_;  // none: current pixel outside the clip box
    std::size_t cell_ = 0;
    std::int64_t x_ = 0;  // pen, 24.8, origin applied
    std::int64_t y_ = 0;
    std::int64_t width_;
    std::int64_t height_;
    std::int64_t origin_x_;
    std::int64_t origin_y_;
    std::int64_t pitch_;
    std::int64_t stride_;
    std::int64_t offset_;
    ClipBox clip_;
    std::int32_t flags_;
};

}  // namespace lettrine::grays
