// The ImageOps argument resolvers: see imageops.hpp.
#include "vellum/ops/imageops.hpp"

#include <bit>
#include <string>
#include <utility>

#include "vellum/color.hpp"
#include "vellum/numeric.hpp"

namespace vellum::ops::imageops {

namespace {

using color::pack_rgba;

using numeric::clamp_byte;

// Chooses the TypeError text for a colour sequence of the wrong length, based on the mode:
// single-channel integer modes first, then F, then LA, then every other mode.
VlmError length_error(std::string_view mode) {
    if (mode == "1" || mode == "I" || mode == "L" || is_luma_mode(mode)) {
        return VlmError::type_error("color must be int or single-element tuple");
    }
    if (mode == "F") return VlmError::type_error("must be real number, not tuple");
    if (mode == "LA") return VlmError::type_error("color must be int, or tuple of one or two elements");
    return VlmError::type_error("color must be int, or tuple of one, three or four elements");
}

VlmResult<std::optional<std::uint32_t>> some(std::uint32_t word) { return std::optional<std::uint32_t>(word); }

// A length-1 sequence is treated as a scalar; length 2 works only for LA or PA, with the grey
// repeated into R, G and B. For P, lengths 3 and 4 give opaque black whatever the values. A P
// alpha is compared raw before clamping, so 300 is refused. RGBA keeps its alpha, while other
// modes force 255; for example (10, 20, 30, 40) in RGB gives 10, 20, 30, 255.
VlmResult<std::optional<std::uint32_t>> resolve_sequence(const std::vector<std::int64_t>& s, std::string_view mode) {
    auto c = [&](std::size_t i) { return clamp_byte(s[i]); };
    switch (s.size()) {
        case 1:
            return some(scalar(s[0], mode));
        case 2:
            if (mode == "LA" || mode == "PA") return some(pack_rgba(c(0), c(0), c(0), c(1)));
            return std::unexpected(length_error(mode));
        case 3:
            if (mode == "1" || mode == "I" || mode == "L" || mode == "F" || mode == "LA" || is_luma_mode(mode)) {
                return std::unexpected(length_error(mode));
            }
            if (mode == "P") return some(pack_rgba(0, 0, 0, 255));
            return some(pack_rgba(c(0), c(1), c(2), 255));
        case 4:
            if (mode == "1" || mode == "I" || mode == "L" || mode == "F" || mode == "LA" || is_luma_mode(mode)) {
                return std::unexpected(length_error(mode));
            }
            if (mode == "P") {
                if (s[3] != 255) {
                    return std::unexpected(VlmError::value_error("cannot add non-opaque RGBA color to RGB palette"));
                }
                return some(pack_rgba(0, 0, 0, 255));
            }
            if (mode == "RGBA") return some(pack_rgba(c(0), c(1), c(2), c(3)));
            return some(pack_rgba(c(0), c(1), c(2), 255));
        default:
            return std::unexpected(length_error(mode));
    }
}

// The parsed colour holds R in the low byte and A in the top byte.
VlmResult<std::optional<std::uint32_t>> resolve_text(const std::string& text, std::string_view mode) {
    auto packed = color::parse_color_str(text);
    if (!packed) return std::unexpected(std::move(packed).error());
    const std::int32_t r = static_cast<std::int32_t>(*packed & 0xFF);
    const std::int32_t g = static_cast<std::int32_t>((*packed >> 8) & 0xFF);
    const std::int32_t b = static_cast<std::int32_t>((*packed >> 16) & 0xFF);
    const std::int32_t a = static_cast<std::int32_t>((*packed >> 24) & 0xFF);
    // The grey weights sum to 65536, and 32768 rounds before the 16-bit shift; for white, (255 *
    // 65536 + 32768) >> 16 = 255. Any other one-letter mode gives a KeyError naming the mode.
    if (mode.size() == 1) {
        if (mode == "P") return some(pack_rgba(0, 0, 0, 255));
        if (mode == "1" || mode == "F" || mode == "I" || mode == "L") {
            const std::int64_t luma = (19595 * std::int64_t{r} + 38470 * std::int64_t{g} + 7471 * std::int64_t{b} + 32768) >> 16;
            return some(scalar(luma, mode));
        }
        return std::unexpected(VlmError::key_error(std::string(mode)));
    }
    // Longer modes use the mode's colour lookup, and the kind it returns decides how the values
    // are packed.
    auto mc = color::getcolor(r, g, b, a, mode);
    if (!mc) return std::unexpected(std::move(mc).error());
    auto v = [&](std::size_t i) { return clamp_byte(mc->values[i]); };
    switch (mc->kind) {
        case color::ModeColor::Kind::Single:
            return some(scalar(v(0), mode));
        case color::ModeColor::Kind::Pair:
            return some(pack_rgba(v(0), v(0), v(0), v(1)));
        case color::ModeColor::Kind::Triple:
        case color::ModeColor::Kind::Hsv:
            return some(pack_rgba(v(0), v(1), v(2), 255));
        case color::ModeColor::Kind::Quadruple:
            return some(pack_rgba(v(0), v(1), v(2), v(3)));
    }
    return std::unexpected(VlmError::internal_error("unknown colour kind"));
}


}  // namespace

bool is_luma_mode(std::string_view mode) noexcept {
    return mode == "I;16" || mode == "I;16L" || mode == "I;16B" || mode == "I;16N";
}

// Example: 300 in "L" clamps to 255, giving 255, 255, 255, 255; in "I", -1 keeps its low 32 bits,
// giving 0xFFFFFFFF.
std::uint32_t scalar(std::int64_t value, std::string_view mode) noexcept {
    if (mode == "F") return std::bit_cast<std::uint32_t>(static_cast<float>(value));
    if (mode == "I") return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
    const std::uint8_t c = clamp_byte(value);
    if (mode == "1" || mode == "L" || is_luma_mode(mode)) return pack_rgba(c, c, c, 255);
    if (mode == "LA") return pack_rgba(c, c, c, 0);
    if (mode == "PA" || mode == "RGBA") return pack_rgba(c, 0, 0, 0);
    return pack_rgba(c, 0, 0, 255);
}

// Dispatches on the variant alternative; only Invalid is left over, and it gives the TypeError.
VlmResult<std::optional<std::uint32_t>> resolve_imageops_color(const ImageOpsColor& color, std::string_view mode) {
    if (std::holds_alternative<std::monostate>(color.value)) return std::optional<std::uint32_t>{};
    if (const auto* n = std::get_if<std::int64_t>(&color.value)) return some(scalar(*n, mode));
    if (const auto* s = std::get_if<std::vector<std::int64_t>>(&color.value)) return resolve_sequence(*s, mode);
    if (const auto* t = std::get_if<std::string>(&color.value)) return resolve_text(*t, mode);
    return std::unexpected(VlmError::type_error("color must be int or tuple"));
}

}  // namespace vellum::ops::imageops
