/*
 * Implements the per-mode lookup tables, the checks on palettes, images and sequences, and the
 * conversions from raw GIF and APNG frame fields. DecodedImage::validate relies on
 * pixel_byte_count and color_type_for, and DecodedSequence::validate runs it on every frame before
 * checking that frame's rectangle against the canvas. Image equality splits each image into
 * fields() plus pixel_bytes(). A compile-time field count makes a new DecodedImage field break the
 * build until fields() includes it.
 */
#include "pictor/types.hpp"

#include <algorithm>

#include "pictor/numeric.hpp"

namespace pictor::types {

namespace {

// Counts an aggregate's fields: the longest brace list of convert-to-anything values it
// takes. Keeps the comparison of DecodedImage honest when a field is added.
struct AnyField {
    // Declared only, never defined: it appears only inside the requires-expression below, which is
    // never evaluated, so no definition is needed.
    template <class T>
    operator T() const;
};
template <class T, class... Fields>
constexpr std::size_t field_count() {
    // Tries one more convert-to-anything initialiser and stops at the first list the aggregate
    // rejects. A three-field struct accepts {A,A,A} but not {A,A,A,A}, so the result is 3.
    if constexpr (requires { T{Fields{}..., AnyField{}}; }) {
        return field_count<T, Fields..., AnyField>();
    } else {
        return sizeof...(Fields);
    }
}

}  // namespace

// The switch covers all fifteen enumerators.
std::string_view debug_name(ImageMode m) noexcept {
    switch (m) {
        case ImageMode::L1: return "L1";
        case ImageMode::P8: return "P8";
        case ImageMode::L8: return "L8";
        case ImageMode::La8: return "La8";
        case ImageMode::Rgb8: return "Rgb8";
        case ImageMode::Rgba8: return "Rgba8";
        case ImageMode::Cmyk8: return "Cmyk8";
        case ImageMode::L16: return "L16";
        case ImageMode::La16: return "La16";
        case ImageMode::Rgb16: return "Rgb16";
        case ImageMode::Rgba16: return "Rgba16";
        case ImageMode::Rgb32F: return "Rgb32F";
        case ImageMode::Rgba32F: return "Rgba32F";
        case ImageMode::F32: return "F32";
        case ImageMode::I32: return "I32";
    }
    // Reached only by a value outside 0..14, such as one cast from a raw byte.
    return "?";
}

// L1 gives 0 because its pixels are bit-packed, so a byte count must come from pixel_byte_count,
// never from width * height * this.
std::uint32_t bytes_per_pixel(ImageMode m) noexcept {
    switch (m) {
        case ImageMode::L1: return 0;
        case ImageMode::P8:
        case ImageMode::L8: return 1;
        case ImageMode::La8:
        case ImageMode::L16: return 2;
        case ImageMode::Rgb8: return 3;
        case ImageMode::Rgba8:
        case ImageMode::Cmyk8:
        case ImageMode::La16:
        case ImageMode::F32:
        case ImageMode::I32: return 4;
        case ImageMode::Rgb16: return 6;
        case ImageMode::Rgba16: return 8;
        case ImageMode::Rgb32F: return 12;
        case ImageMode::Rgba32F: return 16;
    }
    // An out-of-range mode gives 0, so pixel_byte_count would then expect an empty array.
    return 0;
}

ColorType color_type_for(ImageMode m) noexcept {
    switch (m) {
        case ImageMode::L1:
        case ImageMode::P8:
        case ImageMode::L8: return ColorType::L8;
        case ImageMode::La8: return ColorType::La8;
        case ImageMode::Rgb8: return ColorType::Rgb8;
        case ImageMode::Rgba8: return ColorType::Rgba8;
        case ImageMode::Cmyk8: return ColorType::Cmyk8;
        case ImageMode::L16: return ColorType::L16;
        case ImageMode::La16: return ColorType::La16;
        case ImageMode::Rgb16: return ColorType::Rgb16;
        case ImageMode::Rgba16: return ColorType::Rgba16;
        case ImageMode::Rgb32F: return ColorType::Rgb32F;
        case ImageMode::Rgba32F: return ColorType::Rgba32F;
        case ImageMode::F32: return ColorType::L32F;
        case ImageMode::I32: return ColorType::L32I;
    }
    // Fallback for out-of-range values only.
    return ColorType::L8;
}

std::optional<std::uint64_t> pixel_byte_count(ImageMode m, std::uint32_t width, std::uint32_t height) noexcept {
    const std::uint64_t w = width, h = height;
    // L1 rows are padded to whole bytes: width 10 gives (10+7)/8 = 2 bytes a row, and height 3
    // gives 6. Widening to 64 bits first keeps width + 7 from wrapping.
    if (m == ImageMode::L1) return numeric::checked_mul<std::uint64_t>(h, (w + 7) / 8);
    // Two checked products: 4000 x 3000 Rgb16 gives 12,000,000 pixels x 6 = 72,000,000 bytes.
    auto px = numeric::checked_mul<std::uint64_t>(w, h);
    if (!px) return std::nullopt;
    return numeric::checked_mul<std::uint64_t>(*px, bytes_per_pixel(m));
}

namespace {
ImageError invalid_palette() {
    return ImageError::parameter(std::nullopt, "invalid indexed palette");
}
}  // namespace

std::expected<void, ImageError> ImagePalette::validate(std::size_t rgb_len, std::size_t alpha_len) {
    // Zero needs its own test because 0 % 3 == 0. Since 770 is not a multiple of 3, the largest
    // accepted length is 768 (256 entries). Nine rgb bytes make 3 entries, so alpha may hold at
    // most 3 bytes.
    if (rgb_len < 1 || rgb_len > 770 || rgb_len % 3 != 0 || alpha_len > rgb_len / 3) {
        return std::unexpected(invalid_palette());
    }
    return {};
}

std::expected<ImagePalette, ImageError> ImagePalette::new_(std::vector<std::uint8_t> rgb,
                                                           std::vector<std::uint8_t> alpha) {
    if (auto ok = validate(rgb.size(), alpha.size()); !ok) return std::unexpected(ok.error());
    return ImagePalette{std::move(rgb), std::move(alpha)};
}

// The image is taken by value: passing an lvalue copies it whole, pixels included, while std::move
// hands it over.
DecodedImage DecodedImage::with_palette(DecodedImage image, ImagePalette palette) {
    image.palette = std::move(palette);
    return image;
}
DecodedImage DecodedImage::with_metadata(DecodedImage image, std::vector<MetadataItem> items) {
    image.metadata = std::move(items);
    return image;
}
DecodedImage DecodedImage::with_opaque_blocks(DecodedImage image, std::vector<OpaqueBlock> blocks) {
    image.opaque_blocks = std::move(blocks);
    return image;
}
DecodedImage DecodedImage::with_source_color(DecodedImage image, SourceColor colour) {
    image.source_color = std::move(colour);
    return image;
}

// The bytes are copied before shared_pixels is reset, because the span points into the owner's
// buffer and dropping the last owner first could free it. An image with no owner comes back
// unchanged.
DecodedImage DecodedImage::owned() && {
    if (shared_pixels.owner) {
        const auto bytes = shared_pixels.bytes;
        pixels.assign(bytes.begin(), bytes.end());
        shared_pixels = SharedPixels{};
    }
    return std::move(*this);
}

// DecodedImage now has 12 fields: pixels, shared_pixels and the 10 listed in fields().
bool operator==(const DecodedImage& a, const DecodedImage& b) {
    // `pixels` and `shared_pixels` are compared through pixel_bytes(), the rest through fields().
    static_assert(field_count<DecodedImage>() == 2 + std::tuple_size_v<decltype(a.fields())>,
                  "a new DecodedImage field must join fields()");
    // pixel_bytes() makes an owned image and a shared one with the same bytes compare equal.
    return a.fields() == b.fields() && std::ranges::equal(a.pixel_bytes(), b.pixel_bytes());
}

std::expected<void, ImageError> DecodedImage::validate() const {
    // The overflow is reported before any length comparison, so an overflowing product is never
    // compared.
    const auto expected = pixel_byte_count(mode, width, height);
    if (!expected) return std::unexpected(ImageError::dimensions(std::nullopt, "decoded pixel byte length overflows"));
    const std::span<const std::uint8_t> bytes = pixel_bytes();
    // Zero dimensions are rejected even though an empty array would match their byte count of 0.
    if (width == 0 || height == 0 || bytes.size() != *expected) {
        return std::unexpected(
            ImageError::dimensions(std::nullopt, "decoded dimensions and pixel byte length do not agree"));
    }
    if (color_type != color_type_for(mode)) {
        return std::unexpected(ImageError::parameter(std::nullopt, "decoded color type does not match its byte mode"));
    }
    if (!source.color_key.empty()) {
        const bool grey = mode == ImageMode::L1 || mode == ImageMode::L8 || mode == ImageMode::L16;
        // Only grey modes (one sample) and Rgb8 (three) take a key; any other mode gets 0, so
        // every key on it fails.
        const std::size_t samples = grey ? 1 : (mode == ImageMode::Rgb8 ? 3 : 0);
        const std::uint16_t top = mode == ImageMode::L16 ? 65535 : 255;
        bool fits = samples != 0 && source.color_key.size() == samples;
        // An Rgb8 key of {255, 0, 300} fails because 300 > 255, and an L1 key of 128 fails because
        // L1 samples are only 0 or 255.
        for (std::uint16_t k : source.color_key) fits = fits && k <= top && (mode != ImageMode::L1 || k == 0 || k == 255);
        if (!fits) {
            return std::unexpected(ImageError::parameter(std::nullopt, "colour key does not match the image mode"));
        }
    }
    // Runs only when a palette is present; a P8 image without one is not checked here.
    if (palette) {
        if (mode != ImageMode::P8) {
            return std::unexpected(ImageError::parameter(std::nullopt, "only indexed images may carry a palette"));
        }
        if (auto ok = ImagePalette::validate(palette->rgb.size(), palette->alpha.size()); !ok) {
            return std::unexpected(ok.error());
        }
        const std::size_t entries = palette->entry_count();
        // A P8 pixel is one byte, so every byte is an index; with 4 entries any byte of 4 or more
        // fails. This scans the whole array.
        for (std::uint8_t p : bytes) {
            if (p >= entries) {
                return std::unexpected(
                    ImageError::parameter(std::nullopt, "palette index is outside the retained palette"));
            }
        }
    }
    return {};
}

FrameDisposal FrameDisposal::from_gif(std::uint8_t field) noexcept {
    // GIF values 0..3 equal the enum's first four values, so a cast suffices. A value of 7 becomes
    // Other, carrying 7.
    if (field <= 3) return FrameDisposal{static_cast<Kind>(field), 0};
    return FrameDisposal{Kind::Other, field};
}

FrameDisposal FrameDisposal::from_apng(std::uint8_t dispose_op) noexcept {
    // APNG numbering is one below the enum's, so it is mapped case by case; this never yields
    // Unspecified.
    switch (dispose_op) {
        case 0: return FrameDisposal{Kind::DoNotDispose, 0};
        case 1: return FrameDisposal{Kind::RestoreBackground, 0};
        case 2: return FrameDisposal{Kind::RestorePrevious, 0};
        default: return FrameDisposal{Kind::Other, dispose_op};
    }
}

FrameBlend FrameBlend::from_apng(std::uint8_t blend_op) noexcept {
    switch (blend_op) {
        case 0: return FrameBlend{Kind::Source, 0};
        case 1: return FrameBlend{Kind::Over, 0};
        default: return FrameBlend{Kind::Other, blend_op};
    }
}

DecodedSequence DecodedSequence::from_image(DecodedImage image) {
    DecodedSequence seq;
    seq.canvas_width = image.width;
    seq.canvas_height = image.height;
    // Copied rather than moved: the image itself is moved into the frame just after.
    seq.source_color = image.source_color;
    seq.loop_semantics = SequenceLoop{SequenceLoop::Kind::PlayOnce, 0};
    DecodedFrame frame;
    frame.left = 0;
    frame.top = 0;
    frame.width = image.width;
    frame.height = image.height;
    frame.duration_numerator = 0;
    frame.duration_denominator = 1;
    // Marked rendered, so validate compares the image against the canvas, which here is its own
    // size.
    frame.rendered = true;
    frame.image = std::move(image);
    seq.frames.push_back(std::move(frame));
    return seq;
}

std::expected<void, ImageError> DecodedSequence::validate() const {
    if (canvas_width == 0 || canvas_height == 0 || frames.empty()) {
        return std::unexpected(
            ImageError::dimensions(std::nullopt, "sequence canvas must be non-zero and contain a frame"));
    }
    for (const DecodedFrame& f : frames) {
        // The first failing frame's error is returned, and later frames are not checked.
        if (auto ok = f.image.validate(); !ok) return std::unexpected(ok.error());
        if (f.duration_denominator == 0) {
            return std::unexpected(ImageError::parameter(std::nullopt, "frame duration denominator must be non-zero"));
        }
        if (f.width == 0 || f.height == 0) {
            return std::unexpected(ImageError::dimensions(std::nullopt, "source frame rectangle must be non-zero"));
        }
        // Rendered frames hold full-canvas pixels; other frames hold only their source rectangle.
        if (f.rendered) {
            if (f.image.width != canvas_width || f.image.height != canvas_height) {
                return std::unexpected(
                    ImageError::dimensions(std::nullopt, "rendered-frame pixels do not match the sequence canvas"));
            }
        } else if (f.image.width != f.width || f.image.height != f.height) {
            return std::unexpected(
                ImageError::dimensions(std::nullopt, "source-rectangle pixels do not match the source rectangle"));
        }
        // The sum is checked in 32 bits: left 0xFFFFFFF0 plus width 0x20 would wrap to a small
        // value and pass the canvas test, so it is reported as an overflow instead.
        const auto right = numeric::checked_add<std::uint32_t>(f.left, f.width);
        if (!right) return std::unexpected(ImageError::dimensions(std::nullopt, "frame right edge overflows"));
        const auto bottom = numeric::checked_add<std::uint32_t>(f.top, f.height);
        if (!bottom) return std::unexpected(ImageError::dimensions(std::nullopt, "frame bottom edge overflows"));
        if (*right > canvas_width || *bottom > canvas_height) {
            return std::unexpected(
                ImageError::dimensions(std::nullopt, "frame rectangle extends outside the sequence canvas"));
        }
    }
    return {};
}

}  // namespace pictor::types
