/*
 * Turns a flat byte array into an 8-bit DynamicImage with one to four channels. Both public
 * overloads forward to wrap_bytes, which checks things in a fixed order: first the channel count,
 * then the dimensions (either only the pixel limit or the full CheckedDims check), then the byte
 * length. It then cuts surplus bytes and hands the array to wrap for the layout that matches the
 * channel count. wrap only builds the typed buffer and turns a refusal from from_raw into an
 * internal error, because the length is already exact by then.
 */
#include "vellum/image_utils.hpp"

#include <string>
#include <utility>

#include "vellum/checked_dims.hpp"

namespace vellum::image_utils {

namespace {

// Both kinds of byte array go the same way; `Vec` is the array type taken over.
template <typename B, typename Vec>
std::expected<raster::dynamic::DynamicImage, error::VlmError> wrap(std::uint32_t w, std::uint32_t h, Vec bytes,
                                                                   const char* name) {
    // By this point bytes holds exactly w*h*channels bytes, because wrap_bytes resized it. A
    // refusal therefore means the dimensions and the layout disagree.
    auto buf = B::from_raw(w, h, std::move(bytes));
    // The length was checked above; a refusal here would be a bug.
    if (!buf) return std::unexpected(error::VlmError::internal_error(std::string("raw_bytes_to_image: ") + name +
                                                                      " buffer shape mismatch"));
    return raster::dynamic::DynamicImage(std::move(*buf));
}

template <typename Vec>
std::expected<raster::dynamic::DynamicImage, error::VlmError> wrap_bytes(std::uint32_t width, std::uint32_t height,
                                                                         Vec bytes, std::size_t channels,
                                                                         bool allow_empty) {
    // This check runs before any dimension check, so a count of 0 or 5 is reported even when the
    // sizes are also bad.
    if (channels < 1 || channels > 4) {
        return std::unexpected(
            error::VlmError::value_error("raw_bytes_to_image: unsupported channel count " + std::to_string(channels)));
    }
    std::uint64_t pixels = 0;
    // With allow_empty, a zero side passes here: 0x10 gives 0 pixels and 0 expected bytes, so the
    // array is resized to empty and wrapped as an image with no samples.
    if (allow_empty) {
        auto p = checked_dims::check_max_pixels(width, height);
        if (!p) return std::unexpected(std::move(p.error()));
        pixels = *p;
    } else {
        auto d = checked_dims::CheckedDims::new_(width, height, static_cast<std::uint8_t>(channels));
        if (!d) return std::unexpected(std::move(d.error()));
        pixels = d->pixels;
    }
    // pixels is 64-bit and channels is at most 4, so the product cannot wrap. Example: 3x2 with 3
    // channels expects 18 bytes, so a 20-byte array is cut to 18 and a 17-byte array fails.
    const std::uint64_t expected = pixels * channels;
    if (bytes.size() < expected) {
        return std::unexpected(error::VlmError::value_error(
            "raw_bytes_to_image: expected " + std::to_string(expected) + " bytes for " + std::to_string(width) +
            "\u00D7" + std::to_string(height) + "\u00D7" + std::to_string(channels) + ", got " +
            std::to_string(bytes.size())));
    }
    bytes.resize(static_cast<std::size_t>(expected));
    switch (channels) {
        case 1: return wrap<raster::dynamic::ImageLuma8>(width, height, std::move(bytes), "L");
        case 2: return wrap<raster::dynamic::ImageLumaA8>(width, height, std::move(bytes), "LA");
        case 3: return wrap<raster::dynamic::ImageRgb8>(width, height, std::move(bytes), "RGB");
        // The default case can only be 4, because the range check above already rejected every
        // other count.
        default: return wrap<raster::dynamic::ImageRgba8>(width, height, std::move(bytes), "RGBA");
    }
}

}  // namespace

std::expected<raster::dynamic::DynamicImage, error::VlmError> raw_bytes_to_image_with_empty(
    std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes, std::size_t channels,
    bool allow_empty) {
    return wrap_bytes(width, height, std::move(bytes), channels, allow_empty);
}

template <typename V>
    requires std::same_as<V, raster::samples::OverwriteVector<std::uint8_t>>
std::expected<raster::dynamic::DynamicImage, error::VlmError> raw_bytes_to_image_with_empty(
    std::uint32_t width, std::uint32_t height, V bytes, std::size_t channels, bool allow_empty) {
    return wrap_bytes(width, height, std::move(bytes), channels, allow_empty);
}

// This explicit instantiation is needed because the template body lives in this source file; it is
// the only type the requires-clause admits.
template std::expected<raster::dynamic::DynamicImage, error::VlmError>
raw_bytes_to_image_with_empty<raster::samples::OverwriteVector<std::uint8_t>>(
    std::uint32_t, std::uint32_t, raster::samples::OverwriteVector<std::uint8_t>, std::size_t, bool);

}  // namespace vellum::image_utils
