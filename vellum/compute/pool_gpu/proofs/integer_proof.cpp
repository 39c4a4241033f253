/*
 * Proves that the CPU computes an "F" resize exactly, using integer arithmetic. For each output
 * sample, every term (a 24-bit sample significand times an integer weight, aligned to the smallest
 * sample exponent) is added into a 128-bit sum. That sum must stay within 2^53 after every term,
 * so the CPU's f64 partial sums contain no rounding and a single f32 rounding gives the CPU's
 * word. gpu_f_resize_integer_sample_bits decides one output, and gpu_f_resize_integer_pass_bits
 * fails a whole pass on its first undecided sample. gpu_f_resize_integer_is_exact screens the op,
 * the image and the tables, then runs the horizontal pass and feeds its output to the vertical
 * pass.
 */
#include "vellum/compute/pool_gpu/proofs/integer_proof.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "vellum/compute/pool_gpu/proofs/binary64_model.hpp"
#include "vellum/compute/pool_gpu/proofs/replays.hpp"
#include "vellum/compute/pool_gpu/proofs/typed_path_flags.hpp"
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"
#include "vellum/ops/resize/float_resize.hpp"

namespace vellum::compute::pool_gpu {

namespace {

using pipeline::PipelineOp;
using raster::dynamic::DynamicImage;
using raster::dynamic::ImageRgba8;

// Every partial sum up to 2^53 is an integer that a double holds exactly, so the CPU's additions
// of these terms round nothing.
constexpr u128 LIMIT = u128{1} << 53;

// +0 or a finite normal sample.
bool admissible(std::uint32_t s) {
    // Only +0 is accepted here; -0 (0x80000000) has exponent field 0, so it is refused below along
    // with the subnormals.
    if (s == 0) return true;
    const std::uint32_t field = (s >> 23) & 0xff;
    return field != 0 && field != 0xff;
}

// Maps (line, pos) to a row-major index: horizontal reads row `line` at column `pos`, and vertical
// reads column `line` at row `pos`. An index outside the image or the span gives nothing.
std::optional<std::uint32_t> read(std::span<const std::uint32_t> words, std::uint32_t width, std::uint32_t height,
                                  std::uint64_t pos, bool horizontal, std::uint32_t line) {
    std::uint64_t idx;
    if (horizontal) {
        if (line >= height || pos >= width) return std::nullopt;
        idx = std::uint64_t{line} * width + pos;
    } else {
        if (line >= width || pos >= height) return std::nullopt;
        idx = pos * width + line;
    }
    if (idx >= words.size()) return std::nullopt;
    return words[idx];
}

}  // namespace

std::optional<std::uint32_t> gpu_f_resize_integer_sample_bits(std::span<const std::uint32_t> words,
                                                              std::uint32_t width, std::uint32_t height,
                                                              const FilterCoeffs& table, std::size_t index,
                                                              bool horizontal, std::uint32_t line) {
    // A table index with no entry, or a weight range past the end of the weights vector, proves
    // nothing instead of reading out of bounds.
    if (index >= table.xmin.size() || index >= table.tap_count.size() || index >= table.weight_offset.size())
        return std::nullopt;
    const std::uint64_t off = table.weight_offset[index], n = table.tap_count[index];
    if (off > table.weights.size() || n > table.weights.size() - off || n > TYPED_REPLAY_MAX) return std::nullopt;
    // First sweep: every sample under a nonzero weight must be readable and admissible. The
    // smallest unbiased exponent among the nonzero samples becomes the scale every term is aligned
    // to, so each shift below is zero or positive.
    std::optional<int> e_min;
    for (std::uint64_t t = 0; t < n; ++t) {
        if (table.weights[off + t] == 0) continue;
        const auto s = read(words, width, height, table.xmin[index] + t, horizontal, line);
        if (!s || !admissible(*s)) return std::nullopt;
        if (*s == 0) continue;
        const int e = static_cast<int>((*s >> 23) & 0xff) - 127;
        if (!e_min || e < *e_min) e_min = e;
    }
    // No nonzero sample sits under a nonzero weight, so the sum is +0, whose word is 0.
    if (!e_min) return 0u;
    u128 sum = 0;
    bool negative = false;
    for (std::uint64_t t = 0; t < n; ++t) {
        const std::int64_t w = table.weights[off + t];
        if (w == 0) continue;
        // The first sweep already found every sample under a nonzero weight, so this read has a
        // value.
        const std::uint32_t s = *read(words, width, height, table.xmin[index] + t, horizontal, line);
        if (s == 0) continue;
        // This is the 24-bit significand with its hidden bit, so the sample equals sig * 2^(e -
        // 23). For 1.0f (0x3f800000): field 127, e = 0, sig = 2^23.
        const std::uint64_t sig = (s & 0x7fffffu) | 0x800000u;
        const auto wmag = static_cast<std::uint64_t>(w < 0 ? -static_cast<__int128>(w) : w);
        const u128 term = static_cast<u128>(sig) * wmag;
        // Aligns the term to e_min; the next check refuses any shift that would push bits past bit
        // 127.
        const int shift = static_cast<int>((s >> 23) & 0xff) - 127 - *e_min;
        if (u128_bit_length(term) + static_cast<std::uint32_t>(shift) > 127) return std::nullopt;
        // The term is negative when exactly one of the sample and the weight is negative; a false
        // return from sign_magnitude_add leaves the sample undecided.
        if (!sign_magnitude_add(sum, negative, term << shift, ((s >> 31) != 0) != (w < 0))) return std::nullopt;
        // Checked after every term, so each partial sum, not only the final one, stays within
        // 2^53.
        if (sum > LIMIT) return std::nullopt;
    }
    if (sum == 0) return 0u;
    // The sum is exact in a double; scaling by a power of two keeps it exact here.
    const double v = std::ldexp(static_cast<double>(static_cast<std::uint64_t>(sum)), *e_min - 45);
    // The ldexp by e_min - 45 undoes the significand's 23 fraction bits plus 22 more for the
    // integer weights: with e_min = 0, sample 1.0f and weight 2^22 give term 2^45 and v = 1.0.
    // This cast is the single rounding.
    const float f = static_cast<float>(negative ? -v : v);
    const std::uint32_t word = std::bit_cast<std::uint32_t>(f);
    const std::uint32_t biased = (word >> 23) & 0xff;
    // Refuses biased exponent 0 (the sum underflowed to zero or a subnormal), 254 (the top binade)
    // and 255 (infinity).
    if (biased < 1 || biased > 253) return std::nullopt;
    return word;
}

std::optional<std::vector<std::uint32_t>> gpu_f_resize_integer_pass_bits(std::span<const std::uint32_t> words,
                                                                         std::uint32_t width, std::uint32_t height,
                                                                         const FilterCoeffs& table,
                                                                         bool horizontal) {
    // The span must hold exactly width x height words.
    if (std::uint64_t{width} * height != words.size()) return std::nullopt;
    const std::uint64_t outs = table.xmin.size();
    const std::uint32_t lines = horizontal ? height : width;
    if (outs * lines > TYPED_REPLAY_MAX) return std::nullopt;
    std::vector<std::uint32_t> out(outs * lines);
    for (std::uint32_t l = 0; l < lines; ++l)
        for (std::size_t i = 0; i < outs; ++i) {
            const auto s = gpu_f_resize_integer_sample_bits(words, width, height, table, i, horizontal, l);
            if (!s) return std::nullopt;
            // Horizontal output is height rows of outs samples. Vertical output is outs rows of
            // width samples, so output i of column l lands at i * width + l.
            out[horizontal ? l * outs + i : i * width + l] = *s;
        }
    return out;
}

bool gpu_f_resize_integer_is_exact(std::span<const PipelineOp> ops, const DynamicImage& source,
                                   const std::optional<std::string>& mode) {
    // Only a single Resize op in mode "F", with a filter from 1 to 5 and a nonzero target, is
    // considered.
    if (!mode || *mode != "F" || ops.size() != 1) return false;
    const auto* r = ops[0].get_if<PipelineOp::Resize>();
    if (r == nullptr || r->filter == 0 || r->filter > 5 || r->width == 0 || r->height == 0) return false;
    const auto* img = source.get_if<ImageRgba8>();
    if (img == nullptr) return false;
    const std::uint32_t w = img->width(), h = img->height();
    const auto& raw = img->as_raw();
    if (w == 0 || h == 0 || std::uint64_t{w} * h * 4 != raw.size() || std::uint64_t{w} * h > TYPED_REPLAY_MAX ||
        std::uint64_t{r->width} * r->height > TYPED_REPLAY_MAX)
        return false;
    // An unchanged size needs no resize, and widening one axis while shrinking the other is not
    // proven here.
    if ((r->width == w && r->height == h) || (r->width > w && r->height < h)) return false;
    // The CPU reduces very tall images vertically first: a different rounding point.
    if (std::uint64_t{w} * 100 <= 0xffffffffu && r->height < h && std::uint64_t{h} > std::uint64_t{w} * 100 &&
        r->width != w)
        return false;
    // The tables first: they do not depend on the samples and usually decide.
    const auto filter = static_cast<ops::vlm_resize::ResampleFilter>(r->filter);
    const auto fk = ops::resize::float_resize::float_filter_kernel(filter);
    // The fixed-point tables must equal the CPU's f64 tables built from the same kernel and
    // support; otherwise the weights summed here are not the CPU's.
    const auto hx = gpu_resize_coefficients(r->width, w, filter);
    const auto hy = gpu_resize_coefficients(r->height, h, filter);
    if (!gpu_resize_tables_equal(*hx, *ops::vlm_resize::precompute_coeffs_f64(r->width, w, fk.kernel, fk.support)) ||
        !gpu_resize_tables_equal(*hy, *ops::vlm_resize::precompute_coeffs_f64(r->height, h, fk.kernel, fk.support)))
        return false;
    // The RGBA8 image's bytes hold one little-endian f32 word per pixel; a big-endian host
    // assembles each word from its four bytes.
    std::vector<std::uint32_t> words(raw.size() / 4);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(words.data(), raw.data(), words.size() * 4);
    } else {
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = std::uint32_t{raw[4 * i]} | std::uint32_t{raw[4 * i + 1]} << 8 |
                       std::uint32_t{raw[4 * i + 2]} << 16 | std::uint32_t{raw[4 * i + 3]} << 24;
    }
    // Every source sample counts, read or not.
    for (std::uint32_t s : words)
        if (!admissible(s)) return false;
    // The CPU fills a uniform source instead of summing it.
    if (words[0] != 0 && std::all_of(words.begin(), words.end(), [&](std::uint32_t s) { return s == words[0]; }))
        return false;
    // When the width is kept, the vertical pass reads the source itself; otherwise it reads the
    // horizontal pass's output, which is r->width wide and h tall.
    std::span<const std::uint32_t> cur = words;
    std::optional<std::vector<std::uint32_t>> inter;
    if (r->width != w) {
        inter = gpu_f_resize_integer_pass_bits(words, w, h, *hx, true);
        if (!inter) return false;
        cur = *inter;
    }
    // The vertical pass reads words that are r->width wide; a kept height skips it.
    if (r->height != h && !gpu_f_resize_integer_pass_bits(cur, r->width, h, *hy, false)) return false;
    return true;
}

}  // namespace vellum::compute::pool_gpu
