/*
 * Builds the dimension errors and their texts, checks a width and height against MAX_PIXELS, and
 * turns validated dimensions into a CheckedDims whose byte count then sizes the buffers it
 * allocates. new_ goes through check_max_pixels, so both refuse exactly the same sizes. Each
 * allocation records its byte count with pipeline telemetry before it allocates.
 */
#include "vellum/checked_dims.hpp"

#include <cstddef>
#include <cstdint>

#include "vellum/compute/telemetry.hpp"
#include "pictor/huge_pages.hpp"

namespace vellum::checked_dims {

std::string zero_dimensions_message(std::uint32_t width, std::uint32_t height) {
    return "image dimensions cannot be zero: " + std::to_string(width) + "\u00D7" + std::to_string(height);
}

std::string max_pixels_message(std::uint64_t pixels) {
    // The hint names no function of this library (the limit is fixed); the text
    // is kept as callers and stored logs know it.
    return "image size " + std::to_string(pixels) + " exceeds MAX_PIXELS (" + std::to_string(MAX_PIXELS) +
           ") \u2014 increase limit with CheckedDims::set_max_pixels()";
}

error::VlmError decode_pixels_error(std::string_view reason) {
    return error::VlmError::dimension_error(std::string(reason) + ": images of more than " +
                                            std::to_string(DECODE_MAX_PIXELS) + " pixels are not decoded");
}

error::VlmError zero_dimensions_error(std::uint32_t width, std::uint32_t height) {
    return error::VlmError::dimension_error(zero_dimensions_message(width, height));
}

error::VlmError max_pixels_error(std::uint64_t pixels) {
    return error::VlmError::dimension_error(max_pixels_message(pixels));
}

std::expected<std::uint64_t, error::VlmError> check_max_pixels(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t pixels = std::uint64_t{width} * height;  // cannot wrap: both below 2^32
    // Exactly MAX_PIXELS passes, so 16384×16384 is accepted, while 16384×16385 = 268,451,840 is
    // refused.
    if (pixels > MAX_PIXELS) return std::unexpected(max_pixels_error(pixels));
    return pixels;
}

std::expected<CheckedDims, error::VlmError> CheckedDims::new_(std::uint32_t width, std::uint32_t height,
                                                             std::uint8_t channels) {
    // Zero sides are refused before the pixel check, so 0×N gets the zero-dimension text and never
    // reaches check_max_pixels.
    if (width == 0 || height == 0) return std::unexpected(zero_dimensions_error(width, height));
    if (channels == 0) return std::unexpected(error::VlmError::dimension_error("channel count cannot be zero"));
    auto pixels = check_max_pixels(width, height);
    if (!pixels) return std::unexpected(std::move(pixels.error()));
    // bytes cannot wrap: at most 2^28 pixels times at most 255 channels stays below 2^36. For
    // example, 1920×1080 with 4 channels gives 2,073,600 pixels and 8,294,400 bytes.
    return CheckedDims{*pixels, *pixels * channels, width, height, channels};
}

std::vector<std::uint8_t> CheckedDims::alloc_buffer() const {
    compute::record_pipeline_allocation(bytes);
    return pictor::huge_pages::zeroed<std::uint8_t>(static_cast<std::size_t>(bytes));
}

raster::samples::OverwriteVector<std::uint8_t> CheckedDims::alloc_for_overwrite() const {
    compute::record_pipeline_allocation(bytes);
    return raster::samples::for_overwrite<std::uint8_t>(static_cast<std::size_t>(bytes));
}

}  // namespace vellum::checked_dims
