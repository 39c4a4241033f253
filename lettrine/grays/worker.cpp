#include "lettrine/grays/worker.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lettrine::grays {

namespace {

constexpr std::int64_t kOne = 256;  // one pixel in 24.8

// (u * r) >> 32 on the unsigned 64-bit product: u and r share their sign
// wherever it is used, so the wrapped product is the exact magnitude.
std::int64_t scaled(std::int64_t u, std::int64_t r) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(u) * static_cast<std::uint64_t>(r)) >> 32);
}

std::int64_t shr(std::int64_t v, int bits) { return v >> bits; }

}  // namespace

void Worker::set_cell(std::int64_t ex, std::int64_t ey) {
    if (ey < clip_.y_min || ey - clip_.y_min >= std::int64_t{clip_.y_max} - clip_.y_min || ex >= clip_.x_max) {
        row_.reset();
        return;
    }
    ex = std::max<std::int64_t>(ex, std::int64_t{clip_.x_min} - 1);
    const auto row = static_cast<std::size_t>(ey - clip_.y_min);
    const auto x = static_cast<std::int32_t>(ex);
    std::vector<Cell>& cells = scratch_.rows[row];
    if (row_ == row && cell_ < cells.size() && cells[cell_].x == x) return;
    row_ = row;
    if (!cells.empty() && cells.back().x == x) {
        cell_ = cells.size() - 1;
        return;
    }
    if (cells.empty() || cells.back().x < x) {
        cells.push_back(Cell{x, 0, 0});
        cell_ = cells.size() - 1;
        return;
    }
    auto it = std::upper_bound(cells.begin(), cells.end(), x, [](std::int32_t v, const Cell& c) { return v < c.x; });
    if (it != cells.begin() && (it - 1)->x == x) {
        cell_ = static_cast<std::size_t>(it - 1 - cells.begin());
        return;
    }
    it = cells.insert(it, Cell{x, 0, 0});
    cell_ = static_cast<std::size_t>(it - cells.begin());
}

void Worker::move_to(render::WalkPoint p) {
    const std::int64_t x = p.x + origin_x_;
    const std::int64_t y = p.y + origin_y_;
    set_cell(shr(x, 6), shr(y, 6));
    x_ = x * 4;
    y_ = y * 4;
}

void Worker::render_line(std::int64_t to_x, std::int64_t to_y) {
    std::int64_t ex1 = shr(x_, 8), ey1 = shr(y_, 8);
    const std::int64_t ex2 = shr(to_x, 8), ey2 = shr(to_y, 8);
    if ((ey1 >= clip_.y_max && ey2 >= clip_.y_max) || (ey1 < clip_.y_min && ey2 < clip_.y_min)) {
        x_ = to_x;
        y_ = to_y;
        return;
    }
    std::int64_t fx1 = x_ & 255, fy1 = y_ & 255;
    const std::int64_t fx2 = to_x & 255, fy2 = to_y & 255;
    const std::int64_t dx = to_x - x_, dy = to_y - y_;
    if (ex1 != ex2 || ey1 != ey2) {
        if (dy == 0) {
            set_cell(ex2, ey2);
            x_ = to_x;
            y_ = to_y;
            return;
        }
        if (dx == 0) {
            if (dy > 0) {
                while (ey1 != ey2) {
                    add(kOne - fy1, (kOne - fy1) * fx1 * 2);
                    fy1 = 0;
                    ++ey1;
                    set_cell(ex1, ey1);
                }
            } else {
                while (ey1 != ey2) {
                    add(-fy1, -fy1 * fx1 * 2);
                    fy1 = kOne;
                    --ey1;
                    set_cell(ex1, ey1);
                }
            }
        } else {
            std::int64_t prod = dx * fy1 - dy * fx1;
            const std::int64_t rx = ex1 != ex2 ? std::int64_t{0xFFFFFFFF} / dx : 0;
            const std::int64_t ry = ey1 != ey2 ? std::int64_t{0xFFFFFFFF} / dy : 0;
            while (ex1 != ex2 || ey1 != ey2) {
                if (prod <= 0 && prod - dx * kOne > 0) {  // leaves through the left side
                    const std::int64_t fy = scaled(prod, rx);
                    add(fy - fy1, (fy - fy1) * fx1);
                    prod -= dy * kOne;
                    fx1 = kOne;
                    fy1 = fy;
                    --ex1;
                } else if (prod - dx * kOne <= 0 && prod - dx * kOne + dy * kOne > 0) {  // top
                    prod -= dx * kOne;
                    const std::int64_t fx = scaled(-prod, ry);
                    add(kOne - fy1, (kOne - fy1) * (fx1 + fx));
                    fx1 = fx;
                    fy1 = 0;
                    ++ey1;
                } else if (prod + dy * kOne >= 0 && prod - dx * kOne + dy * kOne <= 0) {  // right
                    prod += dy * kOne;
                    const std::int64_t fy = scaled(prod, rx);
                    add(fy - fy1, (fy - fy1) * (fx1 + kOne));
                    fx1 = 0;
                    fy1 = fy;
                    ++ex1;
                } else {  // bottom
                    const std::int64_t fx = scaled(-prod, ry);
                    add(-fy1, -(fx1 + fx) * fy1);
                    prod += dx * kOne;
                    fx1 = fx;
                    fy1 = kOne;
                    --ey1;
                }
                set_cell(ex1, ey1);
            }
        }
    }
    add(fy2 - fy1, (fx1 + fx2) * (fy2 - fy1));
    x_ = to_x;
    y_ = to_y;
}

void Worker::render_conic(render::WalkPoint control, render::WalkPoint to) {
    const std::int64_t c_x = control.x + origin_x_, c_y = control.y + origin_y_;
    const std::int64_t t_x = to.x + origin_x_, t_y = to.y + origin_y_;
    const std::int64_t r0 = shr(y_, 8), r1 = shr(c_y, 6), r2 = shr(t_y, 6);
    if ((r0 >= clip_.y_max && r1 >= clip_.y_max && r2 >= clip_.y_max) ||
        (r0 < clip_.y_min && r1 < clip_.y_min && r2 < clip_.y_min)) {
        x_ = t_x * 4;
        y_ = t_y * 4;
        return;
    }
    const std::int64_t p0x = x_, p0y = y_, p1x = c_x * 4, p1y = c_y * 4, p2x = t_x * 4, p2y = t_y * 4;
    const std::int64_t ax = p0x + p2x - 2 * p1x, ay = p0y + p2y - 2 * p1y;
    const std::int64_t bx = p1x - p0x, by = p1y - p0y;
    std::int64_t d = std::max(std::llabs(ax), std::llabs(ay));
    if (d <= 64) {
        render_line(p2x, p2y);
        return;
    }
    int n = 0;
    while (d > 64) {
        d /= 4;
        ++n;
    }
    // Forward differencing in 32.32, in unsigned arithmetic so that shifts
    // of negative values and large coordinates stay defined.
    auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
    std::uint64_t px = u(p0x) << 32, py = u(p0y) << 32;
    std::uint64_t qx = (u(bx) << (33 - n)) + (u(ax) << (32 - 2 * n));
    std::uint64_t qy = (u(by) << (33 - n)) + (u(ay) << (32 - 2 * n));
    const std::uint64_t rx = u(ax) << (33 - 2 * n), ry = u(ay) << (33 - 2 * n);
    for (std::int64_t k = std::int64_t{1} << n; k > 0; --k) {
        px += qx;
        py += qy;
        qx += rx;
        qy += ry;
        render_line(static_cast<std::int64_t>(px) >> 32, static_cast<std::int64_t>(py) >> 32);
    }
}

void Worker::render_cubic(render::WalkPoint c1, render::WalkPoint c2, render::WalkPoint to) {
    struct P {
        std::int64_t x, y;
    };
    using Arc = std::array<P, 4>;  // end first: P3, C2, C1, P0
    std::vector<Arc> stack;
    stack.reserve(64);
    auto up = [&](render::WalkPoint p) { return P{(p.x + origin_x_) * 4, (p.y + origin_y_) * 4}; };
    stack.push_back(Arc{up(to), up(c2), up(c1), P{x_, y_}});
    while (!stack.empty()) {
        const Arc arc = stack.back();
        stack.pop_back();
        bool above = true, below = true;
        for (const P& p : arc) {
            const std::int64_t row = shr(p.y, 8);
            above = above && row >= clip_.y_max;
            below = below && row < clip_.y_min;
        }
        if (above || below) {
            x_ = arc[0].x;
            y_ = arc[0].y;
            continue;
        }
        const P &p3 = arc[0], &k2 = arc[1], &k1 = arc[2], &p0 = arc[3];
        const bool split = std::llabs(2 * p3.x - 3 * k2.x + p0.x) > 128 || std::llabs(2 * p3.y - 3 * k2.y + p0.y) > 128 ||
                           std::llabs(p3.x - 3 * k1.x + 2 * p0.x) > 128 || std::llabs(p3.y - 3 * k1.y + 2 * p0.y) > 128;
        if (!split) {
            render_line(p3.x, p3.y);
            continue;
        }
        // de Casteljau at t = 1/2, from P0 towards P3.
        auto half = [](std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
            return std::array<std::int64_t, 7>{a, (a + b) >> 1, (a + 2 * b + c) >> 2, (a + 3 * b + 3 * c + d) >> 3,
                                               (b + 2 * c + d) >> 2, (c + d) >> 1, d};
        };
        const auto sx = half(p0.x, k1.x, k2.x, p3.x);
        const auto sy = half(p0.y, k1.y, k2.y, p3.y);
        const Arc far{P{sx[6], sy[6]}, P{sx[5], sy[5]}, P{sx[4], sy[4]}, P{sx[3], sy[3]}};
        const Arc near{P{sx[3], sy[3]}, P{sx[2], sy[2]}, P{sx[1], sy[1]}, P{sx[0], sy[0]}};
        stack.push_back(far);
        stack.push_back(near);
    }
}

std::uint8_t Worker::coverage(std::int32_t v) const {
    if (flags_ & font::kOutlineEvenOdd) {
        if (v & 0x100) v = ~v;
        return static_cast<std::uint8_t>(v & 0xFF);
    }
    if (v < 0) v = ~v;
    return static_cast<std::uint8_t>(std::min(v, 255));
}

void Worker::fill(std::int64_t y, std::int64_t x0, std::int64_t x1, std::uint8_t value) {
    // Pixels x0 .. x1-1 of row y, clipped to the buffer.
    if (x1 <= x0) return;
    const std::int64_t len = static_cast<std::int64_t>(target_.size());
    const std::int64_t base = offset_ + (height_ - 1 - y) * pitch_;
    if (stride_ == 1) {
        std::int64_t a = std::max<std::int64_t>(base + x0, 0);
        std::int64_t b = std::min<std::int64_t>(base + x1, len);
        if (a < b) std::memset(target_.data() + a, value, static_cast<std::size_t>(b - a));
        return;
    }
    for (std::int64_t x = x0; x < x1; ++x) {
        const std::int64_t i = base + x * stride_;
        if (i >= 0 && i < len) target_[static_cast<std::size_t>(i)] = value;
    }
}

void Worker::sweep() {
    for (std::int64_t y = clip_.y_min; y < clip_.y_max; ++y) {
        const std::vector<Cell>& cells = scratch_.rows[static_cast<std::size_t>(y - clip_.y_min)];
        if (cells.empty()) continue;
        std::uint32_t acc = 0;
        std::int64_t next = clip_.x_min;
        for (const Cell& cell : cells) {
            if (acc != 0 && cell.x > next) fill(y, next, cell.x, coverage(static_cast<std::int32_t>(acc) >> 9));
            acc += cell.cover << 9;
            const auto v = static_cast<std::int32_t>(acc - cell.area);
            if (v != 0 && cell.x >= clip_.x_min) fill(y, cell.x, std::int64_t{cell.x} + 1, coverage(v >> 9));
            next = std::int64_t{cell.x} + 1;
        }
        if (acc != 0) fill(y, next, clip_.x_max, coverage(static_cast<std::int32_t>(acc) >> 9));
    }
}

error::FontResult<void> Worker::convert_glyph(const font::LoadedOutline& outline, ClipBox clip) {
    clip_ = clip;
    row_.reset();
    cell_ = 0;
    x_ = y_ = 0;
    const std::int64_t rows = std::int64_t{clip.y_max} - clip.y_min;
    scratch_.prepare(rows > 0 ? static_cast<std::size_t>(rows) : 0);
    auto identity = [](const font::OutlinePoint& p) { return render::WalkPoint{p.x, p.y}; };
    if (auto r = render::walk_outline(outline, identity, *this); !r) return r;
    sweep();
    return {};
}

}  // namespace lettrine::grays
