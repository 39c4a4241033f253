// DynamicImage (vellum::raster::dynamic): pixel storage in
// one of ten layouts, a tagged union of ImageBuffers. The tag order is fixed:
//
//   tag  variant        pixel   sample  channels  colour-type code (pictor ImageMode)
//   0    ImageLuma8     Luma    u8      1         2  (L8)
//   1    ImageLumaA8    LumaA   u8      2         3  (La8)
//   2    ImageRgb8      Rgb     u8      3         4  (Rgb8)
//   3    ImageRgba8     Rgba    u8      4         5  (Rgba8)
//   4    ImageLuma16    Luma    u16     1         7  (L16)
//   5    ImageLumaA16   LumaA   u16     2         8  (La16)
//   6    ImageRgb16     Rgb     u16     3         9  (Rgb16)
//   7    ImageRgba16    Rgba    u16     4         10 (Rgba16)
//   8    ImageRgb32F    Rgb     f32     3         11 (Rgb32F)
//   9    ImageRgba32F   Rgba    f32     4         12 (Rgba32F)
//
// Each variant name is also the name of its buffer type below, so
// `DynamicImage(ImageRgb8(w, h))` builds one and `img.get_if<ImageRgb8>()` reads
// one. Logical modes ("1", "P", "I", "F", "CMYK", ...) are carried over these
// layouts by vellum::image::Image, not here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "vellum/raster/buffer.hpp"
#include "vellum/raster/color/types.hpp"

namespace vellum::raster::dynamic {

using buffer::ImageBuffer;
using color::types::Luma;
using color::types::LumaA;
using color::types::Rgb;
using color::types::Rgba;

using ImageLuma8 = ImageBuffer<Luma<std::uint8_t>>;
using ImageLumaA8 = ImageBuffer<LumaA<std::uint8_t>>;
using ImageRgb8 = ImageBuffer<Rgb<std::uint8_t>>;
using ImageRgba8 = ImageBuffer<Rgba<std::uint8_t>>;
using ImageLuma16 = ImageBuffer<Luma<std::uint16_t>>;
using ImageLumaA16 = ImageBuffer<LumaA<std::uint16_t>>;
using ImageRgb16 = ImageBuffer<Rgb<std::uint16_t>>;
using ImageRgba16 = ImageBuffer<Rgba<std::uint16_t>>;
using ImageRgb32F = ImageBuffer<Rgb<float>>;
using ImageRgba32F = ImageBuffer<Rgba<float>>;

// The tag of each layout, in the fixed order.
enum class DynamicTag : std::uint8_t {
    ImageLuma8 = 0,
    ImageLumaA8 = 1,
    ImageRgb8 = 2,
    ImageRgba8 = 3,
    ImageLuma16 = 4,
    ImageLumaA16 = 5,
    ImageRgb16 = 6,
    ImageRgba16 = 7,
    ImageRgb32F = 8,
    ImageRgba32F = 9,
};

inline constexpr std::size_t DYNAMIC_TAG_COUNT = 10;

// The colour-type code of each layout, indexed by the tag: the value of the codec
// library's ImageMode for the same layout.
inline constexpr std::array<std::uint8_t, DYNAMIC_TAG_COUNT> COLOR_TYPE_CODES = {2, 3, 4, 5, 7, 8, 9, 10, 11, 12};

// Bytes per sample and channels per pixel, indexed by the tag.
inline constexpr std::array<std::uint8_t, DYNAMIC_TAG_COUNT> BYTES_PER_SAMPLE = {1, 1, 1, 1, 2, 2, 2, 2, 4, 4};
inline constexpr std::array<std::uint8_t, DYNAMIC_TAG_COUNT> CHANNEL_COUNTS = {1, 2, 3, 4, 1, 2, 3, 4, 3, 4};

// The variant's name ("ImageLuma8", ...).
std::string_view tag_name(DynamicTag tag) noexcept;

class DynamicImage {
public:
    using Storage = std::variant<ImageLuma8, ImageLumaA8, ImageRgb8, ImageRgba8, ImageLuma16, ImageLumaA16,
                                 ImageRgb16, ImageRgba16, ImageRgb32F, ImageRgba32F>;

    // An empty 0 x 0 ImageLuma8.
    DynamicImage() = default;
    // width x height of the layout `tag`, every sample zero. The caller has checked
    // the size against the pixel limit.
    static DynamicImage zeroed(DynamicTag tag, std::uint32_t width, std::uint32_t height);
    // Wraps one buffer; the tag follows from the buffer's type.
    template <typename B>
        requires std::is_constructible_v<Storage, B&&> &&
                 (!std::is_same_v<std::remove_cvref_t<B>, DynamicImage>)
    DynamicImage(B&& buf) : storage_(std::forward<B>(buf)) {}

    // Deep copy: the same tag, width, height and sample array (the copy
    // constructor does the same).
    DynamicImage clone() const { return *this; }

    DynamicTag tag() const noexcept { return static_cast<DynamicTag>(storage_.index()); }
    std::uint32_t width() const noexcept;
    std::uint32_t height() const noexcept;
    std::pair<std::uint32_t, std::uint32_t> dimensions() const noexcept { return {width(), height()}; }
    std::uint8_t color_type_code() const noexcept { return COLOR_TYPE_CODES[storage_.index()]; }
    std::uint8_t bytes_per_sample() const noexcept { return BYTES_PER_SAMPLE[storage_.index()]; }
    std::uint8_t channel_count() const noexcept { return CHANNEL_COUNTS[storage_.index()]; }

    const Storage& storage() const noexcept { return storage_; }
    Storage& storage() noexcept { return storage_; }
    // Gives the buffer away (this image keeps a moved-from buffer).
    Storage into_storage() && { return std::move(storage_); }

    template <typename B>
    bool holds() const noexcept { return std::holds_alternative<B>(storage_); }
    template <typename B>
    const B* get_if() const noexcept { return std::get_if<B>(&storage_); }
    template <typename B>
    B* get_if() noexcept { return std::get_if<B>(&storage_); }

    template <typename F>
    decltype(auto) visit(F&& f) const { return std::visit(std::forward<F>(f), storage_); }
    template <typename F>
    decltype(auto) visit(F&& f) { return std::visit(std::forward<F>(f), storage_); }

    // The whole sample array as bytes: sample count x 1, 2 or 4 bytes, 16-bit and
    // float samples in the machine's byte order (least significant byte first).
    std::span<const std::uint8_t> as_bytes() const noexcept;
    // The sample array as mutable bytes for tags 0 to 3; nothing for the others.
    std::optional<std::span<std::uint8_t>> as_bytes_mut() noexcept;

    // GenericImageView::get_pixel: the 8-bit RGBA form of pixel (x, y). 16-bit
    // samples are narrowed ((s + 128) / 257, ImageLuma16 too: scaled, not
    // clipped), float samples take float-to-8-bit, grey is repeated into r, g, b
    // and a missing alpha is 255. The caller guarantees x < width, y < height.
    Rgba<std::uint8_t> get_pixel(std::uint32_t x, std::uint32_t y) const;

    // Layout conversions. Each returns a new buffer of the target
    // layout with this image's width and height; never fails.
    ImageLuma8 to_luma8() const;
    ImageLumaA8 to_luma_alpha8() const;
    ImageRgb8 to_rgb8() const;
    ImageRgba8 to_rgba8() const;
    ImageLuma16 to_luma16() const;

    // Whole-image geometry. Each returns a new image of the same
    // layout; whole pixels move, sample values unchanged.
    DynamicImage fliph() const;     // out(x, y) = src(W-1-x, y)
    DynamicImage flipv() const;     // out(x, y) = src(x, H-1-y)
    DynamicImage rotate90() const;  // clockwise, H x W: out(x, y) = src(y, H-1-x)
    DynamicImage rotate180() const; // out(x, y) = src(W-1-x, H-1-y)
    DynamicImage rotate270() const; // counter-clockwise, H x W: out(x, y) = src(W-1-y, x)
    // width x height copy from origin (x0, y0). The caller guarantees
    // x0 + width <= W and y0 + height <= H (asserted; not clamped).
    DynamicImage crop_imm(std::uint32_t x0, std::uint32_t y0, std::uint32_t width, std::uint32_t height) const;

    // Same tag, dimensions and sample arrays (float NaN samples compare unequal).
    friend bool operator==(const DynamicImage&, const DynamicImage&) = default;

private:
    Storage storage_;
};

}  // namespace vellum::raster::dynamic
