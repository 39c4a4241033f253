#include "vellum/compute/pool_simd/ops/kernels/resample_tables.hpp"

#include "vellum/ops/resize/fixed_point.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

bool usable(const vellum::ops::vlm_resize::FilterCoeffs& c, std::uint32_t in_size) {
    const std::size_t n = c.xmin.size();
    if (c.tap_count.size() != n || c.weight_offset.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t t = c.tap_count[i];
        if (t == 0) continue;
        if (c.xmin[i] > in_size || t > in_size - c.xmin[i]) return false;
        if (c.weight_offset[i] > c.weights.size() || t > c.weights.size() - c.weight_offset[i]) return false;
    }
    return vellum::ops::resize::fixed_point::fits_i32(c);
}

}  // namespace

std::optional<HorizontalTable> horizontal_table(const vellum::ops::vlm_resize::FilterCoeffs& c,
                                                std::uint32_t in_size, std::size_t channels) {
    if (channels < 1 || channels > 4 || !usable(c, in_size)) return std::nullopt;
    HorizontalTable t;
    t.first = c.xmin;
    if (channels >= 3) {
        t.taps = c.tap_count;
        t.offset = c.weight_offset;
        t.weights.assign(c.weights.begin(), c.weights.end());
        return t;
    }
    const std::size_t n = c.xmin.size();
    const std::uint64_t step = channels == 1 ? 4 : 2;
    const std::uint64_t copies = channels == 1 ? 1 : 2;
    t.taps.resize(n);
    t.offset.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t taps = c.tap_count[i];
        const std::uint64_t padded = (taps + step - 1) / step * step;
        t.taps[i] = taps;
        t.offset[i] = t.weights.size();
        for (std::uint64_t k = 0; k < padded; ++k) {
            const auto w = k < taps ? static_cast<std::int32_t>(c.weights[c.weight_offset[i] + k]) : 0;
            for (std::uint64_t r = 0; r < copies; ++r) t.weights.push_back(w);
        }
    }
    return t;
}

std::optional<std::vector<std::int32_t>> vertical_weights(const vellum::ops::vlm_resize::FilterCoeffs& c,
                                                          std::uint32_t in_size) {
    if (!usable(c, in_size)) return std::nullopt;
    return std::vector<std::int32_t>(c.weights.begin(), c.weights.end());
}

}  // namespace vellum::compute::pool_simd::ops::kernels
