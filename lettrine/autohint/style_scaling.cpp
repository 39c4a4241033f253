// Scaling measured style metrics to a size: widths scaled, the x-height
// fitted to the grid (which may adjust the vertical scale), blue zones
// snapped and activated; and the condensing of measured widths.
#include "lettrine/autohint/style_metrics.hpp"
#include "lettrine/fixed.hpp"
#include "lettrine/autohint/trace_text.hpp"

#include <algorithm>
#include <cstdlib>

namespace lettrine::autohint {

using namespace types;
using fixed::mul_fix;

namespace {

using trace::kTarget;

// Wraps trace::enabled so that the formatting of each trace message is skipped entirely while
// tracing is off.
bool tracing() { return trace::enabled(); }

// Sets each width's current and fitted values to its scaled original. The axis counts as extra
// light when the scaled standard width is under 40, that is, under 40/64 of the 64-unit pixel that
// the zone fitting below rounds to.
void scale_widths(MetricsAxis& axis, std::int32_t scale) {
    for (auto& w : axis.widths) w.cur = w.fit = mul_fix(w.org, scale);
    axis.extra_light = mul_fix(axis.standard_width, scale) < 40;
}

}  // namespace

// An insertion sort keeps equal widths in their order. Each cluster then grows while a width stays
// within threshold of the cluster's first member, and collapses to the truncated mean of its
// members. Example: 10, 12, 14, 40 with threshold 5 averages 10..14 to 12, leaving count 2 holding
// 12 and 40.
void latin::sort_and_quantize_widths(std::size_t& count, std::span<WidthRecord> widths, std::int32_t threshold) {
    const std::size_t n = std::min(count, widths.size());
    // With fewer than two widths there is nothing to merge, and count is left exactly as passed.
    if (n < 2) return;
    for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t j = i; j > 0 && widths[j].org < widths[j - 1].org; --j) std::swap(widths[j], widths[j - 1]);
    }
    std::size_t start = 0;
    std::int64_t base = widths[0].org;
    for (std::size_t i = 1; i < n; ++i) {
        const bool last = i + 1 == n;
        const std::int64_t gap = static_cast<std::int64_t>(widths[i].org) - base;
        if (!last && gap <= threshold) continue;
        const std::size_t end = (last && gap <= threshold) ? i + 1 : i;
        std::int64_t sum = 0;
        for (std::size_t k = start; k < end; ++k) sum += widths[k].org;
        widths[start].org = static_cast<std::int32_t>(sum / static_cast<std::int64_t>(end - start));
        for (std::size_t k = start + 1; k < end; ++k) widths[k].org = 0;
        if (!last) {
            start = i + 1;
            base = widths[i + 1].org;
            // A cluster that would start at the last index is closed by the
            // next round of the loop; one left alone keeps its value.
        }
    }
    // Index 0 always holds the first cluster's mean. Later slots zeroed above are dropped here, so
    // any later width whose value is 0 is dropped with them.
    std::size_t kept = 1;
    for (std::size_t i = 1; i < n; ++i) {
        if (widths[i].org != 0) widths[kept++] = widths[i];
    }
    count = kept;
}

std::int32_t latin::metrics_scale_dim_with_increase_x_height(AfLatinMetrics& m, std::int32_t x_scale,
                                                             std::int32_t y_scale, std::uint32_t increase_limit,
                                                             std::uint32_t ppem) {
    MetricsAxis& h = m.axis[0];
    h.scale = x_scale;
    h.delta = 0;
    scale_widths(h, x_scale);

    MetricsAxis& v = m.axis[1];
    const std::size_t count = std::min(v.blue_count, v.blues.size());
    for (std::size_t i = 0; i < count; ++i) {
        const BlueZone& z = v.blues[i];
        // The x-height fit is driven only by the first of the counted zones that has bit 0x10. The
        // break below stops after that zone whether or not the scale changed.
        if (!(z.flags & 0x10)) continue;
        const std::int32_t scaled = mul_fix(z.shoot.org, y_scale);
        const bool increase = ppem > 5 && increase_limit != 0 && ppem <= increase_limit;
        // Rounds down to a multiple of 64 after adding a bias of 40, or 52 at the listed small
        // sizes. Example: scaled 598 gives 576 normally, but 640 when increasing.
        const std::int32_t fitted = fixed::wrap32((std::int64_t{scaled} + (increase ? 52 : 40)) & ~std::int64_t{63});
        if (tracing()) {
            log::write(log::Level::Trace, kTarget,
                       trace::format("[XHT] ai={} shoot_org={} scaled={} fitted={} v_in={}", i, z.shoot.org, scaled,
                                   fitted, y_scale));
        }
        if (fitted != scaled) {
            // Stretches the scale so that this overshoot lands exactly on its fitted value. A zero
            // scaled height yields the largest scale, which the distance check below must still
            // accept.
            const std::int32_t new_scale =
                scaled == 0 ? 0x7FFFFFFF
                            : static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                  fixed::lt_mul_div_long(y_scale, fitted, scaled), INT32_MIN, INT32_MAX));
            // The new scale is kept only if the largest extent (units per em, or any zone's
            // highest or negated lowest) moves by at most 127 scaled units, rounded half away from
            // zero.
            std::int64_t extent = m.units_per_em;
            for (const auto& b : v.blues) extent = std::max({extent, std::int64_t{b.highest}, -std::int64_t{b.lowest}});
            const std::int64_t diff = std::int64_t{new_scale} - y_scale;
            const std::int64_t prod = extent * diff;
            const std::int64_t dist = std::abs((prod + (prod < 0 ? -0x8000 : 0x8000)) / 0x10000);
            if (dist <= 127) y_scale = new_scale;
            if (tracing()) {
                log::write(log::Level::Trace, kTarget, trace::format("[XHT] adjusted v_scale={} dist={}", y_scale, dist));
            }
        }
        break;
    }

    // From here on, every vertical width and zone uses this possibly adjusted scale, and the same
    // value is returned.
    v.scale = y_scale;
    v.delta = 0;
    scale_widths(v, y_scale);
    for (std::size_t i = 0; i < count; ++i) {
        BlueZone& z = v.blues[i];
        z.ref.cur = z.ref.fit = mul_fix(z.ref.org, y_scale);
        z.shoot.cur = z.shoot.fit = mul_fix(z.shoot.org, y_scale);
        z.flags &= ~kZoneActive;
        const std::int32_t d = mul_fix(fixed::wrap32(std::int64_t{z.ref.org} - z.shoot.org), y_scale);
        // A zone whose scaled distance from reference to overshoot exceeds 48 stays inactive and
        // keeps its unrounded values.
        if (d < -48 || d > 48) continue;
        z.ref.fit = fixed::pix_round(z.ref.cur);
        const std::int32_t e = -d;
        std::int32_t o = 0;
        // The overshoot snaps to 0, 32 or 64 units on either side of the rounded reference.
        // Example: reference 0 and overshoot -40 once scaled give d 40 and e -40, so shoot.fit
        // ends 32 below ref.fit.
        if (e >= 48) o = 64;
        else if (e >= 32) o = 32;
        else if (e > -32) o = 0;
        else if (e > -48) o = -32;
        else o = -64;
        z.shoot.fit = z.ref.fit + o;
        z.flags |= kZoneActive;
    }
    // A zone of the second top kind gives way to any other active zone it
    // overlaps once fitted.
    for (std::size_t i = 0; i < count; ++i) {
        BlueZone& z = v.blues[i];
        // Only zones with bit 0x4 are dropped, and only zones without it can drop them, so the
        // result does not depend on loop order.
        if (!(z.flags & kZoneActive) || !(z.flags & 0x4)) continue;
        for (std::size_t k = 0; k < count; ++k) {
            const BlueZone& o = v.blues[k];
            if (!(o.flags & kZoneActive) || (o.flags & 0x4)) continue;
            if (o.ref.fit <= z.shoot.fit && o.shoot.fit >= z.ref.fit) {
                z.flags &= ~kZoneActive;
                break;
            }
        }
    }
    if (tracing()) {
        log::write(log::Level::Trace, kTarget,
                   trace::format("[XHT] VERT v_out={} base={}", y_scale, count != 0 ? v.blues[0].ref.fit : 0));
    }
    return y_scale;
}

// Unlike the latin path, this leaves widths untouched and also records the scale in org_scale;
// zones get the same 48-unit activation test.
void cjk::scale_axis(MetricsAxis& axis, std::int32_t scale) {
    axis.scale = scale;
    axis.delta = 0;
    axis.org_scale = scale;
    const std::size_t count = std::min(axis.blue_count, axis.blues.size());
    for (std::size_t i = 0; i < count; ++i) {
        BlueZone& z = axis.blues[i];
        z.ref.cur = z.ref.fit = mul_fix(z.ref.org, scale);
        z.shoot.cur = z.shoot.fit = mul_fix(z.shoot.org, scale);
        z.flags &= ~kZoneActive;
        const std::int32_t d = mul_fix(fixed::wrap32(std::int64_t{z.ref.org} - z.shoot.org), scale);
        if (d < -48 || d > 48) continue;
        z.ref.fit = fixed::pix_round(z.ref.cur);
        const std::int32_t back = scale == 0 ? 0x7FFFFFFF : fixed::div_fix(z.ref.fit, scale);
        const std::int32_t delta = fixed::wrap32(std::int64_t{back} - z.shoot.org);
        // The overshoot is measured in font units against the rounded reference mapped back, then
        // scaled and rounded to a pixel. Below 32 it becomes 0. Otherwise shoot.fit sits that far
        // below the reference when the mapped-back reference is at or above the overshoot, and
        // above it otherwise.
        std::int32_t over = fixed::pix_round(mul_fix(delta < 0 ? -delta : delta, scale));
        if (over < 32) over = 0;
        z.shoot.fit = delta >= 0 ? z.ref.fit - over : z.ref.fit + over;
        z.flags |= kZoneActive;
    }
}

}  // namespace lettrine::autohint
