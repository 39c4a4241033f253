// Colour arguments to packed inks: see ink.hpp. The three mode tables are
// written once, here; a mode not listed falls to each table's last row.
#include "vellum/draw/ink.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "vellum/color.hpp"
#include "vellum/numeric.hpp"

namespace vellum::draw {

using error::VlmError;
using error::VlmResult;

namespace {

// In the packed layout (see pack), kWhite sets all four bytes to 0xFF, while kOpaqueBlack sets
// only the top byte.
constexpr Ink kWhite = 0xFFFFFFFFu;
constexpr Ink kOpaqueBlack = 0xFF000000u;

bool is_i16_family(std::string_view m) { return m == "I;16" || m == "I;16L" || m == "I;16B" || m == "I;16N"; }

// Packs b0 into bits 0–7 up to b3 into bits 24–31. For example, pack(1, 2, 3, 255) = 0xFF030201.
Ink pack(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return Ink{b0} | Ink{b1} << 8 | Ink{b2} << 16 | Ink{b3} << 24;
}

// Takes the byte at bit offset shift of v's two's-complement pattern through the unsigned cast.
// For example, v = -1 with shift 8 gives 0xFF.
std::uint8_t low_byte(std::int64_t v, int shift) {
    return static_cast<std::uint8_t>((static_cast<std::uint64_t>(v) >> shift) & 0xFFu);
}

// The single-precision value nearest to v; beyond the largest finite float
// (plus half its last step) that is infinity, which a plain conversion of
// an out-of-range double does not promise.
Ink float_bits(double v) {
    constexpr double kOverflow = 0x1.ffffffp127;  // FLT_MAX + half an ulp
    float f = 0.0f;
    // NaN is tested first because it fails every comparison below. Values at or past the threshold
    // become infinity. Values between FLT_MAX and the threshold are clamped to ±FLT_MAX before the
    // plain conversion would be reached.
    if (std::isnan(v)) f = std::numeric_limits<float>::quiet_NaN();
    else if (v >= kOverflow) f = std::numeric_limits<float>::infinity();
    else if (v <= -kOverflow) f = -std::numeric_limits<float>::infinity();
    else if (v > std::numeric_limits<float>::max()) f = std::numeric_limits<float>::max();
    else if (v < -std::numeric_limits<float>::max()) f = -std::numeric_limits<float>::max();
    else f = static_cast<float>(v);
    return std::bit_cast<std::uint32_t>(f);
}

bool fits_i32(std::int64_t t) {
    return t >= std::numeric_limits<std::int32_t>::min() && t <= std::numeric_limits<std::int32_t>::max();
}

// 16-bit grey and "F" take any 64-bit value. Only the later modes reach the int32 range check and
// can fail with the one/three/four message.
VlmResult<Ink> from_int(std::string_view mode, std::int64_t t) {
    // 16-bit grey keeps the two low bytes. For example, t = 0x12345 gives the bytes 0x45, 0x23, 0,
    // 255.
    if (is_i16_family(mode)) return pack(low_byte(t, 0), low_byte(t, 8), 0, 255);
    if (mode == "F") return std::bit_cast<std::uint32_t>(static_cast<float>(t));  // one rounding, not two
    if (!fits_i32(t)) return std::unexpected(color_error_one_three_or_four());
    if (mode == "I") return static_cast<Ink>(static_cast<std::uint32_t>(static_cast<std::int32_t>(t)));
    if (mode == "LA") {
        const std::uint8_t g = low_byte(t, 0);
        // LA repeats the low byte of t as grey, with alpha 255 for negative t and 0 otherwise. For
        // example, -1 gives 0xFFFFFFFF, and 300 gives grey 44 with alpha 0.
        return pack(g, g, g, t < 0 ? 255 : 0);
    }
    // Three-channel modes take the three low bytes of t with alpha 255. RGBA and CMYK take all
    // four bytes, so 0x11223344 gives 0x44, 0x33, 0x22, 0x11.
    if (mode == "RGB" || mode == "HSV" || mode == "YCbCr") return pack(low_byte(t, 0), low_byte(t, 8), low_byte(t, 16), 255);
    if (mode == "RGBA" || mode == "CMYK")
        return pack(low_byte(t, 0), low_byte(t, 8), low_byte(t, 16), low_byte(t, 24));
    // Every remaining mode passes t through clamp_byte and repeats the result on three channels
    // with alpha 255.
    const std::uint8_t c = numeric::clamp_byte(t);
    return pack(c, c, c, 255);
}

// Only "F" accepts a float. Single-channel modes get the single-element message, and every other
// mode gets the int-or-tuple message.
VlmResult<Ink> from_float(std::string_view mode, double v) {
    if (mode == "F") return float_bits(v);
    if (mode == "1" || mode == "I" || mode == "L" || mode == "P" || is_i16_family(mode))
        return std::unexpected(color_error_single_element());
    return std::unexpected(color_error_int_or_tuple());
}

// 16-bit grey needs exactly one element and keeps its two low bytes without clamping. Other modes
// pass every element through clamp_byte first, then choose by mode and element count.
VlmResult<Ink> from_sequence(std::string_view mode, const std::vector<std::int64_t>& s) {
    if (is_i16_family(mode)) {
        if (s.size() != 1) return std::unexpected(color_error_single_element());
        return pack(low_byte(s[0], 0), low_byte(s[0], 8), 0, 255);
    }
    std::vector<std::uint8_t> c(s.size());
    std::transform(s.begin(), s.end(), c.begin(), numeric::clamp_byte<std::int64_t>);
    if (mode == "LA") {
        if (c.size() != 2) return std::unexpected(color_error_one_or_two());
        return pack(c[0], c[0], c[0], c[1]);
    }
    if (mode == "PA") {
        // PA accepts a single element and gives it alpha 0, while LA requires two elements.
        if (c.size() == 1) return pack(c[0], c[0], c[0], 0);
        if (c.size() == 2) return pack(c[0], c[0], c[0], c[1]);
        return std::unexpected(color_error_one_or_two());
    }
    // A single element is accepted only for "1", "L" and "P". Three elements give alpha 255 and
    // four set the alpha explicitly, in any mode that reaches this point.
    if (c.size() == 1 && (mode == "1" || mode == "L" || mode == "P")) return pack(c[0], c[0], c[0], 255);
    if (c.size() == 3) return pack(c[0], c[1], c[2], 255);
    if (c.size() == 4) return pack(c[0], c[1], c[2], c[3]);
    return std::unexpected(color_error_one_three_or_four());
}

}  // namespace

VlmError color_error_int_or_tuple() { return VlmError::type_error("color must be int or tuple"); }
VlmError color_error_single_element() { return VlmError::type_error("color must be int or single-element tuple"); }
VlmError color_error_one_or_two() { return VlmError::type_error("color must be int, or tuple of one or two elements"); }
VlmError color_error_one_three_or_four() {
    return VlmError::type_error("color must be int, or tuple of one, three or four elements");
}

// "F" gets the bit pattern 0x3F800000 and "I" gets 1. Other one-character modes have no default,
// the listed modes get white, and any unlisted mode gets none.
OptionalInk default_shape_ink(std::string_view m) {
    if (m == "F") return 0x3F800000u;
    if (m == "I") return 1u;
    if (m.size() == 1) return std::nullopt;
    if (m == "LA" || m == "PA" || m == "RGB" || m == "HSV" || m == "RGBA" || m == "RGBX" || m == "CMYK" ||
        m == "I;16" || m == "YCbCr" || m == "I;16L" || m == "I;16B" || m == "I;16N")
        return kWhite;
    return std::nullopt;
}

// Differs from default_shape_ink: one-character modes get opaque black here. RGBX and the 16-bit
// grey modes also get opaque black here, and "RGBa" gets white only here.
Ink default_text_ink(std::string_view m) {
    if (m == "F") return 0x3F800000u;
    if (m == "I") return 1u;
    if (m.size() == 1) return kOpaqueBlack;
    if (m == "LA" || m == "PA" || m == "RGB" || m == "HSV" || m == "RGBA" || m == "RGBa" || m == "CMYK" ||
        m == "YCbCr")
        return kWhite;
    return kOpaqueBlack;
}

VlmResult<Ink> color_with_input(std::string_view mode, const DrawColorInput& input) {
    using C = DrawColorInput;
    // An absent colour falls back to the shape default, or opaque black where that is none.
    // Strings are parsed without regard to the mode. Any other alternative fails with the
    // one/three/four message.
    return std::visit(
        [&](const auto& v) -> VlmResult<Ink> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, C::Absent>) {
                return default_shape_ink(mode).value_or(kOpaqueBlack);
            } else if constexpr (std::is_same_v<V, C::Str>) {
                return color::parse_color_str(v.text);
            } else if constexpr (std::is_same_v<V, C::Int>) {
                return from_int(mode, v.value);
            } else if constexpr (std::is_same_v<V, C::Float>) {
                return from_float(mode, v.value);
            } else if constexpr (std::is_same_v<V, C::Sequence>) {
                return from_sequence(mode, v.values);
            } else {
                return std::unexpected(color_error_one_three_or_four());
            }
        },
        input.value);
}

}  // namespace vellum::draw
