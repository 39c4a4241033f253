/*
 * Runs the Resize operation on the CPU. resample turns the filter code into a filter, sends "F"
 * and "I" data held in ImageRgba8 storage to the 32-bit resizes and everything else to vlm_resize,
 * and then gives the result the source's layout through restore_layout. execute_resize calls
 * resample and, for a bilevel mode, thresholds the grey bytes.
 */
#include "vellum/ops/resize/execute.hpp"

#include <string>

#include "vellum/ops/bilevel.hpp"
#include "vellum/ops/resize/float_resize.hpp"

namespace vellum::ops::resize::execute {

using raster::dynamic::ImageLuma8;
using raster::dynamic::ImageRgba8;

DynamicImage restore_layout(DynamicTag source_layout, DynamicImage result) {
    if (result.tag() == source_layout) return result;
    // Tags below 4 are converted by vlm_preserve_mode; any other differing layout is rebuilt
    // zeroed at the result's size.
    if (static_cast<std::uint8_t>(source_layout) < 4) return vlm_resize::vlm_preserve_mode(source_layout, std::move(result));
    // Only a zero-area request reaches here (its result is an empty ImageRgba8).
    const auto [w, h] = result.dimensions();
    return DynamicImage::zeroed(source_layout, w, h);
}

VlmResult<DynamicImage> resample(const DynamicImage& image, std::uint32_t out_w, std::uint32_t out_h,
                                 std::uint8_t filter_code, std::optional<std::string_view> mode) {
    const auto filter = vlm_resize::resample_filter_from_code(filter_code);
    if (!filter)
        return std::unexpected(error::VlmError::value_error("unknown resampling filter " + std::to_string(filter_code)));
    const bool rgba8 = image.tag() == DynamicTag::ImageRgba8;
    if (mode && *mode == "F" && rgba8) return float_resize::resize_f(image, out_w, out_h, *filter);
    if (mode && *mode == "I" && rgba8) return float_resize::resize_i(image, out_w, out_h, *filter);
    auto r = vlm_resize::vlm_resize(image, out_w, out_h, *filter, mode);
    if (!r) return r;
    return restore_layout(image.tag(), std::move(*r));
}

VlmResult<DynamicImage> execute_resize(const DynamicImage& image, std::uint32_t out_w, std::uint32_t out_h,
                                       std::uint8_t filter_code, std::optional<std::string_view> mode) {
    auto r = resample(image, out_w, out_h, filter_code, mode);
    if (!r || !bilevel::is_bilevel(mode)) return r;
    if (r->tag() == DynamicTag::ImageLuma8) {
        // When as_bytes_mut gives nothing, the result is handled like any non-grey one: converted
        // to a new grey image and thresholded.
        if (auto bytes = r->as_bytes_mut()) {
            bilevel::threshold_bytes(*bytes);
            return r;
        }
    }
    ImageLuma8 grey = r->to_luma8();
    bilevel::threshold_bytes(grey.inner_pixels_mut());
    return restore_layout(image.tag(), DynamicImage(std::move(grey)));
}

}  // namespace vellum::ops::resize::execute
