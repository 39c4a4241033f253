// Paste and alpha compositing front ends (vellum::ops::paste): an image or a solid
// colour copied into a region of an image, optionally through a mask, and an
// overlay laid over an image with the "over" operator. Each appends one operation;
// the pixels are computed when the image is next needed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::ops::paste {

using error::VlmError;
using error::VlmResult;
using image::Image;

// The fill value of a colour for one destination mode.
struct Packed {
    std::uint32_t value = 0;  // byte k = channel k (byte 3 is alpha for "LA", "PA", "RGBA")
};
struct Int32 {
    std::int32_t value = 0;
};
struct Float32 {
    float value = 0;
};
struct Gray16 {
    std::uint16_t value = 0;
};
using SolidColor = std::variant<Packed, Int32, Float32, Gray16>;

// What is pasted: an image, or a colour of one to four components (bytes when
// every component is 0..255, else wide integers), a wide integer or a float.
class PasteSource {
public:
    enum class Tag : std::uint8_t { Image = 0, Byte, Bytes2, Bytes3, Bytes4, Int, Float, Ints2, Ints3, Ints4 };

    static PasteSource image(Image im);
    static PasteSource byte(std::uint8_t b);
    static PasteSource integer(std::int64_t v);
    static PasteSource real(double v);
    // Two to four components; bytes when all are 0..255 read as unsigned.
    static PasteSource components(std::span<const std::int64_t> values);

    Tag tag() const noexcept { return tag_; }
    bool is_image() const noexcept { return tag_ == Tag::Image; }
    const std::optional<Image>& image_value() const noexcept { return image_; }
    std::optional<Image>& image_value() noexcept { return image_; }

    // The fill value for a destination mode (TypeErrors by mode, ValueError
    // "unsupported paste destination mode {}").
    VlmResult<SolidColor> solid_color(std::string_view mode) const;

private:
    Tag tag_ = Tag::Byte;
    std::optional<Image> image_;
    std::array<std::int64_t, 4> ints_{};
    double real_ = 0;
};

// A 2-item box: the upper-left corner; a 4-item box: (left, upper, right, lower).
struct Offset {
    std::int32_t x = 0, y = 0;
};
struct Region {
    std::int32_t left = 0, upper = 0, right = 0, lower = 0;
};
using PasteBox = std::variant<Offset, Region>;

// Pastes into `dest` (replaced by the new pipeline image on success; unchanged on
// failure). A colour fills only the part of the region inside the destination.
VlmResult<void> paste_impl(Image& dest, PasteSource source, PasteBox box, const std::optional<Image>& mask);

// The value as a byte when below 256, else TypeError "im must be Image or color".
VlmResult<std::uint8_t> byte_color(std::uint64_t v);
// A plain integer colour: its low byte for the 16-bit grey modes or when it reads
// below 256 as unsigned; otherwise a wide integer.
PasteSource paste_scalar_source(std::int64_t v, std::string_view mode);
// The TypeError for a colour tuple of a length other than 1 to 4, by mode.
VlmError invalid_component_error(std::string_view mode);
// The value as i32; OverflowError "signed integer is greater than maximum" /
// "signed integer is less than minimum" outside the range.
VlmResult<std::int32_t> coordinate(std::int64_t v);
// OverflowError "signed integer is greater than maximum".
VlmError coordinate_overflow();

// Lays the overlay over `background` (both "LA" or both "RGBA", one size).
VlmResult<void> alpha_composite(Image& background, const Image& overlay);

// A `dest` or `source` argument: the integers of a list or tuple, or marked as not
// such a sequence. An omitted argument is the sequence (0, 0).
struct CoordArg {
    bool is_sequence = true;
    std::vector<std::int64_t> values{0, 0};
};

// The Python method: the part `source` of the overlay composited at `dest` in place.
VlmResult<void> alpha_composite_public(Image& image, const Image& overlay, const CoordArg& dest,
                                       const CoordArg& source);

}  // namespace vellum::ops::paste
