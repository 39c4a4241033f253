/*
 * Interpolates untouched points of a glyph zone along one axis, one contour at a time. iup_impl
 * walks the contour list, finds the points whose touch bit for the axis is set, and calls seg for
 * each run of untouched points between two touched neighbours, including the run that wraps from
 * the last touched point back to the first. A contour with exactly one touched point is shifted
 * whole by that point's displacement, and one with none is left alone. Contour ends that go
 * backwards or past the arrays are skipped.
 */
#include "lettrine/tt/hinter/iup.hpp"

#include "lettrine/fixed.hpp"
#include "lettrine/tt/hinter/gs.hpp"

#include <algorithm>

namespace lettrine::tt::hinter::iup {

namespace {

using fixed::wrap_add;

}  // namespace

// Points whose original position lies at or beyond a reference follow that reference at their
// original offset, and points between them are placed in proportion to their unscaled coordinates.
// For example, with orus 0 and 100 and current 0 and 128, k is (128<<16 + 50) / 100 = 83886, and a
// point at orus 50 gets c_lo + round16(83886 * 50), half the span.
void seg(std::int32_t* cur, const std::int32_t* org, const std::int32_t* orus, std::size_t a, std::size_t b,
         std::size_t r1, std::size_t r2) noexcept {
    std::size_t lo = r1;
    std::size_t hi = r2;
    // lo becomes the reference with the smaller unscaled coordinate, so range below is never
    // negative.
    if (orus[r2] < orus[r1]) {
        lo = r2;
        hi = r1;
    }
    const std::int64_t o_lo = org[lo];
    const std::int64_t o_hi = org[hi];
    const std::int32_t c_lo = cur[lo];
    const std::int32_t c_hi = cur[hi];
    const std::int64_t range = std::int64_t{orus[hi]} - orus[lo];
    const std::int64_t span = std::int64_t{c_hi} - c_lo;
    std::int64_t k = 0;
    if (range != 0 && span != 0) {
        // The scale is computed on the magnitude so that the shift and the rounding half of range
        // act on non-negative values, and the sign is put back afterwards.
        const std::uint64_t mag = static_cast<std::uint64_t>(span < 0 ? -span : span);
        const auto q = static_cast<std::int64_t>(((mag << 16) + static_cast<std::uint64_t>(range) / 2) /
                                                 static_cast<std::uint64_t>(range));
        k = span < 0 ? -q : q;
    }
    for (std::size_t p = a; p <= b; ++p) {
        const std::int64_t o = org[p];
        if (o <= o_lo) {
            cur[p] = wrap_add(c_lo, o - o_lo);
        } else if (o >= o_hi) {
            cur[p] = wrap_add(c_hi, o - o_hi);
        } else if (range == 0 || span == 0) {
            cur[p] = c_lo;
        } else {
            cur[p] = wrap_add(c_lo, gs::round16(k * (std::int64_t{orus[p]} - orus[lo])));
        }
    }
}

void iup_impl(zone::GlyphZone& zone, std::uint8_t axis) noexcept {
    if (zone.contour_count == 0 || zone.contour_ends.empty()) return;
    const bool x = axis == 1;
    const std::uint8_t bit = x ? zone::kTouchedX : zone::kTouchedY;
    std::int32_t* cur = x ? zone.cur_x.data() : zone.cur_y.data();
    const std::int32_t* org = x ? zone.org_x.data() : zone.org_y.data();
    const std::int32_t* orus = x ? zone.orus_x.data() : zone.orus_y.data();
    // The bound uses the x arrays and the flags for either axis, and every accepted contour end
    // must be below it.
    const std::size_t n = std::min({zone.cur_x.size(), zone.org_x.size(), zone.orus_x.size(), zone.flags.size()});
    std::size_t first = 0;
    for (std::size_t c = 0; c < zone.contour_ends.size() && c < zone.contour_count; ++c) {
        const std::size_t end = zone.contour_ends[c];
        if (end < first || end >= n) {
            // A malformed contour list: leave this contour, go on after it.
            first = end + 1;
            continue;
        }
        const std::size_t last = end;
        std::size_t i = first;
        while (i <= last && !(zone.flags[i] & bit)) ++i;
        if (i <= last) {
            std::size_t g = i;
            bool several = false;
            for (std::size_t j = i + 1; j <= last; ++j) {
                if (!(zone.flags[j] & bit)) continue;
                if (j > g + 1) seg(cur, org, orus, g + 1, j - 1, g, j);
                g = j;
                several = true;
            }
            if (several) {
                // The wrap-around runs (after the last touched point, and before the first) both
                // use g and i as references.
                if (g + 1 <= last) seg(cur, org, orus, g + 1, last, g, i);
                if (first < i) seg(cur, org, orus, first, i - 1, g, i);
            } else {
                // With only one touched point there is no pair to interpolate between, so every
                // other point takes its displacement.
                const std::int64_t delta = std::int64_t{cur[i]} - org[i];
                if (delta != 0) {
                    for (std::size_t p = first; p <= last; ++p) {
                        if (p != i) cur[p] = wrap_add(cur[p], delta);
                    }
                }
            }
        }
        first = last + 1;
    }
}

}  // namespace lettrine::tt::hinter::iup
