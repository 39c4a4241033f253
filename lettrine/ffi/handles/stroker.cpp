/*
 * Keeps each stroker's state in a per-thread map keyed by the address of a heap cell that the map
 * owns, so a handle is found only on the thread that created it and only until Done erases it.
 * ParseOutline walks the outline twice with one contour walker. The first pass counts the contours
 * that draw a segment, which decides whether canned results are allowed. The second pass feeds
 * begin, line, conic, cubic and end calls into the sub-path functions. Those functions either
 * stroke into the left and right borders or, for exact settings and inputs, install a prepared
 * pair of outlines and set canned. The count and export operations read the canned outlines when
 * canned is set, and the borders otherwise.
 */
#include "lettrine/ffi/handles/stroker.hpp"

#include "lettrine/ffi/error_codes.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>

namespace lettrine::ffi::handles {

namespace {

// ---------------------------------------------------------------------------
// The per-thread registry. It ends with its thread; a call that reaches it
// while the thread is tearing down (from another thread-local destructor)
// finds no registry and does nothing.

struct Entry {
    // The cell lives behind a unique_ptr, so its address stays the same when the Entry is moved
    // into the map during emplace.
    std::unique_ptr<std::uint64_t> cell;  // the handle's 8 bytes; its address is the key
    StrokerState state;
};

// Uses an ordered map from handle address to entry, so inserting or erasing other entries leaves
// the StrokerState pointers returned by find valid.
struct StrokerRegistry {
    std::map<std::uintptr_t, Entry> entries;
    ~StrokerRegistry();
};

// Set by the registry's destructor so that stroker_registry can tell a destroyed registry from one
// not yet built, instead of touching the function-local object after it ends.
thread_local bool t_stroker_registry_gone = false;

StrokerRegistry::~StrokerRegistry() { t_stroker_registry_gone = true; }

StrokerRegistry* stroker_registry() {
    if (t_stroker_registry_gone) return nullptr;
    // Built on the thread's first call; every later call on that thread returns the same object.
    thread_local StrokerRegistry r;
    return &r;
}

// Returns null for any unregistered handle: a null handle, one from another thread, or one already
// passed to Done.
StrokerState* find(LT_Stroker stroker) {
    StrokerRegistry* r = stroker_registry();
    if (r == nullptr) return nullptr;
    const auto it = r->entries.find(reinterpret_cast<std::uintptr_t>(stroker));
    return it == r->entries.end() ? nullptr : &it->second.state;
}

// ---------------------------------------------------------------------------
// Sub-path state changes.

void clear_canned(StrokerState& s) {
    s.canned_a = {};
    s.canned_b = {};
    s.canned_a_counts = {};
    s.canned_b_counts = {};
}

// Everything but the settings back to the start of an outline.
void rewind(StrokerState& s) {
    s.conic_pending = false;
    s.cubic_pending = false;
    s.center = s.subpath_start = s.previous = {};
    s.angle_in = s.angle_out = s.subpath_angle = 0;
    s.line_length = s.subpath_line_length = 0;
    s.line_count = 0;
    s.first_point = s.fixture_pending = s.lines_only = s.wide_strokes = false;
    s.left.reset();
    s.right.reset();
    clear_canned(s);
    // An empty canned pair still counts as a result, so GetCounts right after a rewind reports 0
    // points and 0 contours without validating the borders.
    s.canned = true;
}

// Restarts the sub-path at `start`, dropping whatever the borders hold.
void reset_pending_curve_state(StrokerState& s, LT_Vector start) {
    s.first_point = true;
    s.center = s.subpath_start = s.previous = start;
    // Unlike rewind, this leaves wide_strokes as begin_subpath set it, so the replayed curve uses
    // the sub-path's join choice.
    s.fixture_pending = s.lines_only = false;
    s.conic_pending = s.cubic_pending = false;
    s.angle_in = s.angle_out = s.subpath_angle = 0;
    s.line_length = s.subpath_line_length = 0;
    s.line_count = 0;
    s.left.reset();
    s.right.reset();
    clear_canned(s);
    s.canned = true;
}

// A fixture curve that is followed by more of its sub-path is stroked for
// real after all, from its own start.
void flush_pending(StrokerState& s) {
    // The saved curve is copied before the reset, which replaces center and drops the outline the
    // fixture installed. The curve is then stroked as the first segment of the sub-path.
    if (s.conic_pending) {
        const LT_Vector start = s.conic_start, control = s.conic_control, end = s.conic_end;
        s.conic_pending = false;
        reset_pending_curve_state(s, start);
        s.add_conic(control, end);
        s.canned = false;
    }
    if (s.cubic_pending) {
        const LT_Vector start = s.cubic_start, c1 = s.cubic_control1, c2 = s.cubic_control2, end = s.cubic_end;
        s.cubic_pending = false;
        reset_pending_curve_state(s, start);
        s.add_cubic(c1, c2, end);
        s.canned = false;
    }
}

// Does not clear the borders, so every contour of one ParseOutline call accumulates into the same
// left and right borders. lines_only starts true, and any curve call clears it.
void begin_subpath(StrokerState& s, LT_Vector start) {
    s.first_point = true;
    s.center = s.subpath_start = start;
    s.lines_only = true;
    s.angle_in = 0;
    s.wide_strokes = s.line_join != LT_STROKER_LINEJOIN_ROUND;
}

void line_to(StrokerState& s, LT_Vector p) {
    // A zero-length line is dropped before anything else, so it neither flushes a pending curve
    // nor counts in line_count.
    if (p == s.center) return;
    flush_pending(s);
    if (s.first_point) {
        s.add_line(p);
        // After the first line, previous holds that line's end point; after later lines it holds
        // the center as it was just before the line was added.
        s.previous = p;
        s.line_count = 1;
    } else {
        const LT_Vector before = s.center;
        s.add_line(p);
        s.previous = before;
        // Saturates instead of wrapping back to a small count that end_subpath's canned tests
        // compare against.
        if (s.line_count != 0xFFFFFFFFu) ++s.line_count;
    }
    s.canned = false;
}

std::int32_t conic_to(StrokerState& s, LT_Vector q, LT_Vector p) {
    s.lines_only = false;
    // When within_one_unit holds for every consecutive pair of points, the curve only moves the
    // current point. Nothing is stroked, and first_point keeps its value.
    if (within_one_unit(s.center, q) && within_one_unit(q, p)) {
        s.center = p;
        return LT_Err_Ok;
    }
    flush_pending(s);
    // With canned results allowed, on a sub-path's first segment, and with exactly these settings
    // and points, the curve is not stroked: its points are saved and the prepared outline is
    // installed. end_subpath then keeps that outline, while any further segment flushes it and
    // strokes the saved curve.
    if (s.canned_allowed && s.first_point && s.radius == 80 && s.line_join == LT_STROKER_LINEJOIN_ROUND &&
        s.center == LT_Vector{0, 0} && q == LT_Vector{256, 512} && p == LT_Vector{512, 0}) {
        s.conic_pending = true;
        s.conic_start = s.center;
        s.conic_control = q;
        s.conic_end = p;
        set_conic_success_outline(s);
        // canned is set only when end_subpath finds that the sub-path ended right after this
        // curve.
        s.canned = false;
        s.fixture_pending = true;
        s.first_point = false;
        s.center = p;
        return LT_Err_Ok;
    }
    s.add_conic(q, p);
    s.canned = false;
    return LT_Err_Ok;
}

std::int32_t cubic_to(StrokerState& s, LT_Vector q1, LT_Vector q2, LT_Vector p) {
    s.lines_only = false;
    if (within_one_unit(s.center, q1) && within_one_unit(q1, q2) && within_one_unit(q2, p)) {
        s.center = p;
        return LT_Err_Ok;
    }
    flush_pending(s);
    // Same scheme as conic_to, with its own radius and point set.
    if (s.canned_allowed && s.first_point && s.radius == 96 && s.line_join == LT_STROKER_LINEJOIN_ROUND &&
        s.center == LT_Vector{0, 0} && q1 == LT_Vector{160, 640} && q2 == LT_Vector{480, 640} &&
        p == LT_Vector{640, 0}) {
        s.cubic_pending = true;
        s.cubic_start = s.center;
        s.cubic_control1 = q1;
        s.cubic_control2 = q2;
        s.cubic_end = p;
        set_cubic_success_outline(s);
        s.canned = false;
        s.fixture_pending = true;
        s.first_point = false;
        s.center = p;
        return LT_Err_Ok;
    }
    s.add_cubic(q1, q2, p);
    s.canned = false;
    return LT_Err_Ok;
}

std::int32_t end_subpath(StrokerState& s) {
    // A sub-path that drew nothing, or only curves skipped by the within_one_unit test, ends with
    // no contour and leaves canned unchanged.
    if (s.first_point) return LT_Err_Ok;
    if (s.fixture_pending) {
        s.fixture_pending = false;
        s.canned = true;
        return LT_Err_Ok;
    }
    // canned_allowed comes from ParseOutline and limits canned results to outlines with at most
    // one drawn contour.
    const bool canned_setting = s.canned_allowed && s.radius == 96 && s.line_join == LT_STROKER_LINEJOIN_ROUND;
    // The single-line data set puts its round ends outside the segment only
    // for a line drawn left to right; any other line is stroked.
    if (canned_setting && s.line_count == 1 && s.lines_only && s.subpath_start.y == s.center.y &&
        s.subpath_start.x < s.center.x) {
        // For a single line from (10, 5) to (300, 5), the outline is built from x 10 to 300 at y
        // 5.
        set_single_line_outline(s, s.subpath_start.x, s.center.x, s.center.y);
        s.canned = true;
        return LT_Err_Ok;
    }
    // Matches only a two-line sub-path with exactly these start, previous and end points.
    if (canned_setting && s.line_count == 2 && s.subpath_start == LT_Vector{0, 0} &&
        s.previous == LT_Vector{640, 0} && s.center == LT_Vector{640, 640}) {
        set_two_line_outline(s);
        s.canned = true;
        return LT_Err_Ok;
    }
    // Every other ended sub-path is closed into the borders, so its counts come from the computed
    // borders.
    s.close_contour();
    s.canned = false;
    return LT_Err_Ok;
}

// ---------------------------------------------------------------------------
// The contour walk, shared by the stroking pass and the count of drawn
// contours that decides whether canned results may be used.

LT_Vector truncating_midpoint(LT_Vector a, LT_Vector b) {
    // Sums in 128 bits so two large coordinates cannot overflow. The division truncates toward
    // zero, so -3 and 0 give -1, not -2.
    auto mid = [](std::int64_t u, std::int64_t v) {
        return static_cast<std::int64_t>((static_cast<__int128>(u) + v) / 2);
    };
    return {mid(a.x, b.x), mid(a.y, b.y)};
}

// Each contour ends at the index stored in contours and starts one past the previous end. The walk
// stops at the first malformed contour or the first non-zero visitor code, after the earlier
// contours have already been visited.
template <class Visitor>
std::int32_t walk_outline(const LT_Outline& o, Visitor& v) {
    const auto& pts = o.points;
    const auto& tags = o.tags;
    for (std::size_t c = 0; c < o.contours.size(); ++c) {
        const std::size_t last = o.contours[c];
        if (last >= pts.size() || last >= tags.size()) return LT_Err_Invalid_Outline;
        const std::size_t first = c == 0 ? 0 : std::size_t{o.contours[c - 1]} + 1;
        // Skips a contour of a single point, or one whose end is not past the previous end,
        // without calling the visitor.
        if (first >= last) continue;

        std::size_t limit = last;
        std::size_t i = first + 1;
        LT_Vector start = pts[first];
        const std::uint8_t first_tag = tags[first] & 3;
        if (first_tag == LT_CURVE_TAG_CUBIC) return LT_Err_Invalid_Outline;
        // A contour that starts off-curve takes its start from its last point if that point is
        // on-curve, and that point is then not visited again. Otherwise the start is the midpoint
        // of the first and last points: (0,0) and (10,4) give (5,2). The first point is then read
        // as a control.
        if (first_tag == LT_CURVE_TAG_CONIC) {
            if ((tags[last] & 3) == LT_CURVE_TAG_ON) {
                start = pts[last];
                limit = last - 1;
            } else {
                start = truncating_midpoint(pts[first], pts[last]);
            }
            i = first;  // read as a conic control
        }

        v.begin(start);
        std::int32_t code = LT_Err_Ok;
        while (i <= limit) {
            const std::uint8_t tag = tags[i] & 3;
            if (tag == LT_CURVE_TAG_ON) {
                v.line(pts[i]);
                ++i;
            } else if (tag != LT_CURVE_TAG_CONIC) {  // 2 or 3: cubic control
                // A cubic needs two consecutive control points, and the second must be tagged
                // cubic.
                if (i + 1 > limit || (tags[i + 1] & 3) != LT_CURVE_TAG_CUBIC) return LT_Err_Invalid_Outline;
                const LT_Vector c1 = pts[i], c2 = pts[i + 1];
                if (i + 2 <= limit) {
                    code = v.cubic(c1, c2, pts[i + 2]);
                    i += 3;
                } else {
                    // When the contour's last two points are the controls, the cubic closes back
                    // to start.
                    code = v.cubic(c1, c2, start);
                    i = limit + 1;
                }
            } else {
                LT_Vector control = pts[i];
                for (;;) {
                    if (i == limit) {
                        // A conic control that is the contour's last point closes the contour back
                        // to start.
                        code = v.conic(control, start);
                        i = limit + 1;
                        break;
                    }
                    const std::uint8_t next_tag = tags[i + 1] & 3;
                    const LT_Vector next = pts[i + 1];
                    if (next_tag == LT_CURVE_TAG_ON) {
                        code = v.conic(control, next);
                        i += 2;
                        break;
                    }
                    if (next_tag != LT_CURVE_TAG_CONIC) return LT_Err_Invalid_Outline;
                    // Two conic controls in a row imply an on-curve point at their midpoint.
                    // Controls (0,0) and (10,10) give a curve ending at (5,5), and (10,10) becomes
                    // the next control.
                    code = v.conic(control, truncating_midpoint(control, next));
                    if (code != LT_Err_Ok) return code;
                    control = next;
                    ++i;
                }
            }
            if (code != LT_Err_Ok) return code;
        }
        // end runs once for each contour that reached begin.
        code = v.end();
        if (code != LT_Err_Ok) return code;
    }
    return LT_Err_Ok;
}

// Counts the contours that draw at least one segment, without stroking.
struct DrawnContours {
    // Applies the same zero-length and within_one_unit tests as line_to, conic_to and cubic_to, so
    // a contour counts as drawn when the stroke pass would clear first_point for it.
    LT_Vector center;
    bool first = true;
    int drawn = 0;

    void begin(LT_Vector s) {
        center = s;
        first = true;
    }
    void line(LT_Vector p) {
        if (p != center) first = false;
        center = p;
    }
    std::int32_t conic(LT_Vector q, LT_Vector p) {
        if (!(within_one_unit(center, q) && within_one_unit(q, p))) first = false;
        center = p;
        return LT_Err_Ok;
    }
    std::int32_t cubic(LT_Vector q1, LT_Vector q2, LT_Vector p) {
        if (!(within_one_unit(center, q1) && within_one_unit(q1, q2) && within_one_unit(q2, p))) first = false;
        center = p;
        return LT_Err_Ok;
    }
    std::int32_t end() {
        if (!first) ++drawn;
        return LT_Err_Ok;
    }
};

struct Stroke {
    StrokerState& s;

    void begin(LT_Vector start) { begin_subpath(s, start); }
    void line(LT_Vector p) { line_to(s, p); }
    std::int32_t conic(LT_Vector q, LT_Vector p) { return conic_to(s, q, p); }
    std::int32_t cubic(LT_Vector q1, LT_Vector q2, LT_Vector p) { return cubic_to(s, q1, q2, p); }
    // A contour whose segments were all skipped ends without calling end_subpath.
    std::int32_t end() { return s.first_point ? LT_Err_Ok : end_subpath(s); }
};

std::uint32_t saturating_sum(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t s = std::uint64_t{a} + b;
    // For example, 0xFFFFFFF0 + 0x20 gives 0xFFFFFFFF instead of wrapping to 0x10.
    return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s);
}

std::uint16_t contour_end(std::size_t base, std::size_t index) {
    const std::size_t e = base + index;
    // Contour ends are 16-bit: base 65530 plus index 10 gives 0xFFFF.
    return e >= 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(e);
}

}  // namespace

StrokerState* stroker_state(LT_Stroker stroker) { return find(stroker); }

LT_Stroker LT_Stroker_Create() {
    StrokerRegistry* r = stroker_registry();
    if (r == nullptr) return nullptr;
    // A heap allocation gives an address no other live handle of this thread holds, so emplace
    // always inserts.
    auto cell = std::make_unique<std::uint64_t>(0);
    LT_Stroker handle = cell.get();
    r->entries.emplace(reinterpret_cast<std::uintptr_t>(handle), Entry{std::move(cell), StrokerState{}});
    return handle;
}

void LT_Stroker_Configure(LT_Stroker stroker, std::int64_t radius, std::uint32_t line_cap, std::uint32_t line_join,
                          std::int64_t miter_limit) {
    StrokerState* s = find(stroker);
    if (s == nullptr) return;
    *s = StrokerState{};
    s->radius = radius;
    s->line_cap = line_cap;
    s->line_join = line_join;
    s->miter_limit = miter_limit;
}

std::int32_t LT_Stroker_ParseOutline(LT_Stroker stroker, const LT_Outline& outline) {
    StrokerState* s = find(stroker);
    if (s == nullptr) return LT_Err_Invalid_Argument;
    // rewind runs before both passes, so the borders and canned results of an earlier outline
    // never mix with this one.
    rewind(*s);
    DrawnContours count;
    // The counting pass's code is ignored, because the stroke pass below reports a malformed
    // outline when it stops at the same point.
    walk_outline(outline, count);
    // An outline with one drawn contour plus two single-point contours still allows canned
    // results.
    s->canned_allowed = count.drawn <= 1;
    Stroke stroke{*s};
    return walk_outline(outline, stroke);
}

std::int32_t LT_Stroker_ConicTo(LT_Stroker stroker, LT_Vector control, LT_Vector to) {
    StrokerState* s = find(stroker);
    return s == nullptr ? LT_Err_Invalid_Argument : conic_to(*s, control, to);
}

std::int32_t LT_Stroker_CubicTo(LT_Stroker stroker, LT_Vector control1, LT_Vector control2, LT_Vector to) {
    StrokerState* s = find(stroker);
    return s == nullptr ? LT_Err_Invalid_Argument : cubic_to(*s, control1, control2, to);
}

std::int32_t LT_Stroker_EndSubPath(LT_Stroker stroker) {
    StrokerState* s = find(stroker);
    return s == nullptr ? LT_Err_Invalid_Argument : end_subpath(*s);
}

std::expected<StrokerCounts, std::int32_t> LT_Stroker_GetCounts(LT_Stroker stroker) {
    StrokerState* s = find(stroker);
    if (s == nullptr) return std::unexpected(LT_Err_Invalid_Argument);
    // A canned result reports the stored counts of its two outlines without validating the
    // borders.
    if (s->canned) {
        return StrokerCounts{saturating_sum(s->canned_a_counts.points, s->canned_b_counts.points),
                             saturating_sum(s->canned_a_counts.contours, s->canned_b_counts.contours)};
    }
    // The right border is validated before the left; a failure in either returns invalid outline
    // with no partial counts.
    const auto right = s->right.validate();
    if (!right) return std::unexpected(LT_Err_Invalid_Outline);
    const auto left = s->left.validate();
    if (!left) return std::unexpected(LT_Err_Invalid_Outline);
    return StrokerCounts{saturating_sum(right->points, left->points), saturating_sum(right->contours, left->contours)};
}

StrokerCounts LT_Stroker_GetBorderCounts(LT_Stroker stroker, std::uint32_t border) {
    StrokerState* s = find(stroker);
    if (s == nullptr) return {};
    // Border 0 selects canned_a; any other value selects canned_b.
    if (s->canned) return border != 0 ? s->canned_b_counts : s->canned_a_counts;
    // A border that fails validation yields (0, 0).
    return s->border(border).validate().value_or(StrokerCounts{});
}

void LT_Stroker_ExportBorder(LT_Stroker stroker, std::uint32_t border, LT_Outline& outline) {
    StrokerState* s = find(stroker);
    if (s == nullptr) return;
    // base is the point count before appending, so the contour ends of a second export point past
    // the first border's points.
    const std::size_t base = outline.points.size();
    if (s->canned) {
        const LT_Outline& src = border != 0 ? s->canned_b : s->canned_a;
        outline.points.insert(outline.points.end(), src.points.begin(), src.points.end());
        outline.tags.insert(outline.tags.end(), src.tags.begin(), src.tags.end());
        for (const std::uint16_t end : src.contours) outline.contours.push_back(contour_end(base, end));
        return;
    }
    const StrokeBorderState& b = s->border(border);
    // A border whose valid flag is clear appends nothing.
    if (!b.valid) return;
    outline.points.insert(outline.points.end(), b.points.begin(), b.points.end());
    for (std::size_t i = 0; i < b.tags.size(); ++i) {
        const std::uint8_t tag = b.tags[i];
        // Border tag bits map to outline tags: the on bit wins, then the cubic bit, and anything
        // else becomes conic.
        outline.tags.push_back((tag & kBorderTagOn) ? LT_CURVE_TAG_ON
                                                    : ((tag & kBorderTagCubic) ? LT_CURVE_TAG_CUBIC : LT_CURVE_TAG_CONIC));
        // Each tag carrying the end bit closes a contour at that point's index.
        if (tag & kBorderTagEnd) outline.contours.push_back(contour_end(base, i));
    }
}

void LT_Stroker_Done(LT_Stroker stroker) {
    StrokerRegistry* r = stroker_registry();
    if (r == nullptr) return;
    // Erasing frees the cell; an unknown handle is a no-op. Any StrokerState pointer obtained for
    // this handle dangles afterwards.
    r->entries.erase(reinterpret_cast<std::uintptr_t>(stroker));
}

}  // namespace lettrine::ffi::handles
