// Pixel reads and writes of images (vellum::image): all pixels read as bytes, whole
// sequences of pixel values written, and single pixels written, in every mode.
//
// Most writes are lazy: they append a PutPixel or PutData operation and the image
// becomes the new pipeline image (images sharing the old one are untouched). Writes
// into the 16-bit "I;16" family, scalar "I" and "F" pixels and the per-value writes
// of putdata_value_at are eager: the image is loaded in place and its pixel storage,
// copied first when any other image shares it, is written directly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::image {

using error::VlmResult;
using pipeline::PixelMode;

// One value to write: a number, a packed colour (bytes from the least significant
// are the channels) or one integer per channel.
struct PutdataValue {
    struct Scalar {
        double value = 0.0;
    };
    struct Packed {
        std::int64_t value = 0;
    };
    struct Tuple {
        std::vector<__int128> values;
    };
    std::variant<Scalar, Packed, Tuple> value;

    static PutdataValue scalar(double v) { return {Scalar{v}}; }
    static PutdataValue packed(std::int64_t v) { return {Packed{v}}; }
    static PutdataValue tuple(std::vector<__int128> v) { return {Tuple{std::move(v)}}; }
};

// What a caller hands over for a whole image: integers or floats.
struct PutdataInput {
    struct Integers {
        std::vector<std::int64_t> values;
    };
    struct Floats {
        std::vector<double> values;
    };
    std::variant<Integers, Floats> value;
};

// Scalar for the one-band modes ("1", "F", "I", "L", "P", the "I;16" family);
// otherwise a tuple of `channels` (2 for LA and PA, 3 for RGB, YCbCr and HSV, 4 for
// RGBA, RGBa, RGBX and CMYK).
struct PutdataValueKind {
    bool tuple = false;
    std::uint32_t channels = 1;
    friend bool operator==(const PutdataValueKind&, const PutdataValueKind&) = default;
};

// True exactly for "I;16", "I;16L", "I;16B" and "I;16N".
bool is_l16_mode(std::string_view mode) noexcept;

// All pixels as bytes, row by row, or one band's byte per pixel. ValueError "band
// index out of range".
VlmResult<Bytes> getdata(const Image& image, std::optional<std::int32_t> band);

VlmResult<PutdataValueKind> putdata_value_kind(const Image& image);

// Integers become packed colours (tuple modes) or numbers (scalar modes); floats
// become numbers. Then putdata_values.
VlmResult<void> putdata_input(Image& image, const PutdataInput& input, double scale, double offset);

// Writes values from the first pixel on. TypeError "too many data entries" when there
// are more values than pixels; ValueError "unsupported putdata mode: {}".
VlmResult<void> putdata_values(Image& image, std::span<const PutdataValue> values, double scale, double offset);

// The packed bytes of the values in a pixel mode (scale and offset apply to
// numbers only). TypeError "color must be int or tuple", "sequence must be
// flattened", "color must be int, or tuple of one or two elements", "color must be
// int, or tuple of one, three or four elements".
VlmResult<Bytes> putdata_bytes(PixelMode mode, std::span<const PutdataValue> values, double scale, double offset);

// Appends a PutData operation carrying the bytes.
VlmResult<void> putdata(Image& image, std::span<const std::uint8_t> bytes);

// Writes pixel `index` (row-major) now.
VlmResult<void> putdata_value_at(Image& image, std::uint64_t index, const PutdataValue& value, double scale,
                                 double offset);

// The byte-string write for "1", "L", "P" and the "I;16" family; false (nothing
// written) for other modes.
VlmResult<bool> putdata_bytes_fast_path(Image& image, std::span<const std::uint8_t> bytes, std::uint64_t item_count,
                                        double scale, double offset);

// Writes pixel (x, y) from four channel bytes; a palette image takes (c0, c1, c2)
// as a colour looked up in (or added to) its palette. IndexError "image index out of
// range"; ValueError "cannot add non-opaque RGBA color to RGB palette", "cannot
// allocate more than 256 colors".
VlmResult<void> putpixel(Image& image, std::uint32_t x, std::uint32_t y, std::uint8_t c0, std::uint8_t c1,
                         std::uint8_t c2, std::uint8_t c3);
// One byte value written as the mode expects it ("P": the index itself).
VlmResult<void> putpixel_mode(Image& image, std::uint32_t x, std::uint32_t y, std::uint8_t v, std::string_view mode);
// A number written into an "I" or "F" pixel (eagerly), or as a byte for other modes.
VlmResult<void> putpixel_mode_scalar(Image& image, std::uint32_t x, std::uint32_t y, std::string_view mode,
                                     double v);
// One 16-bit sample written into an "I;16" image (eagerly).
VlmResult<void> putpixel_l16(Image& image, std::uint32_t x, std::uint32_t y, std::uint16_t sample);

}  // namespace vellum::image
