#include "vellum/compute/pool_simd/ops/adapters/resample_numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/admission_layouts.hpp"
#include "vellum/compute/pool_simd/admission_resample.hpp"
#include "vellum/compute/pool_simd/ops/adapters/block_counts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/per_lane_fma.hpp"
#include "vellum/compute/pool_simd/ops/adapters/resample_number_rings.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/number_run_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/ops/resize/float_runs.hpp"
#include "vellum/ops/resize/nearest.hpp"
#include "vellum/ops/resize/nearest_rows.hpp"
#include "vellum/ops/resize/periodic_taps.hpp"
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
    // Outputs of equal windows a fixed step apart whose shape the run kernel takes
    // (number_run_rows.hpp): the CPU sums those in registers, here two per vector.
    std::optional<vellum::ops::resize::periodic_taps::Run> run;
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
    // Without a fused instruction the general rows, four lines to a step, do better
    // than the run kernel (per_lane_fma.hpp).
    if (const auto run = vellum::ops::resize::periodic_taps::find_run(c); run && !vector_fma_per_lane())
        if (kernels::number_run_rows().has_run(run->step, static_cast<std::size_t>(t.count[run->x0])))
            t.run = run;
    return t;
}

// Lines of `in_w` words (stride in_w) through the horizontal table into lines of
// `out_w` words, four lines per step. A run of equal windows ("F" and "I" only:
// the region resize stores zeros its own way) goes through the run kernel line by
// line, the outputs either side of it through the general one.
void horizontal(NumberKind kind, const std::uint8_t* src, std::size_t lines, std::uint32_t in_w, const FlatTaps& t,
                std::uint32_t out_w, std::uint8_t* dst) {
    if (avx512_number_rows_active()) return avx512_number_horizontal_pass(kind, src, lines, in_w, t.view(), out_w, dst);
    const auto& rows = kernels::number_resample_rows();
    const auto& runs = kernels::number_run_rows();
    const bool use_run = t.run && kind != NumberKind::FBox;
    // Outputs [0, left) and [right, out_w) outside the run; the right ones read
    // from sample `base` on, their first samples taken relative to it.
    const std::uint32_t left = use_run ? t.run->x0 : out_w, right = use_run ? t.run->x1 : out_w;
    std::uint64_t left_w = 0, base = in_w;
    for (std::uint32_t i = 0; i < left; ++i)
        if (t.count[i]) left_w = std::max(left_w, t.first[i] + t.count[i]);
    for (std::uint32_t i = right; i < out_w; ++i)
        if (t.count[i]) base = std::min(base, t.first[i]);
    std::vector<std::uint64_t> right_first(out_w - right);
    for (std::uint32_t i = right; i < out_w; ++i) right_first[i - right] = t.count[i] ? t.first[i] - base : 0;
    const kernels::NumberTaps taps = t.view();
    const kernels::NumberTaps right_taps{right_first.data(), t.count.data() + right, t.offset.data() + right,
                                         t.weights.data()};
    const auto right_w = static_cast<std::uint32_t>(in_w - std::min<std::uint64_t>(base, in_w));
    const std::size_t scratch_w = use_run ? std::max<std::uint64_t>(left_w, right_w) : in_w;
    const std::size_t groups = (lines + 3) / 4;
    const std::size_t grain = std::clamp<std::size_t>(16384 / (std::size_t{in_w} + out_w + 1), 1, 16);
    compute::parallel::parallel_for(0, groups, grain, [&](std::size_t a, std::size_t b) {
        raster::samples::OverwriteVector<double> scratch(std::max<std::size_t>(scratch_w, 1) * 4);
        for (std::size_t g = a; g < b; ++g) {
            const std::size_t l0 = g * 4, n = std::min<std::size_t>(4, lines - l0);
            const std::uint32_t* in[4];
            std::uint32_t* out[4];
            for (std::size_t r = 0; r < n; ++r) {
                in[r] = reinterpret_cast<const std::uint32_t*>(src + (l0 + r) * in_w * std::size_t{4});
                out[r] = reinterpret_cast<std::uint32_t*>(dst + (l0 + r) * out_w * std::size_t{4});
            }
            if (!use_run) {
                rows.horizontal(kind, in, n, in_w, taps, out_w, out, scratch.data());
                continue;
            }
            if (left > 0) rows.horizontal(kind, in, n, static_cast<std::uint32_t>(left_w), taps, left, out, scratch.data());
            for (std::size_t r = 0; r < n; ++r)
                runs.run(kind, t.run->step, static_cast<std::size_t>(t.count[left]), t.weights.data() + t.offset[left],
                         in[r] + t.first[left], out[r] + left, right - left);
            if (right < out_w) {
                const std::uint32_t* rin[4];
                std::uint32_t* rout[4];
                for (std::size_t r = 0; r < n; ++r) {
                    rin[r] = in[r] + base;
                    rout[r] = out[r] + right;
                }
                rows.horizontal(kind, rin, n, right_w, right_taps, out_w - right, rout, scratch.data());
            }
        }
    });
}

// Rows of `width` words (in_h of them) through the vertical table into out_h rows.
void vertical(NumberKind kind, const std::uint8_t* src, std::uint32_t width, const FlatTaps& t,
              std::uint32_t out_h, std::uint8_t* dst) {
    if (avx512_number_rows_active()) return avx512_number_vertical_pass(kind, src, width, t.view(), out_h, dst);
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

// Whether the CPU's horizontal pass of "F" over table `c` takes a run of equal
// windows whose shape has a register kernel (float_runs.hpp), as float_resize does.
bool cpu_fixed_run(const vr::FilterCoeffsF64& c) {
    const auto run = vellum::ops::resize::periodic_taps::find_run(c);
    if (!run) return false;
    const auto taps = static_cast<std::size_t>(c.tap_count[run->x0]);
    return taps < 16 && vellum::ops::resize::float_runs::has_fixed_run(run->step, taps);
}

// Where the vector layer has no fused instruction, the CPU's register kernels
// lead on short windows (at most two samples per step: box, bilinear, hamming)
// and the general 128-bit rows on longer ones (measured one thread on 4000 x
// 3000: box and bilinear about 2.5 times faster on the CPU, bicubic and lanczos
// halvings 5 to 15 per cent faster here).
bool per_lane_cpu_run(const vr::FilterCoeffsF64& c) {
    const auto run = vellum::ops::resize::periodic_taps::find_run(c);
    return run && cpu_fixed_run(c) && c.tap_count[run->x0] <= 2 * run->step;
}

Bytes words(std::uint64_t w, std::uint64_t h) { return raster::samples::for_overwrite<std::uint8_t>(w * h * 4); }

DynamicImage as_image(Bytes bytes, std::uint32_t w, std::uint32_t h) {
    return vr::raw_to_dynamic_owned(std::move(bytes), w, h, 4);
}

// Horizontal (none: the rows as they are) then vertical (none: skipped) passes
// over w x h words into tw x th.
DynamicImage two_passes(NumberKind kind, const std::uint8_t* src, std::uint32_t w, std::uint32_t h,
                        std::uint32_t tw, std::uint32_t th, const FlatTaps* hc, const FlatTaps* vc) {
    if (!vc) {  // th = h
        Bytes out = words(tw, th);
        if (hc)
            horizontal(kind, src, h, w, *hc, tw, out.data());
        else
            std::memcpy(out.data(), src, out.size());
        return as_image(std::move(out), tw, th);
    }
    if (hc && avx512_number_rows_active() && windows_move_down(vc->view(), th)) {
        // The intermediate lines in rings (resample_number_rings.hpp).
        Bytes out = words(tw, th);
        avx512_number_ring_passes(kind, src, w, h, hc->view(), tw, vc->view(), th, out.data());
        return as_image(std::move(out), tw, th);
    }
    Bytes inter;
    const std::uint8_t* rows = src;
    if (hc) {
        inter = words(tw, h);
        horizontal(kind, src, h, w, *hc, tw, inter.data());
        rows = inter.data();
    }
    Bytes out = words(tw, th);
    vertical(kind, rows, tw, *vc, th, out.data());
    return as_image(std::move(out), tw, th);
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
    // The counts of the resize, whichever route below makes it.
    namespace bc = block_counts;
    const bc::Counts counts = integer ? bc::integer_resize(h, tw, th) : bc::float_resize(w, h, tw, th);
    if (integer) {
        if (auto ok = check(tw, h); !ok) return VlmResult<DynamicImage>(std::unexpected(ok.error()));
        const auto hcoeffs = vr::precompute_coeffs_f64(tw, w, fk.kernel, fk.support);
        if (tw != w && vector_fma_per_lane() && per_lane_cpu_run(*hcoeffs)) {
            // Whole-factor shrinks by short windows without a fused instruction
            // (per_lane_cpu_run): the CPU's register kernels, the same bytes.
            auto out = vellum::ops::resize::float_resize::resize_i(image, tw, th, filter);
            if (out) bc::record_vector(counts);
            return out;
        }
        const auto hc = flatten(*hcoeffs, tw, w);
        const auto vc = flatten(*vr::precompute_coeffs_f64(th, h, fk.kernel, fk.support), th, h);
        if (!hc || !vc) return std::nullopt;
        bc::record_vector(counts);
        return VlmResult<DynamicImage>(two_passes(NumberKind::I, src.data(), w, h, tw, th, &*hc, &*vc));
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
            bc::record_vector(counts);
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
        bc::record_vector(counts);
        return VlmResult<DynamicImage>(as_image(std::move(out), tw, th));
    }
    if (auto ok = check(tw, h); !ok) return VlmResult<DynamicImage>(std::unexpected(ok.error()));
    const bool wide = wide_cpu_rows_available(), per_lane = vector_fma_per_lane();
    if (tw != w && (wide || per_lane)) {
        const auto& hcoeffs = *vr::precompute_coeffs_f64(tw, w, fk.kernel, fk.support);
        if ((wide && cpu_fixed_run(hcoeffs)) || (per_lane && per_lane_cpu_run(hcoeffs))) {
            // Exact shrinks whose windows the CPU sums in registers across output
            // words (float_runs.hpp), with its lanes wider here (or, without a fused
            // instruction, short windows: see per_lane_cpu_run): its own resize,
            // the same bytes.
            auto out = vellum::ops::resize::float_resize::resize_f(image, tw, th, filter);
            if (out) bc::record_vector(counts);
            return out;
        }
    }
    std::optional<FlatTaps> hc, vc;
    if (tw != w && !(hc = flatten(*vr::precompute_coeffs_f64(tw, w, fk.kernel, fk.support), tw, w)))
        return std::nullopt;
    if (th != h && !(vc = flatten(*vr::precompute_coeffs_f64(th, h, fk.kernel, fk.support), th, h)))
        return std::nullopt;
    bc::record_vector(counts);
    return VlmResult<DynamicImage>(
        two_passes(NumberKind::F, src.data(), w, h, tw, th, hc ? &*hc : nullptr, vc ? &*vc : nullptr));
}

std::optional<VlmResult<DynamicImage>> simd_resize_numbers_boxed(const DynamicImage& image, std::uint32_t tw,
                                                                 std::uint32_t th, vr::ResampleFilter filter,
                                                                 bool integer, float bx0, float by0, float bx1,
                                                                 float by1) {
    const std::uint32_t w = image.width(), h = image.height();
    const auto src = image.as_bytes();
    if (image.tag() != vr::DynamicTag::ImageRgba8 || w == 0 || h == 0 || tw == 0 || th == 0 ||
        src.size() != std::size_t{w} * h * 4 || filter == vr::ResampleFilter::Nearest)
        return std::nullopt;
    if (auto ok = checked_dims::check_max_pixels(tw, h); !ok) return VlmResult<DynamicImage>(std::unexpected(ok.error()));
    const auto hc = flatten(vr::precompute_coeffs_f64_boxed(tw, w, filter, bx0, bx1), tw, w);
    const auto vc = flatten(vr::precompute_coeffs_f64_boxed(th, h, filter, by0, by1), th, h);
    if (!hc || !vc) return std::nullopt;
    namespace bc = block_counts;
    if (integer) {
        bc::record_vector(bc::integer_region(tw, th));
        return VlmResult<DynamicImage>(two_passes(NumberKind::I, src.data(), w, h, tw, th, &*hc, &*vc));
    }
    // "F": an axis whose box is the whole source at its own size is not resampled.
    const bool need_h = !(bx0 == 0.0f && w == tw && bx1 == static_cast<float>(tw));
    const bool need_v = !(by0 == 0.0f && h == th && by1 == static_cast<float>(th));
    bc::record_vector(bc::float_region(h, tw, th, need_h, need_v));
    return VlmResult<DynamicImage>(two_passes(NumberKind::FBox, src.data(), w, h, tw, th, need_h ? &*hc : nullptr,
                                              need_v ? &*vc : nullptr));
}

namespace {

VlmError luma16_refused(std::string_view key) {
    return VlmError::not_implemented_error("SIMD " + std::string(key) +
                                           " is unsupported for the validated image layout/parameters");
}

// A buffer written whole, counted in 16-byte blocks and a tail.
void record_bytes(std::uint64_t bytes) {
    record_pipeline_operation_path("vector");
    record_pipeline_operation_vector_blocks(bytes / 16);
    record_pipeline_operation_scalar_tail(bytes % 16);
}

template <typename Samples>
VlmResult<DynamicImage> luma16_image(std::uint32_t w, std::uint32_t h, Samples samples) {
    auto img = raster::dynamic::ImageLuma16::from_raw(w, h, std::move(samples));
    if (!img) return std::unexpected(VlmError::value_error("SIMD 16-bit resize produced a short buffer"));
    return DynamicImage(std::move(*img));
}

}  // namespace

namespace {

// Both passes of the 16-bit grey resampler over w x h samples into tw x th
// (the horizontal pass's tw x h intermediate checked by the caller), recorded.
VlmResult<DynamicImage> luma16_passes(const std::uint16_t* src, std::uint32_t w, std::uint32_t h, std::uint32_t tw,
                                      std::uint32_t th, const FlatTaps& hc, const FlatTaps& vc) {
    const auto& kernels_set = kernels::number_resample_rows();
    const kernels::NumberTaps htaps = hc.view();
    auto inter = raster::samples::for_overwrite<std::uint16_t>(std::size_t{tw} * h);
    const std::size_t groups = (std::size_t{h} + 3) / 4;
    compute::parallel::parallel_for(
        0, groups, std::clamp<std::size_t>(16384 / (std::size_t{w} + tw + 1), 1, 16), [&](std::size_t a, std::size_t b) {
            raster::samples::OverwriteVector<double> scratch(std::size_t{w} * 4);
            for (std::size_t g = a; g < b; ++g) {
                const std::size_t l0 = g * 4, n = std::min<std::size_t>(4, h - l0);
                const std::uint16_t* in[4];
                std::uint16_t* out[4];
                for (std::size_t r = 0; r < n; ++r) {
                    in[r] = src + (l0 + r) * w;
                    out[r] = inter.data() + (l0 + r) * tw;
                }
                kernels_set.luma16_horizontal(in, n, w, htaps, tw, out, scratch.data());
            }
        });
    auto out = raster::samples::for_overwrite<std::uint16_t>(std::size_t{tw} * th);  // every row written below
    compute::parallel::parallel_for(0, th, std::clamp<std::size_t>(16384 / (std::size_t{tw} + 1), 1, 16),
                                    [&](std::size_t a, std::size_t b) {
                                        for (std::size_t y = a; y < b; ++y)
                                            kernels_set.luma16_vertical(inter.data() + vc.first[y] * tw, tw,
                                                                        vc.weights.data() + vc.offset[y], vc.count[y],
                                                                        tw, out.data() + y * tw);
                                    });
    // Rows of both passes in 128-bit blocks of eight samples and a tail.
    record_pipeline_operation_path("vector");
    record_pipeline_operation_vector_blocks(std::uint64_t{tw} / 8 * (std::uint64_t{h} + th));
    record_pipeline_operation_scalar_tail(std::uint64_t{tw} % 8 * (std::uint64_t{h} + th));
    return luma16_image(tw, th, std::move(out));
}

// Whole samples through index maps, by the CPU backend's row plan (its nearest
// rows: measured faster than a gather of its own here).
VlmResult<DynamicImage> luma16_nearest(const std::uint16_t* src, std::uint32_t w, const std::vector<std::uint32_t>& cols,
                                       const std::vector<std::uint32_t>& rows) {
    namespace nr = vellum::ops::resize::nearest_rows;
    const auto tw = static_cast<std::uint32_t>(cols.size()), th = static_cast<std::uint32_t>(rows.size());
    auto out = raster::samples::for_overwrite<std::uint16_t>(std::size_t{tw} * th);
    const nr::RowPlan plan(cols, w, 2);
    const auto* s = reinterpret_cast<const std::uint8_t*>(src);
    auto* d = reinterpret_cast<std::uint8_t*>(out.data());
    compute::parallel::parallel_for(0, th, 16, [&](std::size_t a, std::size_t b) {
        nr::fill_rows(plan, s, std::size_t{w} * 2, rows.data(), d, std::size_t{tw} * 2, a, b);
    });
    record_bytes(std::uint64_t{tw} * th * 2);
    return luma16_image(tw, th, std::move(out));
}

const raster::dynamic::ImageLuma16* luma16_storage(const DynamicImage& image, const ModeText& mode) {
    const auto* buf = image.get_if<raster::dynamic::ImageLuma16>();
    return buf && has_valid_luma16_copy_bytes(image, mode) ? buf : nullptr;
}

VlmResult<DynamicImage> luma16_copy(const DynamicImage& image) {
    const std::uint64_t bytes = std::uint64_t{image.width()} * image.height() * 2;
    record_pipeline_operation_path("native-copy");
    record_pipeline_operation_vector_blocks((bytes + 15) / 16);
    record_pipeline_operation_scalar_tail(bytes % 16);
    return image.clone();
}

}  // namespace

VlmResult<DynamicImage> simd_resize_luma16(std::string_view key, const DynamicImage& image, std::uint32_t tw,
                                           std::uint32_t th, std::uint8_t filter, const ModeText& mode) {
    const auto f = vr::resample_filter_from_code(filter);
    const auto* buf = luma16_storage(image, mode);
    if (!f || !buf || !native_resize_supported_for_image(image, tw, th, filter, mode))
        return std::unexpected(luma16_refused(key));
    const std::uint32_t w = image.width(), h = image.height();
    const std::uint16_t* src = buf->as_raw().data();
    if (w == tw && h == th) return luma16_copy(image);
    if (auto ok = checked_dims::check_max_pixels(tw, th); !ok) return std::unexpected(ok.error());
    if (w == 0 || h == 0) {
        record_bytes(std::uint64_t{tw} * th * 2);
        return luma16_image(tw, th, std::vector<std::uint16_t>(std::size_t{tw} * th));
    }
    if (*f == vr::ResampleFilter::Nearest)
        return luma16_nearest(src, w, vellum::ops::resize::nearest::column_map(w, tw),
                              vellum::ops::resize::nearest::row_map(h, th));
    // The horizontal pass's intermediate holds tw x h samples.
    if (auto ok = checked_dims::check_max_pixels(tw, h); !ok) return std::unexpected(ok.error());
    const auto fk = vr::filter_from_resample(*f);
    const auto hc = flatten(*vr::precompute_coeffs_f64(tw, w, fk.kernel, fk.support), tw, w);
    const auto vc = flatten(*vr::precompute_coeffs_f64(th, h, fk.kernel, fk.support), th, h);
    if (!hc || !vc) return std::unexpected(luma16_refused(key));
    return luma16_passes(src, w, h, tw, th, *hc, *vc);
}

VlmResult<DynamicImage> simd_resize_luma16_boxed(std::string_view key, const DynamicImage& image, std::uint32_t tw,
                                                 std::uint32_t th, std::uint8_t filter, const ModeText& mode,
                                                 float bx0, float by0, float bx1, float by1) {
    const auto f = vr::resample_filter_from_code(filter);
    const auto* buf = luma16_storage(image, mode);
    if (!f || !buf) return std::unexpected(luma16_refused(key));
    if (!std::isfinite(bx0) || !std::isfinite(by0) || !std::isfinite(bx1) || !std::isfinite(by1))
        return std::unexpected(VlmError::value_error("resize box must be finite"));
    if (auto ok = checked_dims::check_max_pixels(tw, th); !ok) return std::unexpected(ok.error());
    const std::uint32_t w = image.width(), h = image.height();
    const std::uint16_t* src = buf->as_raw().data();
    if (tw == w && th == h && bx0 == 0.0f && by0 == 0.0f && bx1 == static_cast<float>(tw) &&
        by1 == static_cast<float>(h))
        return luma16_copy(image);
    // A whole-pixel box of the output size inside the source is a crop.
    auto whole = [](float v) { return std::floor(v) == v; };
    if (whole(bx0) && whole(by0) && bx1 - bx0 == static_cast<float>(tw) && by1 - by0 == static_cast<float>(th) &&
        bx0 >= 0.0f && by0 >= 0.0f && static_cast<double>(bx0) + tw <= static_cast<double>(w) &&
        static_cast<double>(by0) + th <= static_cast<double>(h)) {
        const auto l = static_cast<std::size_t>(bx0), t = static_cast<std::size_t>(by0);
        std::vector<std::uint16_t> out(std::size_t{tw} * th);
        for (std::size_t y = 0; y < th; ++y)
            if (tw != 0) std::memcpy(out.data() + y * tw, src + (t + y) * w + l, std::size_t{tw} * 2);
        record_pipeline_operation_path("native-copy");
        record_pipeline_operation_vector_blocks((std::uint64_t{tw} * 2 + 15) / 16 * th);
        record_pipeline_operation_scalar_tail(std::uint64_t{tw} * 2 % 16 * th);
        return luma16_image(tw, th, std::move(out));
    }
    if (*f != vr::ResampleFilter::Nearest)
        if (auto ok = checked_dims::check_max_pixels(tw, h); !ok) return std::unexpected(ok.error());
    if (tw == 0 || th == 0 || w == 0 || h == 0) {
        record_bytes(std::uint64_t{tw} * th * 2);
        return luma16_image(tw, th, std::vector<std::uint16_t>(std::size_t{tw} * th));
    }
    if (*f == vr::ResampleFilter::Nearest)
        return luma16_nearest(src, w, vellum::ops::resize::nearest::box_map(w, tw, bx0, bx1),
                              vellum::ops::resize::nearest::box_map(h, th, by0, by1));
    const auto hc = flatten(vr::precompute_coeffs_f64_boxed(tw, w, *f, bx0, bx1), tw, w);
    const auto vc = flatten(vr::precompute_coeffs_f64_boxed(th, h, *f, by0, by1), th, h);
    if (!hc || !vc) return std::unexpected(luma16_refused(key));
    return luma16_passes(src, w, h, tw, th, *hc, *vc);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
