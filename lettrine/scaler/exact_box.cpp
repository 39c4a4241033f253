/*
 * Computes the bounding box of an outline's actual curves. exact_box first boxes the on-curve
 * points and returns at once if that box equals the given control_box. Otherwise Walk follows
 * every contour through walk_contour, passing each arc to bbox_conic_to or bbox_cubic_check, which
 * widen the shared box in place only when a control lies outside it. A contour end out of order or
 * out of range, or a tag sequence the walk cannot follow, makes it return control_box instead.
 */
#include "lettrine/scaler/exact_box.hpp"

#include "lettrine/fixed.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

namespace lettrine::scaler {

namespace {

using fixed::wrap32;

// Midpoint of two coordinates, rounded toward zero.
std::int32_t mid(std::int32_t a, std::int32_t b) noexcept { return wrap32((std::int64_t{a} + b) / 2); }

// The largest value a cubic with control values q1..q4 reaches (q1 and q4
// are its ends), relative to the same origin. Halving the control polygon
// toward its higher half converges on the peak; the values are scaled
// first so that the halvings keep enough precision.
std::int64_t cubic_peak(std::int64_t q1, std::int64_t q2, std::int64_t q3, std::int64_t q4) noexcept {
    // OR-ing the magnitudes gives a value whose highest set bit is that of the largest magnitude.
    const std::uint64_t m = static_cast<std::uint64_t>(std::llabs(q1)) | static_cast<std::uint64_t>(std::llabs(q2)) |
                            static_cast<std::uint64_t>(std::llabs(q3)) | static_cast<std::uint64_t>(std::llabs(q4));
    // Leading zeros counted as in a 32-bit word (negative beyond 32 bits).
    const int zeros = std::countl_zero(m) - 32;
    int down = 0;
    int up = 0;
    // Magnitudes of 2^27 and above are shifted right by the bits above the 28th. For example, m =
    // 2^30 gives 33 leading zeros, so zeros = 1 and down = 3, which brings the values back to
    // 2^27.
    if (m >= (std::uint64_t{1} << 27)) {
        down = 4 - zeros;
    } else if (zeros == 5) {
        up = 1;
    } else {
        up = 2;
    }
    auto scaled = [&](std::int64_t q) { return down > 0 ? q >> down : q * (std::int64_t{1} << up); };
    q1 = scaled(q1);
    q2 = scaled(q2);
    q3 = scaled(q3);
    q4 = scaled(q4);
    std::int64_t peak = 0;
    // Each halving at least halves the spread of the values; 80 rounds
    // exhaust any 40-bit spread.
    for (int round = 0; round < 80; ++round) {
        // The values are relative to the side being tested, so when neither inner control rises
        // above 0 the arc adds nothing.
        if (q2 < 1 && q3 < 1) {
            peak = 0;
            break;
        }
        // Splits at t = 1/2 by de Casteljau and keeps the half with the larger end sum, which is
        // where the peak lies.
        if (q4 + q3 < q1 + q2) {
            const std::int64_t a = q1, b = (q1 + q2) >> 1, c = (q1 + 2 * q2 + q3) >> 2;
            const std::int64_t d = (q1 + 3 * q2 + 3 * q3 + q4) >> 3;
            q1 = a, q2 = b, q3 = c, q4 = d;
        } else {
            const std::int64_t a = (q1 + 3 * q2 + 3 * q3 + q4) >> 3, b = (q2 + 2 * q3 + q4) >> 2;
            const std::int64_t c = (q3 + q4) >> 1, d = q4;
            q1 = a, q2 = b, q3 = c, q4 = d;
        }
        if (q1 == q2 && q1 >= q3) {
            peak = q1;
            break;
        }
        if (q4 == q3 && q4 >= q2) {
            peak = q4;
            break;
        }
        // If neither flat case is reached, the best value known so far is the higher end point.
        peak = std::max(q1, q4);
    }
    // Undoes the pre-scaling; after an up-scale the right shift rounds toward negative infinity.
    return down > 0 ? peak * (std::int64_t{1} << down) : peak >> up;
}

void add(std::int32_t v, std::int32_t& min, std::int32_t& max) noexcept {
    min = std::min(min, v);
    max = std::max(max, v);
}

// Keeps only the low two bits of the tag, so 2 and 3 both count as cubic controls (at least 2).
std::uint8_t tag_of(std::span<const font::OutlinePoint> points, std::span<const std::uint8_t> tags, std::size_t i) {
    return static_cast<std::uint8_t>((i < tags.size() ? tags[i] : points[i].tag) & 3);
}

constexpr std::uint8_t kOn = 1;
constexpr std::uint8_t kConic = 0;

struct Walk {
    font::OutlineBox& box;

    void point(const font::OutlinePoint& p) {
        add(p.x, box.x_min, box.x_max);
        add(p.y, box.y_min, box.y_max);
    }
    void conic(const font::OutlinePoint& from, const font::OutlinePoint& c, const font::OutlinePoint& to) {
        bbox_conic_to(from.x, c.x, to.x, box.x_min, box.x_max);
        bbox_conic_to(from.y, c.y, to.y, box.y_min, box.y_max);
    }
    void cubic(const font::OutlinePoint& from, const font::OutlinePoint& c1, const font::OutlinePoint& c2,
               const font::OutlinePoint& to) {
        // The end point is added first; each axis then grows only if a control pokes outside the
        // box.
        point(to);
        bbox_cubic_check(from.x, c1.x, c2.x, to.x, box.x_min, box.x_max);
        bbox_cubic_check(from.y, c1.y, c2.y, to.y, box.y_min, box.y_max);
    }
};

// Walks one contour (first..last); false when its structure cannot be
// followed.
bool walk_contour(Walk& w, std::span<const font::OutlinePoint> pts, std::span<const std::uint8_t> tags,
                  std::size_t first, std::size_t last) {
    // When the first point is a conic control, the start becomes the last point if it is on-curve
    // (and the contour shrinks by one). Otherwise the start is the midpoint of the first and last
    // controls.
    font::OutlinePoint start = pts[first];
    std::size_t i = first;
    const std::uint8_t first_tag = tag_of(pts, tags, first);
    bool control_first = false;
    if (first_tag == kConic) {
        if (tag_of(pts, tags, last) == kOn) {
            start = pts[last];
            --last;
        } else {
            start = {mid(pts[first].x, pts[last].x), mid(pts[first].y, pts[last].y), kOn};
        }
        control_first = true;
    } else if (first_tag != kOn) {
        // A contour that opens with a cubic control cannot be followed.
        return false;
    }
    w.point(start);
    font::OutlinePoint current = start;
    // With a control first, the loop starts on it; else after the start.
    std::size_t next = control_first ? first : first + 1;
    while (next <= last) {
        i = next;
        const std::uint8_t tag = tag_of(pts, tags, i);
        if (tag == kOn) {
            // An on-curve point only moves current, because every on-curve point was already boxed
            // in exact_box.
            current = pts[i];
            next = i + 1;
            continue;
        }
        if (tag == kConic) {
            font::OutlinePoint control = pts[i];
            bool closed = true;
            // Consecutive conic controls imply on-curve midpoints between them, and each arc ends
            // at one of these.
            while (i < last) {
                ++i;
                const std::uint8_t t = tag_of(pts, tags, i);
                if (t == kOn) {
                    w.conic(current, control, pts[i]);
                    current = pts[i];
                    closed = false;
                    break;
                }
                if (t != kConic) return false;
                const font::OutlinePoint middle{mid(control.x, pts[i].x), mid(control.y, pts[i].y), kOn};
                w.conic(current, control, middle);
                current = middle;
                control = pts[i];
            }
            // If the controls run to the end of the contour, the last arc closes back to start and
            // the contour is finished.
            if (closed) {
                w.conic(current, control, start);
                return true;
            }
            next = i + 1;
            continue;
        }
        // A cubic control must be followed by a second one.
        if (i + 1 > last || tag_of(pts, tags, i + 1) < 2) return false;
        const font::OutlinePoint c1 = pts[i], c2 = pts[i + 1];
        if (i + 2 <= last) {
            w.cubic(current, c1, c2, pts[i + 2]);
            current = pts[i + 2];
            next = i + 3;
        } else {
            // A final pair of cubic controls closes the contour onto start.
            w.cubic(current, c1, c2, start);
            return true;
        }
    }
    return true;
}

}  // namespace

// The extreme of a quadratic on one axis is c + (p0−c)(p2−c)/(p0−2c+p2), computed in 128 bits and
// rounded half away from zero. For example, p0=0, c=10, p2=0 gives num=100 and den=−20, so q=5 and
// the value is 10−5=5. p0 itself is not added here.
void bbox_conic_to(std::int32_t p0, std::int32_t c, std::int32_t p2, std::int32_t& min, std::int32_t& max) noexcept {
    add(p2, min, max);
    // With the control inside the box, the arc cannot leave it.
    if (c >= min && c <= max) return;
    const std::int64_t a = std::int64_t{p0} - c, b = std::int64_t{p2} - c;
    const std::int64_t den = std::int64_t{p0} - 2 * std::int64_t{c} + p2;
    // A zero denominator means the axis has no interior extreme.
    if (den == 0) return;
    const __int128 num = static_cast<__int128>(a) * b;
    using Wide = unsigned __int128;
    const Wide mag_num = num < 0 ? static_cast<Wide>(-num) : static_cast<Wide>(num);
    const auto mag_den = static_cast<Wide>(den < 0 ? -den : den);
    const auto q = static_cast<std::int64_t>((mag_num + mag_den / 2) / mag_den);
    const bool negative = (num < 0) != (den < 0);
    add(wrap32(negative ? std::int64_t{c} - q : std::int64_t{c} + q), min, max);
}

// For max, values are taken relative to max, so any positive peak is growth. For min, the values
// are mirrored as min − v and the peak is subtracted. Neither end point is added here.
void bbox_cubic_check(std::int32_t from, std::int32_t control1, std::int32_t control2, std::int32_t to,
                      std::int32_t& min, std::int32_t& max) noexcept {
    if (control1 > max || control2 > max) {
        const std::int64_t m = max;
        max = wrap32(m + cubic_peak(from - m, control1 - m, control2 - m, to - m));
    }
    if (control1 < min || control2 < min) {
        const std::int64_t m = min;
        min = wrap32(m - cubic_peak(m - from, m - control1, m - control2, m - to));
    }
}

font::OutlineBox exact_box(std::span<const font::OutlinePoint> points, std::span<const std::uint8_t> tags,
                           std::span<const std::uint16_t> contour_ends, const font::OutlineBox& control_box) {
    // With no contours the result is the all-zero box.
    if (contour_ends.empty()) return {};
    constexpr std::int32_t kHigh = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kLow = std::numeric_limits<std::int32_t>::min();
    // The box starts inverted so that the first point added sets both bounds.
    font::OutlineBox box{kHigh, kHigh, kLow, kLow};
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (tag_of(points, tags, i) != kOn) continue;
        add(points[i].x, box.x_min, box.x_max);
        add(points[i].y, box.y_min, box.y_max);
    }
    if (box == control_box) return box;
    Walk w{box};
    std::size_t first = 0;
    for (const std::uint16_t end : contour_ends) {
        // Each end must be at or after the first point of its contour and inside the point list;
        // the ends must therefore strictly increase.
        if (end < first || end >= points.size()) return control_box;
        if (!walk_contour(w, points, tags, first, end)) return control_box;
        first = std::size_t{end} + 1;
    }
    return box;
}

}  // namespace lettrine::scaler
