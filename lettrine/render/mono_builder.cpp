#include "lettrine/render/mono_builder.hpp"

#include <algorithm>

namespace lettrine::render {

namespace {

// de Casteljau at t = 1/2 with arithmetic shifts: the half from the start
// into `lo`, the half to the end into `hi` (either may alias `a`).
void split(const MonoArc<3>& a, MonoArc<3>& lo, MonoArc<3>& hi) {
    auto f = [](std::int64_t a0, std::int64_t a1, std::int64_t a2) {
        return std::array<std::int64_t, 5>{a0, (a0 + a1) >> 1, (a0 + 2 * a1 + a2) >> 2, (a1 + a2) >> 1, a2};
    };
    const auto sx = f(a[0].x, a[1].x, a[2].x), sy = f(a[0].y, a[1].y, a[2].y);
    for (std::size_t i = 0; i < 3; ++i) {
        lo[i] = {sx[i], sy[i]};
        hi[i] = {sx[i + 2], sy[i + 2]};
    }
}
void split(const MonoArc<4>& a, MonoArc<4>& lo, MonoArc<4>& hi) {
    auto f = [](std::int64_t a0, std::int64_t a1, std::int64_t a2, std::int64_t a3) {
        return std::array<std::int64_t, 7>{a0, (a0 + a1) >> 1, (a0 + 2 * a1 + a2) >> 2, (a0 + 3 * a1 + 3 * a2 + a3) >> 3,
                                           (a1 + 2 * a2 + a3) >> 2, (a2 + a3) >> 1, a3};
    };
    const auto sx = f(a[0].x, a[1].x, a[2].x, a[3].x), sy = f(a[0].y, a[1].y, a[2].y, a[3].y);
    for (std::size_t i = 0; i < 4; ++i) {
        lo[i] = {sx[i], sy[i]};
        hi[i] = {sx[i + 3], sy[i + 3]};
    }
}

// The same halving with the far half left in `arc` and the near half in
// `near`.
void split_in_place(MonoArc<4>& arc, MonoArc<4>& near) {
    MonoArc<4> far;
    split(MonoArc<4>(arc), near, far);
    arc = far;
}

}  // namespace

MonoOutlineProfileBuilder::MonoOutlineProfileBuilder(MonoPrecision pr, std::int64_t scanlines,
                                                     std::uint8_t global_mode, const std::vector<std::uint8_t>& modes,
                                                     MonoProfiles& out, MonoScratch& scratch)
    : pr_(pr), max_y_((scanlines - 1) * pr.precision), global_mode_(global_mode), modes_(modes),
      profiles_(out.list), xs_(out.xs), x_count_(out.x_count), scratch_(scratch), contour_profiles_(out.contour) {
    profiles_.clear();
    x_count_ = 0;
}

void MonoOutlineProfileBuilder::begin_contour(std::size_t c) {
    dir_ = 0;
    active_ = kNone;
    first_ = kNone;
    contour_profiles_.clear();
    contour_ = c;
}

void MonoOutlineProfileBuilder::end_contour() {
    if (contour_profiles_.empty()) return;
    const MonoProfile& act = profiles_[active_];
    const bool on_line = (last_.y & (pr_.precision - 1)) == 0 && last_.y >= 0 && last_.y <= max_y_;
    const bool same_dir = (profiles_[first_].flags & kMonoAscending) == (act.flags & kMonoAscending);
    if (on_line && same_dir && x_count_ > act.begin) --x_count_;
    finish(active_);
    // The contour's profiles that kept scanlines, each linked to the next.
    std::vector<std::size_t>& kept = contour_profiles_;
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&](std::size_t i) { return profiles_[i].height <= 0; }),
               kept.end());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        profiles_[kept[k]].has_link = true;
        profiles_[kept[k]].link = kept[(k + 1) % kept.size()];
    }
}

void MonoOutlineProfileBuilder::finish(std::size_t idx) {
    MonoProfile& p = profiles_[idx];
    p.count = x_count_ - p.begin;
    const auto n = static_cast<std::int64_t>(p.count);
    if (n == 0) {
        p.height = 0;
        return;
    }
    if (p.flags & kMonoAscending) {
        if ((last_.y & (pr_.precision - 1)) >= pr_.half) p.flags |= kMonoOvershootTop;
        p.offset = 0;
    } else {
        if (ceiling(last_.y) - last_.y >= pr_.half) p.flags |= kMonoOvershootBottom;
        p.start += 1 - n;
        p.offset = static_cast<std::size_t>(n - 1);
    }
    p.x = xs_[p.begin + p.offset];
    p.height = n;
}

void MonoOutlineProfileBuilder::start_profile(int direction) {
    if (active_ != kNone) finish(active_);
    const bool asc = direction == 1;
    std::int64_t value = asc ? ceiling(last_.y) : floor_(last_.y);
    value = std::clamp<std::int64_t>(value, 0, max_y_);
    MonoProfile p;
    p.begin = x_count_;
    if (last_.y == value) push_x(last_.x);
    p.start = value >> pr_.bits;
    p.contour = contour_;
    p.flags = contour_mode();
    if (asc) {
        p.flags |= kMonoAscending;
        if (ceiling(last_.y) - last_.y >= pr_.half) p.flags |= kMonoOvershootBottom;
    } else if ((last_.y & (pr_.precision - 1)) >= pr_.half) {
        p.flags |= kMonoOvershootTop;
    }
    profiles_.push_back(p);
    const std::size_t idx = profiles_.size() - 1;
    if (first_ == kNone) first_ = idx;
    contour_profiles_.push_back(idx);
    active_ = idx;
    dir_ = direction;
}

// First and last scanline of an edge from y1 up to y2 inside [miny, maxy];
// first > last when it crosses none.
std::pair<std::int64_t, std::int64_t> MonoOutlineProfileBuilder::scan_range(std::int64_t y1, std::int64_t y2,
                                                                            std::int64_t miny,
                                                                            std::int64_t maxy) const {
    if (y2 < miny || y1 > maxy) return {1, 0};
    const std::int64_t last = y2 > maxy ? maxy : floor_(y2);
    std::int64_t first;
    if (y1 < miny) {
        first = miny;
    } else {
        first = ceiling(y1);
        if (first == y1) first += pr_.precision;
    }
    return {first, last};
}

void MonoOutlineProfileBuilder::line_up(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                                        std::int64_t miny, std::int64_t maxy) {
    const auto [first, last] = scan_range(y1, y2, miny, maxy);
    if (first > last) return;
    const std::int64_t dx = x2 - x1, dy = y2 - y1;
    std::int64_t* out = grow_xs(first, last);
    for (std::int64_t y = first; y <= last; y += pr_.precision) *out++ = x1 + (y - y1) * dx / dy;
    end_xs(out);
}

// Walks a cubic arc's scanlines upwards (with its y negated when `sign` is
// -1) through a stack of halves: the top is the next piece along the arc; a
// piece that ends above the next scanline is halved until flat, then the
// scanline's x is read off its chord.
void MonoOutlineProfileBuilder::cubic_up(const MonoArc<4>& arc, std::int64_t sign, std::int64_t miny,
                                         std::int64_t maxy) {
    constexpr std::size_t N = 4;
    const auto [first, last] = scan_range(sign * arc[0].y, sign * arc[N - 1].y, miny, maxy);
    if (first > last) return;
    std::int64_t* out = grow_xs(first, last);
    std::vector<MonoArc<N>>& stack = scratch_.cubic_pieces;
    if (stack.size() < 32) stack.resize(32);
    std::size_t capacity = stack.size();
    MonoArc<N>* pieces = stack.data();
    for (std::size_t i = 0; i < N; ++i) {
        pieces[0][i].x = arc[i].x;
        pieces[0][i].y = sign * arc[i].y;
    }
    std::size_t top = 0;
    std::int64_t e = first;
    while (e <= last) {
        MonoArc<N>& piece = pieces[top];
        const std::int64_t sx = piece[0].x, sy = piece[0].y, tx = piece[N - 1].x, ty = piece[N - 1].y;
        if (ty > e) {
            const std::int64_t dx = tx - sx, dy = ty - sy;
            if (std::max(dx < 0 ? -dx : dx, dy) <= pr_.step) {
                *out++ = dy > 0 ? tx - dx * (ty - e) / dy : tx;
                e += pr_.precision;
                continue;
            }
            if (top + 1 == capacity) {
                capacity *= 2;
                stack.resize(capacity);
                pieces = stack.data();
            }
            // The half nearer the start goes on top, the other stays below;
            // a near half that ends at or below the scanline would only be
            // taken off again (its end read when on the scanline).
            split_in_place(pieces[top], pieces[top + 1]);
            const std::int64_t mid_x = pieces[top][0].x, mid_y = pieces[top][0].y;
            if (mid_y > e) {
                ++top;
            } else if (mid_y == e) {
                *out++ = mid_x;
                e += pr_.precision;
            }
        } else {
            if (ty == e) {
                *out++ = tx;
                e += pr_.precision;
            }
            if (top == 0) break;
            --top;
        }
    }
    end_xs(out);
}

// The same walk for a conic arc (y already negated when descending), with
// the current piece held in locals so that each step does not wait for the
// previous step's stores.
void MonoOutlineProfileBuilder::conic_up(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                                         std::int64_t x2, std::int64_t y2, std::int64_t miny, std::int64_t maxy) {
    const auto [first, last] = scan_range(y0, y2, miny, maxy);
    if (first > last) return;
    std::int64_t* out = grow_xs(first, last);
    std::vector<MonoArc<3>>& later = scratch_.conic_pieces;
    if (later.size() < 32) later.resize(32);
    MonoArc<3>* stack = later.data();
    std::size_t capacity = later.size(), count = 0;
    std::int64_t e = first;
    while (e <= last) {
        if (y2 > e) {
            const std::int64_t dx = x2 - x0, dy = y2 - y0;
            if (std::max(dx < 0 ? -dx : dx, dy) <= pr_.step) {
                *out++ = dy > 0 ? x2 - dx * (y2 - e) / dy : x2;
                e += pr_.precision;
                continue;
            }
            // Halve: go on with the near half and keep the far one for
            // later, unless the near half ends at or below the scanline.
            const std::int64_t mx = (x0 + 2 * x1 + x2) >> 2, my = (y0 + 2 * y1 + y2) >> 2;
            const std::int64_t fx = (x1 + x2) >> 1, fy = (y1 + y2) >> 1;
            if (my > e) {
                if (count == capacity) {
                    capacity *= 2;
                    later.resize(capacity);
                    stack = later.data();
                }
                MonoArc<3>& far = stack[count++];
                far[0].x = mx;
                far[0].y = my;
                far[1].x = fx;
                far[1].y = fy;
                far[2].x = x2;
                far[2].y = y2;
                x1 = (x0 + x1) >> 1;
                y1 = (y0 + y1) >> 1;
                x2 = mx;
                y2 = my;
            } else {
                if (my == e) {
                    *out++ = mx;
                    e += pr_.precision;
                }
                x0 = mx;
                y0 = my;
                x1 = fx;
                y1 = fy;
            }
        } else {
            if (y2 == e) {
                *out++ = x2;
                e += pr_.precision;
            }
            if (count == 0) break;
            const MonoArc<3>& next = stack[--count];
            x0 = next[0].x;
            y0 = next[0].y;
            x1 = next[1].x;
            y1 = next[1].y;
            x2 = next[2].x;
            y2 = next[2].y;
        }
    }
    end_xs(out);
}

void MonoOutlineProfileBuilder::conic_arc(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                                          std::int64_t x2, std::int64_t y2) {
    if (y0 == y2) return;
    if (y0 < y2) {
        ensure_profile_state(1);
        conic_up(x0, y0, x1, y1, x2, y2, 0, max_y_);
    } else {
        ensure_profile_state(2);
        conic_up(x0, -y0, x1, -y1, x2, -y2, -max_y_, 0);
    }
}

template <std::size_t N>
void MonoOutlineProfileBuilder::append_arc(const MonoArc<N>& arc) {
    if constexpr (N == 3) {
        conic_arc(arc[0].x, arc[0].y, arc[1].x, arc[1].y, arc[2].x, arc[2].y);
    } else {
        if (arc[0].y == arc[N - 1].y) return;
        if (arc[0].y < arc[N - 1].y) {
            ensure_profile_state(1);
            cubic_up(arc, 1, 0, max_y_);
        } else {
            ensure_profile_state(2);
            cubic_up(arc, -1, -max_y_, 0);
        }
    }
}

template <std::size_t N>
void MonoOutlineProfileBuilder::curve_to(const MonoArc<N>& whole) {
    // Arcs whose control points leave the scanline band of their ends are
    // halved until they do not; the half nearer the start goes first.
    auto outside = [this](const MonoArc<N>& arc) {
        bool out = false;
        for (std::size_t i = 1; i + 1 < N; ++i) out = out || !in_band(arc[0].y, arc[i].y, arc[N - 1].y);
        return out;
    };
    if (!outside(whole)) {
        append_arc(whole);
        set_last(whole[N - 1].x, whole[N - 1].y);
        return;
    }
    std::vector<MonoArc<N>>& stack = arcs<N>();
    stack.assign(1, whole);
    while (!stack.empty()) {
        const MonoArc<N> arc = stack.back();
        stack.pop_back();
        if (outside(arc)) {
            MonoArc<N> near, far;
            split(arc, near, far);
            stack.push_back(far);
            stack.push_back(near);
            continue;
        }
        append_arc(arc);
        set_last(arc[N - 1].x, arc[N - 1].y);
    }
}

void MonoOutlineProfileBuilder::conic_to(WalkPoint c, WalkPoint p) {
    // Most conics already lie in the scanline band of their ends.
    const std::int64_t x0 = last_.x, y0 = last_.y;
    if (in_band(y0, c.y, p.y)) {
        conic_arc(x0, y0, c.x, c.y, p.x, p.y);
        set_last(p.x, p.y);
        return;
    }
    curve_to(MonoArc<3>{MonoPoint{x0, y0}, MonoPoint{c.x, c.y}, MonoPoint{p.x, p.y}});
}

void MonoOutlineProfileBuilder::line_to(WalkPoint p) {
    const std::int64_t x = p.x, y = p.y;
    if (y != last_.y) {
        if (last_.y < y) {
            ensure_profile_state(1);
            line_up(last_.x, last_.y, x, y, 0, max_y_);
        } else {
            ensure_profile_state(2);
            line_up(last_.x, -last_.y, x, -y, -max_y_, 0);
        }
    }
    set_last(x, y);
}

// For cubic_to, defined in the header.
template void MonoOutlineProfileBuilder::curve_to<4>(const MonoArc<4>&);

}  // namespace lettrine::render
