// Region resizes on the vector backend: the box resize itself, and the "Thumbnail"
// and "Fit" adapters built on it. See resample.hpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/pool_simd/admission_resample.hpp"
#include "vellum/compute/pool_simd/ops/adapters/block_counts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/reduce.hpp"
#include "vellum/compute/pool_simd/ops/adapters/reduce_numbers.hpp"
#include "vellum/compute/pool_simd/ops/adapters/resample.hpp"
#include "vellum/compute/pool_simd/ops/adapters/resample_numbers.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/ops/imageops_size.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/premultiply.hpp"
#include "vellum/ops/resize/nearest.hpp"
#include "vellum/ops/thumbnail.hpp"
#include "vellum/ops/vlm_resize.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

using raster::dynamic::DynamicTag;
namespace vr = vellum::ops::vlm_resize;

namespace {

constexpr std::uint8_t NEAREST = 0;

// Builds the NotImplementedError used for every layout, size or table refusal in this file, naming
// the operation by `key`; simd_thumbnail tells these apart from value errors by their kind.
VlmError refused(std::string_view key) {
    return VlmError::not_implemented_error("SIMD " + std::string(key) +
                                           " is unsupported for the validated image layout/parameters");
}

// True only when a mode is present and equals one of `names` exactly, so an absent mode never
// matches, even against {"F", "I"}.
bool mode_in(const ModeText& mode, std::initializer_list<std::string_view> names) {
    if (!mode) return false;
    for (std::string_view n : names)
        if (*mode == n) return true;
    return false;
}

// True for integral floats such as 3.0f but not 2.5f; the crop test below uses it only after the
// box edges have been checked to be finite.
bool whole(float v) { return std::floor(v) == v; }

// A zero-filled tw x th image in the source's tag, returned when either side of the source or the
// target is zero.
DynamicImage zero_image(DynamicTag tag, std::uint32_t w, std::uint32_t h, std::size_t ch) {
    return vr::vlm_preserve_mode(tag, vr::raw_to_dynamic_owned(std::vector<std::uint8_t>(std::size_t{w} * h * ch),
                                                               w, h, ch));
}

}  // namespace

// Resizes the box (x0, y0)-(x1, y1) of `image` to tw x th. Luma16 goes to its own routine. Other
// layouts try these routes in order: an unchanged copy, a whole-pixel crop, an empty result,
// Nearest picks, the F/I numbers path, and finally a two-pass byte convolution.
VlmResult<DynamicImage> simd_resize_boxed(std::string_view key, const DynamicImage& image, std::uint32_t tw,
                                          std::uint32_t th, std::uint8_t filter_code, const ModeText& mode,
                                          double x0, double y0, double x1, double y1) {
    // The filter code is checked first, so an unknown code is a value error even for a layout that
    // would be refused later.
    const auto filter = vr::resample_filter_from_code(filter_code);
    if (!filter)
        return std::unexpected(VlmError::value_error("unknown resampling filter " + std::to_string(filter_code)));
    const DynamicTag tag = image.tag();
    // Every box test below compares these float edges, not the double arguments.
    const float bx0 = static_cast<float>(x0), by0 = static_cast<float>(y0);
    const float bx1 = static_cast<float>(x1), by1 = static_cast<float>(y1);
    if (tag == DynamicTag::ImageLuma16)
        return simd_resize_luma16_boxed(key, image, tw, th, filter_code, mode, bx0, by0, bx1, by1);
    // "F"/"I" numbers: one per 4-byte pixel.
    const bool numbers = mode_in(mode, {"F", "I"});
    // Tags above 3 are refused. F/I numbers run only on Rgba8, where each number fills one 4-byte
    // pixel.
    if (static_cast<std::uint8_t>(tag) > 3 || (numbers && tag != DynamicTag::ImageRgba8))
        return std::unexpected(refused(key));
    if (!std::isfinite(bx0) || !std::isfinite(by0) || !std::isfinite(bx1) || !std::isfinite(by1))
        return std::unexpected(VlmError::value_error("resize box must be finite"));
    // The output size is checked against the pixel cap before any allocation is made.
    if (auto ok = checked_dims::check_max_pixels(tw, th); !ok) return std::unexpected(ok.error());
    const std::uint32_t w = image.width(), h = image.height();
    const std::size_t ch = image.channel_count();
    // The row offsets below assume tightly packed rows, so a buffer that is not exactly w*h*ch
    // bytes is refused.
    if (image.as_bytes().size() != std::size_t{w} * h * ch) return std::unexpected(refused(key));
    // Same size with the box covering the whole image returns a clone. The telemetry counts
    // 16-byte blocks, for example 100 bytes gives (100+15)/16 = 7.
    if (tw == w && th == h && bx0 == 0.0f && by0 == 0.0f && bx1 == static_cast<float>(tw) &&
        by1 == static_cast<float>(h)) {
        record_pipeline_operation_vector_blocks((image.as_bytes().size() + 15) / 16);
        record_pipeline_operation_path("native-copy");
        return image.clone();
    }
    const bool alpha8 = tag == DynamicTag::ImageLumaA8 || tag == DynamicTag::ImageRgba8;
    // Colour is weighted by alpha only for a non-Nearest filter on an 8-bit alpha layout, and only
    // when the mode is none of the listed ones.
    const bool premultiply =
        *filter != vr::ResampleFilter::Nearest && alpha8 && !mode_in(mode, {"CMYK", "RGBa", "RGBX", "F", "I"});
    // A whole-pixel box of the output size inside the source is a crop.
    if (!premultiply && whole(bx0) && whole(by0) && bx1 - bx0 == static_cast<float>(tw) &&
        by1 - by0 == static_cast<float>(th) && bx0 >= 0.0f && by0 >= 0.0f &&
        static_cast<double>(bx0) + tw <= static_cast<double>(w) && static_cast<double>(by0) + th <= static_cast<double>(h)) {
        // Example: w=10, ch=4, box x0=2, tw=5 gives l=2, n=20 bytes per row and stride=40. Output
        // row y is then copied from byte (t+y)*40+8.
        const auto l = static_cast<std::size_t>(bx0), t = static_cast<std::size_t>(by0);
        const std::size_t n = std::size_t{tw} * ch, stride = std::size_t{w} * ch;
        std::vector<std::uint8_t> out(n * th);
        for (std::size_t y = 0; y < th; ++y)
            if (n != 0) std::memcpy(out.data() + y * n, image.as_bytes().data() + (t + y) * stride + l * ch, n);
        // Each copied row counts ceil(n/16) vector blocks and n%16 tail bytes; with n=20 that is 2
        // blocks and 4 tail bytes per row.
        record_pipeline_operation_vector_blocks((n + 15) / 16 * th);
        record_pipeline_operation_scalar_tail(n % 16 * th);
        record_pipeline_operation_path("native-copy");
        return vr::vlm_preserve_mode(tag, vr::raw_to_dynamic_owned(std::move(out), tw, th, ch));
    }
    // The horizontal pass produces a tw x h intermediate, so for convolution filters that size
    // must also pass the cap.
    if (*filter != vr::ResampleFilter::Nearest)
        if (auto ok = checked_dims::check_max_pixels(tw, h); !ok) return std::unexpected(ok.error());
    namespace bc = block_counts;
    // An "F" region counts its zero words in whole batches of 8, the others their
    // zero bytes in 16-byte blocks.
    if (w == 0 || h == 0 || tw == 0 || th == 0) {
        // Only the telemetry differs between the F and byte layouts. When tw or th is zero the
        // byte count is zero blocks.
        bc::record_vector(mode_in(mode, {"F"}) ? bc::float_region_from_empty(tw, th)
                                               : bc::Counts{(std::uint64_t{tw} * th * ch + 15) / 16, 0});
        return zero_image(tag, tw, th, ch);
    }
    if (*filter == vr::ResampleFilter::Nearest) {
        // box_map turns each output column and row into one source index inside the box, and
        // nearest_rows copies those pixels.
        auto out = detail::nearest_rows(image, vellum::ops::resize::nearest::box_map(w, tw, bx0, bx1),
                                        vellum::ops::resize::nearest::box_map(h, th, by0, by1), ch);
        bc::record_vector(mode_in(mode, {"F"}) ? bc::nearest_words(tw, th) : bc::nearest_bytes(tw, th, ch));
        return vr::vlm_preserve_mode(tag, std::move(out));
    }
    if (numbers) {
        auto out = simd_resize_numbers_boxed(image, tw, th, *filter, mode_in(mode, {"I"}), bx0, by0, bx1, by1);
        // Any empty result from the numbers path is reported as a refusal.
        if (!out) return std::unexpected(refused(key));
        return std::move(*out);
    }
    const vr::FilterKernel fk = vr::filter_from_resample(*filter);
    // Each axis gets its own coefficient table over its box edges, sized by the filter's support.
    const vr::FilterCoeffs hc = vr::precompute_coeffs_boxed(tw, w, fk.kernel, bx0, bx1, fk.support);
    const vr::FilterCoeffs vc = vr::precompute_coeffs_boxed(th, h, fk.kernel, by0, by1, fk.support);
    // The passes the CPU skips are skipped here too (the premultiply around them
    // still applies).
    const bool skip_h = tw == w && bx0 == 0.0f && bx1 == static_cast<float>(tw);
    // The vertical pass is skipped only when h == th and the box spans rows 0 to th exactly, for
    // example h = th = 50 with by0=0 and by1=50.
    const bool need_v = by0 != 0.0f || h != th || by1 != static_cast<float>(th);
    std::optional<kernels::HorizontalTable> ht;
    std::optional<kernels::VerticalTable> vt;
    // The CPU's own passes where they are the faster (the same bytes, the same
    // refusals); not where it copies the rows instead of the horizontal pass.
    const bool wide = !skip_h && byte_resize_cpu_passes();
    // The wide route checks the raw tables against the source size. The other route builds kernel
    // tables, leaving `ht` empty when the horizontal pass is skipped; that empty table becomes the
    // null pointer passed to convolve_rows.
    if (wide) {
        if (!kernels::table_usable(hc, w) || (need_v && !kernels::table_usable(vc, h)))
            return std::unexpected(refused(key));
    } else {
        if (!skip_h && !(ht = kernels::horizontal_table(hc, w, ch))) return std::unexpected(refused(key));
        if (need_v && !(vt = kernels::vertical_table(vc, h))) return std::unexpected(refused(key));
    }
    // This buffer is allocated without zeroing.
    auto out = raster::samples::for_overwrite<std::uint8_t>(std::size_t{tw} * th * ch);
    if (wide) {
        if (need_v) {
            // Both passes run together over bands of rows, with premultiply handled inside.
            vr::resize_rows_banded(image.as_bytes().data(), w, tw, th, ch, hc, vc, premultiply, out.data());
        } else {
            // need_v is false here, so th == h and the tw x h horizontal output is already the
            // result. That is why the unpremultiply on the next line has to be done separately.
            vr::horizontal_pass_rows(image.as_bytes().data(), w, h, tw, ch, hc, premultiply, out.data());
            if (premultiply) vellum::ops::premultiply::unpremultiply_pixels_f64(out.data(), std::size_t{tw} * th, ch);
        }
    } else {
        detail::convolve_rows(image.as_bytes().data(), w, h, tw, th, ch, ht ? &*ht : nullptr, vc,
                              vt ? &*vt : nullptr, premultiply, out.data());
    }
    // The telemetry is counted from the source height and the output size, whichever route ran.
    bc::record_vector(bc::byte_convolution(h, tw, th));
    return vr::vlm_preserve_mode(tag, vr::raw_to_dynamic_owned(std::move(out), tw, th, ch));
}

// Builds a thumbnail that never enlarges: each side is clamped to the source's. Plain layouts with
// a reduce factor of 2 or more on some axis are first reduced by whole factors. The reduced image
// is then resized with a box spanning the whole source in reduced pixels; every other case is a
// plain resample.
VlmResult<DynamicImage> simd_thumbnail(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto t = vellum::ops::kernel_frame::expect_op<PipelineOp::Thumbnail>(op);
    if (!t) return std::unexpected(std::move(t).error());
    if ((*t)->width == 0 || (*t)->height == 0)
        return std::unexpected(VlmError::value_error("thumbnail size must be > 0"));
    std::uint8_t filter = (*t)->filter;
    if (!vr::resample_filter_from_code(filter))
        return std::unexpected(VlmError::value_error("unknown resampling filter " + std::to_string(filter)));
    const DynamicTag tag = image.tag();
    // Modes "1" and "P" get Nearest, but only after the requested code has been validated.
    if (mode_in(mode, {"1", "P"})) filter = NEAREST;
    const bool numbers = mode_in(mode, {"F", "I"}), grey16 = tag == DynamicTag::ImageLuma16;
    if ((static_cast<std::uint8_t>(tag) > 3 && !grey16) || (numbers && tag != DynamicTag::ImageRgba8) ||
        !native_thumbnail_supported_for_image(image, (*t)->width, (*t)->height, filter, mode))
        return std::unexpected(refused("Thumbnail"));
    const std::uint32_t w = image.width(), h = image.height();
    // Example: a 300x200 source asked for 500x100 gives tw=300 and th=100.
    const std::uint32_t tw = std::min(w, (*t)->width), th = std::min(h, (*t)->height);
    // The CPU reduces first only for layouts whose alpha (if any) is not weighted,
    // numbers (averaged as numbers) and 16-bit grey.
    const bool plain = tag == DynamicTag::ImageLuma8 || tag == DynamicTag::ImageRgb8 || grey16 || numbers ||
                       (tag == DynamicTag::ImageRgba8 && mode_in(mode, {"CMYK", "RGBa", "RGBX"}));
    const std::uint32_t fx = vellum::ops::thumbnail::reduce_factor(w, tw);
    const std::uint32_t fy = vellum::ops::thumbnail::reduce_factor(h, th);
    // Nearest, alpha-weighted layouts, and factors below 2 on both axes skip the reduce step.
    if (filter == NEAREST || !plain || (fx < 2 && fy < 2)) {
        // A plain resize, keeping the bytes a "1" image's Nearest pick gives
        // (vellum/ops/bilevel.hpp).
        auto out = simd_resample("Thumbnail", image, tw, th, filter, mode);
        // Only NotImplementedError is renamed under the Thumbnail key; value and size errors pass
        // through unchanged.
        if (!out && out.error().kind() == VlmError::Kind::NotImplementedError)
            return std::unexpected(refused("Thumbnail"));
        return out;
    }
    // The whole source in reduced pixels.
    const double bw = static_cast<double>(w) / static_cast<double>(fx);
    const double bh = static_cast<double>(h) / static_cast<double>(fy);
    if (numbers || grey16) {
        auto reduced =
            numbers ? simd_reduce_numbers(image, fx, fy, mode_in(mode, {"I"})) : simd_reduce_luma16(image, fx, fy);
        // An absent result refuses the thumbnail. A present result that holds an error is returned
        // unchanged on the next line.
        if (!reduced) return std::unexpected(refused("Thumbnail"));
        if (!*reduced) return std::move(*reduced);
        // "I" goes straight to its region passes (no copy or crop shortcut), as on
        // the CPU.
        if (mode_in(mode, {"I"})) {
            // `filter` has either passed the check above or been set to NEAREST, and NEAREST never
            // reaches this point, so the lookup yields a value.
            auto out = simd_resize_numbers_boxed(**reduced, tw, th, *vr::resample_filter_from_code(filter), true, 0.0f,
                                                 0.0f, static_cast<float>(bw), static_cast<float>(bh));
            if (!out) return std::unexpected(refused("Thumbnail"));
            return std::move(*out);
        }
        return simd_resize_boxed("Thumbnail", **reduced, tw, th, filter, mode, 0.0, 0.0, bw, bh);
    }
    // Byte layouts that reach here use the shared byte reducer with the source's channel count.
    auto reduced = native_reduce_bytes(image, image.channel_count(), false, fx, fy);
    if (!reduced) return std::unexpected(refused("Thumbnail"));
    return simd_resize_boxed("Thumbnail", *reduced, tw, th, filter, mode, 0.0, 0.0, bw, bh);
}

// Fit asks fit_plan for a source box matching the target's aspect, using the bleed and centering.
// It clones when the plan says copy, otherwise resizes that box to exactly width x height, then
// restores the source's tag on the result.
VlmResult<DynamicImage> simd_fit(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto p = vellum::ops::kernel_frame::expect_op<PipelineOp::Fit>(op);
    if (!p) return std::unexpected(std::move(p).error());
    const auto& f = **p;
    const DynamicTag tag = image.tag();
    // These are the same refusals as simd_resize_boxed applies, made here before fit_plan runs.
    if ((static_cast<std::uint8_t>(tag) > 3 && tag != DynamicTag::ImageLuma16) ||
        (mode_in(mode, {"F", "I"}) && tag != DynamicTag::ImageRgba8) ||
        !native_fit_supported_for_image(image, f.width, f.height, f.filter, mode, f.bleed, f.centering_x,
                                        f.centering_y))
        return std::unexpected(refused("Fit"));
    const auto plan = vellum::ops::imageops_size::fit_plan(image.width(), image.height(), f.width, f.height, f.bleed,
                                                           f.centering_x, f.centering_y);
    if (!plan) return std::unexpected(plan.error());
    if (plan->copy) {
        record_pipeline_operation_vector_blocks((image.as_bytes().size() + 15) / 16);
        record_pipeline_operation_path("native-copy");
        return image.clone();
    }
    std::uint8_t filter = f.filter;
    // Modes "1", "P" and "PA" switch codes 0 to 5 to Nearest; higher codes pass through unchanged.
    if (filter <= 5 && mode_in(mode, {"1", "P", "PA"})) filter = NEAREST;
    auto out = simd_resize_boxed("Fit", image, f.width, f.height, filter, mode, plan->x0, plan->y0, plan->x1,
                                 plan->y1);
    // Errors, including refusals under the Fit key, are returned as they come.
    if (!out) return out;
    return image::preserve_mode(image.tag(), std::move(*out));
}

}  // namespace vellum::compute::pool_simd::ops::adapters
