// Image creation: Image::new_ (every mode, filled with one packed colour),
// Image::frombytes (raw bytes in the system's raw layouts), Image::from_luma_mask and
// Image::new_palette_index.
#include <cstring>
#include <string>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image.hpp"
#include "vellum/image/modes.hpp"
#include "vellum/image/raw_pack.hpp"
#include "vellum/image/raw_unpack.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/raster/samples.hpp"
#include "vellum/numeric.hpp"

namespace vellum::image {

using checked_dims::CheckedDims;
using modes::RawMode;
using modes::Storage;
using raster::dynamic::ImageLuma16;

namespace {

VlmError unrecognized_mode() { return VlmError::value_error("unrecognized image mode"); }

// The pixel limit for a buffer about to be made; zero sides are allowed and give an
// empty buffer.
std::expected<void, VlmError> check_limit(std::uint32_t width, std::uint32_t height, std::uint8_t bpp) {
    // Zero sides return before CheckedDims runs, so a 0 x N request of any mode never fails the
    // limit; the callers then build an empty buffer.
    if (width == 0 || height == 0) return {};
    auto dims = CheckedDims::new_(width, height, bpp);
    if (!dims) return std::unexpected(std::move(dims).error());
    return {};
}

// Byte channels per pixel for the 8-bit storages. Any storage not listed counts as one; new_ and
// frombytes handle Indexed and Luma16 before calling this.
std::uint8_t channels_of(Storage s) {
    switch (s) {
        case Storage::LumaA8: return 2;
        case Storage::Rgb8: return 3;
        case Storage::Rgba8: return 4;
        default: return 1;
    }
}

// The mode name is stored only when the row's name_stored flag is set. Otherwise from_dynamic
// derives the codec mode from the pixel layout alone.
Image materialized(const RawMode& mode, DynamicImage pixels) {
    std::optional<std::string> name;
    if (mode.name_stored) name = std::string(mode.name);
    return Image::from_dynamic(std::move(pixels), std::move(name));
}

// Every Indexed image built here has a present but empty palette alpha. The palette is whatever
// the caller passes.
Image indexed(ImageLuma8 indices, std::optional<Bytes> palette) {
    Image::Indexed ix;
    ix.indices = std::move(indices);
    ix.palette = std::move(palette);
    ix.palette_alpha = Bytes{};
    return Image(std::move(ix));
}

}  // namespace

std::expected<Image, VlmError> Image::new_(std::string_view mode_name, std::uint32_t width, std::uint32_t height,
                                           std::uint32_t fill) {
    const auto mode = modes::lookup_raw_mode(mode_name);
    if (!mode) return std::unexpected(unrecognized_mode());
    // The fill is split least significant byte first: 0x11223344 gives b0=0x44, b1=0x33, b2=0x22
    // and b3=0x11.
    const std::uint8_t b0 = fill & 0xFF, b1 = (fill >> 8) & 0xFF, b2 = (fill >> 16) & 0xFF, b3 = fill >> 24;

    if (mode->storage == Storage::Indexed) {
        if (auto ok = check_limit(width, height, 1); !ok) return std::unexpected(std::move(ok).error());
        // A "P" image gets a single-entry palette made from the fill's low three bytes.
        return indexed(ImageLuma8(width, height), Bytes{b0, b1, b2});
    }
    if (mode->storage == Storage::Luma16) {
        if (auto ok = check_limit(width, height, 2); !ok) return std::unexpected(std::move(ok).error());
        // 16-bit modes keep only the low half of the fill: 0x12345678 gives the sample 0x5678.
        const auto sample = static_cast<std::uint16_t>(fill & 0xFFFF);
        // The 64-bit product keeps the recorded byte count from wrapping in 32 bits.
        compute::record_pipeline_allocation(std::uint64_t{width} * height * 2);
        return materialized(*mode, DynamicImage(ImageLuma16::from_pixel(width, height, {{sample}})));
    }

    const std::uint8_t channels = channels_of(mode->storage);
    if (auto ok = check_limit(width, height, channels); !ok) return std::unexpected(std::move(ok).error());
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * channels);
    compute::record_pipeline_allocation(bytes.size());
    // A zero fill skips the per-pixel copy, because the vector constructor already
    // value-initialised every byte to zero.
    if (fill != 0) {
        std::uint8_t px[4] = {b0, b1, b2, b3};
        // For LA the alpha comes from the fill's top byte, not b1: 0xFF000080 gives grey 0x80 and
        // alpha 0xFF.
        if (mode->storage == Storage::LumaA8) px[1] = b3;  // grey, then alpha
        // Each pixel receives the first channels bytes of px, so RGB ignores b3 and L uses only
        // b0.
        for (std::size_t i = 0; i < bytes.size(); i += channels) std::memcpy(&bytes[i], px, channels);
    }
    auto pixels = image_utils::raw_bytes_to_image_with_empty(width, height, std::move(bytes), channels, true);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    return materialized(*mode, std::move(*pixels));
}

std::expected<Image, VlmError> Image::frombytes(std::string_view mode_name, std::uint32_t width,
                                                std::uint32_t height, std::span<const std::uint8_t> data) {
    const auto mode = modes::lookup_raw_mode(mode_name);
    if (!mode) return std::unexpected(unrecognized_mode());
    // With a zero side, data is not examined at all. The result is new_'s empty image with fill 0.
    if (width == 0 || height == 0) return new_(mode_name, width, height, 0);

    // A raw_bytes_per_pixel of zero marks the bit-packed modes, whose size is counted in packed
    // rows rather than per pixel.
    const bool bilevel = mode->raw_bytes_per_pixel == 0;
    // For a byte mode the size is width x height x bytes per pixel: RGB at 10x2 with 3 bytes needs
    // 60 bytes.
    const std::optional<std::uint64_t> needed =
        bilevel ? numeric::checked_mul<std::uint64_t>(height, raw_pack::packed_row_bytes(width))
                : numeric::checked_mul<std::uint64_t>(std::uint64_t{width} * height, mode->raw_bytes_per_pixel);
    if (!needed) return std::unexpected(VlmError::dimension_error("image buffer size overflow"));
    // Longer input is accepted; only the first needed bytes are read below.
    if (data.size() < *needed) return std::unexpected(VlmError::value_error("not enough image data"));
    // Bilevel images are checked against the limit at one byte per pixel, the size they have once
    // unpacked.
    const auto bpp = static_cast<std::uint8_t>(bilevel ? 1 : mode->raw_bytes_per_pixel);
    if (auto dims = CheckedDims::new_(width, height, bpp); !dims) return std::unexpected(std::move(dims).error());

    const std::span<const std::uint8_t> raw = data.first(static_cast<std::size_t>(*needed));
    const std::size_t pixels = std::size_t{width} * height;
    switch (mode->storage) {
        case Storage::Indexed: {
            auto indices = ImageLuma8::from_raw(width, height, std::vector<std::uint8_t>(raw.begin(), raw.end()));
            // Images made from raw bytes get an empty palette.
            return indexed(std::move(*indices), Bytes{});
        }
        case Storage::Luma16: {
            // The 16-bit byte order comes from the mode row's order16 field.
            auto samples = mode->order16 == modes::Order16::Big ? raw_unpack::unpack_u16_be(raw, pixels)
                                                                : raw_unpack::unpack_u16_le(raw, pixels);
            auto buf = ImageLuma16::from_raw(width, height, std::move(samples));
            return materialized(*mode, DynamicImage(std::move(*buf)));
        }
        default:
            break;
    }
    const std::size_t channels = channels_of(mode->storage);
    auto img = [&] {
        if (bilevel) {
            // Packed rows are expanded to one byte per pixel before the buffer is built.
            std::vector<std::uint8_t> bytes = raw_unpack::unpack_bits(raw, width, height);
            compute::record_pipeline_allocation(bytes.size());
            return image_utils::raw_bytes_to_image_with_empty(width, height, std::move(bytes), channels, false);
        }
        // The buffer starts uninitialised; the memcpy on the next line writes every byte of it.
        auto bytes = raster::samples::for_overwrite<std::uint8_t>(raw.size());
        std::memcpy(bytes.data(), raw.data(), raw.size());
        return image_utils::raw_bytes_to_image_with_empty(width, height, std::move(bytes), channels, false);
    }();
    if (!img) return std::unexpected(std::move(img).error());
    return materialized(*mode, std::move(*img));
}

std::expected<Image, VlmError> Image::from_luma_mask(std::uint32_t width, std::uint32_t height,
                                                     std::vector<std::uint8_t> mask) {
    // The mask must match width x height exactly, whereas frombytes accepts longer data. The
    // product is taken in 64 bits so it cannot wrap.
    const std::uint64_t expected = std::uint64_t{width} * height;
    if (mask.size() != expected)
        return std::unexpected(VlmError::value_error("mask byte length mismatch: expected " +
                                                     std::to_string(expected) + ", got " +
                                                     std::to_string(mask.size())));
    auto buf = ImageLuma8::from_raw(width, height, std::move(mask));
    return from_dynamic(DynamicImage(std::move(*buf)));
}

std::expected<Image, VlmError> Image::new_palette_index(std::uint32_t width, std::uint32_t height,
                                                        std::uint8_t index) {
    if (auto ok = check_limit(width, height, 1); !ok) return std::unexpected(std::move(ok).error());
    // Unlike new_ with mode "P", the palette is empty and every index equals the given value.
    return indexed(ImageLuma8::from_pixel(width, height, {{index}}), Bytes{});
}

}  // namespace vellum::image
