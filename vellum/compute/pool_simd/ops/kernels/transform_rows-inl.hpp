// The row bodies of transform_rows.hpp, included inside a namespace that names
// the vector half as `v` (no include guard, no includes of its own).

#include "vellum/compute/pool_simd/ops/kernels/group_registers-inl.hpp"

// Byte-by-byte copy of one pixel of 1 to 4 bytes; the tail path uses it so that no write goes past
// the pixel.
inline void copy_pixel(std::uint8_t* d, const std::uint8_t* s, std::size_t pixel) noexcept {
    for (std::size_t b = 0; b < pixel; ++b) d[b] = s[b];
}

// Lane 0 is a and lane 1 is b, loaded from an aligned stack array, so positions() works on two
// result pixels per register.
inline v::f64x2 lanes(double a, double b) noexcept {
    alignas(16) const double t[2] = {a, b};
    return v::load<v::f64x2>(t);
}

// A position's pixel index: negative positions give -1, NaN 0, the rest are
// truncated toward zero and saturated to 64 bits.
inline std::int64_t index_of(double p) noexcept {
    // Negatives are tested first, so a position just outside the image, such as -0.2, gives -1 and
    // misses instead of truncating to pixel 0; -0.0 is not below zero and gives 0.
    if (p < 0) return -1;
    if (p != p) return 0;
    // Values of 2^63 and above, +infinity among them, would overflow the cast, so they saturate.
    if (p >= 9223372036854775808.0) return INT64_MAX;
    return static_cast<std::int64_t>(p);
}

// floor(p) saturated to 64 bits (NaN 0).
inline std::int64_t floor_index(double p) noexcept {
    if (p != p) return 0;
    if (p <= -9223372036854775808.0) return INT64_MIN;
    if (p >= 9223372036854775808.0) return INT64_MAX;
    const auto t = static_cast<std::int64_t>(p);
    // Truncation rounds toward zero, so a negative non-integer steps down by one: -1.5 truncates
    // to -1, which is above -1.5, giving -2.
    return static_cast<double>(t) > p ? t - 1 : t;
}

// d - d is 0 for any finite d and NaN for an infinity or NaN, and NaN never compares equal.
inline bool finite(double d) noexcept { return d - d == 0.0; }

// The input positions of result pixels x and x + 1 of row y.
inline void positions(const TransformRowJob& job, double xa, double xb, double vv, double yrow, double* px,
                      double* py, bool* ok) {
    // Lane 0 is pixel x and lane 1 is pixel x + 1; vv is the row term, which is zero for the
    // integer map, where yrow is used instead.
    const v::f64x2 U = lanes(xa, xb);
    v::f64x2 X, Y;
    ok[0] = ok[1] = true;
    switch (job.map) {
        case TransformMap::Affine:
            // X = a2 + (a0 U + a1 vv), with the product and its sum rounded once by the fused step
            // and then a2 added; Y is built the same way from a3 to a5.
            X = v::add(v::set1<v::f64x2>(job.a[2]),
                       v::mul_add(v::set1<v::f64x2>(job.a[0]), U, v::set1<v::f64x2>(job.a[1] * vv)));
            Y = v::add(v::set1<v::f64x2>(job.a[5]),
                       v::mul_add(v::set1<v::f64x2>(job.a[3]), U, v::set1<v::f64x2>(job.a[4] * vv)));
            break;
        case TransformMap::Perspective: {
            const v::f64x2 den = v::add(v::mul_add(v::set1<v::f64x2>(job.a[6]), U, v::set1<v::f64x2>(job.a[7] * vv)),
                                        v::set1<v::f64x2>(1.0));
            const v::f64x2 nx = v::add(v::set1<v::f64x2>(job.a[2]),
                                       v::mul_add(v::set1<v::f64x2>(job.a[0]), U, v::set1<v::f64x2>(job.a[1] * vv)));
            const v::f64x2 ny = v::add(v::set1<v::f64x2>(job.a[5]),
                                       v::mul_add(v::set1<v::f64x2>(job.a[3]), U, v::set1<v::f64x2>(job.a[4] * vv)));
            X = v::div(nx, den);
            Y = v::div(ny, den);
            alignas(16) double d[2];
            v::store(den, d);
            // -0.0 passes this test, but dividing by it gives an infinity or NaN, which the finite
            // check after the stores rejects.
            for (int l = 0; l < 2; ++l) ok[l] = finite(d[l]) && !(d[l] == 0.0 && !__builtin_signbit(d[l]));
            break;
        }
        case TransformMap::Quad: {
            const auto quad = [&](const double* q) {
                // q0 + q1 U + q2 vv + q3 U vv, with each product and sum rounded on its own, left
                // to right, and no fused steps.
                return v::add(v::add(v::add(v::set1<v::f64x2>(q[0]), v::mul(v::set1<v::f64x2>(q[1]), U)),
                                     v::set1<v::f64x2>(q[2] * vv)),
                              v::mul(v::mul(v::set1<v::f64x2>(q[3]), U), v::set1<v::f64x2>(vv)));
            };
            X = quad(job.qx);
            Y = quad(job.qy);
            break;
        }
        case TransformMap::MeshQuad: {
            const v::f64x2 V = v::set1<v::f64x2>(vv);
            const auto quad = [&](const double* q) {
                // Three fused steps: q0 + q1 U, then + q2 V, then + (q3 U) V, where q3 U is
                // rounded separately.
                const v::f64x2 inner = v::mul_add(v::set1<v::f64x2>(q[2]), V,
                                                  v::mul_add(v::set1<v::f64x2>(q[1]), U, v::set1<v::f64x2>(q[0])));
                return v::mul_add(v::mul(v::set1<v::f64x2>(q[3]), U), V, inner);
            };
            X = quad(job.qx);
            Y = quad(job.qy);
            break;
        }
        case TransformMap::Luma16Affine: {
            // U holds the integer positions here.
            const v::f64x2 HALF = v::set1<v::f64x2>(0.5);
            // a1 yrow + a0 U + a2 with U the plain column, each step rounded, and the half added
            // last; source_of() then floors the result.
            X = v::add(v::add(v::add(v::set1<v::f64x2>(job.a[1] * yrow), v::mul(v::set1<v::f64x2>(job.a[0]), U)),
                              v::set1<v::f64x2>(job.a[2])),
                       HALF);
            Y = v::add(v::add(v::add(v::set1<v::f64x2>(job.a[4] * yrow), v::mul(v::set1<v::f64x2>(job.a[3]), U)),
                              v::set1<v::f64x2>(job.a[5])),
                       HALF);
            break;
        }
    }
    v::store(X, px);
    v::store(Y, py);
    if (job.map == TransformMap::Perspective)
        for (int l = 0; l < 2; ++l) ok[l] = ok[l] && finite(px[l]) && finite(py[l]);
}

// The source pixel of a position, or none.
inline const std::uint8_t* source_of(const TransformRowJob& job, double x, double y) noexcept {
    std::int64_t i, j;
    if (job.map == TransformMap::Luma16Affine) {
        i = floor_index(x);
        j = floor_index(y);
    } else {
        i = index_of(x);
        j = index_of(y);
    }
    // Any index outside width by height, including -1 from a negative position, has no source; the
    // source is row-major with `pixel` bytes per pixel.
    if (i < 0 || i >= std::int64_t{job.width} || j < 0 || j >= std::int64_t{job.height}) return nullptr;
    return job.src + (static_cast<std::size_t>(j) * job.width + static_cast<std::size_t>(i)) * job.pixel;
}

// The pixel of the zero miss rule.
inline constexpr std::uint8_t ZERO_PIXEL[4] = {0, 0, 0, 0};

// Result pixels [x0, x1) of row y, for pixels of P bytes, are handled k = 16 / P at a time: P = 3
// gives groups of 5 pixels, 15 bytes.
template <std::size_t P>
inline TransformCounts nearest_row_of(const TransformRowJob& job, std::uint32_t y, std::int64_t ox, std::int64_t oy,
                                      std::uint32_t x0, std::uint32_t x1, std::uint8_t* out) {
    constexpr std::size_t p = P;
    constexpr std::size_t k = 16 / P;
    const bool integer = job.map == TransformMap::Luma16Affine;
    // The row's pixel centre relative to oy: y = 10 and oy = 4 give 6.5.
    const double vv = integer ? 0.0 : static_cast<double>(std::int64_t{y} - oy) + 0.5;
    const double yrow = y;
    const std::size_t span = std::size_t{x1 - x0} * p;
    TransformCounts counts;
    alignas(16) std::uint8_t block[16];
    double px[16], py[16];
    bool ok[16];
    std::uint32_t x = x0;
    while (x < x1) {
        // n is k, or the remainder at the end of the range: 3 pixels left with k = 5 gives n = 3.
        const std::uint32_t n = x1 - x < k ? x1 - x : static_cast<std::uint32_t>(k);
        // Positions are computed in pairs; an odd n also computes the position one past n, and
        // that position is never read.
        for (std::uint32_t j = 0; j < n; j += 2) {
            const double ua = integer ? double(x + j) : static_cast<double>(std::int64_t{x + j} - ox) + 0.5;
            const double ub = integer ? double(x + j + 1) : static_cast<double>(std::int64_t{x + j + 1} - ox) + 0.5;
            positions(job, ua, ub, vv, yrow, px + j, py + j, ok + j);
        }
        const std::size_t at = std::size_t{x - x0} * p;
        // A full group counts as a block only where at least 16 bytes of the span remain from
        // `at`; otherwise its n pixels count as tail.
        const bool whole = n == k && span - at >= 16;
        if (n == k) {
            // A whole group in registers (group_registers-inl.hpp); a pixel without a
            // source takes the fill, zero, or what the result holds.
            GroupRegisters<P> group;
            for_each_index<k>([&](auto j) {
                // A rejected or out-of-range position takes the miss rule; any rule other than
                // Fill and Zero reads the pixel already in the result, so that pixel keeps its
                // value.
                const std::uint8_t* s = ok[j] ? source_of(job, px[j], py[j]) : nullptr;
                if (s == nullptr)
                    s = job.miss == TransformMiss::Fill ? job.fill
                        : job.miss == TransformMiss::Zero ? ZERO_PIXEL
                                                           : out + at + j * p;
                group.put(s, j);
            });
            if (whole) group.keep_past(out + at);
            group.store(out + at, whole);
            if (whole)
                counts.blocks += 1;
            else
                counts.tail += n;
            x += n;
            continue;
        }
        // The last pixels of the range: the block starts as what the result
        // holds, for pixels that keep it.
        for (std::size_t b = 0; b < std::size_t{n} * p; ++b) block[b] = out[at + b];
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint8_t* s = ok[j] ? source_of(job, px[j], py[j]) : nullptr;
            std::uint8_t* d = block + std::size_t{j} * p;
            if (s != nullptr)
                copy_pixel(d, s, p);
            else if (job.miss == TransformMiss::Fill)
                copy_pixel(d, job.fill, p);
            else if (job.miss == TransformMiss::Zero)
                for (std::size_t b = 0; b < p; ++b) d[b] = 0;
        }
        // Only n * p bytes are written back, so nothing at or past x1 is touched.
        for (std::size_t b = 0; b < std::size_t{n} * p; ++b) out[at + b] = block[b];
        counts.tail += n;
        x += n;
    }
    return counts;
}

inline TransformCounts nearest_row(const TransformRowJob& job, std::uint32_t y, std::int64_t ox, std::int64_t oy,
                                   std::uint32_t x0, std::uint32_t x1, std::uint8_t* out) {
    // Any pixel size other than 1, 2 or 3 runs the 4-byte body.
    switch (job.pixel) {
        case 1: return nearest_row_of<1>(job, y, ox, oy, x0, x1, out);
        case 2: return nearest_row_of<2>(job, y, ox, oy, x0, x1, out);
        case 3: return nearest_row_of<3>(job, y, ox, oy, x0, x1, out);
        default: return nearest_row_of<4>(job, y, ox, oy, x0, x1, out);
    }
}

inline const TransformRows rows_set{&nearest_row};
