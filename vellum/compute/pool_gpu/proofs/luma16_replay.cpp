/*
 * Decides whether the shader's 16-bit single-channel resize matches the CPU exactly. For each
 * output value it sums the f64 weights times the 16-bit values in two ways: as the CPU does
 * (ordered f64 products and additions), and exactly as 128-bit integers aligned to the smallest
 * weight ulp. It rounds the exact sum once to f32, stores it by the shader's byte rule, and
 * compares the two stored values. gpu_luma16_f64_sample decides one value, gpu_luma16_f64_pass
 * requires every value of a pass to agree, and gpu_luma16_resize_f64_is_exact runs the horizontal
 * pass then the vertical one, replaying a kept axis with the CPU's own pass.
 */
#include "vellum/compute/pool_gpu/proofs/luma16_replay.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vellum::compute::pool_gpu {

namespace {

using pipeline::PipelineOp;
using raster::dynamic::DynamicImage;
using raster::dynamic::ImageLuma16;

// Same mapping as the float proofs: horizontal reads row `line` at column `pos`, vertical reads
// column `line` at row `pos`, and an out-of-range index gives nothing.
std::optional<std::uint16_t> read_value(std::span<const std::uint16_t> v, std::uint32_t width,
                                        std::uint32_t height, std::uint64_t pos, bool horizontal,
                                        std::uint32_t line) noexcept {
    std::uint64_t idx;
    if (horizontal) {
        if (line >= height || pos >= width) return std::nullopt;
        idx = std::uint64_t{line} * width + pos;
    } else {
        if (line >= width || pos >= height) return std::nullopt;
        idx = pos * width + line;
    }
    if (idx >= v.size()) return std::nullopt;
    return v[idx];
}

// The CPU pass as it runs, identity tables included.
std::optional<std::vector<std::uint16_t>> cpu_pass(std::span<const std::uint16_t> values, std::uint32_t width,
                                                   std::uint32_t height, const FilterCoeffsF64& table,
                                                   bool horizontal) {
    // Adds each product to the running double in tap order, then stores it by cpu_luma16_store. A
    // row whose length differs from its tap count, or an unreadable value, gives nothing.
    const std::uint64_t outs = table.xmin.size();
    const std::uint32_t lines = horizontal ? height : width;
    std::vector<std::uint16_t> out(outs * lines);
    for (std::uint32_t l = 0; l < lines; ++l)
        for (std::size_t i = 0; i < outs; ++i) {
            if (table.rows[i].size() != table.tap_count[i]) return std::nullopt;
            double v = 0.0;
            for (std::uint64_t t = 0; t < table.tap_count[i]; ++t) {
                const auto s = read_value(values, width, height, table.xmin[i] + t, horizontal, l);
                if (!s) return std::nullopt;
                v = v + table.rows[i][t] * static_cast<double>(*s);
            }
            out[horizontal ? l * outs + i : i * width + l] = cpu_luma16_store(v);
        }
    return out;
}

}  // namespace

// Delegates to the CPU resize's own write of a sum, so the replay stores exactly as the CPU does.
std::uint16_t cpu_luma16_store(double v) noexcept { return ops::vlm_resize::luma16_resample_write(v); }

std::uint16_t gpu_luma16_store(float v) noexcept {
    // The shader rounds in f32: v + 0.5 may itself round.
    const float shifted = v >= 0.0f ? v + 0.5f : v - 0.5f;
    // For example, v = 0.5f - 2^-25 gives shifted = 1 - 2^-25, which rounds to 1.0f, so r = 1
    // where rounding the exact v would give 0.
    const float t = std::trunc(shifted);
    std::int64_t r = 0;
    // Values beyond the int32 range saturate to its ends; a NaN fails every comparison and leaves
    // r = 0.
    if (t >= -2147483648.0f && t < 2147483648.0f) r = static_cast<std::int64_t>(t);
    else if (t > 0.0f) r = 2147483647;
    else if (t < 0.0f) r = -2147483647 - 1;
    auto clamp = [](std::int64_t x) { return static_cast<std::uint16_t>(x < 0 ? 0 : x > 255 ? 255 : x); };
    // For negative r, the truncating remainder and quotient are zero or negative and clamp to 0. r
    // = 300 gives low 44, high 1 (word 300); r = 70000 gives low 112, high 273 clamped to 255
    // (word 0xff70).
    const std::int64_t low = r % 256, high = r / 256;  // truncating, as in the shader
    return static_cast<std::uint16_t>(clamp(low) | clamp(high) << 8);
}

Luma16Replay gpu_luma16_f64_sample(std::span<const std::uint16_t> values, std::uint32_t width,
                                   std::uint32_t height, const FilterCoeffsF64& table, std::size_t index,
                                   bool horizontal, std::uint32_t line) {
    Luma16Replay r;
    // Any failed check returns the default: no model value, cpu 0, ok false.
    if (index >= table.xmin.size() || index >= table.rows.size() || index >= table.tap_count.size()) return r;
    const auto& row = table.rows[index];
    if (row.size() != table.tap_count[index] || row.size() > TYPED_REPLAY_MAX) return r;
    double cpu = 0.0;
    std::optional<std::int64_t> e_min;
    for (std::uint64_t t = 0; t < row.size(); ++t) {
        const auto s = read_value(values, width, height, table.xmin[index] + t, horizontal, line);
        if (!s) return r;
        const double w = row[t];
        // Only zero or normal weights are accepted, since a subnormal or non-finite weight has no
        // 53-bit significand with an implied bit to align.
        if (!(w == 0.0 || std::isnormal(w))) return r;
        cpu = cpu + w * static_cast<double>(*s);
        if (w == 0.0 || *s == 0) continue;
        // e is the exponent of the weight's last significand bit, so w = mant * 2^e exactly; zero
        // values never set the scale.
        const int e = std::ilogb(w) - 52;
        if (!e_min || e < *e_min) e_min = e;
    }
    // The CPU's value is recorded before the model's checks, so it is present even when the model
    // fails.
    r.cpu = cpu_luma16_store(cpu);
    i128 sum = 0;
    if (e_min) {
        for (std::uint64_t t = 0; t < row.size(); ++t) {
            const double w = row[t];
            const std::uint16_t s = *read_value(values, width, height, table.xmin[index] + t, horizontal, line);
            if (w == 0.0 || s == 0) continue;
            const auto b = std::bit_cast<std::uint64_t>(w);
            const std::uint64_t mant = (b & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
            // mant is the 53-bit significand with its hidden bit, and (biased - 1075) equals this
            // weight's e, so shift is e - e_min, never negative.
            const std::int64_t shift = static_cast<std::int64_t>((b >> 52) & 0x7ff) - 1075 - *e_min;
            const u128 term = static_cast<u128>(mant) * s;
            // Keeping the shifted term within 126 bits keeps it positive as an i128, with room for
            // its negation; an overflowing add stops the replay.
            if (shift >= 128 || u128_bit_length(term) + shift > 126) return r;
            const i128 signed_term = static_cast<i128>(term << shift);
            if (__builtin_add_overflow(sum, w < 0 ? -signed_term : signed_term, &sum)) return r;
        }
    }
    // gpu_f64_integer_to_f32 turns the exact sum, scaled by 2^e_min, into an f32 word; an all-zero
    // row has sum 0 at scale 0. No word, or an infinite or NaN one, leaves the model empty.
    const auto f = gpu_f64_integer_to_f32(sum, e_min.value_or(0));
    if (!f || ((*f >> 23) & 0xff) == 0xff) return r;
    r.model = gpu_luma16_store(std::bit_cast<float>(*f));
    // Proven only when the shader's stored value equals the CPU's.
    r.ok = *r.model == r.cpu;
    return r;
}

std::optional<std::vector<std::uint16_t>> gpu_luma16_f64_pass(std::span<const std::uint16_t> values,
                                                              std::uint32_t width, std::uint32_t height,
                                                              const FilterCoeffsF64& table, bool horizontal) {
    if (std::uint64_t{width} * height != values.size()) return std::nullopt;
    const std::uint64_t outs = table.xmin.size();
    const std::uint32_t lines = horizontal ? height : width;
    // The tables must have one row and one tap count per output, and the pass must fit the replay
    // bound.
    if (outs * lines > TYPED_REPLAY_MAX || table.rows.size() != outs || table.tap_count.size() != outs)
        return std::nullopt;
    std::vector<std::uint16_t> out(outs * lines);
    for (std::uint32_t l = 0; l < lines; ++l)
        for (std::size_t i = 0; i < outs; ++i) {
            const auto s = gpu_luma16_f64_sample(values, width, height, table, i, horizontal, l);
            if (!s.ok) return std::nullopt;
            // Every value here is proven, so the model's value is also the CPU's.
            out[horizontal ? l * outs + i : i * width + l] = *s.model;
        }
    return out;
}

bool gpu_luma16_resize_f64_is_exact(std::span<const PipelineOp> ops, const DynamicImage& source,
                                    const std::optional<std::string>& mode) {
    // Accepts no mode at all, or any of the four "I;16" names.
    if (mode && *mode != "I;16" && *mode != "I;16L" && *mode != "I;16B" && *mode != "I;16N") return false;
    if (ops.size() != 1) return false;
    const auto* r = ops[0].get_if<PipelineOp::Resize>();
    if (r == nullptr || r->filter == 0 || r->filter > 5 || r->width == 0 || r->height == 0) return false;
    const auto* img = source.get_if<ImageLuma16>();
    if (img == nullptr) return false;
    const std::uint32_t w = img->width(), h = img->height();
    // An unchanged size needs no resize; both the source and the target must fit the replay bound.
    if (w == 0 || h == 0 || std::uint64_t{r->width} * r->height > TYPED_REPLAY_MAX ||
        std::uint64_t{w} * h > TYPED_REPLAY_MAX || (r->width == w && r->height == h))
        return false;
    const auto& raw = img->as_raw();
    // There must be exactly one 16-bit value per pixel.
    if (raw.size() != std::uint64_t{w} * h) return false;
    const std::span<const std::uint16_t> values(raw.data(), raw.size());
    const auto fk = ops::vlm_resize::filter_from_resample(static_cast<ops::vlm_resize::ResampleFilter>(r->filter));
    const auto hc = ops::vlm_resize::precompute_coeffs_f64(r->width, w, fk.kernel, fk.support);
    const auto vc = ops::vlm_resize::precompute_coeffs_f64(r->height, h, fk.kernel, fk.support);
    // The CPU runs both passes even on a kept axis; the shader copies it, so that
    // pass must give back its input.
    std::optional<std::vector<std::uint16_t>> inter =
        r->width != w ? gpu_luma16_f64_pass(values, w, h, *hc, true) : cpu_pass(values, w, h, *hc, true);
    // A kept width passes only if the CPU pass's output equals the input values.
    if (!inter || (r->width == w && !std::ranges::equal(*inter, values))) return false;
    // The vertical pass reads the intermediate, which is r->width wide and h tall.
    auto out = r->height != h ? gpu_luma16_f64_pass(*inter, r->width, h, *vc, false)
                              : cpu_pass(*inter, r->width, h, *vc, false);
    // A kept height must likewise leave the intermediate unchanged.
    return out && (r->height != h || *out == *inter);
}

}  // namespace vellum::compute::pool_gpu
