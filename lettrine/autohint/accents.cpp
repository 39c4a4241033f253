// Contour routines and the accent rules: extents, highest and lowest
// contours, horizontal overlap, moves of whole contours, the tilde stretch
// and grid placement, hooks kept off blue zones, and the one-pixel gap
// between accents and their base. Heights are taken in 64 bits: a
// one-point contour has the empty extents (0x7FFFFFFF, -0x80000000).
#include "lettrine/autohint/accents.hpp"
#include "lettrine/autohint/accent_classes.hpp"
#include "lettrine/fixed.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace lettrine::autohint::latin {

using namespace types;
namespace pf = point_flags;

namespace {

// The empty extents are reversed, so any real point lowers the minimum and raises the maximum, and
// their difference is negative.
constexpr std::int32_t kEmptyMin = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kEmptyMax = std::numeric_limits<std::int32_t>::min();

std::int32_t w32(std::int64_t v) { return fixed::wrap32(v); }

// Follows next links from the contour's first point until the chain returns to it; the guard and
// the index check stop a broken chain after at most one visit per point.
std::vector<Index> ring(const GlyphHints& h, std::size_t c) {
    std::vector<Index> r;
    if (c >= h.contours.size()) return r;
    const Index first = h.contours[c];
    Index p = first;
    for (std::size_t guard = 0; p < h.points.size() && guard < h.points.size(); ++guard) {
        r.push_back(p);
        p = h.points[p].next;
        if (p == first) break;
    }
    return r;
}

bool on_curve(const HintPoint& p) { return !(p.flags & (pf::kConic | pf::kCubic)); }

// These read the cached extents, so recompute_vertical_extrema must have run since the last move
// and c must be a valid contour index.
std::int64_t ymin(const GlyphHints& h, std::size_t c) { return h.contour_y_min[c]; }
std::int64_t ymax(const GlyphHints& h, std::size_t c) { return h.contour_y_max[c]; }
std::int64_t height(const GlyphHints& h, std::size_t c) { return ymax(h, c) - ymin(h, c); }

void move_contour(GlyphHints& h, std::size_t c, std::int64_t by) {
    for (const Index i : ring(h, c)) h.points[i].y = w32(h.points[i].y + by);
}

// Half the rounding of a small height, so a moved contour keeps its
// rounded height centred.
std::int64_t half_height_round(std::int64_t hgt) {
    // Only heights under three pixels are corrected: 100 rounds to 128 and gives 14, 80 rounds to
    // 64 and gives -8.
    return hgt < 192 ? (((hgt + 32) & ~std::int64_t{63}) - hgt) / 2 : 0;
}

// Rounds to the nearest whole pixel, halves up: 96 gives 128, 95 gives 64.
std::int64_t pix_round64(std::int64_t v) { return (v + 32) & ~std::int64_t{63}; }

// The smallest depth of the tilde's wave (troughs from the bottom, crests
// from the top) of at least an eighth of its height; 0 without one.
std::int64_t wave_depth(const GlyphHints& h, std::size_t c) {
    const std::int64_t y0 = ymin(h, c), y1 = ymax(h, c), hgt = y1 - y0;
    const auto r = ring(h, c);
    std::int64_t best = -1;
    // k runs from 1 to the size so the first ring point is examined last; a candidate is an
    // on-curve point whose off-curve neighbours share its y, strictly inside the contour's extent.
    for (std::size_t k = 1; k <= r.size() && !r.empty(); ++k) {
        const Index i = r[k % r.size()];
        const HintPoint& p = h.points[i];
        const HintPoint& pv = h.points[p.prev];
        const HintPoint& nx = h.points[p.next];
        if (!on_curve(p) || on_curve(pv) || on_curve(nx)) continue;
        if (pv.y != p.y || nx.y != p.y || p.y == y0 || p.y == y1) continue;
        Index a = p.prev, b = p.next;
        for (std::size_t g = 0; g < r.size() && !on_curve(h.points[a]); ++g) a = h.points[a].prev;
        for (std::size_t g = 0; g < r.size() && !on_curve(h.points[b]); ++g) b = h.points[b].next;
        std::int64_t depth;
        // The nearest on-curve points on both sides lying above mark a trough, measured from the
        // bottom; both lying below mark a crest, measured from the top; mixed sides are skipped.
        if (h.points[a].y > p.y && h.points[b].y > p.y) depth = p.y - y0;
        else if (h.points[a].y < p.y && h.points[b].y < p.y) depth = y1 - p.y;
        else continue;
        if (depth >= hgt / 8 && (best < 0 || depth < best)) best = depth;
    }
    return best < 0 ? 0 : best;
}

// Touched on-curve points are skipped by the strong-point pass of align_points and anchor the
// weak-point interpolation, so the contour keeps its vertical position.
void exclude(GlyphHints& h, std::size_t c) {
    for (const Index i : ring(h, c)) {
        h.points[i].flags |= pf::kExcluded;
        if (on_curve(h.points[i])) h.points[i].flags |= pf::kTouchY;
    }
}

// Moves a top tilde to whole pixels; returns the move.
std::int64_t place_top_tilde(GlyphHints& h, std::size_t c) {
    // Bounds are taken from the points, not the cache, because the stretch may have moved them: lo
    // 100 with height 100 moves by 28 + 14 = 42.
    const auto [lo, hi] = contour_y_bounds(h, c);
    const std::int64_t hgt = std::int64_t{hi} - lo;
    if (hgt <= 0) return 0;
    const std::int64_t shift = pix_round64(lo) - lo + half_height_round(hgt);
    move_contour(h, c, shift);
    return shift;
}

// Lowest bottom wins, a tie goes to the lower top; contour 0 is returned when it is the only one.
std::size_t lowest_contour(const GlyphHints& h) {
    std::size_t best = 0;
    for (std::size_t c = 1; c < h.contours.size(); ++c) {
        if (ymin(h, c) < ymin(h, best) || (ymin(h, c) == ymin(h, best) && ymax(h, c) < ymax(h, best))) best = c;
    }
    return best;
}

struct ZoneLines {
    std::optional<std::int32_t> cap_top, cap_base, x_top, small_base;
};

// Reads the vertical axis: each line is the current overshoot of the first zone, among the first
// blue_count, whose flags hold all the given bits, and is empty when none does.
ZoneLines zone_lines(const AfLatinMetrics& m) {
    ZoneLines z;
    const auto& a = m.axis[1];
    const std::size_t count = std::min(a.blue_count, a.blues.size());
    auto first = [&](std::uint32_t bits) -> std::optional<std::int32_t> {
        for (std::size_t i = 0; i < count; ++i) {
            if ((a.blues[i].flags & bits) == bits) return a.blues[i].shoot.cur;
        }
        return std::nullopt;
    };
    z.cap_top = first(0x1 | 0x2);
    z.cap_base = first(0x1 | 0x20);
    z.x_top = first(0x1 | 0x10);
    z.small_base = first(0x1 | 0x40);
    return z;
}

}  // namespace

// Fewer than two points yield the reversed empty extents, whose negative height makes every caller
// skip the contour.
std::pair<std::int32_t, std::int32_t> contour_y_bounds(const GlyphHints& h, std::size_t c) {
    const auto r = ring(h, c);
    if (r.size() < 2) return {kEmptyMin, kEmptyMax};
    std::int32_t lo = kEmptyMin, hi = kEmptyMax;
    for (const Index i : r) {
        lo = std::min(lo, h.points[i].y);
        hi = std::max(hi, h.points[i].y);
    }
    return {lo, hi};
}

void recompute_vertical_extrema(GlyphHints& h) {
    h.contour_y_min.assign(h.contours.size(), kEmptyMin);
    h.contour_y_max.assign(h.contours.size(), kEmptyMax);
    for (std::size_t c = 0; c < h.contours.size(); ++c) {
        const auto [lo, hi] = contour_y_bounds(h, c);
        h.contour_y_min[c] = lo;
        h.contour_y_max[c] = hi;
    }
}

// Highest top wins, a tie goes to the higher bottom; the loop also stops at the cache size.
std::size_t find_highest_contour(const GlyphHints& h) {
    std::size_t best = 0;
    for (std::size_t c = 1; c < h.contours.size() && c < h.contour_y_max.size(); ++c) {
        if (ymax(h, c) > ymax(h, best) || (ymax(h, c) == ymax(h, best) && ymin(h, c) > ymin(h, best))) best = c;
    }
    return best;
}

// Among contours whose bottom lies below the highest contour's bottom, picks the one with the
// highest top; returns 0 with fewer than three contours or no such contour.
std::size_t find_second_highest_contour(const GlyphHints& h) {
    if (h.contours.size() < 3) return 0;
    const std::size_t top = find_highest_contour(h);
    std::optional<std::size_t> best;
    for (std::size_t c = 0; c < h.contours.size(); ++c) {
        if (c == top || ymin(h, c) >= ymin(h, top)) continue;
        if (!best || ymax(h, c) > ymax(h, *best)) best = c;
    }
    return best.value_or(0);
}

// Compares the x range of contour c with the union of the x ranges of all other contours, ignoring
// contours of fewer than three points; true when either end of c lies inside the others' range or
// c spans it.
bool contour_horizontal_overlap(const GlyphHints& h, std::size_t c) {
    std::optional<std::pair<std::int32_t, std::int32_t>> own, others;
    for (std::size_t k = 0; k < h.contours.size(); ++k) {
        const auto r = ring(h, k);
        if (r.size() < 3) continue;
        auto& range = k == c ? own : others;
        for (const Index i : r) {
            const std::int32_t x = h.points[i].x;
            if (!range) range = std::pair{x, x};
            range->first = std::min(range->first, x);
            range->second = std::max(range->second, x);
        }
    }
    if (!own || !others) return false;
    const auto [f, e] = *own;
    const auto [b, g] = *others;
    return (e >= b && e <= g) || (f >= b && f <= g) || (f <= b && g <= e);
}

// Moves each contour of positive cached height whose bottom lies strictly above level; the cache
// is not refreshed here.
void move_contours_up(GlyphHints& h, std::int32_t level, std::int32_t amount) {
    for (std::size_t c = 0; c < h.contours.size(); ++c) {
        if (level < ymin(h, c) && ymin(h, c) < ymax(h, c)) move_contour(h, c, amount);
    }
}

void move_contours_down(GlyphHints& h, std::int32_t level, std::int32_t amount) {
    for (std::size_t c = 0; c < h.contours.size(); ++c) {
        if (ymin(h, c) < ymax(h, c) && ymax(h, c) < level) move_contour(h, c, -std::int64_t{amount});
    }
}

// Excludes every contour whose bottom is at or above the tilde's bottom, itself included, even
// when no stretch follows; then scales the tilde about its bottom to the wave depth plus a pixel.
// Height 40 with depth 20 targets 84, so the top point moves up 44 and 44 is returned.
std::int32_t stretch_top_tilde(GlyphHints& h, std::size_t c) {
    if (c >= h.contours.size()) return 0;
    const std::int64_t y0 = ymin(h, c);
    const std::int64_t hgt = height(h, c);
    if (hgt <= 0) return 0;
    const std::int64_t w = wave_depth(h, c);
    for (std::size_t k = 0; k < h.contours.size(); ++k) {
        if (y0 <= ymin(h, k) && ymin(h, k) < ymax(h, k)) exclude(h, k);
    }
    const std::int64_t t = w + 64;
    if (t <= hgt) return 0;
    for (const Index i : ring(h, c)) h.points[i].y = w32(y0 + t * (h.points[i].y - y0) / hgt);
    return w32(t - hgt);
}

// Separated dots get 0, so only a contour without height passes the check in separate_accents;
// otherwise two thirds of the x zone span (512 gives 341), else half the capital span, else 0.4 em
// scaled.
std::int32_t vertical_separation_accent_height_limit(const AfLatinMetrics& m, std::uint32_t cls) {
    if (cls & accents::cls::kSeparatedDot) return 0;
    const ZoneLines z = zone_lines(m);
    if (z.x_top && z.small_base) return w32(2 * (std::int64_t{*z.x_top} - *z.small_base) / 3);
    if (z.cap_top && z.cap_base) return w32((std::int64_t{*z.cap_top} - *z.cap_base) / 2);
    return fixed::mul_fix(m.axis[1].scale, w32(std::int64_t{m.units_per_em} * 4 / 10));
}

void adjust_tildes(GlyphHints& h, std::uint32_t cls) {
    using namespace accents::cls;
    if (!(cls & (kTildeTop | kTildeBottom | kAboveTilde)) || h.contours.empty()) return;
    recompute_vertical_extrema(h);
    // The tilde sits below the highest contour, so everything whose bottom is above the tilde's
    // moves by the tilde's growth plus its grid shift and keeps its distance.
    if (cls & kAboveTilde) {
        const std::size_t t = find_second_highest_contour(h);
        if (height(h, t) > 0) {
            const std::int64_t g = stretch_top_tilde(h, t);
            const std::int64_t shift = place_top_tilde(h, t);
            recompute_vertical_extrema(h);
            for (std::size_t k = 0; k < h.contours.size(); ++k) {
                if (ymin(h, k) > ymin(h, t) && ymin(h, k) < ymax(h, k)) move_contour(h, k, shift + g);
            }
            recompute_vertical_extrema(h);
        }
    }
    if (cls & kTildeTop) {
        const std::size_t t = find_highest_contour(h);
        if (height(h, t) > 0) {
            stretch_top_tilde(h, t);
            place_top_tilde(h, t);
            recompute_vertical_extrema(h);
        }
    }
    if (cls & kTildeBottom) {
        const std::size_t t = lowest_contour(h);
        const std::int64_t y0 = ymin(h, t), y1 = ymax(h, t), hgt = y1 - y0;
        if (hgt > 0) {
            const std::int64_t w = wave_depth(h, t);
            for (std::size_t k = 0; k < h.contours.size(); ++k) {
                if (ymin(h, k) < ymax(h, k) && ymax(h, k) <= y0) exclude(h, k);
            }
            if (hgt < w + 64) {
                // A bottom tilde is scaled about its top so it grows downward, towards the marks
                // below it.
                for (const Index i : ring(h, t)) h.points[i].y = w32(y1 + (w + 64) * (h.points[i].y - y1) / hgt);
            }
            const auto [lo, hi] = contour_y_bounds(h, t);
            const std::int64_t nh = std::int64_t{hi} - lo;
            // Puts the top on the nearest pixel, less half the rounding of the new height.
            move_contour(h, t, pix_round64(hi) - hi - half_height_round(nh));
            recompute_vertical_extrema(h);
        }
    }
}

// Needs metrics. The margin is a seventh of the zone span plus a quarter pixel (span 448 gives
// 80); edges beyond it get kNoBlue, which compute_blue_edges skips.
void mark_hook_edges(GlyphHints& h, std::uint32_t cls) {
    using namespace accents::cls;
    if (!h.metrics || !(cls & (kCapitalHookTop | kCapitalAttachedBelow | kSmallHookTop | kSmallAttachedBelow))) return;
    const ZoneLines z = zone_lines(*h.metrics);
    auto mark = [&](std::optional<std::int32_t> top, std::optional<std::int32_t> base, bool above) {
        if (!top || !base) return;
        const std::int64_t margin = (std::int64_t{*top} - *base) / 7 + 16;
        for (HintEdge& e : h.axis[1].edges) {
            if (above ? e.pos > *top + margin : e.pos < *base - margin) e.flags |= edge_flags::kNoBlue;
        }
    };
    if (cls & kCapitalHookTop) mark(z.cap_top, z.cap_base, true);
    if (cls & kCapitalAttachedBelow) mark(z.cap_top, z.cap_base, false);
    if (cls & kSmallHookTop) mark(z.x_top, z.small_base, true);
    if (cls & kSmallAttachedBelow) mark(z.x_top, z.small_base, false);
}

void separate_accents(GlyphHints& h, std::uint32_t cls) {
    using namespace accents::cls;
    if (h.contours.size() < 2 || !h.metrics) return;
    recompute_vertical_extrema(h);
    const std::int64_t limit = vertical_separation_accent_height_limit(*h.metrics, cls);
    const std::size_t n = h.contours.size();
    std::optional<std::size_t> top;
    // The class decides which contour is the accent above: the second highest for double accents,
    // and for a class below only when a double accent is also set and there are more than two
    // contours.
    if (cls & kAbove) {
        top = (cls & kDoubleAbove) ? find_second_highest_contour(h) : find_highest_contour(h);
    } else if ((cls & kDoubleAbove) && !(cls & kBelow)) {
        if (n <= 2) return;
        top = find_second_highest_contour(h);
    } else if (cls & kBelow) {
        if ((cls & kDoubleAbove) && n > 2) top = find_second_highest_contour(h);
    } else {
        return;
    }
    if (top) {
        std::size_t t = *top;
        if (!contour_horizontal_overlap(h, t) || height(h, t) > limit) return;
        const std::int64_t bt = ymin(h, t), bs = ymax(h, t), hgt = bs - bt;
        // gap is the smallest distance under a pixel from the accent's bottom down to the top of
        // any contour that starts lower; up = 64 - gap makes it a whole pixel. gap 40 gives up 24;
        // no near contour gives up 0 and no move.
        std::int64_t gap = 64;
        for (std::size_t k = 0; k < n; ++k) {
            if (k == t || ymin(h, k) >= bt) continue;
            const std::int64_t d = bt - ymax(h, k);
            if (d < 64) gap = std::min(gap, d);
        }
        const std::int64_t up = 64 - gap;
        std::int64_t value = up, extra = 0;
        if (cls & (kTildeTop | kAboveTilde)) {
            if (!(cls & (kAboveTilde | kAbove))) t = find_highest_contour(h);
            const std::int64_t r = ((cls & kTildeTop) && (cls & kDoubleAbove)) ? bs : bt;
            // When the accent's reference edge would land on the pixel grid, the tilde's
            // half-height rounding is added as extra.
            extra = ((r + up) & 63) != 0 ? 0 : half_height_round(height(h, t));
            if (((cls & kAboveTilde) && (cls & kDoubleAbove)) || ((cls & kTildeTop) && (cls & kAbove))) value = up + extra;
        }
        if (value != 0 && value >= -2 && !(up >= 67 && value > 66)) {
            // The level lies an eighth of the accent's height below its bottom, so the accent and
            // the contours above it move while the base stays.
            move_contours_up(h, w32(bt - hgt / 8), w32(up));
            if ((cls & kTildeTop) && (cls & kDoubleAbove)) move_contours_up(h, w32(bs - hgt / 8), w32(extra));
            recompute_vertical_extrema(h);
        }
    }
    if (!(cls & kBelow)) return;
    // Mirrors the upper case: the lowest contour is the mark, and the gap is measured up to the
    // bottoms of contours whose tops are higher.
    const std::size_t t = lowest_contour(h);
    if (!contour_horizontal_overlap(h, t) || height(h, t) > limit) return;
    const std::int64_t bs = ymax(h, t), hgt = height(h, t);
    std::int64_t gap = 64;
    for (std::size_t k = 0; k < n; ++k) {
        if (k == t || ymax(h, k) <= bs) continue;
        const std::int64_t d = ymin(h, k) - bs;
        if (d < 64) gap = std::min(gap, d);
    }
    const std::int64_t down = 64 - gap;
    std::int64_t value = down;
    if ((cls & kTildeBottom) && ((bs - down) & 63) == 0) value += half_height_round(hgt);
    if (value != 0 && value >= -2 && !(down >= 67 && value > 66)) {
        // Contours whose top lies under the mark's top plus an eighth of its height move down.
        move_contours_down(h, w32(bs + hgt / 8), w32(down));
        recompute_vertical_extrema(h);
    }
}

}  // namespace lettrine::autohint::latin
