// CheckedDims (vellum::checked_dims): validated width, height and
// channel count, and the system-wide pixel limit MAX_PIXELS. Kernels and the
// image model validate a buffer's size with CheckedDims::new_ before they
// allocate it; no image buffer may hold more than MAX_PIXELS pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::checked_dims {

// 268,435,456 (2^28): the largest pixel count any buffer may have. A constant:
// no operation changes it.
inline constexpr std::uint64_t MAX_PIXELS = 0x10000000;
// 178,956,970: the most pixels a file's header may announce; every decoder
// refuses more when the file is opened, before anything is allocated for it.
inline constexpr std::uint64_t DECODE_MAX_PIXELS = 178'956'970;

// DimensionError "image dimensions cannot be zero: {w}×{h}".
error::VlmError zero_dimensions_error(std::uint32_t width, std::uint32_t height);
// DimensionError "image size {pixels} exceeds MAX_PIXELS (268435456) — increase
// limit with CheckedDims::set_max_pixels()" (no such setter exists: the text is kept).
error::VlmError max_pixels_error(std::uint64_t pixels);
// DimensionError "{reason}: images of more than 178956970 pixels are not
// decoded", `reason` being the decoder's own words.
error::VlmError decode_pixels_error(std::string_view reason);
// The texts alone, for callers that raise them under another variant.
std::string zero_dimensions_message(std::uint32_t width, std::uint32_t height);
std::string max_pixels_message(std::uint64_t pixels);

// width x height as an unsigned 64-bit product, checked against MAX_PIXELS only
// (zero sides allowed); max_pixels_error when above the limit.
std::expected<std::uint64_t, error::VlmError> check_max_pixels(std::uint32_t width, std::uint32_t height);

struct CheckedDims {
    std::uint64_t pixels = 0;   // width x height
    std::uint64_t bytes = 0;    // pixels x channels (callers sizing byte buffers pass bytes per pixel)
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 0;

    // `CheckedDims::new` (`new` is a C++ keyword). Checks, in order: a zero width or
    // height (zero_dimensions_error), zero channels (DimensionError "channel
    // count cannot be zero"), more than MAX_PIXELS pixels (max_pixels_error;
    // exactly MAX_PIXELS is accepted).
    static std::expected<CheckedDims, error::VlmError> new_(std::uint32_t width, std::uint32_t height,
                                                           std::uint8_t channels);

    // A zero-filled byte array of `bytes` bytes.
    // When pipeline telemetry is on, the allocation and its byte count go to the
    // calling thread's allocation record.
    std::vector<std::uint8_t> alloc_buffer() const;
    // An array of `bytes` bytes that the caller writes in full before anything
    // reads it (no zero-fill), counted as alloc_buffer counts.
    raster::samples::OverwriteVector<std::uint8_t> alloc_for_overwrite() const;

    friend bool operator==(const CheckedDims&, const CheckedDims&) = default;
};

}  // namespace vellum::checked_dims
