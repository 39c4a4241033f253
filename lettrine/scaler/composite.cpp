// Hinted composites are scaled component by component: each component is
// scaled (and hinted with its own instructions) as a glyph of its own, then
// mapped by its 2x2 transform and moved by its offset. The composite keeps
// its outline's contour list; the components arrive in the same order.
#include "lettrine/scaler/scale_walk.hpp"

#include "lettrine/fixed.hpp"

namespace lettrine::scaler::detail {

using error::FontError;
using error::FontResult;
using fixed::mul_fix;
using fixed::pix_floor;
using fixed::pix_round;
using fixed::wrap32;

// Each component costs one budget unit and is scaled by scale_walked one depth deeper with the
// child options. Its points are made absolute, transformed and offset, then appended to out in
// component order along with their tags. The first failure is returned as is.
FontResult<ScaledComponents> scale_composite_components(const ScalingFace& face,
                                                       const tt::glyf::GlyphOutline& composite,
                                                       const ScaleOptions& parent, std::int32_t xs, std::int32_t ys,
                                                       std::uint32_t& budget, std::uint8_t depth) {
    ScaledComponents out;
    ScaleOptions child;
    // The child keeps only the parent's italic bit, always gains stem adjustment, and keeps only
    // the high byte of pair.
    child.option = (parent.option & option::kItalic) | option::kStemAdjust;
    child.mono = parent.mono;
    child.render_mode = parent.render_mode;
    child.native = false;
    child.pair = static_cast<std::uint16_t>(parent.pair & 0xFF00);
    child.context = parent.context;
    child.hdmx = parent.hdmx;
    // One scale set, chosen without metrics, serves every component.
    const ScaleSet scales = scale_set_without_metrics(face.data, face.scale);
    for (const auto& c : composite.components) {
        if (auto taken = take_component(budget, depth); !taken) return std::unexpected(taken.error());
        const auto deeper = static_cast<std::uint8_t>(depth + 1);
        auto scaled = scale_walked(face, c.glyph_index, scales, child, true, budget, deeper);
        if (!scaled) return std::unexpected(scaled.error());
        const ScaledGlyph& g = scaled->glyph;
        // Back to absolute positions with the component's origin, then
        // through its transform.
        const std::int64_t ox = std::int64_t{pix_floor(g.control_box.x_min)} + g.pp1x;
        // The x origin adds the component's pp1x to its floored box minimum, while the y origin
        // uses the floored minimum alone.
        const std::int64_t oy = pix_floor(g.control_box.y_min);
        std::vector<tt::glyf::GlyphPoint> placed;
        placed.reserve(g.points.size());
        for (const auto& p : g.points) {
            const std::int32_t x = wrap32(p.x + ox), y = wrap32(p.y + oy);
            // This is the 2x2 transform in 16.16: x' = xx·x + xy·y and y' = yx·x + yy·y, each
            // wrapped to 32 bits.
            const std::int32_t tx = wrap32(std::int64_t{mul_fix(c.xy, y)} + mul_fix(c.xx, x));
            const std::int32_t ty = wrap32(std::int64_t{mul_fix(c.yy, y)} + mul_fix(c.yx, x));
            // The last field is set for any nonzero tag.
            placed.push_back({tx, ty, p.tag, p.tag != 0});
        }
        std::int32_t dx = 0, dy = 0;
        if (c.args_are_xy_values) {
            // The offsets are in font units and are scaled to the glyph's scale here.
            dx = mul_fix(c.argument1, xs);
            dy = mul_fix(c.argument2, ys);
            // dy is always rounded to the pixel grid, but dx only in mono mode.
            if (c.round_xy_to_grid) {
                dy = pix_round(dy);
                if (parent.render_mode == font::RenderMode::Mono) dx = pix_round(dx);
            }
        } else {
            // This is point matching: the offset moves the child's placed point onto a point
            // already in out from earlier components. An index out of range for either side gives
            // InvalidGlyphComposite.
            const auto parent_point = static_cast<std::uint32_t>(c.argument1);
            const auto child_point = static_cast<std::uint32_t>(c.argument2);
            if (parent_point >= out.points.size() || child_point >= placed.size()) {
                return error::fail(FontError::Kind::InvalidGlyphComposite);
            }
            dx = wrap32(std::int64_t{out.points[parent_point].x} - placed[child_point].x);
            dy = wrap32(std::int64_t{out.points[parent_point].y} - placed[child_point].y);
        }
        // The combined point count must stay below 65536.
        if (out.points.size() + placed.size() >= 65536) return error::fail(FontError::Kind::ArrayAllocationTooLarge);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            auto p = placed[i];
            p.x = wrap32(std::int64_t{p.x} + dx);
            p.y = wrap32(std::int64_t{p.y} + dy);
            out.points.push_back(p);
            // Each tag comes from the component's tag list, or from the point's own byte beyond
            // that list.
            out.tags.push_back(i < g.tags.size() ? g.tags[i] : g.points[i].tag);
        }
        // When several components carry USE_MY_METRICS, the last one wins.
        if (c.use_my_metrics) {
            out.use_my_metrics = ComponentMetrics{g.advance, g.centring_advance, g.pp1x, g.pp2x, g.pp3y, g.pp4y};
        }
    }
    return out;
}

}  // namespace lettrine::scaler::detail
