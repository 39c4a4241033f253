// The codec library's value types: format identifier, pixel layouts, header
// summary, decoded still image with palette and retained blocks, and the animation value.
// All are values; copying is a deep copy, except that a still image's shared pixels (read
// in place from a buffer that nothing changes) are shared by the copy.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "pictor/overwrite_vector.hpp"
#include "pictor/types/color_type.hpp"
#include "pictor/types/error.hpp"
#include "pictor/types/image_format.hpp"

namespace pictor::types {

// ---------------------------------------------------------------------------------------
// ImageMode: fifteen pixel layouts, values 0 to 14 in this order.
enum class ImageMode : std::uint8_t {
    L1 = 0,
    P8 = 1,
    L8 = 2,
    La8 = 3,
    Rgb8 = 4,
    Rgba8 = 5,
    Cmyk8 = 6,
    L16 = 7,
    La16 = 8,
    Rgb16 = 9,
    Rgba16 = 10,
    Rgb32F = 11,
    Rgba32F = 12,
    F32 = 13,
    I32 = 14,
};

// Debug name: the variant name ("L1" ... "I32").
std::string_view debug_name(ImageMode m) noexcept;
// Bytes per pixel; 0 for L1 (bit-packed, see pixel_byte_count).
std::uint32_t bytes_per_pixel(ImageMode m) noexcept;
// The ColorType a mode must be paired with (L1 and P8 pair with L8).
ColorType color_type_for(ImageMode m) noexcept;
// Expected pixel byte count of a width x height image of the mode: for L1
// height * ((width + 7) / 8), else width * height * bytes_per_pixel; nullopt on 64-bit overflow.
std::optional<std::uint64_t> pixel_byte_count(ImageMode m, std::uint32_t width, std::uint32_t height) noexcept;

// ---------------------------------------------------------------------------------------
// ImagePalette: rgb triples (1..256 entries; rgb length 1..770 and a multiple of 3),
// alpha for the leading entries (at most one per entry).
struct ImagePalette {
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> alpha;

    // ImagePalette::new: the palette, or Parameter (format absent)
    // "invalid indexed palette" when the invariant fails.
    static std::expected<ImagePalette, ImageError> new_(std::vector<std::uint8_t> rgb,
                                                        std::vector<std::uint8_t> alpha);
    // Same rule on lengths only.
    static std::expected<void, ImageError> validate(std::size_t rgb_len, std::size_t alpha_len);

    std::size_t entry_count() const noexcept { return rgb.size() / 3; }

    friend bool operator==(const ImagePalette&, const ImagePalette&) = default;
};

// A container block kept without interpretation (PNG ancillary chunk, GIF extension).
struct OpaqueBlock {
    std::vector<std::uint8_t> label;
    std::vector<std::uint8_t> payload;
    bool safe_to_copy = false;
    friend bool operator==(const OpaqueBlock&, const OpaqueBlock&) = default;
};

// A retained metadata block (for PNG: key = chunk type, value = raw payload).
struct MetadataItem {
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> value;
    friend bool operator==(const MetadataItem&, const MetadataItem&) = default;
};

// Colour information of the source (filled by the PNG decoder only).
struct SourceColor {
    // (profile name, bytes after the name's terminating zero)
    std::optional<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> icc_profile;
    std::optional<std::uint32_t> gamma;
    std::optional<std::array<std::uint32_t, 8>> chromaticities;
    std::optional<std::uint8_t> srgb_intent;
    friend bool operator==(const SourceColor&, const SourceColor&) = default;
};

enum class ByteOrder : std::uint8_t { LittleEndian = 0, BigEndian = 1 };

enum class AlphaMode : std::uint8_t { Straight = 0, Premultiplied = 1, TransparentIndex = 2 };

// How the source stored its pixels.
struct SourceDescriptor {
    std::optional<ByteOrder> byte_order;  // TIFF only
    std::optional<AlphaMode> alpha;       // absent: no transparency declared
    // A colour that is fully transparent wherever a pixel has it exactly (PNG tRNS on
    // grey and RGB images): one sample for L1, L8 and L16 images, three for Rgb8, in
    // the sample values of the decoded layout (L1: 0 or 255; L16: 0 to 65535; else 0
    // to 255). Empty: no colour key.
    std::vector<std::uint16_t> color_key;
    friend bool operator==(const SourceDescriptor&, const SourceDescriptor&) = default;
};

// Header summary returned by inspection.
struct ImageInfo {
    std::optional<ImagePalette> palette;
    SourceDescriptor source;
    std::optional<std::uint32_t> frame_count;  // absent when inspection stopped before the end
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> cursor_hotspot;  // CUR only
    bool animated = false;
    bool complete = false;
    ImageFormat format = ImageFormat::Jpeg;
    ImageMode mode = ImageMode::L8;
    std::uint8_t bit_depth = 0;
    friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

// Pixel bytes an image reads in place from a buffer it does not own: how an image that
// already holds its pixels in an encoder's layout hands them over without a copy. `owner`
// keeps the buffer alive and unchanged for as long as any image refers to it; without an
// owner there are no shared pixels.
struct SharedPixels {
    std::shared_ptr<const void> owner;
    std::span<const std::uint8_t> bytes;
};

// A decoded image's own pixel bytes. Growing the array leaves the new bytes unwritten
// (resize(n) and a size-only constructor do not zero them), so a decoder that writes every
// byte skips a pass over the whole image; one that leaves bytes unwritten must ask for a
// value (resize(n, 0), assign(n, 0)).
using PixelBytes = overwrite::Vector<std::uint8_t>;

// One decoded still image.
struct DecodedImage {
    // The pixels, owned; empty when `shared_pixels` holds them instead.
    PixelBytes pixels;
    std::vector<OpaqueBlock> opaque_blocks;
    std::vector<MetadataItem> metadata;
    std::optional<ImagePalette> palette;
    SourceDescriptor source;
    SourceColor source_color;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> cursor_hotspot;
    ColorType color_type = ColorType::L8;
    ImageMode mode = ImageMode::L8;
    // Used instead of `pixels` when it has an owner: the bytes are read in place.
    SharedPixels shared_pixels;

    // Builders: take the image, replace one field, return it. No validation.
    static DecodedImage with_palette(DecodedImage image, ImagePalette palette);
    static DecodedImage with_metadata(DecodedImage image, std::vector<MetadataItem> items);
    static DecodedImage with_opaque_blocks(DecodedImage image, std::vector<OpaqueBlock> blocks);
    static DecodedImage with_source_color(DecodedImage image, SourceColor colour);

    // Validation rules: errors have no format, stage, offset or identity.
    std::expected<void, ImageError> validate() const;

    // The pixel bytes, wherever they are held: what every reader of an image uses.
    std::span<const std::uint8_t> pixel_bytes() const noexcept {
        return shared_pixels.owner ? shared_pixels.bytes : std::span<const std::uint8_t>(pixels);
    }
    // The same image holding its pixels itself (shared pixels are copied out).
    DecodedImage owned() &&;

    // Images are equal when their pixel bytes and every other field are, whoever holds
    // the bytes.
    friend bool operator==(const DecodedImage& a, const DecodedImage& b);

private:
    // Every field but the pixels, for the comparison; a new field joins it here.
    auto fields() const {
        return std::tie(opaque_blocks, metadata, palette, source, source_color, width, height, cursor_hotspot,
                        color_type, mode);
    }
};

// Frame disposal; Other carries the raw value.
struct FrameDisposal {
    enum class Kind : std::uint8_t {
        Unspecified = 0,
        DoNotDispose = 1,
        RestoreBackground = 2,
        RestorePrevious = 3,
        Other = 4,
    };
    Kind kind = Kind::Unspecified;
    std::uint8_t other = 0;  // raw value when kind == Other

    static FrameDisposal from_gif(std::uint8_t field) noexcept;      // 0..3 -> first four, else Other
    static FrameDisposal from_apng(std::uint8_t dispose_op) noexcept;  // 0,1,2 -> DoNotDispose.., else Other
    friend bool operator==(const FrameDisposal&, const FrameDisposal&) = default;
};

// Frame blend; Other carries the raw value.
struct FrameBlend {
    enum class Kind : std::uint8_t { Unspecified = 0, Source = 1, Over = 2, Other = 3 };
    Kind kind = Kind::Unspecified;
    std::uint8_t other = 0;

    static FrameBlend from_apng(std::uint8_t blend_op) noexcept;  // 0 Source, 1 Over, else Other
    friend bool operator==(const FrameBlend&, const FrameBlend&) = default;
};

struct DecodedFrame {
    DecodedImage image;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t duration_numerator = 0;
    std::uint64_t duration_denominator = 1;
    FrameDisposal disposal;
    FrameBlend blend;
    bool interlaced = false;
    bool default_image = false;
    bool rendered = false;
    friend bool operator==(const DecodedFrame&, const DecodedFrame&) = default;
};

struct SequenceLoop {
    enum class Kind : std::uint8_t { PlayOnce = 0, TotalPlays = 1, Infinite = 2, Unknown = 3 };
    Kind kind = Kind::PlayOnce;
    std::uint32_t total_plays = 0;  // when kind == TotalPlays
    friend bool operator==(const SequenceLoop&, const SequenceLoop&) = default;
};

struct RgbaColor {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
    friend bool operator==(const RgbaColor&, const RgbaColor&) = default;
};

// Canvas background: a palette index or an RGBA colour.
using SequenceBackground = std::variant<std::uint8_t, RgbaColor>;

// An animation.
struct DecodedSequence {
    std::vector<DecodedFrame> frames;
    std::vector<OpaqueBlock> opaque_blocks;
    std::vector<MetadataItem> metadata;
    SourceColor source_color;
    SequenceLoop loop_semantics;
    std::uint32_t canvas_width = 0;
    std::uint32_t canvas_height = 0;
    std::optional<SequenceBackground> background;

    // One-frame sequence wrapping a still image.
    static DecodedSequence from_image(DecodedImage image);
    std::expected<void, ImageError> validate() const;

    friend bool operator==(const DecodedSequence&, const DecodedSequence&) = default;
};

}  // namespace pictor::types
