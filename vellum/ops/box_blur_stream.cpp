// Box blur streamed row by row: see box_blur_stream.hpp.
//
// Stage 0 makes the horizontally blurred rows, stage j (1 .. passes) is the j-th
// pass down the columns. Stage j works ri + 1 rows behind stage j - 1: at tick t it
// makes its row t - j (ri + 1), by which time stage j - 1 has made every row that
// row's window and edge samples read. A band of output rows (one pool task) starts
// each stage early enough to fill its window, so bands never read each other's
// results and the bytes do not depend on the number of threads.
#include "vellum/ops/box_blur_stream.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/ops/box_rows16.hpp"

namespace vellum::ops::box_blur_stream {

namespace {

using box_blur::BoxParams;

// Above this many bytes of rings and sums per band the blocked form is used.
constexpr std::size_t MAX_BAND_BYTES = std::size_t{16} << 20;
// Passes beyond this are left to the blocked form (each pass holds a ring).
constexpr std::uint32_t MAX_PASSES = 16;

// A pass that leaves every sample as it is: radius 0 (one sample of weight 2^24).
bool is_identity(const BoxParams& p) { return p.ri == 0 && p.fw == 0 && p.ww == (1u << 24); }

[[gnu::always_inline]] inline std::uint8_t divide16(std::uint16_t a, const Divide16& d) {
    return static_cast<std::uint8_t>((std::uint32_t{static_cast<std::uint16_t>(a + d.add)} * d.mul) >> 16);
}

// out = (window * ww + (left + right) * fw + 2^23) >> 24 with the window summed in
// 16 bits (at most 9 * 255) and widened only for the weights.
template <int RI, bool EDGE>
[[gnu::always_inline]] inline void row_small(const std::uint8_t* __restrict centre, std::uint8_t* __restrict out,
                                             std::size_t n_bytes, std::size_t ch, std::uint32_t ww,
                                             std::uint32_t fw) {
    const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(ch);
    for (std::size_t i = 0; i < n_bytes; ++i) {
        const std::uint8_t* p = centre + i;
        std::uint16_t acc = 0;
        for (int o = -RI; o <= RI; ++o) acc = static_cast<std::uint16_t>(acc + p[o * c]);
        std::uint32_t v = std::uint32_t{acc} * ww + (1u << 23);
        if constexpr (EDGE) {
            const std::uint16_t edge = static_cast<std::uint16_t>(p[-(RI + 1) * c] + p[(RI + 1) * c]);
            v += std::uint32_t{edge} * fw;
        }
        out[i] = static_cast<std::uint8_t>(v >> 24);
    }
}

template <int RI>
[[gnu::always_inline]] inline void row_small_div(const std::uint8_t* __restrict centre, std::uint8_t* __restrict out,
                                                 std::size_t n_bytes, std::size_t ch, Divide16 d) {
    const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(ch);
    for (std::size_t i = 0; i < n_bytes; ++i) {
        const std::uint8_t* p = centre + i;
        std::uint16_t acc = 0;
        for (int o = -RI; o <= RI; ++o) acc = static_cast<std::uint16_t>(acc + p[o * c]);
        out[i] = divide16(acc, d);
    }
}

template <int RI>
[[gnu::always_inline]] inline void row_small_any_edge(const std::uint8_t* centre, std::uint8_t* out,
                                                      std::size_t n_bytes, std::size_t ch, std::uint32_t ww,
                                                      std::uint32_t fw) {
    if (fw == 0)
        row_small<RI, false>(centre, out, n_bytes, ch, ww, fw);
    else
        row_small<RI, true>(centre, out, n_bytes, ch, ww, fw);
}

// The portable rows; processors that run the x86-64-v3 level or above take
// box_rows16's 256-bit or 512-bit rows instead.
PICTOR_CLONED(void, box_row_small_clones,
              (int ri, const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
               std::uint32_t ww, std::uint32_t fw),
              (ri, centre, out, n_bytes, ch, ww, fw)) {
    switch (ri) {
        case 0: row_small_any_edge<0>(centre, out, n_bytes, ch, ww, fw); break;
        case 1: row_small_any_edge<1>(centre, out, n_bytes, ch, ww, fw); break;
        case 2: row_small_any_edge<2>(centre, out, n_bytes, ch, ww, fw); break;
        case 3: row_small_any_edge<3>(centre, out, n_bytes, ch, ww, fw); break;
        default: row_small_any_edge<4>(centre, out, n_bytes, ch, ww, fw); break;
    }
}

PICTOR_CLONED(void, box_row_small_div,
              (int ri, const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch, Divide16 d),
              (ri, centre, out, n_bytes, ch, d)) {
    switch (ri) {
        case 0: row_small_div<0>(centre, out, n_bytes, ch, d); break;
        case 1: row_small_div<1>(centre, out, n_bytes, ch, d); break;
        case 2: row_small_div<2>(centre, out, n_bytes, ch, d); break;
        case 3: row_small_div<3>(centre, out, n_bytes, ch, d); break;
        default: row_small_div<4>(centre, out, n_bytes, ch, d); break;
    }
}

// Sums of 2^(k+1) consecutive samples from sums of 2^k: t1[x] = t0[x] + t0[x + step].
PICTOR_CLONED(void, double_sums_u8,
              (const std::uint8_t* __restrict t0, std::uint16_t* __restrict t1, std::size_t n, std::size_t step),
              (t0, t1, n, step)) {
    for (std::size_t i = 0; i < n; ++i) t1[i] = static_cast<std::uint16_t>(t0[i] + t0[i + step]);
}
PICTOR_CLONED(void, double_sums_u16,
              (const std::uint16_t* __restrict t0, std::uint16_t* __restrict t1, std::size_t n, std::size_t step),
              (t0, t1, n, step)) {
    for (std::size_t i = 0; i < n; ++i) t1[i] = static_cast<std::uint16_t>(t0[i] + t0[i + step]);
}
// acc[i] (+)= t[i] over a row.
PICTOR_CLONED(void, add_sums,
              (std::uint16_t* __restrict acc, const std::uint16_t* __restrict t, std::size_t n, bool first),
              (acc, t, n, first)) {
    if (first)
        std::memcpy(acc, t, n * sizeof(std::uint16_t));
    else
        for (std::size_t i = 0; i < n; ++i) acc[i] = static_cast<std::uint16_t>(acc[i] + t[i]);
}
PICTOR_CLONED(void, add_samples,
              (std::uint16_t* __restrict acc, const std::uint8_t* __restrict t, std::size_t n, bool first),
              (acc, t, n, first)) {
    if (first)
        for (std::size_t i = 0; i < n; ++i) acc[i] = t[i];
    else
        for (std::size_t i = 0; i < n; ++i) acc[i] = static_cast<std::uint16_t>(acc[i] + t[i]);
}
PICTOR_CLONED(void, weigh_row_div,
              (const std::uint16_t* __restrict acc, std::uint8_t* __restrict out, std::size_t n, Divide16 d),
              (acc, out, n, d)) {
    for (std::size_t i = 0; i < n; ++i) out[i] = divide16(acc[i], d);
}
// out from the window sums and the two samples just outside each window.
PICTOR_CLONED_WIDE(void, weigh_row,
                   (const std::uint16_t* __restrict acc, const std::uint8_t* __restrict left,
                    const std::uint8_t* __restrict right, std::uint8_t* __restrict out, std::size_t n, std::uint32_t ww,
                    std::uint32_t fw),
                   (acc, left, right, out, n, ww, fw)) {
    if (fw == 0) {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((std::uint32_t{acc[i]} * ww + (1u << 23)) >> 24);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t edge = std::uint32_t{left[i]} + right[i];
        out[i] = static_cast<std::uint8_t>((std::uint32_t{acc[i]} * ww + edge * fw + (1u << 23)) >> 24);
    }
}

// One pass along a row for integer radii past 4 (window sums below 2^16): the
// window of m = 2 ri + 1 samples is cut by the binary digits of m into runs of
// 2^k samples, and the sums of every run of 2^k are built by doubling, each a
// whole-row loop. `centre` is readable (ri + 1) * ch bytes before and after;
// `levels` holds room for the doubled sums.
void box_row_wide(const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
                  const BoxParams& p, const Divide16& d, std::vector<std::uint16_t>& levels,
                  std::vector<std::uint16_t>& window) {
    const std::size_t ri = static_cast<std::size_t>(p.ri);
    const std::size_t m = 2 * ri + 1;
    const std::size_t span = n_bytes + 2 * ri * ch;  // the bytes from centre - ri*ch
    const std::uint8_t* base = centre - ri * ch;
    int top = 0;
    while ((std::size_t{2} << top) <= m) ++top;
    // Level k (1 .. top) holds at x the sum of the 2^k samples from base + x.
    const std::size_t stride = span;
    levels.resize(static_cast<std::size_t>(top) * stride);
    window.resize(n_bytes);
    const auto level = [&](int k) { return levels.data() + static_cast<std::size_t>(k - 1) * stride; };
    for (int k = 1; k <= top; ++k) {
        const std::size_t half = (std::size_t{1} << (k - 1)) * ch;
        const std::size_t count = span - (2 * half - ch);  // runs that end inside the span
        if (k == 1)
            double_sums_u8(base, level(1), count, half);
        else
            double_sums_u16(level(k - 1), level(k), count, half);
    }
    std::size_t offset = 0;
    bool first = true;
    for (int k = top; k >= 0; --k) {
        if (!(m >> k & 1)) continue;
        if (k == 0)
            add_samples(window.data(), base + offset, n_bytes, first);
        else
            add_sums(window.data(), level(k) + offset, n_bytes, first);
        first = false;
        offset += (std::size_t{1} << k) * ch;
    }
    if (d.ok)
        weigh_row_div(window.data(), out, n_bytes, d);
    else
        weigh_row(window.data(), centre - (ri + 1) * ch, centre + (ri + 1) * ch, out, n_bytes, p.ww, p.fw);
}

// One output row of a pass down the columns: out from the running window sums,
// then the sums moved one row down (+ the row entering, - the row leaving).
template <bool EDGE, typename A>
[[gnu::always_inline]] inline void column_step(const std::uint8_t* __restrict left,
                                               const std::uint8_t* __restrict leaving,
                                               const std::uint8_t* __restrict right, A* __restrict acc,
                                               std::uint8_t* __restrict out, std::size_t n, std::uint32_t ww,
                                               std::uint32_t fw) {
    for (std::size_t i = 0; i < n; ++i) {
        const A a = acc[i];
        std::uint32_t v = std::uint32_t{a} * ww + (1u << 23);
        if constexpr (EDGE) v += (std::uint32_t{left[i]} + right[i]) * fw;
        out[i] = static_cast<std::uint8_t>(v >> 24);
        acc[i] = static_cast<A>(a + right[i] - leaving[i]);
    }
}

PICTOR_CLONED_WIDE(void, column_step_16,
                   (const std::uint8_t* left, const std::uint8_t* leaving, const std::uint8_t* right,
                    std::uint16_t* acc, std::uint8_t* out, std::size_t n, std::uint32_t ww, std::uint32_t fw),
                   (left, leaving, right, acc, out, n, ww, fw)) {
    if (fw == 0)
        column_step<false>(left, leaving, right, acc, out, n, ww, fw);
    else
        column_step<true>(left, leaving, right, acc, out, n, ww, fw);
}

PICTOR_CLONED(void, column_step_16_div,
              (const std::uint8_t* __restrict leaving, const std::uint8_t* __restrict right,
               std::uint16_t* __restrict acc, std::uint8_t* __restrict out, std::size_t n, Divide16 d),
              (leaving, right, acc, out, n, d)) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t a = acc[i];
        out[i] = divide16(a, d);
        acc[i] = static_cast<std::uint16_t>(a + right[i] - leaving[i]);
    }
}

PICTOR_CLONED(void, column_step_32,
              (const std::uint8_t* left, const std::uint8_t* leaving, const std::uint8_t* right, std::uint32_t* acc,
               std::uint8_t* out, std::size_t n, std::uint32_t ww, std::uint32_t fw),
              (left, leaving, right, acc, out, n, ww, fw)) {
    if (fw == 0)
        column_step<false>(left, leaving, right, acc, out, n, ww, fw);
    else
        column_step<true>(left, leaving, right, acc, out, n, ww, fw);
}

// Uninitialised scratch: every byte is written before it is read.
template <typename T>
std::unique_ptr<T[]> scratch(std::size_t n) {
    return std::unique_ptr<T[]>(new T[std::max<std::size_t>(n, 1)]);  // default-initialised: not cleared
}

struct Geometry {
    std::uint32_t w = 0, h = 0;
    std::size_t ch = 0, row_bytes = 0;
    std::uint32_t passes = 0;
    BoxParams px, py;
    std::size_t ring_rows = 0;  // 2 ri + 3 of the vertical passes
    bool wide_sums = false;     // 32-bit running sums (radii past 16-bit range)
    Divide16 dx, dy;            // high-multiply forms of whole radii
};

// Makes the horizontally blurred rows of one band: all passes along one row.
class RowPasses {
public:
    explicit RowPasses(const Geometry& g) : g_(g) {
        small_ = g.px.ri <= 4;
        pad_ = static_cast<std::size_t>(g.px.ri + 1) * g.ch;
        a_ = scratch<std::uint8_t>(g.row_bytes + 2 * pad_);
        b_ = scratch<std::uint8_t>(g.row_bytes + 2 * pad_);
    }

    void make(const std::uint8_t* src_row, std::uint8_t* dst) {
        if (is_identity(g_.px)) {
            std::memcpy(dst, src_row, g_.row_bytes);
            return;
        }
        // Each pass reads a row padded with its end pixels.
        std::uint8_t* from = a_.get();
        std::uint8_t* other = b_.get();
        std::memcpy(from + pad_, src_row, g_.row_bytes);
        for (std::uint32_t k = 0; k < g_.passes; ++k) {
            pad(from);
            std::uint8_t* to = k + 1 == g_.passes ? dst : other + pad_;
            const int ri = static_cast<int>(g_.px.ri);
            if (!small_)
                box_row_wide(from + pad_, to, g_.row_bytes, g_.ch, g_.px, g_.dx, levels_, window_);
            else if (!box_rows16::wide_row(static_cast<std::uint32_t>(ri), from + pad_, to, g_.row_bytes, g_.ch,
                                           g_.px.ww, g_.px.fw, g_.dx)) {
                if (g_.dx.ok)
                    box_row_small_div(ri, from + pad_, to, g_.row_bytes, g_.ch, g_.dx);
                else
                    box_row_small_clones(ri, from + pad_, to, g_.row_bytes, g_.ch, g_.px.ww, g_.px.fw);
            }
            std::swap(from, other);
        }
    }

private:
    void pad(std::uint8_t* buf) const {
        const std::uint8_t* first = buf + pad_;
        const std::uint8_t* last = buf + pad_ + g_.row_bytes - g_.ch;
        for (std::size_t i = 0; i < pad_; i += g_.ch) {
            std::memcpy(buf + i, first, g_.ch);
            std::memcpy(buf + pad_ + g_.row_bytes + i, last, g_.ch);
        }
    }

    const Geometry& g_;
    bool small_ = true;
    std::size_t pad_ = 0;
    std::unique_ptr<std::uint8_t[]> a_, b_;
    std::vector<std::uint16_t> levels_, window_;
};

template <typename A>
void run_band(const Geometry& g, const std::uint8_t* src, std::uint8_t* out, std::int64_t y0, std::int64_t y1) {
    const std::int64_t h = g.h;
    const std::int64_t P = g.passes;
    const std::int64_t ri = static_cast<std::int64_t>(g.py.ri);
    const std::int64_t lag = ri + 1;
    const std::size_t R = g.ring_rows, rb = g.row_bytes;
    const bool vertical_identity = is_identity(g.py);
    // Short windows on processors with the 512-bit or 256-bit rows: each output
    // row summed from its window's rows directly, no running sums.
    const bool direct = sizeof(A) == 2 && g.py.ri <= box_rows16::WIDE_MAX_RADIUS && box_rows16::vector_rows();

    // Rings of stages 0 .. P-1 (stage P writes the output), sums of stages 1 .. P.
    auto rings = scratch<std::uint8_t>(static_cast<std::size_t>(P) * R * rb);
    auto sums = scratch<A>(static_cast<std::size_t>(P) * rb);
    RowPasses rows(g);

    const auto first_row = [&](std::int64_t j) { return std::max<std::int64_t>(0, y0 - (P - j) * lag); };
    const auto last_row = [&](std::int64_t j) { return std::min<std::int64_t>(h - 1, y1 - 1 + (P - j) * lag); };
    const auto ring_row = [&](std::int64_t j, std::int64_t y) {
        y = std::clamp<std::int64_t>(y, 0, h - 1);
        return rings.get() + (static_cast<std::size_t>(j) * R + static_cast<std::size_t>(y) % R) * rb;
    };
    const auto dest = [&](std::int64_t j, std::int64_t y) {
        return j == P ? out + static_cast<std::size_t>(y) * rb : ring_row(j, y);
    };

    for (std::int64_t t = first_row(0);; ++t) {
        if (t - P * lag > y1 - 1) break;
        // Stage 0: the row's passes along the row.
        if (t <= last_row(0)) rows.make(src + static_cast<std::size_t>(t) * rb, dest(0, t));
        for (std::int64_t j = 1; j <= P; ++j) {
            const std::int64_t y = t - j * lag;
            if (y < first_row(j) || y > last_row(j)) continue;
            std::uint8_t* to = dest(j, y);
            if (vertical_identity) {
                std::memcpy(to, ring_row(j - 1, y), rb);
                continue;
            }
            if (direct) {
                const std::uint8_t* window[2 * box_rows16::WIDE_MAX_RADIUS + 3];
                for (std::int64_t q = 0; q < 2 * ri + 3; ++q) window[q] = ring_row(j - 1, y - ri - 1 + q);
                if (box_rows16::wide_column(static_cast<std::uint32_t>(ri), window, to, rb, g.py.ww, g.py.fw, g.dy))
                    continue;
            }
            A* acc = sums.get() + static_cast<std::size_t>(j - 1) * rb;
            if (y == first_row(j) || direct) {
                // The window around the stage's first row, summed directly (also
                // where the direct rows were meant to run but a test has just
                // capped the level below them).
                std::fill_n(acc, rb, A{0});
                for (std::int64_t k = -ri; k <= ri; ++k) {
                    const std::uint8_t* r = ring_row(j - 1, y + k);
                    for (std::size_t i = 0; i < rb; ++i) acc[i] = static_cast<A>(acc[i] + r[i]);
                }
            }
            const std::uint8_t* left = ring_row(j - 1, y - ri - 1);
            const std::uint8_t* leaving = ring_row(j - 1, y - ri);
            const std::uint8_t* right = ring_row(j - 1, y + ri + 1);
            if constexpr (sizeof(A) == 2) {
                if (g.dy.ok)
                    column_step_16_div(leaving, right, acc, to, rb, g.dy);
                else
                    column_step_16(left, leaving, right, acc, to, rb, g.py.ww, g.py.fw);
            }
            else
                column_step_32(left, leaving, right, acc, to, rb, g.py.ww, g.py.fw);
        }
    }
}

}  // namespace

Divide16 find_divide16(const BoxParams& p) {
    Divide16 none;
    if (p.fw != 0 || p.ri > 126 || is_identity(p)) return none;
    const std::uint32_t top = static_cast<std::uint32_t>(255 * (2 * p.ri + 1));
    const auto exact = [&](std::uint32_t a) { return (std::uint64_t{a} * p.ww + (1u << 23)) >> 24; };
    const std::uint64_t centre = p.ww >> 8;
    for (std::uint64_t mul = centre; mul <= centre + 2 && mul <= 0xFFFF; ++mul) {
        for (std::uint32_t add = 0; add <= 2 * p.ri + 1 && top + add <= 0xFFFF; ++add) {
            const Divide16 d{true, static_cast<std::uint16_t>(add), static_cast<std::uint16_t>(mul)};
            bool all = mul != 0;
            for (std::uint32_t a = 0; a <= top && all; ++a) all = divide16(static_cast<std::uint16_t>(a), d) == exact(a);
            if (all) return d;
        }
    }
    return none;
}

void box_row_small(int ri, const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
                   std::uint32_t ww, std::uint32_t fw) {
    if (!box_rows16::wide_row(static_cast<std::uint32_t>(ri), centre, out, n_bytes, ch, ww, fw, Divide16{}))
        box_row_small_clones(ri, centre, out, n_bytes, ch, ww, fw);
}

bool blur_streamed(const std::uint8_t* src, std::uint8_t* out, std::uint32_t w, std::uint32_t h, std::size_t ch,
                   std::uint32_t passes, const BoxParams& px, const BoxParams& py, bool parallel) {
    if (passes == 0 || passes > MAX_PASSES || w == 0 || h == 0 || ch == 0) return false;
    if (!px.fits_32 || !py.fits_32) return false;
    // A window taller than the image only repeats the end rows, one wider than 255
    // samples overflows the 16-bit row sums: the blocked form.
    if (py.ri >= h || px.ri > 127) return false;
    Geometry g;
    g.w = w;
    g.h = h;
    g.ch = ch;
    g.row_bytes = std::size_t{w} * ch;
    g.passes = passes;
    g.px = px;
    g.py = py;
    g.ring_rows = static_cast<std::size_t>(2 * py.ri + 3);
    // 16-bit sums hold a window of 2 ri + 1 samples plus the one entering.
    g.wide_sums = 255 * (2 * py.ri + 2) > 0xFFFF;
    g.dx = find_divide16(px);
    if (!g.wide_sums) g.dy = find_divide16(py);
    const std::size_t per_row = g.ring_rows + (g.wide_sums ? 4 : 2);
    if (g.row_bytes > MAX_BAND_BYTES / per_row / passes) return false;

    const auto band = [&](std::size_t y0, std::size_t y1) {
        if (g.wide_sums)
            run_band<std::uint32_t>(g, src, out, static_cast<std::int64_t>(y0), static_cast<std::int64_t>(y1));
        else
            run_band<std::uint16_t>(g, src, out, static_cast<std::int64_t>(y0), static_cast<std::int64_t>(y1));
    };
    if (!parallel || h < 2) {
        band(0, h);
        return true;
    }
    // Each band recomputes passes * (ri + 1) rows above and below it: two bands per
    // thread (for balance) while that overlap is small beside them, else one, and
    // never bands shorter than 8 overlaps.
    const std::size_t overlap = std::size_t{passes} * (py.ri + 1);
    const std::size_t threads = compute::parallel::thread_count();
    const std::size_t per_thread = overlap * 64 <= h / threads ? 2 : 1;
    const std::size_t bands = threads * per_thread;
    const std::size_t grain = std::max<std::size_t>((h + bands - 1) / bands, 8 * overlap);
    compute::parallel::parallel_for(0, h, grain, band);
    return true;
}

}  // namespace vellum::ops::box_blur_stream
