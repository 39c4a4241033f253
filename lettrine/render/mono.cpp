#include "lettrine/render/mono.hpp"

#include "lettrine/render/outline_walk.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace lettrine::render {

MonoBox mono_box(const font::LoadedOutline& o) {
    std::int64_t x_min = o.points[0].x, x_max = x_min, y_min = o.points[0].y, y_max = y_min;
    for (const auto& p : o.points) {
        x_min = std::min<std::int64_t>(x_min, p.x);
        x_max = std::max<std::int64_t>(x_max, p.x);
        y_min = std::min<std::int64_t>(y_min, p.y);
        y_max = std::max<std::int64_t>(y_max, p.y);
    }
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

struct Precision {
    int bits;
    std::int64_t precision, half, scale, step;
};

constexpr std::uint8_t kAscending = 0x08, kOvershootTop = 0x10, kOvershootBottom = 0x20, kDropoutPending = 0x40;

struct MonoProfile {
    bool has_link = false;
    std::size_t link = 0;
    // The profile's x values are xs[begin .. begin + count) of the builder's
    // shared list: only the newest profile ever grows, so each profile's
    // values are contiguous there.
    std::size_t begin = 0;
    std::size_t count = 0;
    std::size_t offset = 0;
    std::int64_t height = 0;
    std::size_t contour = 0;
    std::int64_t start = 0;
    std::int64_t x = 0;
    std::uint8_t flags = 0;
};

struct P {
    std::int64_t x, y;
};

struct Profiles {
    std::vector<MonoProfile> list;
    std::vector<std::int64_t> xs;
};

}  // namespace

// Builds y-monotonic profiles; the walk calls the step functions below.
class MonoOutlineProfileBuilder {
public:
    MonoOutlineProfileBuilder(Precision pr, bool flipped, std::int64_t scanlines, std::uint8_t global_mode,
                              const std::vector<std::uint8_t>& modes)
        : pr_(pr), flipped_(flipped), max_y_((scanlines - 1) * pr.precision), global_mode_(global_mode), modes_(modes) {}

    error::FontResult<Profiles> build(const font::LoadedOutline& o) {
        auto map = [this](const font::OutlinePoint& p) {
            const std::int64_t sx = std::int64_t{p.x} * pr_.scale - pr_.half;
            const std::int64_t sy = std::int64_t{p.y} * pr_.scale - pr_.half;
            return flipped_ ? WalkPoint{sy, sx} : WalkPoint{sx, sy};
        };
        if (auto r = walk_outline(o, map, *this); !r) return std::unexpected(r.error());
        return Profiles{std::move(profiles_), std::move(xs_)};
    }

    void begin_contour(std::size_t c) {
        dir_ = 0;
        active_.reset();
        first_.reset();
        contour_profiles_.clear();
        contour_ = c;
    }
    void move_to(WalkPoint p) { last_ = {p.x, p.y}; }
    void line_to(WalkPoint p) { line_to_scaled(p.x, p.y); }
    void conic_to(WalkPoint c, WalkPoint p) { conic_to_scaled(c.x, c.y, p.x, p.y); }
    void cubic_to(WalkPoint c1, WalkPoint c2, WalkPoint p) { cubic_to_scaled(c1.x, c1.y, c2.x, c2.y, p.x, p.y); }

    void end_contour() {
        if (contour_profiles_.empty()) return;
        MonoProfile& act = profiles_[*active_];
        const bool on_line = (last_.y & (pr_.precision - 1)) == 0 && last_.y >= 0 && last_.y <= max_y_;
        const bool same_dir = (profiles_[*first_].flags & kAscending) == (act.flags & kAscending);
        if (on_line && same_dir && xs_.size() > act.begin) xs_.pop_back();
        finish(*active_);
        std::vector<std::size_t> kept;
        for (std::size_t i : contour_profiles_)
            if (profiles_[i].height > 0) kept.push_back(i);
        for (std::size_t k = 0; k < kept.size(); ++k) {
            profiles_[kept[k]].has_link = true;
            profiles_[kept[k]].link = kept[(k + 1) % kept.size()];
        }
    }

private:
    std::int64_t ceiling(std::int64_t v) const { return (v + pr_.precision - 1) & -pr_.precision; }
    std::int64_t floor_(std::int64_t v) const { return v & -pr_.precision; }

    std::uint8_t contour_mode() const {
        return contour_ < modes_.size() ? static_cast<std::uint8_t>(modes_[contour_] & 7) : global_mode_;
    }

    void finish(std::size_t idx) {
        MonoProfile& p = profiles_[idx];
        p.count = xs_.size() - p.begin;
        const auto n = static_cast<std::int64_t>(p.count);
        if (n == 0) {
            p.height = 0;
            return;
        }
        if (p.flags & kAscending) {
            if ((last_.y & (pr_.precision - 1)) >= pr_.half) p.flags |= kOvershootTop;
            p.offset = 0;
        } else {
            if (ceiling(last_.y) - last_.y >= pr_.half) p.flags |= kOvershootBottom;
            p.start += 1 - n;
            p.offset = static_cast<std::size_t>(n - 1);
        }
        p.x = xs_[p.begin + p.offset];
        p.height = n;
    }

    std::size_t ensure_profile_state(int direction) {
        if (direction == dir_ && active_) return *active_;
        if (active_) finish(*active_);
        const bool asc = direction == 1;
        std::int64_t value = asc ? ceiling(last_.y) : floor_(last_.y);
        value = std::clamp<std::int64_t>(value, 0, max_y_);
        MonoProfile p;
        p.begin = xs_.size();
        if (last_.y == value) xs_.push_back(last_.x);
        p.start = value >> pr_.bits;
        p.contour = contour_;
        p.flags = contour_mode();
        if (asc) {
            p.flags |= kAscending;
            if (ceiling(last_.y) - last_.y >= pr_.half) p.flags |= kOvershootBottom;
        } else if ((last_.y & (pr_.precision - 1)) >= pr_.half) {
            p.flags |= kOvershootTop;
        }
        profiles_.push_back(std::move(p));
        const std::size_t idx = profiles_.size() - 1;
        if (!first_) first_ = idx;
        contour_profiles_.push_back(idx);
        active_ = idx;
        dir_ = direction;
        return idx;
    }

    // First and last scanline of an edge from y1 up to y2 inside [miny, maxy];
    // first > last when it crosses none.
    std::pair<std::int64_t, std::int64_t> scan_range(std::int64_t y1, std::int64_t y2, std::int64_t miny,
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

    void line_up(std::vector<std::int64_t>& xs, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                 std::int64_t miny, std::int64_t maxy) {
        const auto [first, last] = scan_range(y1, y2, miny, maxy);
        if (first > last) return;
        const std::int64_t dx = x2 - x1, dy = y2 - y1;
        for (std::int64_t y = first; y <= last; y += pr_.precision) xs.push_back(x1 + (y - y1) * dx / dy);
    }

    // Arcs run from index 0 (start, lowest) to the last index (end).
    template <std::size_t N>
    static std::pair<std::array<P, N>, std::array<P, N>> split(const std::array<P, N>& a) {
        std::array<P, N> lo, hi;
        if constexpr (N == 3) {
            auto f = [](std::int64_t a0, std::int64_t a1, std::int64_t a2) {
                return std::array<std::int64_t, 5>{a0, (a0 + a1) >> 1, (a0 + 2 * a1 + a2) >> 2, (a1 + a2) >> 1, a2};
            };
            const auto sx = f(a[0].x, a[1].x, a[2].x), sy = f(a[0].y, a[1].y, a[2].y);
            for (std::size_t i = 0; i < 3; ++i) {
                lo[i] = {sx[i], sy[i]};
                hi[i] = {sx[i + 2], sy[i + 2]};
            }
        } else {
            auto f = [](std::int64_t a0, std::int64_t a1, std::int64_t a2, std::int64_t a3) {
                return std::array<std::int64_t, 7>{a0, (a0 + a1) >> 1, (a0 + 2 * a1 + a2) >> 2,
                                                   (a0 + 3 * a1 + 3 * a2 + a3) >> 3, (a1 + 2 * a2 + a3) >> 2,
                                                   (a2 + a3) >> 1, a3};
            };
            const auto sx = f(a[0].x, a[1].x, a[2].x, a[3].x), sy = f(a[0].y, a[1].y, a[2].y, a[3].y);
            for (std::size_t i = 0; i < 4; ++i) {
                lo[i] = {sx[i], sy[i]};
                hi[i] = {sx[i + 3], sy[i + 3]};
            }
        }
        return {lo, hi};
    }

    template <std::size_t N>
    void bezier_up(std::vector<std::int64_t>& xs, const std::array<P, N>& arc, std::int64_t miny, std::int64_t maxy) {
        const auto [first, last] = scan_range(arc[0].y, arc[N - 1].y, miny, maxy);
        if (first > last) return;
        std::int64_t e = first;
        std::vector<std::array<P, N>>& stack = arc_stack<N>();
        stack.assign(1, arc);
        while (!stack.empty() && e <= last) {
            const std::array<P, N> sub = stack.back();
            const P s = sub[0], t = sub[N - 1];
            if (t.y > e) {
                const std::int64_t dx = t.x - s.x, dy = t.y - s.y;
                if (std::max(dx < 0 ? -dx : dx, dy) <= pr_.step) {
                    xs.push_back(dy > 0 ? t.x - dx * (t.y - e) / dy : t.x);
                    e += pr_.precision;
                } else {
                    auto [lo, hi] = split(sub);
                    stack.back() = hi;
                    stack.push_back(lo);
                }
            } else {
                if (t.y == e) {
                    xs.push_back(t.x);
                    e += pr_.precision;
                }
                stack.pop_back();
            }
        }
    }

    template <std::size_t N>
    void append_arc(std::array<P, N> arc) {
        if (arc[0].y == arc[N - 1].y) return;
        if (arc[0].y < arc[N - 1].y) {
            ensure_profile_state(1);
            bezier_up(xs_, arc, 0, max_y_);
        } else {
            ensure_profile_state(2);
            for (P& p : arc) p.y = -p.y;
            bezier_up(xs_, arc, -max_y_, 0);
        }
    }

    template <std::size_t N>
    void curve_to(const std::array<P, N>& whole) {
        // Arcs start-first; the half nearer the start is processed first.
        std::vector<std::array<P, N>>& stack = split_stack<N>();
        stack.assign(1, whole);
        while (!stack.empty()) {
            const std::array<P, N> arc = stack.back();
            stack.pop_back();
            const std::int64_t lo = floor_(std::min(arc[0].y, arc[N - 1].y));
            const std::int64_t hi = ceiling(std::max(arc[0].y, arc[N - 1].y));
            bool outside = false;
            for (std::size_t i = 1; i + 1 < N; ++i) outside = outside || arc[i].y < lo || arc[i].y > hi;
            if (outside) {
                auto [near, far] = split(arc);
                stack.push_back(far);
                stack.push_back(near);
                continue;
            }
            append_arc(arc);
            last_ = arc[N - 1];
        }
    }

    void line_to_scaled(std::int64_t x, std::int64_t y) {
        if (y != last_.y) {
            if (last_.y < y) {
                ensure_profile_state(1);
                line_up(xs_, last_.x, last_.y, x, y, 0, max_y_);
            } else {
                ensure_profile_state(2);
                line_up(xs_, last_.x, -last_.y, x, -y, -max_y_, 0);
            }
        }
        last_ = {x, y};
    }
    void conic_to_scaled(std::int64_t cx, std::int64_t cy, std::int64_t x, std::int64_t y) {
        curve_to(std::array<P, 3>{last_, P{cx, cy}, P{x, y}});
    }
    void cubic_to_scaled(std::int64_t c1x, std::int64_t c1y, std::int64_t c2x, std::int64_t c2y, std::int64_t x,
                         std::int64_t y) {
        curve_to(std::array<P, 4>{last_, P{c1x, c1y}, P{c2x, c2y}, P{x, y}});
    }

    Precision pr_;
    bool flipped_;
    std::int64_t max_y_;
    std::uint8_t global_mode_;
    const std::vector<std::uint8_t>& modes_;
    template <std::size_t N>
    std::vector<std::array<P, N>>& arc_stack() {
        if constexpr (N == 3) return conic_stack_;
        else return cubic_stack_;
    }

    std::vector<MonoProfile> profiles_;
    std::vector<std::int64_t> xs_;
    template <std::size_t N>
    std::vector<std::array<P, N>>& split_stack() {
        if constexpr (N == 3) return conic_split_;
        else return cubic_split_;
    }

    std::vector<std::array<P, 3>> conic_stack_, conic_split_;
    std::vector<std::array<P, 4>> cubic_split_;
    std::vector<std::array<P, 4>> cubic_stack_;
    std::optional<std::size_t> active_, first_;
    std::vector<std::size_t> contour_profiles_;
    int dir_ = 0;
    P last_{0, 0};
    std::size_t contour_ = 0;
};

namespace {

// One sweep over the profiles' scanlines (rows, or columns when flipped).
class Sweep {
public:
    Sweep(Profiles& profiles, Precision pr, bool flipped, std::int64_t width, std::int64_t rows,
          std::int64_t pitch, std::span<std::uint8_t> buf)
        : prof_(profiles.list), xs_(profiles.xs), pr_(pr), flipped_(flipped), width_(width), rows_(rows), pitch_(pitch), buf_(buf) {}

    void run() {
        std::vector<std::size_t> waiting;
        for (std::size_t i = 0; i < prof_.size(); ++i)
            if (prof_[i].height > 0) waiting.push_back(i);
        if (waiting.empty()) return;
        std::stable_sort(waiting.begin(), waiting.end(),
                         [&](std::size_t a, std::size_t b) { return prof_[a].start < prof_[b].start; });
        std::int64_t last = prof_[waiting[0]].start;
        for (std::size_t i : waiting) last = std::max(last, prof_[i].start + prof_[i].height - 1);
        const std::int64_t scanlines = flipped_ ? width_ : rows_;
        std::vector<std::size_t> asc, desc;
        std::size_t wp = 0;
        for (std::int64_t y = prof_[waiting[0]].start; y <= last; ++y) {
            while (wp < waiting.size() && prof_[waiting[wp]].start == y) {
                const std::size_t i = waiting[wp++];
                auto& list = (prof_[i].flags & kAscending) ? asc : desc;
                auto it = std::find_if(list.begin(), list.end(), [&](std::size_t j) { return prof_[j].x >= prof_[i].x; });
                list.insert(it, i);
            }
            if (y >= 0 && y < scanlines) draw_scanline(y, asc, desc);
            increment(asc, 1);
            increment(desc, -1);
        }
    }

private:
    std::int64_t ceiling(std::int64_t v) const { return (v + pr_.precision - 1) & -pr_.precision; }
    std::int64_t floor_(std::int64_t v) const { return v & -pr_.precision; }

    // Pixel at scanline y, position p along it.
    std::size_t byte_of(std::int64_t y, std::int64_t p, std::uint8_t& mask) const {
        const std::int64_t col = flipped_ ? y : p, row = flipped_ ? p : y;
        mask = static_cast<std::uint8_t>(0x80 >> (col & 7));
        return static_cast<std::size_t>((rows_ - 1 - row) * pitch_ + col / 8);
    }
    void set(std::int64_t y, std::int64_t p) {
        std::uint8_t m;
        const std::size_t i = byte_of(y, p, m);
        buf_[i] |= m;
    }
    bool is_set(std::int64_t y, std::int64_t p) const {
        std::uint8_t m;
        const std::size_t i = byte_of(y, p, m);
        return buf_[i] & m;
    }

    void draw_scanline(std::int64_t y, const std::vector<std::size_t>& asc, const std::vector<std::size_t>& desc) {
        const std::int64_t span = flipped_ ? rows_ : width_;  // positions along the scanline
        std::vector<std::pair<std::size_t, std::size_t>>& queue = queue_;
        queue.clear();
        const std::size_t n = std::min(asc.size(), desc.size());
        for (std::size_t k = 0; k < n; ++k) {
            MonoProfile& a = prof_[asc[k]];
            MonoProfile& b = prof_[desc[k]];
            const std::int64_t x1 = std::min(a.x, b.x), x2 = std::max(a.x, b.x);
            const std::int64_t c = ceiling(x1), f = floor_(x2);
            if (c <= f) {
                if (!flipped_) {
                    const std::int64_t p0 = std::max<std::int64_t>(c >> pr_.bits, 0);
                    const std::int64_t p1 = std::min<std::int64_t>(f >> pr_.bits, width_ - 1);
                    for (std::int64_t p = p0; p <= p1; ++p) set(y, p);
                } else {
                    if (x1 == c && (x1 >> pr_.bits) >= 0 && (x1 >> pr_.bits) < rows_) set(y, x1 >> pr_.bits);
                    if (x2 == f && (x2 >> pr_.bits) >= 0 && (x2 >> pr_.bits) < rows_) set(y, x2 >> pr_.bits);
                }
                continue;
            }
            const std::uint8_t mode = a.flags & 7;
            if (mode & 2) continue;
            if ((mode & 1) && a.contour == b.contour) {
                const bool wide = x2 - x1 >= pr_.half;
                const bool upper = a.height == 1 && a.has_link && a.link == desc[k];
                const bool lower = b.has_link && b.link == asc[k] && a.offset == 0;
                if (upper && !(wide && (a.flags & kOvershootTop))) continue;
                if (lower && !(wide && (a.flags & kOvershootBottom))) continue;
            }
            std::int64_t p, alt;
            if (mode & 4) {
                p = floor_((x1 + x2 + pr_.precision * 63 / 64) >> 1);
                alt = x1 > p ? p + pr_.precision : p - pr_.precision;
            } else {
                p = f;
                alt = c;
            }
            a.x = p >> pr_.bits;
            b.x = alt >> pr_.bits;
            a.flags |= kDropoutPending;
            queue.emplace_back(asc[k], desc[k]);
        }
        for (auto [ai, bi] : queue) {
            MonoProfile& a = prof_[ai];
            const MonoProfile& b = prof_[bi];
            if (!(a.flags & kDropoutPending)) continue;
            const bool a_in = a.x >= 0 && a.x < span, b_in = b.x >= 0 && b.x < span;
            if (a_in) {
                if (!(b_in && is_set(y, b.x))) set(y, a.x);
            } else if (b_in) {
                set(y, b.x);
            }
            a.flags &= static_cast<std::uint8_t>(~kDropoutPending);
        }
    }

    void increment(std::vector<std::size_t>& list, int d) {
        std::size_t out = 0;
        for (std::size_t i : list) {
            MonoProfile& p = prof_[i];
            if (--p.height == 0) continue;
            p.offset = static_cast<std::size_t>(static_cast<std::int64_t>(p.offset) + d);
            p.x = xs_[p.begin + p.offset];
            list[out++] = i;
        }
        list.resize(out);
        // Stable insertion sort by x: the lists are short and nearly sorted.
        for (std::size_t k = 1; k < list.size(); ++k) {
            const std::size_t v = list[k];
            std::size_t j = k;
            for (; j > 0 && prof_[list[j - 1]].x > prof_[v].x; --j) list[j] = list[j - 1];
            list[j] = v;
        }
    }

    std::vector<MonoProfile>& prof_;
    const std::vector<std::int64_t>& xs_;
    std::vector<std::pair<std::size_t, std::size_t>> queue_;
    Precision pr_;
    bool flipped_;
    std::int64_t width_, rows_, pitch_;
    std::span<std::uint8_t> buf_;
};

}  // namespace

error::FontResult<void> render_mono(const font::LoadedOutline& o, std::int64_t width, std::int64_t rows,
                                    std::int64_t pitch, std::span<std::uint8_t> buffer) {
    const bool high = (o.flags & font::kOutlineHighPrecision) && (width - (width != 0)) + (rows - (rows != 0)) <= 255;
    const Precision pr = high ? Precision{12, 4096, 2048, 64, 256} : Precision{6, 64, 32, 1, 32};
    const auto flags = static_cast<std::uint32_t>(o.flags);
    const auto mode = static_cast<std::uint8_t>(((flags >> 2) & 6) | ((flags & 0x20) ? 0 : 1));
    for (bool flipped : {false, true}) {
        if (flipped && (o.flags & font::kOutlineSinglePass)) break;
        MonoOutlineProfileBuilder builder(pr, flipped, flipped ? width : rows, mode, o.contour_modes);
        auto profiles = builder.build(o);
        if (!profiles) return std::unexpected(profiles.error());
        Sweep(*profiles, pr, flipped, width, rows, pitch, buffer).run();
    }
    return {};
}

}  // namespace lettrine::render
