// The byte layouts the vector kernels work on: which storage variant, read under
// which tracked mode, each kernel family takes, and with how many interleaved bytes
// per pixel. This is the one table of them: the admission rules read it here, and
// the executor's adapters read it through their names for its rows
// (ops/adapters/layouts.hpp), so that admission and the kernels it admits cannot
// drift apart.
//
// Every classifier is a pure function of (storage variant, tracked mode): no
// allocation, no pixel access, no failure; "none" is a refusal. Mode texts are
// compared exactly (case and length included; the empty text is not an absent
// mode). Only the 8-bit variants 0 to 3 (L8, LA8, RGB8, RGBA8) have byte layouts;
// the rotate classifier also takes the 16-bit grey variant (2 bytes per pixel)
// under no mode or an "I;16" family mode. A family accepts a pair only where its
// kernels give the CPU backend's bytes for it, so e.g. "RGBa" is copied and
// rotated but never inverted, and "P" indices are inverted but never brightened.
// The cells of every classifier stand in one table in admission_layouts.cpp.
//
// The shape twins take the walk's storage kind (the variant clamped to 5): kinds 0
// to 3 answer as the variants 0 to 3, kinds 4 and 5 refuse (the rotate twin gives
// 2 for kind 4 like the storage classifier for L16), so that a walk over shapes
// and a run over storages agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd {

using Channels = std::optional<std::uint32_t>;

// What the admission walk follows through a batch instead of a storage: the size
// and the storage kind (the variant clamped to 5) each operation leaves.
struct NativeShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t kind = 0;
    bool empty() const noexcept { return width == 0 || height == 0; }
};

// The families that classify a (variant, mode) pair to a channel count.
enum class LayoutFamily : std::uint8_t {
    Byte,
    FilterByte,
    Copy,
    IdentityCopy,
    Chops,
    Invert,
    Brightness,
    Point,
    Autocontrast,
    Draw,
    Pad,
    Grayscale,
    Rotate,
};

// Channels (bytes per pixel for Rotate) of `family` for storage variant `variant`
// (0 to 9) under `mode`; the kind form for the walk (kind = variant clamped to 5).
Channels layout_channels(LayoutFamily family, std::uint8_t variant, const ModeText& mode) noexcept;
Channels shape_layout_channels(LayoutFamily family, std::uint8_t kind, const ModeText& mode) noexcept;

struct EnhanceLayout {
    std::uint32_t channels;
    std::uint32_t changed;  // leading channels the enhancement changes; the rest is copied
    bool operator==(const EnhanceLayout&) const = default;
};
// Bilinear resampling: bytes per pixel and the alpha byte's index, if any.
struct BilinearLayout {
    std::uint32_t channels;
    std::optional<std::uint32_t> alpha_index;
    bool operator==(const BilinearLayout&) const = default;
};
// Fit and reduce: `alpha` when the last channel is an alpha that weights the others.
struct AlphaLayout {
    std::uint32_t channels;
    bool alpha;
    bool operator==(const AlphaLayout&) const = default;
};

// Solarize and Posterize change every byte alike, so only the byte layout's pairs
// whose every byte is a colour sample take them: one-band grey and three-band RGB.
Channels tone_layout_channels(std::uint8_t variant, const ModeText& mode) noexcept;

std::optional<EnhanceLayout> native_enhance_layout(std::uint8_t variant, const ModeText& mode) noexcept;
std::optional<BilinearLayout> native_affine_bilinear_layout(std::uint8_t variant, const ModeText& mode) noexcept;
std::optional<AlphaLayout> native_fit_layout_for_image(std::uint8_t variant, const ModeText& mode) noexcept;
std::optional<AlphaLayout> native_reduce_layout(std::uint8_t variant, const ModeText& mode) noexcept;

// Mode text alone: the channels of a second operand's mode ("1" "P" "L" 1, "LA"
// "PA" 2, "RGB" "HSV" "YCbCr" 3, "RGBA" "CMYK" "RGBa" "RGBX" 4), and the subset a
// module blend takes ("1", "P" and "PA" excluded).
Channels logical_byte_channels(std::string_view mode) noexcept;
Channels native_module_blend_mode_channels(std::string_view mode) noexcept;
// Target channels of a conversion the vector kernels make ("L" 1, "LA" 2, "RGB"
// "YCbCr" "HSV" 3, "RGBA" "CMYK" "I" "F" 4); none for "P" and "1".
Channels convert_target_channels(pipeline::ConvertMode target) noexcept;
// The 16-bit grey variant under an explicit "I;16" family mode, converted into
// "L", "LA", "RGB", "RGBA" or "CMYK" (the size is the caller's to check).
bool luma16_convert_layout(std::uint8_t variant, pipeline::ConvertMode target, const ModeText& mode) noexcept;
// The same for a storage, which must also not be empty.
bool native_convert_luma16_supported(const DynamicImage& image, pipeline::ConvertMode target,
                                     const ModeText& mode) noexcept;

// The walk's storage kind of a variant: 0 to 4 as they are, 5 for every other.
constexpr std::uint8_t shape_kind(std::uint8_t variant) noexcept { return variant < 5 ? variant : 5; }
inline std::uint8_t variant_of(const DynamicImage& image) noexcept { return static_cast<std::uint8_t>(image.tag()); }

// Whether `mode` is exactly `name` (an absent mode is never a name).
bool mode_is(const ModeText& mode, std::string_view name) noexcept;
// Absent, or one of "I;16", "I;16L", "I;16B", "I;16N".
bool absent_or_luma16_family(const ModeText& mode) noexcept;
bool is_luma16_family(std::string_view mode) noexcept;

// ---- buffer contracts ----------------------------------------------------------------
// Products in 64 bits; an overflow fails the contract.

// Width x height x c equals the storage's byte length.
bool exact_buffer(const DynamicImage& image, std::uint64_t c) noexcept;
// Width x height and (width x height) x c both fit in 32 bits.
bool extent_32(std::uint64_t width, std::uint64_t height, std::uint64_t c) noexcept;
// L16 storage, mode absent or of the "I;16" family, width x height below 2^63 and
// equal to the element count.
bool has_valid_luma16_copy_bytes(const DynamicImage& image, const ModeText& mode) noexcept;
// Elements of the storage (samples, not bytes).
std::uint64_t element_count(const DynamicImage& image) noexcept;

// 32-bit product that saturates at 4,294,967,295 instead of wrapping.
constexpr std::uint32_t mul32(std::uint64_t a, std::uint64_t b) noexcept {
    if (a != 0 && b > 0xFFFFFFFFull / a) return 0xFFFFFFFFu;
    const std::uint64_t p = a * b;
    return p > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(p);
}

}  // namespace vellum::compute::pool_simd
