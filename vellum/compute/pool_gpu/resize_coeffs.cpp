// Shader tables of the GPU resize passes and their limits (see resize_coeffs.hpp).
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>

#include "vellum/numeric.hpp"
#include "vellum/ops/resize/nearest.hpp"

namespace vellum::compute::pool_gpu {

using error::VlmError;
using error::VlmResult;
namespace vr = ops::vlm_resize;

namespace {

// U32_LIMIT bounds metadata that must fit a u32 word. ROUND is half the unit weight 4194304 and is
// added when bounding the accumulator. I32_MAX is the largest signed shader word.
constexpr std::uint64_t U32_LIMIT = std::uint64_t{1} << 32;
constexpr std::int64_t ROUND = std::int64_t{1} << 21;
constexpr std::int64_t I32_MAX = 2147483647;

// Builds a one-tap table from source indices. For example, {0, 0, 1} gives xmin {0, 0, 1}, taps
// {1, 1, 1}, offsets {0, 1, 2} and three weights of 4194304.
FilterCoeffs one_tap_table(const std::vector<std::uint32_t>& index) {
    FilterCoeffs c;
    const std::size_t n = index.size();
    c.xmin.reserve(n), c.tap_count.assign(n, 1), c.weight_offset.reserve(n), c.weights.assign(n, 4194304);
    for (std::size_t i = 0; i < n; ++i) {
        c.xmin.push_back(index[i]);
        c.weight_offset.push_back(i);
    }
    return c;
}

// The four words of a zero or finite normal double, or nothing for any other.
std::optional<std::array<std::int32_t, 4>> split_f64(double w) {
    // Both +0.0 and -0.0 compare equal to 0.0, so both map to four zero words.
    if (w == 0.0) return std::array<std::int32_t, 4>{0, 0, 0, 0};
    // Subnormals, infinities and NaN are refused.
    if (!std::isnormal(w)) return std::nullopt;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(w);
    // Sets the value to mantissa × 2^(biased − 1075) with the implicit leading 1 restored. For
    // example, 1.0 has biased 1023 and mantissa 2^52, giving words {0, 0x100000, -52, 0}.
    const std::uint64_t biased = (bits >> 52) & 0x7ff;
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    return std::array<std::int32_t, 4>{
        static_cast<std::int32_t>(static_cast<std::uint32_t>(mantissa)),
        static_cast<std::int32_t>(static_cast<std::uint32_t>(mantissa >> 32)),
        static_cast<std::int32_t>(static_cast<std::int64_t>(biased) - 1075),
        static_cast<std::int32_t>(bits >> 63),
    };
}

// An absent mode is in no list.
bool mode_in(const std::optional<std::string>& mode, std::initializer_list<const char*> names) {
    if (!mode) return false;
    for (const char* n : names)
        if (*mode == n) return true;
    return false;
}

}  // namespace

// Only Nearest is built here. Other filters come from precompute_coeffs.
SharedCoeffs gpu_resize_coefficients(std::uint32_t out_size, std::uint32_t in_size, ResampleFilter filter) {
    if (filter != ResampleFilter::Nearest) return vr::precompute_coeffs(out_size, in_size, filter);
    // A zero size on either axis gives an empty table.
    if (out_size == 0 || in_size == 0) return std::make_shared<const FilterCoeffs>();
    // The CPU's own accumulated walk; a position at or past the source end reads
    // the last sample.
    return std::make_shared<const FilterCoeffs>(one_tap_table(ops::resize::nearest::row_map(in_size, out_size)));
}

// Validates the table in stages: the shape (equal lengths, and each slice inside the weights) is
// checked first as an internal error, then the u32 metadata limits, the i32 weight range, and
// per-output accumulator bounds as value errors. The result is the encoded length: 3 words per
// output plus one per weight.
VlmResult<std::uint64_t> resize_coeff_word_count(const FilterCoeffs& c) {
    const std::size_t n = c.xmin.size();
    const std::uint64_t weights = c.weights.size();
    if (c.tap_count.size() != n || c.weight_offset.size() != n)
        return std::unexpected(VlmError::internal_error("GPU resize coefficient table shape is invalid"));
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t end = 0;
        // The overflow-checked end keeps an offset near 2^64 from wrapping past the weight count.
        if (__builtin_add_overflow(c.weight_offset[i], c.tap_count[i], &end) || end > weights)
            return std::unexpected(VlmError::internal_error("GPU resize coefficient table shape is invalid"));
    }
    for (std::size_t i = 0; i < n; ++i)
        if (c.xmin[i] >= U32_LIMIT || c.tap_count[i] >= U32_LIMIT || c.weight_offset[i] >= U32_LIMIT)
            return std::unexpected(VlmError::value_error("GPU resize coefficient metadata exceeds shader limits"));
    for (const std::int64_t w : c.weights)
        if (w < -I32_MAX - 1 || w > I32_MAX)
            return std::unexpected(VlmError::value_error("GPU resize coefficient exceeds signed shader limits"));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t start = c.weight_offset[i], count = c.tap_count[i];
        if (start > weights || count > weights - start)
            return std::unexpected(VlmError::internal_error("GPU resize coefficient slice is invalid"));
        std::int64_t sum = 0;
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::int64_t w = c.weights[start + k];
            // INT64_MIN has no positive negation, so it is refused before the absolute value is
            // taken.
            if (w == INT64_MIN) return std::unexpected(VlmError::value_error("GPU resize coefficient magnitude overflow"));
            if (__builtin_add_overflow(sum, w < 0 ? -w : w, &sum))
                return std::unexpected(VlmError::value_error("GPU resize coefficient sum overflow"));
        }
        std::int64_t acc = 0;
        // Bounds the absolute sum so that sum × 255 + ROUND ≤ I32_MAX, which allows a sum of up to
        // 8,413,280. For example, one unit weight gives 4194304 × 255 + 2097152 = 1,071,644,672,
        // which passes.
        if (__builtin_mul_overflow(sum, std::int64_t{255}, &acc) || __builtin_add_overflow(acc, ROUND, &acc))
            return std::unexpected(VlmError::value_error("GPU resize accumulator overflow"));
        if (acc > I32_MAX)
            return std::unexpected(VlmError::value_error("GPU resize accumulator exceeds signed shader limits"));
    }
    // n and the weight count are element counts of vectors in memory: their sum
    // with 2 n more cannot pass 2^64.
    return weights + 3 * std::uint64_t{n};
}

VlmResult<std::vector<std::int32_t>> encode_resize_coeffs(const FilterCoeffs& c) {
    auto count = resize_coeff_word_count(c);
    if (!count) return std::unexpected(std::move(count).error());
    std::vector<std::int32_t> words;
    words.reserve(static_cast<std::size_t>(*count));
    // Lays out n triples of xmin, tap count and offset, then every weight. For example, 2 outputs
    // with 3 weights give 9 words.
    const std::size_t n = std::min({c.xmin.size(), c.tap_count.size(), c.weight_offset.size()});
    for (std::size_t i = 0; i < n; ++i) {
        // Checked by the validation; kept as the shader's contract.
        if (c.xmin[i] >= U32_LIMIT)
            return std::unexpected(VlmError::value_error("GPU resize coefficient xmin exceeds shader limits"));
        if (c.tap_count[i] >= U32_LIMIT)
            return std::unexpected(VlmError::value_error("GPU resize coefficient count exceeds shader limits"));
        if (c.weight_offset[i] >= U32_LIMIT)
            return std::unexpected(VlmError::value_error("GPU resize coefficient offset exceeds shader limits"));
        words.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(c.xmin[i])));
        words.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(c.tap_count[i])));
        words.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(c.weight_offset[i])));
    }
    for (const std::int64_t w : c.weights) {
        assert(w >= -I32_MAX - 1 && w <= I32_MAX && "validated GPU resize coefficient");
        words.push_back(static_cast<std::int32_t>(w));
    }
    return words;
}

// Counts 3 words per output plus 4 per tap, since split_f64 encodes each weight as four words. Tap
// counts must equal the row lengths, and each weight must be zero or normal.
VlmResult<std::uint64_t> resize_coeff_word_count_f64(const FilterCoeffsF64& c) {
    const std::size_t n = c.xmin.size();
    if (c.tap_count.size() != n || c.rows.size() != n)
        return std::unexpected(VlmError::internal_error("GPU f64 resize coefficient table shape is invalid"));
    for (std::size_t i = 0; i < n; ++i)
        if (c.tap_count[i] != c.rows[i].size())
            return std::unexpected(VlmError::internal_error("GPU f64 resize coefficient table shape is invalid"));
    for (const std::uint64_t x : c.xmin)
        if (x >= U32_LIMIT)
            return std::unexpected(VlmError::value_error("GPU resize coefficient xmin exceeds shader limits"));
    for (const auto& row : c.rows)
        for (const double w : row)
            if (w != 0.0 && !std::isnormal(w))
                return std::unexpected(VlmError::value_error("GPU resize f64 coefficient is not a finite normal value"));
    std::uint64_t taps = 0, area = 0, total = 0;
    for (const std::uint64_t k : c.tap_count)
        if (__builtin_add_overflow(taps, k, &taps))
            return std::unexpected(VlmError::value_error("GPU resize coefficient arena size overflow"));
    if (__builtin_mul_overflow(taps, std::uint64_t{4}, &area) ||
        __builtin_mul_overflow(std::uint64_t{n}, std::uint64_t{3}, &total) ||
        __builtin_add_overflow(total, area, &total))
        return std::unexpected(VlmError::value_error("GPU resize coefficient arena size overflow"));
    return total;
}

VlmResult<std::vector<std::int32_t>> encode_resize_coeffs_f64(const FilterCoeffsF64& c) {
    auto count = resize_coeff_word_count_f64(c);
    if (!count) return std::unexpected(std::move(count).error());
    std::vector<std::int32_t> words;
    words.reserve(static_cast<std::size_t>(*count));
    // Offsets are counted in words, 4 per tap. For example, rows of 2 and 3 taps get offsets 0 and
    // 8, out of 6 + 20 = 26 words.
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < c.xmin.size(); ++i) {
        if (c.xmin[i] >= U32_LIMIT)
            return std::unexpected(VlmError::value_error("GPU resize coefficient xmin exceeds shader limits"));
        if (c.tap_count[i] >= U32_LIMIT)
            return std::unexpected(VlmError::value_error("GPU resize coefficient count exceeds shader limits"));
        if (offset >= U32_LIMIT)
            return std::unexpected(VlmError::value_error("GPU resize coefficient offset exceeds shader limits"));
        words.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(c.xmin[i])));
        words.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(c.tap_count[i])));
        words.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(offset)));
        offset += 4 * std::uint64_t{c.rows[i].size()};
    }
    for (const auto& row : c.rows)
        for (const double w : row) {
            const auto four = split_f64(w);
            if (!four)
                return std::unexpected(VlmError::value_error("GPU resize f64 coefficient is not a finite normal value"));
            words.insert(words.end(), four->begin(), four->end());
        }
    return words;
}

VlmResult<std::vector<std::int32_t>> encode_resize_compact_box_axis(std::uint32_t in_size, std::uint32_t out_size) {
    // Accepts only an exact integer ratio k = in/out of at least 2^23.
    if (out_size == 0 || in_size % out_size != 0 || in_size / out_size < (std::uint32_t{1} << 23))
        return std::unexpected(VlmError::internal_error("GPU compact Box coefficient geometry is invalid"));
    const std::uint64_t k = in_size / out_size;
    const auto w = split_f64(1.0 / static_cast<double>(k));
    if (!w)
        return std::unexpected(VlmError::value_error("GPU compact Box coefficient is not a finite normal value"));
    std::vector<std::int32_t> words;
    words.reserve(3 * std::size_t{out_size} + 4);
    // Each output has start k·i, count k and offset 0, so all outputs share the single four-word
    // weight 1/k appended at the end. For example, in 2^24 to out 2 gives starts 0 and 8388608 in
    // 10 words.
    for (std::uint64_t i = 0; i < out_size; ++i) {
        const std::uint64_t start = k * i;
        if (start >= U32_LIMIT)
            return std::unexpected(VlmError::value_error("GPU compact Box offset exceeds shader limits"));
        words.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(start)));
        words.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(k)));
        words.push_back(0);
    }
    words.insert(words.end(), w->begin(), w->end());
    return words;
}

bool gpu_f_resize_coefficients_need_tiles(const FilterCoeffsF64& c) {
    // A single output with more than 0x4000 taps requires tiles.
    for (const std::uint64_t k : c.tap_count)
        if (k > 0x4000) return true;
    const auto words = resize_coeff_word_count_f64(c);
    // Words at most 2^62 − 1 keep the ×4 byte count from overflowing. An invalid table also
    // requires tiles.
    if (!words || *words > (std::uint64_t{1} << 62) - 1) return true;
    const std::uint64_t bytes = std::max<std::uint64_t>(*words * 4, 1);
    // Rounds the byte count up to a multiple of 256 and compares it with 134217728 (128 MiB).
    const std::uint64_t rounded = (bytes + 255) / 256 * 256;
    return rounded > 134217728;
}

bool gpu_resize_coefficients_are_safe(ResampleFilter filter, std::uint32_t src_w, std::uint32_t src_h,
                                      std::uint32_t dst_w, std::uint32_t dst_h) {
    // A zero target size is never safe. Otherwise, both axes' tables must pass the word-count
    // validation.
    if (dst_w == 0 || dst_h == 0) return false;
    const SharedCoeffs h = gpu_resize_coefficients(dst_w, src_w, filter);
    const SharedCoeffs v = gpu_resize_coefficients(dst_h, src_h, filter);
    return resize_coeff_word_count(*h).has_value() && resize_coeff_word_count(*v).has_value();
}

FilterCoeffs gpu_fit_nearest_coefficients(std::uint32_t out_size, std::uint32_t in_size, double box_start,
                                          double box_end) {
    if (out_size == 0 || in_size == 0) return {};
    return one_tap_table(ops::resize::nearest::box_map(in_size, out_size, static_cast<float>(box_start),
                                                       static_cast<float>(box_end)));
}

std::optional<std::pair<FilterCoeffs, FilterCoeffs>> gpu_fit_coefficients(std::uint32_t src_w, std::uint32_t src_h,
                                                                          std::uint32_t dst_w, std::uint32_t dst_h,
                                                                          ResampleFilter filter, double bleed,
                                                                          double centering_x, double centering_y) {
    if (src_w == 0 || src_h == 0 || dst_w == 0 || dst_h == 0) return std::nullopt;
    // A bleed outside [0, 0.5), or NaN, counts as 0, which keeps the live area positive.
    const double b = bleed >= 0.0 && bleed < 0.5 ? bleed : 0.0;
    const double bleed_x = b * src_w, bleed_y = b * src_h;
    const double live_w = src_w - 2.0 * bleed_x, live_h = src_h - 2.0 * bleed_y;
    const double live_ratio = live_w / live_h, out_ratio = double(dst_w) / double(dst_h);
    double crop_w = live_w, crop_h = live_h;
    // Crops the live area to the output ratio. For example, 400x300 with no bleed to 100x100 has
    // ratio 1.33 ≥ 1, so crop_w = 300. Centring 0.5 then gives left = 50 and the box 50..350.
    if (std::fabs(live_ratio - out_ratio) < 1e-10) {
    } else if (live_ratio >= out_ratio) {
        crop_w = out_ratio * live_h;
    } else {
        crop_h = live_w / out_ratio;
    }
    // NaN centring is clamped to 0 as well: it is not above 1.
    const auto clamp01 = [](double v) { return v > 1.0 ? 1.0 : (v >= 0.0 ? v : 0.0); };
    const double left = bleed_x + clamp01(centering_x) * (live_w - crop_w);
    const double top = bleed_y + clamp01(centering_y) * (live_h - crop_h);
    // Each value must also stay finite as a float, the precision used by box_map and the boxed
    // tables.
    for (const double v : {left, top, crop_w, crop_h})
        if (!std::isfinite(v) || !std::isfinite(static_cast<float>(v))) return std::nullopt;
    if (filter == ResampleFilter::Nearest)
        return std::pair{gpu_fit_nearest_coefficients(dst_w, src_w, left, left + crop_w),
                         gpu_fit_nearest_coefficients(dst_h, src_h, top, top + crop_h)};
    vr::KernelFn kernel = vr::kernel_triangle;
    double support = 1.0;
    // Each kernel is paired with its support. Any filter not listed, besides Nearest, keeps the
    // triangle with support 1.0.
    switch (filter) {
        case ResampleFilter::Bicubic: kernel = vr::kernel_catrom, support = 2.0; break;
        case ResampleFilter::Lanczos: kernel = vr::kernel_lanczos3, support = 3.0; break;
        case ResampleFilter::Box: kernel = vr::kernel_box, support = 0.5; break;
        case ResampleFilter::Hamming: kernel = vr::kernel_hamming, support = 1.0; break;
        default: break;
    }
    return std::pair{
        vr::precompute_coeffs_boxed(dst_w, src_w, kernel, static_cast<float>(left), static_cast<float>(left + crop_w),
                                    support),
        vr::precompute_coeffs_boxed(dst_h, src_h, kernel, static_cast<float>(top), static_cast<float>(top + crop_h),
                                    support)};
}

bool gpu_resize_should_premultiply(std::uint32_t mode_code, const std::optional<std::string>& mode, bool filtered) {
    // Unfiltered resizes never premultiply. The listed modes never do, and "LA" and "RGBA" always
    // do.
    if (!filtered) return false;
    if (mode_in(mode, {"1", "F", "I", "L", "P", "PA", "RGB", "HSV", "RGBa", "CMYK", "RGBX", "I;16", "YCbCr", "I;16L",
                       "I;16B", "I;16N"}))
        return false;
    if (mode_in(mode, {"LA", "RGBA"})) return true;
    // Otherwise it follows the code: codes 1 and 3 are the two- and four-channel layouts of
    // gpu_resize_channels.
    return mode_code == 1 || mode_code == 3;
}

bool gpu_resize_nearest_uses_coefficients(const std::optional<std::string>& mode) {
    return !mode_in(mode, {"1", "I;16", "I;16L", "I;16B", "I;16N"});
}

// Codes 0–2 give 1–3 channels. Any other code, including the typed ones, counts as 4.
std::uint32_t gpu_resize_channels(std::uint32_t mode_code) noexcept {
    switch (mode_code) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 3;
        default: return 4;
    }
}

std::vector<std::uint32_t> gpu_nearest_source_indices(std::uint32_t in_size, std::uint32_t out_size,
                                                      const std::optional<std::string>& mode, bool rows) {
    // A zero size on either axis gives an empty map.
    if (in_size == 0 || out_size == 0) return {};
    if (mode && *mode == "I") {
        // The "I" resampler maps each position on its own, in double.
        std::vector<std::uint32_t> m(out_size);
        for (std::uint32_t i = 0; i < out_size; ++i) {
            // Computes floor((i + 0.5) · in / out) in double and clamps it to the source. For
            // example, 3 to 2 gives floor(0.75) = 0 and floor(2.25) = 2.
            const double p = std::floor(((static_cast<double>(i) + 0.5) * in_size) / out_size);
            std::int64_t s = numeric::saturating_cast<std::int64_t>(p);
            if (s > std::int64_t{in_size} - 1) s = std::int64_t{in_size} - 1;
            if (s < 0) s = 0;
            m[i] = static_cast<std::uint32_t>(s);
        }
        return m;
    }
    // Other modes use the shared row or column walk, chosen by axis.
    return rows ? ops::resize::nearest::row_map(in_size, out_size) : ops::resize::nearest::column_map(in_size, out_size);
}

}  // namespace vellum::compute::pool_gpu
