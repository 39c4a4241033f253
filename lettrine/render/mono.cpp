/*
 * Computes the pixel box of a 1-bit bitmap from its outline's 26.6 extremes and rasterises the
 * outline into it. render_mono walks the outline once, scaled to one of two precisions, and feeds
 * a row profile builder. Unless the outline asks for a single pass, the same walk also feeds a
 * column builder through BothPasses. Each builder fills its own scratch pass, and the sweeps then
 * write both sets of profiles into the same buffer, rows first.
 */
#include "lettrine/render/mono.hpp"

#include "lettrine/render/mono_builder.hpp"
#include "lettrine/render/mono_sweep.hpp"
#include "lettrine/render/outline_walk.hpp"

namespace lettrine::render {

// Rounds each edge to the nearest pixel boundary. A side that collapses to zero is widened by one
// pixel, on the side chosen from both edges' fractions. For example, x_min = x_max = 64 gives l =
// r = 1, and since 31 + 0 is not below 31, r becomes 2.
MonoBox mono_box(std::int64_t x_min, std::int64_t y_min, std::int64_t x_max, std::int64_t y_max) {
    // The low six bits read as a signed number, -32..31.
    auto s6 = [](std::int64_t v) { return ((v & 63) ^ 32) - 32; };
    MonoBox b{(x_min + 31) >> 6, (x_max + 32) >> 6, (y_min + 31) >> 6, (y_max + 32) >> 6};
    if (b.l == b.r) {
        if (((x_min + 31) & 63) + s6(x_max) < 31) --b.l; else ++b.r;
    }
    if (b.bo == b.t) {
        if (((y_min + 31) & 63) + s6(y_max) < 31) --b.bo; else ++b.t;
    }
    return b;
}

namespace {

// Feeds one contour walk to the rows' and the columns' builders, the latter
// with x and y exchanged (which commutes with the walk's truncating
// midpoints).
class BothPasses {
public:
    BothPasses(MonoOutlineProfileBuilder& rows, MonoOutlineProfileBuilder& columns) : rows_(rows), columns_(columns) {}

    void begin_contour(std::size_t c) {
        rows_.begin_contour(c);
        columns_.begin_contour(c);
    }
    void move_to(WalkPoint p) {
        rows_.move_to(p);
        columns_.move_to(swap(p));
    }
    void line_to(WalkPoint p) {
        rows_.line_to(p);
        columns_.line_to(swap(p));
    }
    void conic_to(WalkPoint c, WalkPoint p) {
        rows_.conic_to(c, p);
        columns_.conic_to(swap(c), swap(p));
    }
    void cubic_to(WalkPoint c1, WalkPoint c2, WalkPoint p) {
        rows_.cubic_to(c1, c2, p);
        columns_.cubic_to(swap(c1), swap(c2), swap(p));
    }
    void end_contour() {
        rows_.end_contour();
        columns_.end_contour();
    }

private:
    static WalkPoint swap(WalkPoint p) { return WalkPoint{p.y, p.x}; }

    MonoOutlineProfileBuilder& rows_;
    MonoOutlineProfileBuilder& columns_;
};

}  // namespace

error::FontResult<void> render_mono(const font::LoadedOutline& o, std::int64_t width, std::int64_t rows,
                                    std::int64_t pitch, std::span<std::uint8_t> buffer, MonoScratch& scratch) {
    // High precision needs the flag and (width - 1) + (rows - 1) at most 255, with a zero side
    // counting as 0. So 100 x 157 qualifies and 100 x 158 does not.
    const bool high = (o.flags & font::kOutlineHighPrecision) && (width - (width != 0)) + (rows - (rows != 0)) <= 255;
    const MonoPrecision pr = high ? MonoPrecision{12, 4096, 2048, 64, 256} : MonoPrecision{6, 64, 32, 1, 32};
    const auto flags = static_cast<std::uint32_t>(o.flags);
    // Flag bits 3 and 4 become bits 1 and 2, and bit 0 is set when flag 0x20 is clear; for
    // example, flags 0x08 give 3.
    const auto mode = static_cast<std::uint8_t>(((flags >> 2) & 6) | ((flags & 0x20) ? 0 : 1));
    auto scaled = [&pr](const font::OutlinePoint& p) { return mono_scaled(pr, p); };
    // The rows' profiles, and unless the outline asks for one pass, the
    // columns' from the same walk.
    MonoOutlineProfileBuilder row_builder(pr, rows, mode, o.contour_modes, scratch.passes[0], scratch);
    if (o.flags & font::kOutlineSinglePass) {
        if (auto r = walk_outline(o, scaled, row_builder); !r) return r;
        sweep_mono_profiles(scratch.passes[0], scratch, pr, false, width, rows, pitch, buffer);
        return {};
    }
    MonoOutlineProfileBuilder column_builder(pr, width, mode, o.contour_modes, scratch.passes[1], scratch);
    BothPasses both(row_builder, column_builder);
    if (auto r = walk_outline(o, scaled, both); !r) return r;
    sweep_mono_profiles(scratch.passes[0], scratch, pr, false, width, rows, pitch, buffer);
    sweep_mono_profiles(scratch.passes[1], scratch, pr, true, width, rows, pitch, buffer);
    return {};
}

}  // namespace lettrine::render
