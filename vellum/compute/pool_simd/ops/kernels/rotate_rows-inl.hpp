// The row bodies of rotate_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

#include "vellum/compute/pool_simd/ops/kernels/group_registers-inl.hpp"

inline std::int64_t wrap_add(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

inline std::int64_t wrap_mul(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

inline void put_pixel(std::uint8_t* d, const std::uint8_t* s, std::size_t pixel) noexcept {
    for (std::size_t b = 0; b < pixel; ++b) d[b] = s[b];
}

// k = floor(16 / pixel) pixels per 16-byte group.
inline std::size_t group_of(std::size_t pixel) noexcept { return pixel >= 16 ? 1 : 16 / pixel; }

// Stores the assembled group of n pixels at `d`: the whole 16-byte block when
// `room` bytes (at least n * pixel) leave space for it, else its n * pixel bytes.
inline void store_group(const std::uint8_t* block, std::uint8_t* d, std::size_t bytes, std::size_t room) noexcept {
    if (room >= 16) {
        v::store(v::load<v::u8x16>(block), d);
        return;
    }
    for (std::size_t b = 0; b < bytes; ++b) d[b] = block[b];
}

// The nearest path over the result pixels [i0, i1) in row-major order (i0 a
// multiple of the group size): the source pixel of each from the 16.16 walk, k
// consecutive pixels (a group may span two rows) gathered into a block; the last
// pixels of the image that leave no whole group are stored one by one.
template <std::size_t P>
inline RotateCounts nearest_span_of(const RotateRowJob& job, std::uint64_t i0, std::uint64_t i1, std::uint64_t total,
                                    std::uint8_t* out) {
    constexpr std::size_t p = P;
    constexpr std::size_t k = 16 / P;
    const std::int64_t w = job.width, h = job.height;
    const std::uint64_t full_end = total - total % k;
    auto y = static_cast<std::uint32_t>(i0 / job.out_w);
    auto x = static_cast<std::uint32_t>(i0 % job.out_w);
    std::int64_t xx = 0, yy = 0;
    const auto start_row = [&] {
        xx = wrap_add(wrap_add(job.fx0, wrap_mul(job.fb, std::int64_t{y})), wrap_mul(job.fa, std::int64_t{x}));
        yy = wrap_add(wrap_add(job.fy0, wrap_mul(job.fe, std::int64_t{y})), wrap_mul(job.fd, std::int64_t{x}));
    };
    start_row();
    const auto next = [&](std::uint8_t* d) {
        const std::uint8_t* from = job.fill;
        // Negative positions shift to negative indices, which fail the unsigned
        // comparisons.
        const auto sx = static_cast<std::uint64_t>(xx >> 16), sy = static_cast<std::uint64_t>(yy >> 16);
        if (sx < static_cast<std::uint64_t>(w) && sy < static_cast<std::uint64_t>(h))
            from = job.src + (static_cast<std::size_t>(sy) * job.width + static_cast<std::size_t>(sx)) * p;
        std::memcpy(d, from, P);
        if (++x == job.out_w) {
            x = 0;
            ++y;
            start_row();
        } else {
            xx = wrap_add(xx, job.fa);
            yy = wrap_add(yy, job.fd);
        }
    };
    RotateCounts counts;
    alignas(16) std::uint8_t block[16] = {};
    const std::uint64_t span_bytes_end = i1 * p;
    std::uint64_t i = i0;
    for (; i + k <= i1 && i + k <= full_end; i += k) {
        for (std::size_t j = 0; j < k; ++j) next(block + j * p);
        store_group(block, out + i * p, k * p, static_cast<std::size_t>(span_bytes_end - i * p));
        counts.blocks += 1;
    }
    for (; i < i1; ++i) {
        next(out + i * p);
        counts.tail += 1;
    }
    return counts;
}

// The nearest path over a tile: the groups (of the row-major partition into
// groups of k from pixel 0) whose first pixel lies in columns [x0, x1) of rows
// [y0, y1). Each pixel's 16.16 position is the CPU's, from its own row start
// and column; a group running past its row's end continues on the next row
// (the result rows are contiguous) and is stored exactly, as is the last group
// of the tile's row (a 16-byte store would reach into pixels of other tiles),
// so tiles may be walked in any order; the last (total mod k) pixels of the
// image are stored one by one.
template <std::size_t P>
inline RotateCounts nearest_tile_of(const RotateRowJob& job, std::uint32_t y0, std::uint32_t y1, std::uint32_t x0,
                                    std::uint32_t x1, std::uint64_t total, std::uint8_t* out) {
    constexpr std::size_t k = 16 / P;
    const std::uint64_t ow = job.out_w, w = job.width, h = job.height;
    const std::uint64_t full_end = total - total % k;
    // The source pixel of result pixel (x, y), or the fill.
    const auto source = [&](std::uint64_t x, std::uint64_t y) {
        const std::int64_t xx = wrap_add(wrap_add(job.fx0, wrap_mul(job.fb, static_cast<std::int64_t>(y))),
                                         wrap_mul(job.fa, static_cast<std::int64_t>(x)));
        const std::int64_t yy = wrap_add(wrap_add(job.fy0, wrap_mul(job.fe, static_cast<std::int64_t>(y))),
                                         wrap_mul(job.fd, static_cast<std::int64_t>(x)));
        const auto sx = static_cast<std::uint64_t>(xx >> 16), sy = static_cast<std::uint64_t>(yy >> 16);
        if (sx < w && sy < h) return job.src + (static_cast<std::size_t>(sy) * job.width + static_cast<std::size_t>(sx)) * P;
        return job.fill;
    };
    RotateCounts counts;
    // The group is assembled in registers (group_registers-inl.hpp).
    using Group = GroupRegisters<P>;
    for (std::uint64_t y = y0; y < y1; ++y) {
        const std::uint64_t row = y * ow;
        std::uint64_t x = x0 + (k - (row + x0) % k) % k;
        // Along the row the positions step by (fa, fd), wrapping, as the CPU's walk.
        std::int64_t xx = wrap_add(wrap_add(job.fx0, wrap_mul(job.fb, static_cast<std::int64_t>(y))),
                                   wrap_mul(job.fa, static_cast<std::int64_t>(x)));
        std::int64_t yy = wrap_add(wrap_add(job.fy0, wrap_mul(job.fe, static_cast<std::int64_t>(y))),
                                   wrap_mul(job.fd, static_cast<std::int64_t>(x)));
        for (; x < x1; x += k) {
            const std::uint64_t i = row + x;
            std::uint8_t* d = out + i * P;
            if (i >= full_end) {
                for (std::uint64_t j = i; j < total; ++j) std::memcpy(out + j * P, source(j % ow, j / ow), P);
                counts.tail += total - i;
                break;
            }
            Group acc;
            if (x + k <= ow) {
                for_each_index<k>([&](auto j) {
                    const auto sx = static_cast<std::uint64_t>(xx >> 16), sy = static_cast<std::uint64_t>(yy >> 16);
                    const std::uint8_t* from = job.fill;
                    if (sx < w && sy < h)
                        from = job.src + (static_cast<std::size_t>(sy) * job.width + static_cast<std::size_t>(sx)) * P;
                    acc.put(from, j);
                    xx = wrap_add(xx, job.fa);
                    yy = wrap_add(yy, job.fd);
                });
                // A whole 16-byte store only reaches into the next group of this
                // tile's row (for 3-byte pixels its first byte, written later).
                acc.store(d, x + k < x1 && x + k < ow);
            } else {
                for_each_index<k>([&](auto j) { acc.put(source((i + j) % ow, (i + j) / ow), j); });
                acc.store(d, false);
            }
            counts.blocks += 1;
        }
    }
    return counts;
}

inline RotateCounts nearest_tile(const RotateRowJob& job, std::uint32_t y0, std::uint32_t y1, std::uint32_t x0,
                                 std::uint32_t x1, std::uint64_t total, std::uint8_t* out) {
    switch (job.pixel) {
        case 1: return nearest_tile_of<1>(job, y0, y1, x0, x1, total, out);
        case 2: return nearest_tile_of<2>(job, y0, y1, x0, x1, total, out);
        case 3: return nearest_tile_of<3>(job, y0, y1, x0, x1, total, out);
        default: return nearest_tile_of<4>(job, y0, y1, x0, x1, total, out);
    }
}

inline RotateCounts nearest_span(const RotateRowJob& job, std::uint64_t i0, std::uint64_t i1, std::uint64_t total,
                                 std::uint8_t* out) {
    switch (job.pixel) {
        case 1: return nearest_span_of<1>(job, i0, i1, total, out);
        case 2: return nearest_span_of<2>(job, i0, i1, total, out);
        case 3: return nearest_span_of<3>(job, i0, i1, total, out);
        default: return nearest_span_of<4>(job, i0, i1, total, out);
    }
}

template <std::size_t P>
inline RotateCounts right_angle_range(const RotateRowJob& job, std::uint32_t y, std::uint32_t x_begin,
                                      std::uint32_t x_end, std::uint8_t* out) {
    constexpr std::size_t k = 16 / P;
    const std::int64_t w = job.width, h = job.height;
    const std::size_t row_bytes = std::size_t{job.out_w} * P;
    // The source column of the row, and the source row of result pixel x.
    const std::int64_t sx = job.quarter_90 ? w + job.right_v - 1 - y : std::int64_t{y} - job.right_v;
    const bool column_inside = sx >= 0 && sx < w;
    const auto sy_of = [&](std::int64_t x) { return job.quarter_90 ? x - job.right_u : job.right_u + h - 1 - x; };
    const std::int64_t step = job.quarter_90 ? std::int64_t{job.width} * std::int64_t{P} : -std::int64_t{job.width} * std::int64_t{P};
    const auto pick = [&](std::int64_t x) -> const std::uint8_t* {
        const std::int64_t sy = sy_of(x);
        if (!column_inside || sy < 0 || sy >= h) return job.fill;
        return job.src + (static_cast<std::size_t>(sy) * job.width + static_cast<std::size_t>(sx)) * P;
    };
    RotateCounts counts;
    alignas(16) std::uint8_t block[16] = {};
    std::uint32_t x = x_begin;
    for (; std::size_t{x_end} - x >= k; x += static_cast<std::uint32_t>(k)) {
        const std::int64_t first = sy_of(x), last = sy_of(x + std::int64_t{k} - 1);
        if (column_inside && first >= 0 && first < h && last >= 0 && last < h) {
            // The whole group inside: one pointer stepping down (or up) the column.
            const std::uint8_t* s = job.src + (static_cast<std::size_t>(first) * job.width + static_cast<std::size_t>(sx)) * P;
            // 3-byte pixels move as 4-byte words (the next word's first byte
            // overwrites the extra one) unless a word would end past the source:
            // its last pixel is read exactly.
            if (P == 3 && sx + 1 < w)
                for (std::size_t j = 0; j < k; ++j, s += step) std::memcpy(block + j * P, s, 4);
            else
                for (std::size_t j = 0; j < k; ++j, s += step) std::memcpy(block + j * P, s, P);
        } else {
            for (std::size_t j = 0; j < k; ++j) std::memcpy(block + j * P, pick(x + std::int64_t(j)), P);
        }
        store_group(block, out + std::size_t{x} * P, k * P, row_bytes - std::size_t{x} * P);
        counts.blocks += 1;
    }
    for (; x < x_end; ++x) {
        std::memcpy(out + std::size_t{x} * P, pick(x), P);
        counts.tail += 1;
    }
    return counts;
}

// A quarter turn, result pixels [x_begin, x_end) of row y (`out` is the row's
// start): result (x, y) is source (W + v - 1 - y, x - u) for 90 degrees and
// (y - v, u + H - 1 - x) for 270, when inside; the fill elsewhere. Groups of k
// pixels per block, the rest of the range one by one (a 16-byte store may write
// into the row's next pixel, which the caller writes afterwards).
inline RotateCounts right_angle_row(const RotateRowJob& job, std::uint32_t y, std::uint32_t x_begin,
                                    std::uint32_t x_end, std::uint8_t* out) {
    switch (job.pixel) {
        case 1: return right_angle_range<1>(job, y, x_begin, x_end, out);
        case 2: return right_angle_range<2>(job, y, x_begin, x_end, out);
        case 3: return right_angle_range<3>(job, y, x_begin, x_end, out);
        default: return right_angle_range<4>(job, y, x_begin, x_end, out);
    }
}

inline std::int64_t clamp_index(std::int64_t i, std::int64_t n) noexcept { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// An interpolated 8-bit value: negatives and NaN give 0, values above 255 give
// 255, the rest are truncated.
inline std::uint8_t byte_of(double r) noexcept {
    if (!(r > 0.0)) return 0;
    if (r > 255.0) return 255;
    return static_cast<std::uint8_t>(r);
}

inline std::int32_t int_of(double r) noexcept {
    if (r != r) return 0;
    if (r <= -2147483648.0) return INT32_MIN;
    if (r >= 2147483648.0) return INT32_MAX;
    return static_cast<std::int32_t>(r);
}

inline v::f64x2 pair(double a, double b) noexcept {
    alignas(16) const double t[2] = {a, b};
    return v::load<v::f64x2>(t);
}

// std::clamp(x, lo, hi) lane by lane.
inline v::f64x2 clamp_lanes(v::f64x2 x, v::f64x2 lo, v::f64x2 hi) noexcept {
    x = v::select(v::lt(x, lo), lo, x);
    return v::select(v::lt(hi, x), hi, x);
}

// floor of each lane (finite lanes).
inline v::f64x2 floor_lanes(v::f64x2 x) noexcept {
    const v::f64x2 t = v::trunc(x);
    return v::select(v::lt(x, t), v::sub(t, v::set1<v::f64x2>(1.0)), t);
}

// The bilinear path of the "I" and "F" samples over the result pixels [x_begin,
// x_end) of row y, two pixels per f64 pair; a last odd pixel runs in the first
// lane of a pair whose second lane repeats it.
inline void typed_bilinear(const RotateRowJob& job, std::uint32_t y, std::uint32_t x_begin, std::uint32_t x_end,
                           std::uint8_t* out) {
    const std::size_t p = job.pixel;
    const std::size_t n = job.samples == RotateSamples::Bytes ? p : 1;
    const double w = job.width, h = job.height;
    const std::int64_t wi = job.width, hi = job.height;
    const double vc = y + 0.5;
    const v::f64x2 A = v::set1<v::f64x2>(job.a), C = v::set1<v::f64x2>(job.c);
    const v::f64x2 D = v::set1<v::f64x2>(job.d), F = v::set1<v::f64x2>(job.f);
    const v::f64x2 BV = v::set1<v::f64x2>(job.b * vc), EV = v::set1<v::f64x2>(job.e * vc);
    const v::f64x2 HALF = v::set1<v::f64x2>(0.5), ZERO = v::zero<v::f64x2>();
    const v::f64x2 WMAX = v::set1<v::f64x2>(w - 1), HMAX = v::set1<v::f64x2>(h - 1);
    const bool bytes = job.samples == RotateSamples::Bytes;
    const bool shift = bytes && !job.pa;
    for (std::uint32_t x = x_begin; x < x_end; x += 2) {
        const bool two = x_end - x >= 2;
        const double u0 = x + 0.5;
        const double u1 = two ? (x + 1) + 0.5 : u0;
        const v::f64x2 U = pair(u0, u1);
        const v::f64x2 xin = v::add(C, v::mul_add(A, U, BV));
        const v::f64x2 yin = v::add(F, v::mul_add(D, U, EV));
        alignas(16) double xi[2], yi[2];
        v::store(xin, xi);
        v::store(yin, yi);
        v::f64x2 xs = xin, ys = yin;
        bool inside[2];
        for (int l = 0; l < 2; ++l)
            inside[l] = shift ? (xi[l] - 0.5 >= -0.5 && xi[l] - 0.5 < w - 0.5 && yi[l] - 0.5 >= -0.5 &&
                                 yi[l] - 0.5 < h - 0.5)
                              : (xi[l] >= 0 && xi[l] < w && yi[l] >= 0 && yi[l] < h);
        if (shift) {
            xs = clamp_lanes(v::sub(xin, HALF), ZERO, WMAX);
            ys = clamp_lanes(v::sub(yin, HALF), ZERO, HMAX);
        } else if (!bytes) {
            xs = v::sub(xin, HALF);
            ys = v::sub(yin, HALF);
        }
        const v::f64x2 fx = floor_lanes(xs), fy = floor_lanes(ys);
        const v::f64x2 DX = v::sub(xs, fx), DY = v::sub(ys, fy);
        alignas(16) double fxs[2], fys[2];
        v::store(fx, fxs);
        v::store(fy, fys);
        // Offsets of the four neighbours of each lane (lanes outside the source
        // read the clamped corner and are replaced by the fill below).
        std::size_t o00[2], o10[2], o01[2], o11[2];
        for (int l = 0; l < 2; ++l) {
            // Limited to 64 bits before the conversion (NaN to 0); lanes that far
            // out are replaced by the fill.
            const auto limit = [](double f) { return f != f ? 0.0 : f > 1e18 ? 1e18 : (f < -1e18 ? -1e18 : f); };
            const double cx = limit(fxs[l]), cy = limit(fys[l]);
            const auto x0 = static_cast<std::int64_t>(cx), y0 = static_cast<std::int64_t>(cy);
            const std::size_t c0 = static_cast<std::size_t>(clamp_index(x0, wi));
            const std::size_t c1 = static_cast<std::size_t>(clamp_index(x0 + 1, wi));
            const std::size_t r0 = static_cast<std::size_t>(clamp_index(y0, hi)) * job.width;
            const std::size_t r1 = static_cast<std::size_t>(clamp_index(y0 + 1, hi)) * job.width;
            o00[l] = (r0 + c0) * p;
            o10[l] = (r0 + c1) * p;
            o01[l] = (r1 + c0) * p;
            o11[l] = (r1 + c1) * p;
        }
        std::uint8_t* d0 = out + std::size_t{x} * p;
        std::uint8_t* d1 = d0 + p;
        if (bytes) {
            for (std::size_t c = 0; c < n; ++c) {
                const auto s = [&](const std::size_t* o, int l) { return static_cast<double>(job.src[o[l] + c]); };
                const v::f64x2 P00 = pair(s(o00, 0), s(o00, 1)), P10 = pair(s(o10, 0), s(o10, 1));
                const v::f64x2 P01 = pair(s(o01, 0), s(o01, 1)), P11 = pair(s(o11, 0), s(o11, 1));
                const v::f64x2 T = v::mul_add(v::sub(P10, P00), DX, P00);
                const v::f64x2 S = v::mul_add(v::sub(P11, P01), DX, P01);
                alignas(16) double r[2];
                v::store(v::mul_add(v::sub(S, T), DY, T), r);
                d0[c] = byte_of(r[0]);
                if (two) d1[c] = byte_of(r[1]);
            }
        } else if (job.samples == RotateSamples::Float) {
            const auto s = [&](const std::size_t* o, int l) {
                float f;
                for (std::size_t b = 0; b < 4; ++b) reinterpret_cast<std::uint8_t*>(&f)[b] = job.src[o[l] + b];
                return f;
            };
            float q[4][2];
            for (int l = 0; l < 2; ++l) {
                q[0][l] = s(o00, l), q[1][l] = s(o10, l), q[2][l] = s(o01, l), q[3][l] = s(o11, l);
            }
            const v::f64x2 P00 = pair(q[0][0], q[0][1]), P01 = pair(q[2][0], q[2][1]);
            const v::f64x2 D10 = pair(q[1][0] - q[0][0], q[1][1] - q[0][1]);
            const v::f64x2 D11 = pair(q[3][0] - q[2][0], q[3][1] - q[2][1]);
            const v::f64x2 T = v::mul_add(D10, DX, P00);
            const v::f64x2 S = v::mul_add(D11, DX, P01);
            alignas(16) double r[2];
            v::store(v::mul_add(v::sub(S, T), DY, T), r);
            for (int l = 0; l < (two ? 2 : 1); ++l) {
                const float f = static_cast<float>(r[l]);
                for (std::size_t b = 0; b < 4; ++b) (l ? d1 : d0)[b] = reinterpret_cast<const std::uint8_t*>(&f)[b];
            }
        } else {
            const auto s = [&](const std::size_t* o, int l) {
                std::uint32_t u = 0;
                for (std::size_t b = 0; b < 4; ++b) u |= std::uint32_t{job.src[o[l] + b]} << (8 * b);
                return u;
            };
            std::uint32_t q[4][2];
            for (int l = 0; l < 2; ++l) {
                q[0][l] = s(o00, l), q[1][l] = s(o10, l), q[2][l] = s(o01, l), q[3][l] = s(o11, l);
            }
            // Differences wrap as 32-bit values.
            const auto diff = [](std::uint32_t a, std::uint32_t b) { return static_cast<double>(static_cast<std::int32_t>(a - b)); };
            const auto val = [](std::uint32_t a) { return static_cast<double>(static_cast<std::int32_t>(a)); };
            const v::f64x2 P00 = pair(val(q[0][0]), val(q[0][1])), P01 = pair(val(q[2][0]), val(q[2][1]));
            const v::f64x2 D10 = pair(diff(q[1][0], q[0][0]), diff(q[1][1], q[0][1]));
            const v::f64x2 D11 = pair(diff(q[3][0], q[2][0]), diff(q[3][1], q[2][1]));
            const v::f64x2 T = v::add(v::mul(DX, D10), P00);
            const v::f64x2 S = v::add(v::mul(DX, D11), P01);
            alignas(16) double r[2];
            v::store(v::add(T, v::mul(DY, v::sub(S, T))), r);
            for (int l = 0; l < (two ? 2 : 1); ++l) {
                const auto u = static_cast<std::uint32_t>(int_of(r[l]));
                for (std::size_t b = 0; b < 4; ++b) (l ? d1 : d0)[b] = static_cast<std::uint8_t>(u >> (8 * b));
            }
        }
        if (!inside[0]) put_pixel(d0, job.fill, p);
        if (two && !inside[1]) put_pixel(d1, job.fill, p);
    }
}

// The two horizontal neighbours of a bilinear sample (p bytes at a and at b of
// the source of `size` bytes) as the first 2p bytes of eight: one 8-byte load
// where b follows a and the load stays inside the source, else the two pixels
// copied (a clamped edge repeats a pixel; the last pixels of the buffer).
inline std::uint64_t pixel_pair(const std::uint8_t* src, std::size_t size, std::size_t a, std::size_t b,
                                std::size_t p) {
    std::uint64_t u = 0;
    if (b == a + p && size - a >= 8) {
        std::memcpy(&u, src + a, 8);
        return u;
    }
    std::memcpy(&u, src + a, p);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&u) + p, src + b, p);
    return u;
}

// Byte indices taking channel c of both neighbours of two pixel pairs (held as
// above, one pair per 8-byte half) into the i32 lanes: left of the first pixel,
// left of the second, right of the first, right of the second.
inline v::u8x16 neighbour_index(std::size_t c, std::size_t p) {
    std::uint8_t idx[16];
    for (std::size_t b = 0; b < 16; ++b) idx[b] = 0x80;
    idx[0] = static_cast<std::uint8_t>(c);
    idx[4] = static_cast<std::uint8_t>(8 + c);
    idx[8] = static_cast<std::uint8_t>(p + c);
    idx[12] = static_cast<std::uint8_t>(8 + p + c);
    return v::load<v::u8x16>(idx);
}

// The 8-bit bilinear path over the result pixels [x_begin, x_end) of row y, in
// groups of eight: positions, fractions and neighbour indices of the group in
// four f64 pairs, then per channel the group's 32 neighbour bytes widened to f64
// together, three fused steps per pair, and the eight results truncated and
// clamped to bytes at once.
inline void byte_bilinear(const RotateRowJob& job, std::uint32_t y, std::uint32_t x_begin, std::uint32_t x_end,
                          std::uint8_t* out) {
    const std::size_t p = job.pixel;
    const double w = job.width, h = job.height;
    const double vc = y + 0.5;
    const v::f64x2 A = v::set1<v::f64x2>(job.a), C = v::set1<v::f64x2>(job.c);
    const v::f64x2 D = v::set1<v::f64x2>(job.d), F = v::set1<v::f64x2>(job.f);
    const v::f64x2 BV = v::set1<v::f64x2>(job.b * vc), EV = v::set1<v::f64x2>(job.e * vc);
    const v::f64x2 HALF = v::set1<v::f64x2>(0.5), ZERO = v::zero<v::f64x2>(), TWO = v::set1<v::f64x2>(2.0);
    const v::f64x2 WMAX = v::set1<v::f64x2>(w - 1), HMAX = v::set1<v::f64x2>(h - 1);
    // "PA" and the affine transform test the unshifted position.
    const bool unshifted = job.pa || job.transform;
    const v::f64x2 LO = v::set1<v::f64x2>(unshifted ? 0.0 : -0.5), LOY = LO;
    const v::f64x2 WHI = v::set1<v::f64x2>(unshifted ? w : w - 0.5), HHI = v::set1<v::f64x2>(unshifted ? h : h - 0.5);
    const v::i32x4 BYTE_MAX = v::set1<v::i32x4>(255), BYTE_MIN = v::zero<v::i32x4>();
    const std::size_t size = std::size_t{job.width} * job.height * p;
    const v::i32x4 ZERO_I = v::zero<v::i32x4>(), ONE_I = v::set1<v::i32x4>(1);
    const v::i32x4 WLAST = v::set1<v::i32x4>(static_cast<std::int32_t>(job.width - 1));
    const v::i32x4 HLAST = v::set1<v::i32x4>(static_cast<std::int32_t>(job.height - 1));
    const v::i32x4 WIDTH = v::set1<v::i32x4>(static_cast<std::int32_t>(job.width));
    const v::i32x4 PIX = v::set1<v::i32x4>(static_cast<std::int32_t>(p));
    // Offsets below this take an 8-byte load (offset + 8 <= size).
    const v::i32x4 LIMIT = v::set1<v::i32x4>(static_cast<std::int32_t>(size < 8 ? 0 : size - 7));
    v::u8x16 pick[4];
    for (std::size_t c = 0; c < p; ++c) pick[c] = neighbour_index(c, p);
    for (std::uint32_t x = x_begin; x < x_end; x += 8) {
        const std::uint32_t n = x_end - x < 8 ? x_end - x : 8;
        alignas(16) double dxs[8], dys[8];
        v::f64x2 FX[4], FY[4];  // the floors of the four pairs
        alignas(16) std::uint64_t in_mask[8];
        alignas(16) const double first[2] = {x + 0.5, (x + 1) + 0.5};
        v::f64x2 U = v::load<v::f64x2>(first);
        for (int q = 0; q < 4; ++q, U = v::add(U, TWO)) {
            const v::f64x2 xin = v::add(C, v::mul_add(A, U, BV));
            const v::f64x2 yin = v::add(F, v::mul_add(D, U, EV));
            v::f64x2 xs = xin, ys = yin;
            if (!unshifted) {
                xs = v::sub(xin, HALF);
                ys = v::sub(yin, HALF);
            }
            // ge(a, b) as !(a < b): coordinates are finite.
            const v::f64x2 in = v::bit_and(v::bit_andnot(v::lt(xs, LO), v::lt(xs, WHI)),
                                           v::bit_andnot(v::lt(ys, LOY), v::lt(ys, HHI)));
            v::store(v::bitcast<v::u32x4>(in), reinterpret_cast<std::uint32_t*>(in_mask + 2 * q));
            // Clamped to the source; "PA" keeps the position of an inside lane
            // unclamped (lanes outside are replaced by the fill, their indices
            // only need to stay in range).
            v::f64x2 fx, fy;
            if (job.transform) {
                // The affine transform shifts by half a pixel after the test and
                // does not clamp: the floor may be -1 (the neighbours are clamped).
                xs = v::sub(xin, HALF);
                ys = v::sub(yin, HALF);
                fx = floor_lanes(xs);
                fy = floor_lanes(ys);
            } else {
                const v::f64x2 cx = clamp_lanes(xs, ZERO, WMAX), cy = clamp_lanes(ys, ZERO, HMAX);
                xs = job.pa ? v::select(in, xs, cx) : cx;
                ys = job.pa ? v::select(in, ys, cy) : cy;
                // Non-negative lanes: the floor is the truncation.
                fx = v::trunc(xs);
                fy = v::trunc(ys);
            }
            v::store(v::sub(xs, fx), dxs + 2 * q);
            v::store(v::sub(ys, fy), dys + 2 * q);
            FX[q] = fx;
            FY[q] = fy;
        }
        // Each pixel's neighbours as two loads, the upper pair and the lower pair,
        // their offsets four pixels at a time in 32-bit lanes (the source holds
        // fewer than 2^31 bytes): columns and rows clamped; a pixel whose right
        // neighbour is its left one (the clamped edge) or whose 8-byte load would
        // pass the end of the source is read pixel by pixel.
        alignas(16) std::int32_t o00[8], o10[8], o01[8], o11[8], fast[8];
        for (int g = 0; g < 2; ++g) {
            const v::i32x4 X = v::trunc_i32(FX[2 * g], FX[2 * g + 1]), Y = v::trunc_i32(FY[2 * g], FY[2 * g + 1]);
            const v::i32x4 c0 = v::min(v::max(X, ZERO_I), WLAST), c1 = v::min(v::max(v::add(X, ONE_I), ZERO_I), WLAST);
            const v::i32x4 r0 = v::mul(v::min(v::max(Y, ZERO_I), HLAST), WIDTH);
            const v::i32x4 r1 = v::mul(v::min(v::max(v::add(Y, ONE_I), ZERO_I), HLAST), WIDTH);
            const v::i32x4 a = v::mul(v::add(r0, c0), PIX), b = v::mul(v::add(r1, c0), PIX);
            const v::i32x4 ok = v::bit_and(v::eq(c1, v::add(c0, ONE_I)), v::bit_and(v::lt(a, LIMIT), v::lt(b, LIMIT)));
            v::store(a, o00 + 4 * g);
            v::store(b, o01 + 4 * g);
            v::store(v::mul(v::add(r0, c1), PIX), o10 + 4 * g);
            v::store(v::mul(v::add(r1, c1), PIX), o11 + 4 * g);
            v::store(ok, fast + 4 * g);
        }
        alignas(16) std::uint64_t top[8], bottom[8];
        for (std::uint32_t i = 0; i < 8; ++i) {
            const auto a = static_cast<std::size_t>(o00[i]), b = static_cast<std::size_t>(o01[i]);
            if (fast[i]) {
                std::memcpy(top + i, job.src + a, 8);
                std::memcpy(bottom + i, job.src + b, 8);
            } else {
                top[i] = pixel_pair(job.src, size, a, static_cast<std::size_t>(o10[i]), p);
                bottom[i] = pixel_pair(job.src, size, b, static_cast<std::size_t>(o11[i]), p);
            }
        }
        v::u8x16 up[4], down[4];
        for (int q = 0; q < 4; ++q) {
            up[q] = v::load<v::u8x16>(reinterpret_cast<const std::uint8_t*>(top + 2 * q));
            down[q] = v::load<v::u8x16>(reinterpret_cast<const std::uint8_t*>(bottom + 2 * q));
        }
        alignas(16) std::uint8_t res[4][16];
        for (std::size_t c = 0; c < p; ++c) {
            // P[k][q]: neighbour k (00, 10, 01, 11) of the pixel pair q as f64.
            v::f64x2 P[4][4];
            for (int q = 0; q < 4; ++q) {
                const v::i32x4 t = v::bitcast<v::i32x4>(v::table_lookup(up[q], pick[c]));
                const v::i32x4 b = v::bitcast<v::i32x4>(v::table_lookup(down[q], pick[c]));
                P[0][q] = v::to_f64_lo(t), P[1][q] = v::to_f64_hi(t);
                P[2][q] = v::to_f64_lo(b), P[3][q] = v::to_f64_hi(b);
            }
            v::i32x4 r[2];
            for (int half = 0; half < 2; ++half) {
                v::f64x2 rr[2];
                for (int j = 0; j < 2; ++j) {
                    const int q = 2 * half + j;
                    const v::f64x2 DX = v::load<v::f64x2>(dxs + 2 * q), DY = v::load<v::f64x2>(dys + 2 * q);
                    const v::f64x2 T = v::mul_add(v::sub(P[1][q], P[0][q]), DX, P[0][q]);
                    const v::f64x2 S = v::mul_add(v::sub(P[3][q], P[2][q]), DX, P[2][q]);
                    rr[j] = v::mul_add(v::sub(S, T), DY, T);
                }
                // Truncated toward zero, saturated, NaN 0; then 0..255.
                r[half] = v::min(v::max(v::trunc_i32(rr[0], rr[1]), BYTE_MIN), BYTE_MAX);
            }
            const v::i16x8 narrow = v::narrow_sat_i16(r[0], r[1]);
            v::store(v::narrow_sat_u8(narrow, narrow), res[c]);
        }
        std::uint8_t* d = out + std::size_t{x} * p;
        for (std::uint32_t i = 0; i < n; ++i, d += p) {
            if (!in_mask[i]) {
                put_pixel(d, job.fill, p);
                continue;
            }
            for (std::size_t c = 0; c < p; ++c) d[c] = res[c][i];
        }
    }
}

// What the 8-bit bilinear path does over a range of a row, told from its two end
// pixels alone: along a row each input coordinate is a correctly rounded
// function (fused multiply-add, addition, the half-pixel subtraction) of a
// linear one, so it never turns back and every pixel's coordinates lie between
// those of the ends (infinite coordinates stay so along the row; NaN ones are
// neither kind).
enum class SpanKind : std::uint8_t {
    Mixed,     // anything: the general group path
    Outside,   // every pixel fails the inside test on one side: the fill
    Interior,  // every pixel inside, its neighbours unclamped, its pair loads inside the source
};

// Pixels of one range of a row that the span test settles at once.
constexpr std::uint32_t SPAN_PIXELS = 64;

inline SpanKind span_kind(const RotateRowJob& job, std::uint32_t y, std::uint32_t xa, std::uint32_t xb) noexcept {
    const double vc = y + 0.5;
    const v::f64x2 U = pair(xa + 0.5, (xb - 1) + 0.5);
    const v::f64x2 xin = v::add(v::set1<v::f64x2>(job.c), v::mul_add(v::set1<v::f64x2>(job.a), U,
                                                                      v::set1<v::f64x2>(job.b * vc)));
    const v::f64x2 yin = v::add(v::set1<v::f64x2>(job.f), v::mul_add(v::set1<v::f64x2>(job.d), U,
                                                                      v::set1<v::f64x2>(job.e * vc)));
    alignas(16) double xi[2], yi[2];
    v::store(xin, xi);
    v::store(yin, yi);
    const double w = job.width, h = job.height;
    // The inside test: the shifted position against [-0.5, size - 0.5), or ("PA",
    // the affine transform) the unshifted one against [0, size).
    const bool unshifted = job.pa || job.transform;
    const double lo = unshifted ? 0.0 : -0.5, wh = unshifted ? w : w - 0.5, hh = unshifted ? h : h - 0.5;
    double tx[2], ty[2], sx[2], sy[2];
    for (int l = 0; l < 2; ++l) {
        tx[l] = unshifted ? xi[l] : xi[l] - 0.5;
        ty[l] = unshifted ? yi[l] : yi[l] - 0.5;
        // The sampled position: shifted but for "PA".
        sx[l] = job.pa ? xi[l] : xi[l] - 0.5;
        sy[l] = job.pa ? yi[l] : yi[l] - 0.5;
    }
    if ((tx[0] < lo && tx[1] < lo) || (tx[0] >= wh && tx[1] >= wh) || (ty[0] < lo && ty[1] < lo) ||
        (ty[0] >= hh && ty[1] >= hh))
        return SpanKind::Outside;
    // Sampled positions in [0, size - 1) pass the inside test, need no clamp and
    // have a right and a lower neighbour of their own.
    for (int l = 0; l < 2; ++l)
        if (!(sx[l] >= 0.0 && sx[l] < w - 1 && sy[l] >= 0.0 && sy[l] < h - 1)) return SpanKind::Mixed;
    // The lowest row's 8-byte loads stay inside the source.
    const auto col = static_cast<std::uint64_t>(sx[0] > sx[1] ? sx[0] : sx[1]);
    const auto row = static_cast<std::uint64_t>(sy[0] > sy[1] ? sy[0] : sy[1]);
    const std::uint64_t size = std::uint64_t{job.width} * job.height * job.pixel;
    if (((row + 1) * job.width + col) * job.pixel + 8 > size) return SpanKind::Mixed;
    return SpanKind::Interior;
}

// The constants of the interior groups of one row.
template <std::size_t P>
struct InteriorRow {
    v::f64x2 A, C, D, F, BV, EV, HALF, TWO, WP, PP, MAGIC;
    bool shift;
    const std::uint8_t* src;
    std::size_t below;  // bytes from a pixel to the one under it
    v::u8x16 pick[P];
    // place[o][c]: channel c's eight bytes (pixels 0, 2, 4, 6 in bytes 0-3, 1,
    // 3, 5, 7 in bytes 8-11) into the result bytes [16 * o, 16 * o + 16) of the
    // group.
    v::u8x16 place[(8 * P + 15) / 16][P];

    InteriorRow(const RotateRowJob& job, std::uint32_t y) noexcept {
        const double vc = y + 0.5;
        A = v::set1<v::f64x2>(job.a), C = v::set1<v::f64x2>(job.c);
        D = v::set1<v::f64x2>(job.d), F = v::set1<v::f64x2>(job.f);
        BV = v::set1<v::f64x2>(job.b * vc), EV = v::set1<v::f64x2>(job.e * vc);
        HALF = v::set1<v::f64x2>(0.5), TWO = v::set1<v::f64x2>(2.0);
        WP = v::set1<v::f64x2>(static_cast<double>(std::size_t{job.width} * P));
        PP = v::set1<v::f64x2>(static_cast<double>(P));
        shift = !job.pa;
        src = job.src;
        below = std::size_t{job.width} * P;
        MAGIC = v::set1<v::f64x2>(4503599627370496.0);  // 2^52
        for (std::size_t c = 0; c < P; ++c) pick[c] = neighbour_index(c, P);
        for (std::size_t o = 0; o < (8 * P + 15) / 16; ++o)
            for (std::size_t c = 0; c < P; ++c) {
                alignas(16) std::uint8_t idx[16];
                for (std::size_t b = 0; b < 16; ++b) {
                    const std::size_t j = 16 * o + b, i = j / P;
                    // Pixel i's byte: even pixels at i / 2, odd ones at 8 + i / 2.
                    idx[b] = j < 8 * P && j % P == c ? static_cast<std::uint8_t>(i % 2 ? 8 + i / 2 : i / 2) : 0x80;
                }
                place[o][c] = v::load<v::u8x16>(idx);
            }
    }
};

// The low 32 bits of x + 2^52 for whole numbers 0 <= x < 2^31 (-0 included):
// x itself, with no conversion instruction.
inline v::u32x4 low_words(v::f64x2 x, v::f64x2 magic) noexcept { return v::bitcast<v::u32x4>(v::add(x, magic)); }

// Eight pixels x .. x + 7 of a range the span test found interior: the group
// path's arithmetic without its inside tests, clamps and edge loads; results
// stored straight into the row.
template <std::size_t P>
inline void interior_group(const InteriorRow<P>& k, std::uint32_t x, std::uint8_t* d) noexcept {
    alignas(16) const double first[2] = {x + 0.5, (x + 1) + 0.5};
    v::f64x2 U = v::load<v::f64x2>(first);
    v::f64x2 DX[4], DY[4], OFF[4];
    for (int q = 0; q < 4; ++q, U = v::add(U, k.TWO)) {
        const v::f64x2 xin = v::add(k.C, v::mul_add(k.A, U, k.BV));
        const v::f64x2 yin = v::add(k.F, v::mul_add(k.D, U, k.EV));
        const v::f64x2 xs = k.shift ? v::sub(xin, k.HALF) : xin;
        const v::f64x2 ys = k.shift ? v::sub(yin, k.HALF) : yin;
        // Non-negative lanes: the floor is the truncation.
        const v::f64x2 fx = v::trunc(xs), fy = v::trunc(ys);
        DX[q] = v::sub(xs, fx);
        DY[q] = v::sub(ys, fy);
        // Whole numbers below 2^31: exact.
        OFF[q] = v::mul_add(fy, k.WP, v::mul(fx, k.PP));
    }
    // Each pair's offsets in lanes 0 and 2.
    alignas(16) std::uint32_t off[4][4];
    for (int q = 0; q < 4; ++q) v::store(low_words(OFF[q], k.MAGIC), off[q]);
    v::u8x16 up[4], down[4];
    for (int q = 0; q < 4; ++q) {
        const std::uint8_t* a = k.src + off[q][0];
        const std::uint8_t* b = k.src + off[q][2];
        up[q] = v::load_halves(a, b);
        down[q] = v::load_halves(a + k.below, b + k.below);
    }
    // Each channel's eight bytes. The interpolated values stay within half an
    // ulp of their neighbours' range (the two row steps cannot leave it, the
    // column step's difference is rounded once), so in (-1, 256): truncated, each
    // is a whole number 0..255 (or -0) whose value sits in the low byte of its
    // lane plus 2^52, the group path's saturated truncation. The four pairs are
    // merged with byte shifts: pixels 0, 2, 4, 6 in bytes 0-3, pixels 1, 3, 5, 7
    // in bytes 8-11.
    v::u8x16 bytes[P];
    for (std::size_t c = 0; c < P; ++c) {
        v::u32x4 m[4];
        for (int q = 0; q < 4; ++q) {
            const v::i32x4 t = v::bitcast<v::i32x4>(v::table_shuffle(up[q], k.pick[c]));
            const v::i32x4 b = v::bitcast<v::i32x4>(v::table_shuffle(down[q], k.pick[c]));
            const v::f64x2 p00 = v::to_f64_lo(t), p10 = v::to_f64_hi(t);
            const v::f64x2 p01 = v::to_f64_lo(b), p11 = v::to_f64_hi(b);
            const v::f64x2 T = v::mul_add(v::sub(p10, p00), DX[q], p00);
            const v::f64x2 S = v::mul_add(v::sub(p11, p01), DX[q], p01);
            m[q] = low_words(v::trunc(v::mul_add(v::sub(S, T), DY[q], T)), k.MAGIC);
        }
        bytes[c] = v::bitcast<v::u8x16>(
            v::bit_or(v::bit_or(m[0], v::shl<8>(m[1])), v::bit_or(v::shl<16>(m[2]), v::shl<24>(m[3]))));
    }
    // Interleaved into the result: 8 * P bytes.
    alignas(16) std::uint8_t t[32];
    for (std::size_t o = 0; o < (8 * P + 15) / 16; ++o) {
        v::u8x16 r = v::table_shuffle(bytes[0], k.place[o][0]);
        for (std::size_t c = 1; c < P; ++c) r = v::bit_or(r, v::table_shuffle(bytes[c], k.place[o][c]));
        if (8 * P >= 16 * (o + 1))
            v::store(r, d + 16 * o);
        else
            v::store(r, t + 16 * o);
    }
    if constexpr (8 * P % 16 != 0) std::memcpy(d + 8 * P / 16 * 16, t + 8 * P / 16 * 16, 8);
}

// The 8-bit bilinear path over [x_begin, x_end) of row y in spans of
// SPAN_PIXELS: the fill for spans wholly outside, whole groups of eight by
// interior_group for interior spans, the group path for the rest.
template <std::size_t P>
inline void byte_spans(const RotateRowJob& job, std::uint32_t y, std::uint32_t x_begin, std::uint32_t x_end,
                       std::uint8_t* out) {
    const InteriorRow<P> k(job, y);
    for (std::uint32_t xa = x_begin; xa < x_end;) {
        const std::uint32_t xb = x_end - xa > SPAN_PIXELS ? xa + SPAN_PIXELS : x_end;
        switch (span_kind(job, y, xa, xb)) {
            case SpanKind::Outside:
                for (std::uint32_t x = xa; x < xb; ++x) std::memcpy(out + std::size_t{x} * P, job.fill, P);
                break;
            case SpanKind::Interior: {
                std::uint32_t x = xa;
                for (; xb - x >= 8; x += 8) interior_group<P>(k, x, out + std::size_t{x} * P);
                if (x < xb) byte_bilinear(job, y, x, xb, out);
                break;
            }
            case SpanKind::Mixed: byte_bilinear(job, y, xa, xb, out); break;
        }
        xa = xb;
    }
}

// The bilinear path over [x_begin, x_end) of row y (out is the row's start);
// counts one block per group of up to eight pixels.
inline RotateCounts bilinear_row(const RotateRowJob& job, std::uint32_t y, std::uint32_t x_begin, std::uint32_t x_end,
                                 std::uint8_t* out) {
    if (job.samples == RotateSamples::Bytes) {
        switch (job.pixel) {
            case 1: byte_spans<1>(job, y, x_begin, x_end, out); break;
            case 2: byte_spans<2>(job, y, x_begin, x_end, out); break;
            case 3: byte_spans<3>(job, y, x_begin, x_end, out); break;
            default: byte_spans<4>(job, y, x_begin, x_end, out); break;
        }
    } else {
        typed_bilinear(job, y, x_begin, x_end, out);
    }
    RotateCounts counts;
    counts.blocks = (std::uint64_t{x_end - x_begin} + 7) / 8;
    return counts;
}

// The bilinear path over a tile: rows [y0, y1), pixels [x0, x1) of each; `out`
// is the start of the result, its rows row_bytes apart.
inline RotateCounts bilinear_tile(const RotateRowJob& job, std::uint32_t y0, std::uint32_t y1, std::uint32_t x0,
                                  std::uint32_t x1, std::uint8_t* out, std::size_t row_bytes) {
    RotateCounts counts;
    for (std::uint32_t y = y0; y < y1; ++y) counts.blocks += bilinear_row(job, y, x0, x1, out + y * row_bytes).blocks;
    return counts;
}

inline const RotateRows rows_set{&nearest_span, &right_angle_row, &bilinear_row, &bilinear_tile, &nearest_tile};
