/*
 * Makes a thumbnail no larger than the requested size, either by resizing directly or by first
 * reducing by whole factors and then resizing with a box. The box maps back to the source extent.
 * reduce_kind chooses the reduction routine from the storage tag and mode, and reduce_factor gives
 * the factor for each axis. execute_thumbnail chains these steps and ends by restoring the
 * source's storage layout.
 */
#include "vellum/ops/thumbnail.hpp"

#include <algorithm>
#include <string>

#include "vellum/numeric.hpp"
#include "vellum/ops/reduce.hpp"
#include "vellum/ops/resize/execute.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::thumbnail {

namespace {

using raster::dynamic::DynamicTag;
using vlm_resize::ResampleFilter;

// None skips the reduction step. Bytes uses the generic reduce; Float and Int are for "F" and "I"
// data held in RGBA8 storage.
enum class ReduceKind { None, Bytes, Float, Int };

ReduceKind reduce_kind(DynamicTag tag, const std::optional<std::string_view>& mode) {
    // LumaA8 is never reduced. RGBA8 is reduced only for the modes listed; every other tag uses
    // the byte reduce.
    if (tag == DynamicTag::ImageLumaA8) return ReduceKind::None;
    if (tag == DynamicTag::ImageRgba8) {
        if (!mode) return ReduceKind::None;
        if (*mode == "F") return ReduceKind::Float;
        if (*mode == "I") return ReduceKind::Int;
        if (*mode == "CMYK" || *mode == "RGBa" || *mode == "RGBX") return ReduceKind::Bytes;
        return ReduceKind::None;
    }
    return ReduceKind::Bytes;
}

}  // namespace

// Size 1000 toward 100 gives 10 * 0.5 = 5; size 300 toward 100 gives 1.5, which truncates to 1.
// The result is never below 1.
std::uint32_t reduce_factor(std::uint32_t size, std::uint32_t target) noexcept {
    const double f = (static_cast<double>(size) / static_cast<double>(target)) * 0.5;
    return std::max<std::uint32_t>(numeric::saturating_cast<std::uint32_t>(f), 1);
}

VlmResult<DynamicImage> execute_thumbnail(const DynamicImage& src, std::uint8_t filter_code, std::uint32_t width,
                                          std::uint32_t height, std::optional<std::string_view> mode) {
    if (width == 0 || height == 0) return std::unexpected(error::VlmError::value_error("thumbnail size must be > 0"));
    auto filter = vlm_resize::resample_filter_from_code(filter_code);
    if (!filter)
        return std::unexpected(error::VlmError::value_error("unknown resampling filter " + std::to_string(filter_code)));
    // Nearest also turns off the reduction step below.
    if (mode && (*mode == "1" || *mode == "P")) filter = ResampleFilter::Nearest;
    const std::uint32_t w = src.width();
    const std::uint32_t h = src.height();
    // The target is clamped to the source size, so the image never grows.
    const std::uint32_t tw = std::min(w, width);
    const std::uint32_t th = std::min(h, height);
    const DynamicTag tag = src.tag();

    ReduceKind kind = *filter == ResampleFilter::Nearest ? ReduceKind::None : reduce_kind(tag, mode);
    const std::uint32_t fx = reduce_factor(w, tw);
    const std::uint32_t fy = reduce_factor(h, th);
    // Reduction runs if either factor is at least 2; fx = 3 with fy = 1 reduces only horizontally.
    if (fx < 2 && fy < 2) kind = ReduceKind::None;

    const bool is_f = tag == DynamicTag::ImageRgba8 && mode && *mode == "F";
    const bool is_i = tag == DynamicTag::ImageRgba8 && mode && *mode == "I";
    VlmResult<DynamicImage> out;
    if (kind == ReduceKind::None) {
        if (is_i)
            out = resize::float_resize::resize_i(src, tw, th, *filter);
        else if (is_f)
            out = resize::float_resize::resize_f(src, tw, th, *filter);
        else
            out = vlm_resize::vlm_resize(src, tw, th, *filter, mode);
    } else {
        // Ceiling division keeps a partial last block: w = 1001 with fx = 5 gives 201 columns.
        const std::uint32_t rw = static_cast<std::uint32_t>((std::uint64_t{w} + fx - 1) / fx);
        const std::uint32_t rh = static_cast<std::uint32_t>((std::uint64_t{h} + fy - 1) / fy);
        VlmResult<DynamicImage> reduced = kind == ReduceKind::Float ? reduce::reduce_f_thumbnail(src, rw, rh, fx, fy)
                                          : kind == ReduceKind::Int ? reduce::reduce_i_thumbnail(src, rw, rh, fx, fy)
                                                                    : reduce::execute_reduce(src, fx, fy, mode);
        if (!reduced) return reduced;
        // The box is the source extent in reduced coordinates, here 1001 / 5 = 200.2, so the
        // partial last column counts only by the fraction it really covers.
        const double bw = static_cast<double>(w) / static_cast<double>(fx);
        const double bh = static_cast<double>(h) / static_cast<double>(fy);
        // Only "I" has its own boxed resize; every other kind, "F" included, goes through
        // vlm_resize_boxed with the mode.
        if (is_i)
            out = resize::float_resize::resize_i_boxed(*reduced, tw, th, *filter, bw, bh);
        else
            out = vlm_resize::vlm_resize_boxed(*reduced, tw, th, *filter, mode, 0.0, 0.0, bw, bh);
    }
    if (!out) return out;
    // The original tag is passed back so the result has the source's storage layout.
    return resize::execute::restore_layout(tag, std::move(*out));
}

}  // namespace vellum::ops::thumbnail
