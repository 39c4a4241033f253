// Point mapping front ends: see point_front.hpp.
#include "vellum/ops/point_front.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/image/materialize.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::point_front {

using error::VlmError;
using pipeline::PipelineOp;
using raster::dynamic::DynamicImage;
using raster::dynamic::DynamicTag;

namespace {

// The four 16-bit grey mode names form one family, and eval_point_transform expects ImageLuma16
// storage for each of them.
bool is_i16_family(std::string_view m) { return m == "I;16" || m == "I;16L" || m == "I;16B" || m == "I;16N"; }
// Scalar modes are the ones eval_checked refuses and the only ones eval_point_transform accepts.
bool is_scalar_mode(std::string_view m) { return m == "I" || m == "F" || is_i16_family(m); }

VlmError not_supported() { return VlmError::value_error("point operation not supported for this mode"); }
// This message carries no counts, unlike the one built in eval_replicated_for_image.
VlmError wrong_count() { return VlmError::value_error("wrong number of lut entries"); }

// The band count is the length of getbands(), and its error passes through unchanged.
VlmResult<std::size_t> band_count(const Image& image) {
    auto bands = image.getbands();
    if (!bands) return std::unexpected(std::move(bands).error());
    return bands->size();
}

// Applies `map` to every element of `samples` (a span of T), in place; the pieces run
// on the pool for large images, each element depending on itself only.
template <typename T, typename F>
void transform_samples(std::span<T> samples, F map) {
    // The threshold counts samples, not pixels. Since each sample maps alone, the split never
    // changes the result.
    const bool parallel = samples.size() >= kernel_frame::SEQUENTIAL_PIXELS;
    kernel_frame::for_each_range(samples.size(), parallel, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) samples[i] = map(samples[i]);
    });
}

// The four-byte samples of an "I" or "F" image, read and written as little-endian
// words through `map` (word -> word).
template <typename F>
void transform_words(std::span<std::uint8_t> bytes, F map) {
    // Trailing bytes short of a whole word are left as they are. Bytes 01 00 00 80 read as word
    // 0x80000001 on any host, because the word is assembled by shifts.
    const std::size_t n = bytes.size() / 4;
    const bool parallel = n >= kernel_frame::SEQUENTIAL_PIXELS;
    kernel_frame::for_each_range(n, parallel, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            std::uint8_t* p = bytes.data() + 4 * i;
            const std::uint32_t in = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                     std::uint32_t{p[3]} << 24;
            const std::uint32_t out = map(in);
            for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(out >> (8 * k));
        }
    });
}

}  // namespace

Image eval(const Image& image, std::span<const std::uint8_t> table) {
    PipelineOp::Eval op;
    // The table is copied into storage owned by the queued op, so the caller's span need not
    // outlive the call. No length check is made here.
    op.table = std::make_shared<const std::vector<std::uint8_t>>(table.begin(), table.end());
    // Nothing is computed now; the op is queued on the returned image.
    return image.push_op(PipelineOp(std::move(op)));
}

VlmResult<Image> eval_replicated_for_image(const Image& image, std::span<const std::uint8_t> table) {
    auto bands = band_count(image);
    if (!bands) return std::unexpected(std::move(bands).error());
    if (*bands < 1 || *bands > 4) return std::unexpected(VlmError::value_error("invalid band count"));
    // A table with 256 entries per band passes through as it is. A 256-entry table on a three-band
    // image is repeated into 768 entries, and any other length gives an error such as "expected
    // 256 or 768 got 300".
    if (table.size() == 256 * *bands) return eval(image, table);
    if (table.size() == 256) {
        std::vector<std::uint8_t> repeated;
        repeated.reserve(256 * *bands);
        for (std::size_t b = 0; b < *bands; ++b) repeated.insert(repeated.end(), table.begin(), table.end());
        return eval(image, repeated);
    }
    return std::unexpected(VlmError::value_error("wrong number of lut entries: expected 256 or " +
                                                 std::to_string(256 * *bands) + " got " +
                                                 std::to_string(table.size())));
}

VlmResult<Image> eval_checked(const Image& image, std::span<const std::uint8_t> table) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    // The mode check comes first, so an "I" image reports the mode error even with a table of the
    // wrong length.
    if (is_scalar_mode(*mode)) return std::unexpected(not_supported());
    auto bands = band_count(image);
    if (!bands) return std::unexpected(std::move(bands).error());
    if (table.size() != 256 * *bands) return std::unexpected(wrong_count());
    return eval(image, table);
}

VlmResult<Image> eval_point_transform(const Image& image, double scale, double offset) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    // The mode is checked before materialize, so a refused mode costs no pixel work.
    if (!is_scalar_mode(*mode)) return std::unexpected(not_supported());
    // Unlike the table paths, this one computes the pixels now instead of queuing an op.
    auto px = image::materialize(image);
    if (!px) return std::unexpected(std::move(px).error());
    DynamicImage& pixels = *px;
    // y = offset + (scale x): one rounded product, then one rounded sum.
    const auto affine = [scale, offset](double x) { return offset + scale * x; };

    if (is_i16_family(*mode)) {
        auto* buf = pixels.get_if<raster::dynamic::ImageLuma16>();
        if (!buf) return std::unexpected(VlmError::internal_error("I;16 image has no 16-bit scalar storage"));
        transform_samples(buf->inner_pixels_mut(), [&](std::uint16_t x) {
            // Results outside 0 to 65535 saturate: scale 2 and offset 10 on 40000 give 80010,
            // stored as 65535.
            return numeric::saturating_cast<std::uint16_t>(affine(double(x)));
        });
    } else {
        const bool is_f = *mode == "F";
        std::optional<std::span<std::uint8_t>> bytes;
        // "I" and "F" samples are read only from ImageRgba8 storage, four bytes a pixel, and any
        // other tag gives the internal error.
        if (pixels.tag() == DynamicTag::ImageRgba8) bytes = pixels.as_bytes_mut();
        if (!bytes)
            return std::unexpected(VlmError::internal_error(*mode + " image has no four-byte scalar storage"));
        if (is_f) {
            transform_words(*bytes, [&](std::uint32_t w) {
                // The word's bits are read as a float, mapped in double precision and narrowed
                // back to a float's bits.
                return std::bit_cast<std::uint32_t>(static_cast<float>(affine(double(std::bit_cast<float>(w)))));
            });
        } else {
            transform_words(*bytes, [&](std::uint32_t w) {
                // "I" words are read as signed 32-bit values, and results saturate to the int32
                // range before being stored back as raw words.
                return static_cast<std::uint32_t>(
                    numeric::saturating_cast<std::int32_t>(affine(double(static_cast<std::int32_t>(w)))));
            });
        }
    }
    // The original mode string goes back with the pixels, so an "I;16B" image stays "I;16B".
    return Image::from_dynamic(std::move(pixels), *mode);
}

VlmResult<Image> eval_float_lut(const Image& image, std::span<const double> table) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    auto bands = band_count(image);
    if (!bands) return std::unexpected(std::move(bands).error());
    // The length is checked against the band count before the mode, so a wrong-length table on an
    // RGB image reports the count, not the mode.
    if (table.size() != 256 * *bands) return std::unexpected(wrong_count());
    if (*mode != "1" && *mode != "L" && *mode != "P") return std::unexpected(not_supported());
    auto px = image::materialize(image);
    if (!px) return std::unexpected(std::move(px).error());
    // Only the grey plane is read, at one byte per pixel.
    const raster::dynamic::ImageLuma8 grey = px->to_luma8();
    std::array<std::uint32_t, 256> words{};
    // Each of the 256 doubles is narrowed to float once and kept as its bit pattern, so the pixel
    // loop only looks words up.
    for (std::size_t v = 0; v < 256; ++v) words[v] = std::bit_cast<std::uint32_t>(static_cast<float>(table[v]));
    const auto& g = grey.as_raw();
    const std::size_t n = std::size_t{grey.width()} * grey.height();
    std::vector<std::uint8_t> out(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t w = words[g[i]];
        // Words are written low byte first, the same little-endian order that transform_words
        // reads for "F".
        for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(w >> (8 * k));
    }
    // The result is a new "F" image of the same size, built from the bytes rather than queued.
    return Image::frombytes("F", grey.width(), grey.height(), out);
}

}  // namespace vellum::ops::point_front
