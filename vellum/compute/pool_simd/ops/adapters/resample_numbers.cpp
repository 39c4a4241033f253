#include "vellum/compute/pool_simd/ops/adapters/resample_numbers.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

namespace vr = vellum::ops::vlm_resize;
using kernels::NumberKind;
using Bytes = raster::samples::OverwriteVector<std::uint8_t>;

// One axis's f64 table laid out flat for the rows.
struct FlatTaps {
    std::vector<std::uint64_t> first, count, offset;
    std::vector<double> weights;
    kernels::NumberTaps view() const { return {first.data(), count.data(), offset.data(), weights.data()}; }
};

// The table flattened, or none when a window leaves [0, in) or a row is short of
// its taps (the passes would then read outside the source).
std::optional<FlatTaps> flatten(const vr::FilterCoeffsF64& c, std::uint32_t out, std::uint32_t in) {
    if (c.xmin.size() != out || c.tap_count.size() != out || c.rows.size() != out) return std::nullopt;
    FlatTaps t;
    t.first.resize(out);
    t.count.resize(out);
    t.offset.resize(out);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < out; ++i) {
        const std::uint64_t n = c.tap_count[i], x = c.xmin[i];
        if (c.rows[i].size() < n || (n != 0 && (x > in || n > in - x))) return std::nullopt;
        t.first[i] = n == 0 ? 0 : x;
        t.count[i] = n;
        t.offset[i] = total;
        total += n;
    }
    t.weights.reserve(total);
    for (std::uint32_t i = 0; i < out; ++i)
        t.weights.insert(t.weights.end(), c.rows[i].begin(), c.rows[i].begin() + static_cast<std::ptrdiff_t>(t.count[i]));
    return t;
}

// Lines of `in_w` words (stride in_w) through the horizontal table into lines of
// `out_w` words, four lines per step.
void horizontal(NumberKind kind, const std::uint8_t* src, std::size_t lines, std::uint32_t in_w, const FlatTaps& t,
                std::uint32_t out_w, std::uint8_t* dst) {
    const auto& rows = kernels::number_resample_rows();
    const kernels::NumberTaps taps = t.view();
    const std::size_t groups = (lines + 3) / 4;
    const std::size_t grain = std::clamp<std::size_t>(16384 / (std::size_t{in_w} + out_w + 1), 1, 16);
    compute::parallel::parallel_for(0, groups, grain, [&](std::size_t a, std::size_t b) {
        raster::samples::OverwriteVector<double> scratch(std::size_t{in_w} * 4);
        for (std::size_t g = a; g < b; ++g) {
            const std::size_t l0 = g * 4, n = std::min<std::size_t>(4, lines - l0);
            const std::uint32_t* in[4];
            std::uint32_t* out[4];
            for (std::size_t r = 0; r < n; ++r) {
                in[r] = reinterpret_cast<const std::uint32_t*>(src + (l0 + r) * in_w * std::size_t{4});
                out[r] = reinterpret_cast<std::uint32_t*>(dst + (l0 + r) * out_w * std::size_t{4});
            }
            rows.horizontal(kind, in, n, in_w, taps, out_w, out, scratch.data());
        }
    });
}

// Rows of `width` words (in_h of them) through the vertical table into out_h rows.
void vertical(NumberKind kind, const std::uint8_t* src, std::uint32_t width, const FlatTaps& t,
              std::uint32_t out_h, std::uint8_t* dst) {
    const auto& rows = kernels::number_resample_rows();
    const std::size_t grain = std::clamp<std::size_t>(16384 / (std::size_t{width} + 1), 1, 16);
    compute::parallel::parallel_for(0, out_h, grain, [&](std::size_t a, std::size_t b) {
        for (std::size_t y = a; y < b; ++y) {
            const auto* base = reinterpret_cast<const std::uint32_t*>(src) + t.first[y] * width;
            rows.vertical(kind, base, width, t.weights.data() + t.offset[y], t.count[y], width,
                          reinterpret_cast<std::uint32_t*>(dst) + y * std::size_t{width});
        }
    });
}

Bytes words(std::uint64_t w, std::uint64_t h) { return raster::samples::for_overwrite<std::uint8_t>(w * h * 4); }

DynamicImage as_image(Bytes bytes, std::uint32_t w, std::uint32_t h) {
    return vr::raw_to_dynamic_owned(std::move(bytes), w, h, 4);
}

// Counted as the rows of each pass in 128-bit blocks of four words and a tail.
void record(std::uint64_t row_words, std::uint64_t rows) {
    record_pipeline_operation_path("vector");
    record_pipeline_operation_vector_blocks(row_words / 4 * rows);
    record_pipeline_operation_scalar_tail(row_words % 4 * rows);
}

}  // namespace

std::optional<VlmResult<DynamicImage>> simd_resize_numbers(const DynamicImage& image, std::uint32_t tw,
                                                           std::uint32_t th, vr::ResampleFilter filter, bool integer) {
    const std::uint32_t w = image.width(), h = image.height();
    const auto src = image.as_bytes();
    if (image.tag() != vr::DynamicTag::ImageRgba8 || w == 0 || h == 0 || tw == 0 || th == 0 ||
        src.size() != std::size_t{w} * h * 4 || filter == vr::ResampleFilter::Nearest)
        return std::nullopt;
    const auto fk = vellum::ops::resize::float_resize::float_filter_kernel(filter);
    auto check = [](std::uint32_t a, std::uint32_t b) { return checked_dims::check_max_pixels(a, b); };
    if (integer) {
        if (auto ok = check(tw, h); !ok) return VlmResult<DynamicImage>(std::unexpected(ok.error()));
        const auto hc = flatten(*vr::precompute_coeffs_f64(tw, w, fk.kernel, fk.support), tw, w);
        const auto vc = flatten(*vr::precompute_coeffs_f64(th, h, fk.kernel, fk.support), th, h);
        if (!hc || !vc) return std::nullopt;
        Bytes inter = words(tw, h), out = words(tw, th);
        horizontal(NumberKind::I, src.data(), h, w, *hc, tw, inter.data());
        vertical(NumberKind::I, inter.data(), tw, *vc, th, out.data());
        record(tw, std::uint64_t{h} + th);
        return VlmResult<DynamicImage>(as_image(std::move(out), tw, th));
    }
    // A uniform finite image other than -0.0 repeats its value.
    std::uint32_t first;
    std::memcpy(&first, src.data(), 4);
    if ((first & 0x7fffffffu) <= 0x7f7fffffu && first != 0x80000000u) {
        bool uniform = true;
        for (std::size_t i = 4; uniform && i < src.size(); i += 4) uniform = std::memcmp(src.data() + i, &first, 4) == 0;
        if (uniform) {
            Bytes out = words(tw, th);
            for (std::size_t i = 0; i < out.size(); i += 4) std::memcpy(out.data() + i, &first, 4);
            record(tw, th);
            return VlmResult<DynamicImage>(as_image(std::move(out), tw, th));
        }
    }
    const bool tall = std::uint64_t{w} * 100 <= 0xffffffffu && th < h && std::uint64_t{h} > std::uint64_t{w} * 100 &&
                      tw != w;
    if (tall) {
        if (auto ok = check(w, th); !ok) return VlmResult<DynamicImage>(std::unexpected(ok.error()));
        const auto vc = flatten(*vr::precompute_coeffs_f64(th, h, fk.kernel, fk.support), th, h);
        const auto hc = flatten(*vr::precompute_coeffs_f64(tw, w, fk.kernel, fk.support), tw, w);
        if (!hc || !vc) return std::nullopt;
        Bytes inter = words(w, th), out = words(tw, th);
        vertical(NumberKind::F, src.data(), w, *vc, th, inter.data());
        horizontal(NumberKind::F, inter.data(), th, w, *hc, tw, out.data());
        record(tw, 2 * std::uint64_t{th});
        return VlmResult<DynamicImage>(as_image(std::move(out), tw, th));
    }
    if (auto ok = check(tw, h); !ok) return VlmResult<DynamicImage>(std::unexpected(ok.error()));
    std::optional<FlatTaps> hc, vc;
    if (tw != w && !(hc = flatten(*vr::precompute_coeffs_f64(tw, w, fk.kernel, fk.support), tw, w)))
        return std::nullopt;
    if (th != h && !(vc = flatten(*vr::precompute_coeffs_f64(th, h, fk.kernel, fk.support), th, h)))
        return std::nullopt;
    if (!vc) {  // only the horizontal pass (th = h)
        Bytes out = words(tw, th);
        horizontal(NumberKind::F, src.data(), h, w, *hc, tw, out.data());
        record(tw, h);
        return VlmResult<DynamicImage>(as_image(std::move(out), tw, th));
    }
    Bytes inter;
    const std::uint8_t* rows = src.data();
    if (hc) {
        inter = words(tw, h);
        horizontal(NumberKind::F, src.data(), h, w, *hc, tw, inter.data());
        rows = inter.data();
    }
    Bytes out = words(tw, th);
    vertical(NumberKind::F, rows, tw, *vc, th, out.data());
    record(tw, (hc ? std::uint64_t{h} : 0) + th);
    return VlmResult<DynamicImage>(as_image(std::move(out), tw, th));
}

}  // namespace vellum::compute::pool_simd::ops::adapters
