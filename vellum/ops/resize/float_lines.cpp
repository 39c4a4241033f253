// The horizontal "F" / "I" pass over several lines at once: see float_lines.hpp.
//
// Compiled per processor (pictor/cpu_clones.hpp): the lanes are plain f64 loops
// without contraction, with explicit fused multiply-adds, so every clone gives the
// same words. Where two NaNs meet, which one stays is an explicit choice, not the
// operand order an instruction happens to get (the compiler may swap the operands
// of a commutative add, differently in each clone): a rounded product onto a NaN
// sum keeps the sum's NaN, a fused one gives the sample's (see lane_add).
#include "vellum/ops/resize/float_lines.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "pictor/cpu_clones.hpp"

// Four-lane vector values are passed between inlined helpers only: no call between
// differently compiled units sees them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace vellum::ops::resize::float_lines {

namespace {

using float_runs::Kind;

template <Kind K>
[[gnu::always_inline]] inline double lane_value(const std::uint8_t* p, std::size_t i) {
    std::uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    if constexpr (K == Kind::F)
        return static_cast<double>(std::bit_cast<float>(w));
    else
        return static_cast<double>(std::bit_cast<std::int32_t>(w));
}

template <Kind K>
[[gnu::always_inline]] inline void lanes_from(const std::uint8_t* const* lines, std::size_t count, std::size_t lo,
                                              std::size_t hi, double* __restrict out) {
    const std::uint8_t* l[LANES];
    for (std::size_t r = 0; r < LANES; ++r) l[r] = lines[r < count ? r : count - 1];
    for (std::size_t x = lo; x < hi; ++x) {
        double* o = out + LANES * (x - lo);
        for (std::size_t r = 0; r < LANES; ++r) o[r] = lane_value<K>(l[r], x);
    }
}

PICTOR_CLONED_WIDE(void, interleave_f,
                   (const std::uint8_t* const* lines, std::size_t count, std::size_t lo, std::size_t hi, double* out),
                   (lines, count, lo, hi, out)) {
    lanes_from<Kind::F>(lines, count, lo, hi, out);
}
PICTOR_CLONED_WIDE(void, interleave_i,
                   (const std::uint8_t* const* lines, std::size_t count, std::size_t lo, std::size_t hi, double* out),
                   (lines, count, lo, hi, out)) {
    lanes_from<Kind::I>(lines, count, lo, hi, out);
}

// Four f64 lanes as one value (GCC vector extension): every clone turns the
// operations below into its widest instructions for four lanes (two SSE2 halves
// in the baseline), and the selects stay selects instead of branches.
typedef double Quad __attribute__((vector_size(32)));
constexpr std::size_t QUADS = LANES / 4;

// All LANES sums of one output position.
struct LaneSums {
    Quad q[QUADS];
};

[[gnu::always_inline]] inline Quad load_quad(const double* p) {
    Quad v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The steps come in two forms. KEEP = true chooses the NaN explicitly where two
// meet: sum + w * s (the product rounded first) keeps a NaN sum; fma(w, s, sum)
// gives a NaN sample's own NaN even onto a NaN sum (as the one-line loops' fused
// multiply-add instruction does, with the sum as its addend). KEEP = false is the
// plain addition and fused multiply-add. A NaN sum stays NaN through either step,
// so a sum that ends as a number never met a NaN and took the same values both
// ways: positions are summed the plain way first, and only those with a NaN sum
// in some lane are summed again the careful way.
template <bool KEEP>
[[gnu::always_inline]] inline Quad lane_add(Quad sum, double w, Quad s) {
    const Quad t = sum + w * s;
    if constexpr (KEEP)
        return sum != sum ? sum : t;
    else
        return t;
}
template <bool KEEP>
[[gnu::always_inline]] inline Quad lane_fma(double w, Quad s, Quad sum) {
    Quad f;
    for (std::size_t i = 0; i < 4; ++i) f[i] = std::fma(w, s[i], sum[i]);
    if constexpr (KEEP)
        return s != s ? s : f;
    else
        return f;
}

template <bool KEEP>
[[gnu::always_inline]] inline void add_tap(LaneSums& a, double w, const double* s) {
    for (std::size_t i = 0; i < QUADS; ++i) a.q[i] = lane_add<KEEP>(a.q[i], w, load_quad(s + 4 * i));
}
template <bool KEEP>
[[gnu::always_inline]] inline void fma_tap(LaneSums& a, double w, const double* s) {
    for (std::size_t i = 0; i < QUADS; ++i) a.q[i] = lane_fma<KEEP>(w, load_quad(s + 4 * i), a.q[i]);
}

[[gnu::always_inline]] inline bool any_nan(const LaneSums& a) {
    auto m = a.q[0] != a.q[0];
    for (std::size_t i = 1; i < QUADS; ++i) m |= a.q[i] != a.q[i];
    for (std::size_t i = 0; i < 4; ++i)
        if (m[i]) return true;
    return false;
}

template <Kind K>
[[gnu::always_inline]] inline void store_lanes(const LaneSums& a, std::uint8_t* const* outs, std::size_t count,
                                               std::uint32_t p) {
    for (std::size_t r = 0; r < count; ++r) {
        const double acc = a.q[r / 4][r % 4];
        std::uint32_t w;
        if constexpr (K == Kind::F)
            w = std::bit_cast<std::uint32_t>(static_cast<float>(acc));
        else
            w = std::bit_cast<std::uint32_t>(float_runs::round_to_i32(acc));
        std::memcpy(outs[r] + 4 * std::size_t{p}, &w, 4);
    }
}

// Taps [k, n) of one position onto its sums: rounded products below `separate`,
// fused ones from there on.
template <bool KEEP>
[[gnu::always_inline]] inline void taps_onto(LaneSums& a, const double* w, const double* s, std::uint64_t k,
                                             std::uint64_t separate, std::uint64_t n) {
    for (; k < separate; ++k) add_tap<KEEP>(a, w[k], s + LANES * k);
    for (; k < n; ++k) fma_tap<KEEP>(a, w[k], s + LANES * k);
}

// The interleaved samples of position p's window (none read without taps).
[[gnu::always_inline]] inline const double* window_of(const vlm_resize::FilterCoeffsF64& c, std::uint32_t p,
                                                      const double* lanes, std::size_t lo) {
    return c.tap_count[p] > 0 ? lanes + LANES * (c.xmin[p] - lo) : lanes;
}

template <Kind K>
[[gnu::always_inline]] inline std::uint64_t separate_of(const vlm_resize::FilterCoeffsF64& c, std::uint32_t p) {
    return K == Kind::F ? 16 * (c.tap_count[p] / 16) : 0;
}

// Position p's words from its plain sums `a`: as they are, or summed again the
// careful way where a lane ended as NaN.
template <Kind K>
[[gnu::always_inline]] inline void finish_position(const vlm_resize::FilterCoeffsF64& c, std::uint32_t p,
                                                   const LaneSums& a, const double* lanes, std::size_t lo,
                                                   std::uint8_t* const* outs, std::size_t count) {
    if (!any_nan(a)) {
        store_lanes<K>(a, outs, count, p);
        return;
    }
    LaneSums careful{};
    taps_onto<true>(careful, c.rows[p].data(), window_of(c, p, lanes, lo), 0, separate_of<K>(c, p), c.tap_count[p]);
    store_lanes<K>(careful, outs, count, p);
}

// Two positions at a time, their taps side by side while both take the same kind
// of step: each sum waits on its previous step, so two independent sums keep the
// vector units busier.
template <Kind K>
[[gnu::always_inline]] inline void positions_body(const vlm_resize::FilterCoeffsF64& c, std::uint32_t p0,
                                                  std::uint32_t p1, const double* lanes, std::size_t lo,
                                                  std::uint8_t* const* outs, std::size_t count) {
    std::uint32_t p = p0;
    for (; p + 1 < p1; p += 2) {
        const std::uint64_t sep_a = separate_of<K>(c, p), sep_b = separate_of<K>(c, p + 1);
        const std::uint64_t na = c.tap_count[p], nb = c.tap_count[p + 1];
        const double* wa = c.rows[p].data();
        const double* wb = c.rows[p + 1].data();
        const double* sa = window_of(c, p, lanes, lo);
        const double* sb = window_of(c, p + 1, lanes, lo);
        LaneSums a{}, b{};
        std::uint64_t k = 0;
        for (const std::uint64_t both = sep_a < sep_b ? sep_a : sep_b; k < both; ++k) {
            add_tap<false>(a, wa[k], sa + LANES * k);
            add_tap<false>(b, wb[k], sb + LANES * k);
        }
        if (sep_a == sep_b)  // then their fused taps side by side too
            for (const std::uint64_t fused = na < nb ? na : nb; k < fused; ++k) {
                fma_tap<false>(a, wa[k], sa + LANES * k);
                fma_tap<false>(b, wb[k], sb + LANES * k);
            }
        taps_onto<false>(a, wa, sa, k, sep_a, na);
        taps_onto<false>(b, wb, sb, k, sep_b, nb);
        finish_position<K>(c, p, a, lanes, lo, outs, count);
        finish_position<K>(c, p + 1, b, lanes, lo, outs, count);
    }
    if (p < p1) {
        LaneSums a{};
        taps_onto<false>(a, c.rows[p].data(), window_of(c, p, lanes, lo), 0, separate_of<K>(c, p), c.tap_count[p]);
        finish_position<K>(c, p, a, lanes, lo, outs, count);
    }
}

PICTOR_CLONED_WIDE(void, positions_f,
                   (const vlm_resize::FilterCoeffsF64& c, std::uint32_t p0, std::uint32_t p1, const double* lanes,
                    std::size_t lo, std::uint8_t* const* outs, std::size_t count),
                   (c, p0, p1, lanes, lo, outs, count)) {
    positions_body<Kind::F>(c, p0, p1, lanes, lo, outs, count);
}
PICTOR_CLONED_WIDE(void, positions_i,
                   (const vlm_resize::FilterCoeffsF64& c, std::uint32_t p0, std::uint32_t p1, const double* lanes,
                    std::size_t lo, std::uint8_t* const* outs, std::size_t count),
                   (c, p0, p1, lanes, lo, outs, count)) {
    positions_body<Kind::I>(c, p0, p1, lanes, lo, outs, count);
}

// One line's word of a window, step by step with the careful steps of lane_add and
// lane_fma.
template <Kind K>
[[gnu::always_inline]] inline std::uint32_t line_word(const double* w, std::uint64_t n, const std::uint8_t* s) {
    const std::uint64_t separate = K == Kind::F ? 16 * (n / 16) : 0;
    double acc = 0.0;
    std::uint64_t k = 0;
    for (; k < separate; ++k) {
        const double t = acc + w[k] * lane_value<K>(s, k);
        acc = acc != acc ? acc : t;
    }
    for (; k < n; ++k) {
        const double v = lane_value<K>(s, k);
        const double f = std::fma(w[k], v, acc);
        acc = v != v ? v : f;
    }
    if constexpr (K == Kind::F)
        return std::bit_cast<std::uint32_t>(static_cast<float>(acc));
    else
        return std::bit_cast<std::uint32_t>(float_runs::round_to_i32(acc));
}

PICTOR_CLONED(void, window_lines_f,
              (const vlm_resize::FilterCoeffsF64& c, std::uint32_t p, const std::uint8_t* const* lines,
               std::uint8_t* const* outs, std::size_t count),
              (c, p, lines, outs, count)) {
    for (std::size_t r = 0; r < count; ++r) {
        const std::uint32_t w = line_word<Kind::F>(c.rows[p].data(), c.tap_count[p], lines[r] + 4 * c.xmin[p]);
        std::memcpy(outs[r] + 4 * std::size_t{p}, &w, 4);
    }
}
PICTOR_CLONED(void, window_lines_i,
              (const vlm_resize::FilterCoeffsF64& c, std::uint32_t p, const std::uint8_t* const* lines,
               std::uint8_t* const* outs, std::size_t count),
              (c, p, lines, outs, count)) {
    for (std::size_t r = 0; r < count; ++r) {
        const std::uint32_t w = line_word<Kind::I>(c.rows[p].data(), c.tap_count[p], lines[r] + 4 * c.xmin[p]);
        std::memcpy(outs[r] + 4 * std::size_t{p}, &w, 4);
    }
}

}  // namespace

void window_line_by_line(Kind kind, const vlm_resize::FilterCoeffsF64& c, std::uint32_t p,
                         const std::uint8_t* const* lines, std::uint8_t* const* outs, std::size_t count) {
    if (kind == Kind::F)
        window_lines_f(c, p, lines, outs, count);
    else
        window_lines_i(c, p, lines, outs, count);
}

void interleave(Kind kind, const std::uint8_t* const* lines, std::size_t count, std::size_t lo, std::size_t hi,
                double* out) {
    if (kind == Kind::F)
        interleave_f(lines, count, lo, hi, out);
    else
        interleave_i(lines, count, lo, hi, out);
}

void sum_positions(Kind kind, const vlm_resize::FilterCoeffsF64& c, std::uint32_t p0, std::uint32_t p1,
                   const double* lanes, std::size_t lo, std::uint8_t* const* outs, std::size_t count) {
    if (kind == Kind::F)
        positions_f(c, p0, p1, lanes, lo, outs, count);
    else
        positions_i(c, p0, p1, lanes, lo, outs, count);
}

}  // namespace vellum::ops::resize::float_lines
