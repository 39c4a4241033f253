// Colour specifiers and mode colours. The forms decided here (length limit, the
// plain-digit rgba() form, the legacy rgb() check, the refused keywords and bare
// hexadecimal) are settled before the CSS parser is asked, so that its wider
// syntax never changes what those forms mean.
#include "vellum/color.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "vellum/color/css.hpp"
#include "vellum/numeric.hpp"

namespace vellum::color {
namespace {

// Lowers only ASCII A–Z and leaves every other byte unchanged, so UTF-8 text keeps its bytes and
// its length.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The message quotes the lowered text, not the caller's own spelling.
VlmError unknown_specifier(std::string_view lower) {
    std::string msg = "unknown color specifier: '";
    msg.append(lower);
    msg.push_back('\'');
    return VlmError::value_error(std::move(msg));
}

// Unicode White_Space.
bool is_unicode_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point of a UTF-8 sequence of `len` bytes at `p` (continuation bytes are
// checked); nothing when malformed.
std::optional<char32_t> decode_utf8(const unsigned char* p, std::size_t len) {
    char32_t c = 0;
    switch (len) {
        case 1: return (p[0] < 0x80) ? std::optional<char32_t>(p[0]) : std::nullopt;
        case 2: c = p[0] & 0x1F; break;
        case 3: c = p[0] & 0x0F; break;
        case 4: c = p[0] & 0x07; break;
        default: return std::nullopt;
    }
    // Each continuation byte adds six payload bits; for example, C3 A9 gives (0x03 << 6) | 0x29 =
    // 0xE9.
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (p[i] & 0x3F);
    }
    return c;
}

// 0 for a continuation byte (10xxxxxx) and for bytes 0xF8 and above, none of which can start a
// character.
std::size_t utf8_lead_len(unsigned char b) noexcept {
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 0;
}

// Length in bytes of a white-space character at the front / back of `s`, 0 if none.
std::size_t leading_space_len(std::string_view s) {
    if (s.empty()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = utf8_lead_len(p[0]);
    // A lead byte whose sequence would run past the end counts as no space, which stops the trim.
    if (n == 0 || n > s.size()) return 0;
    const auto c = decode_utf8(p, n);
    return (c && is_unicode_space(*c)) ? n : 0;
}

std::size_t trailing_space_len(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    // Step back over at most three continuation bytes to the lead byte.
    for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
        const unsigned char b = p[s.size() - n];
        if ((b & 0xC0) == 0x80) continue;
        // The first non-continuation byte must announce exactly the n bytes stepped back over. For
        // example, a trailing E3 80 80 (U+3000) is found at n = 3. Four continuation bytes in a
        // row give 0.
        if (utf8_lead_len(b) != n) return 0;
        const auto c = decode_utf8(p + s.size() - n, n);
        return (c && is_unicode_space(*c)) ? n : 0;
    }
    return 0;
}

// Removes whole space characters from each end until it meets a non-space or malformed character.
std::string_view trim_unicode_space(std::string_view s) {
    while (std::size_t n = leading_space_len(s)) s.remove_prefix(n);
    while (std::size_t n = trailing_space_len(s)) s.remove_suffix(n);
    return s;
}

// Keeps empty pieces, so "a,,b" gives three pieces and "" gives one empty piece; a stray comma
// therefore changes the count the callers check.
std::vector<std::string_view> split_commas(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = s.find(',', start);
        if (comma == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, comma - start));
        start = comma + 1;
    }
}

// An empty string is not all digits, so an empty component is refused, as are signs, fractions and
// inner spaces.
bool all_digits(std::string_view s) noexcept {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A run of decimal digits as a signed 32-bit number; nothing when it is too large.
// Accumulates in 64 bits and stops as soon as the value passes the limit, so any
// number of digits is safe.
std::optional<std::int32_t> read_i32(std::string_view digits) {
    std::int64_t v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        if (v > INT32_MAX) return std::nullopt;
    }
    return static_cast<std::int32_t>(v);
}

// The inside of "name(...)" for a copy that starts with `prefix`, is longer than it
// and ends with ")"; nothing otherwise.
std::optional<std::string_view> function_inside(std::string_view s, std::string_view prefix) {
    if (!s.starts_with(prefix) || s.size() <= prefix.size() || s.back() != ')') return std::nullopt;
    return s.substr(prefix.size(), s.size() - prefix.size() - 1);
}

// The plain-digit rgba() form: four components 0 to 255.
std::optional<PackedColor> plain_rgba(std::string_view lower) {
    const auto inside = function_inside(lower, "rgba(");
    if (!inside) return std::nullopt;
    const auto pieces = split_commas(*inside);
    // A trailing comma adds an empty fifth piece, which fails this count.
    if (pieces.size() != 4) return std::nullopt;
    std::array<std::uint8_t, 4> ch{};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string_view p = trim_unicode_space(pieces[i]);
        // Leading zeros are allowed, so "007" reads as 7.
        if (!all_digits(p)) return std::nullopt;
        const auto v = read_i32(p);
        // A value too large for read_i32 and a value above 255 both refuse the whole form; nothing
        // is clamped.
        if (!v || *v > 255) return std::nullopt;
        ch[i] = static_cast<std::uint8_t>(*v);
    }
    return pack_rgba(ch[0], ch[1], ch[2], ch[3]);
}

// Catches three, four, six or eight hex digits with no leading '#', such as "fff" or "80ff00".
bool is_bare_hex(std::string_view s) noexcept {
    if (s.empty() || s.front() == '#') return false;
    if (s.size() != 3 && s.size() != 4 && s.size() != 6 && s.size() != 8) return false;
    for (char c : s) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// A channel from 0 to 1 as a byte: trunc(channel * 255 + 0.5) in single precision,
// negative and NaN giving 0, at most 255.
std::uint8_t unit_to_byte(float channel) noexcept {
    const float v = channel * 255.0f + 0.5f;
    // For example, 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, which is truncated to 255.
    const std::uint32_t u = numeric::saturating_cast<std::uint32_t>(v);
    return static_cast<std::uint8_t>(u > 255 ? 255 : u);
}

}  // namespace

// Needs exactly three pieces, each plain digits with at most one trailing '%'. Mixed percent and
// plain pieces pass this check, and values are not range-checked.
bool legacy_rgb_components_valid(std::string_view lower_specifier) {
    const auto inside = function_inside(lower_specifier, "rgb(");
    if (!inside) return false;
    const auto pieces = split_commas(*inside);
    if (pieces.size() != 3) return false;
    for (std::string_view piece : pieces) {
        std::string_view p = trim_unicode_space(piece);
        if (p.ends_with('%')) p.remove_suffix(1);
        if (!all_digits(p)) return false;
    }
    return true;
}

VlmResult<PackedColor> parse_color_str(std::string_view specifier) {
    // The limit is checked on the raw bytes before any copy is lowered.
    if (specifier.size() > MAX_SPECIFIER_BYTES) return std::unexpected(VlmError::value_error("color specifier is too long"));
    const std::string lower = ascii_lower(specifier);
    auto fail = [&] { return std::unexpected(unknown_specifier(lower)); };

    // White space at either end refuses the specifier instead of being trimmed; an empty specifier
    // goes on to the CSS parser.
    if (!specifier.empty() && (leading_space_len(specifier) != 0 || trailing_space_len(specifier) != 0)) return fail();

    // Every "rgba(" specifier is decided here: only the plain-digit four-byte form succeeds,
    // whatever else the CSS parser would accept.
    if (lower.starts_with("rgba(")) {
        if (const auto packed = plain_rgba(lower)) return *packed;
        return fail();  // never handed to the CSS parser
    }
    // A legacy "rgb(" that passes still gets its value from the CSS parser; only the refusal is
    // decided here.
    if (lower.starts_with("rgb(") && !legacy_rgb_components_valid(lower)) return fail();
    if (lower == "transparent" || lower == "currentcolor") return fail();
    // A bare "ff0000" is an unknown specifier, whatever the CSS parser would make of it.
    if (is_bare_hex(lower)) return fail();

    // The CSS parser gets the original text, not the lowered copy; its four unit channels are
    // rounded to bytes and packed in red, green, blue, alpha order.
    const auto rgba = css::parse(specifier);
    if (!rgba) return fail();
    return pack_rgba(unit_to_byte((*rgba)[0]), unit_to_byte((*rgba)[1]), unit_to_byte((*rgba)[2]),
                     unit_to_byte((*rgba)[3]));
}

// Reads "rgb(" and "rgba(" itself and keeps channels above 255 instead of refusing them.
// Everything else except "hsla(" goes through parse_color_str and is unpacked from there.
VlmResult<UnclampedColor> parse_color_str_unclamped(std::string_view specifier) {
    const std::string lower = ascii_lower(specifier);
    auto fail = [&] { return std::unexpected(unknown_specifier(lower)); };

    if (lower.starts_with("rgb(")) {
        const auto inside = function_inside(lower, "rgb(");
        if (!inside) return fail();
        const auto pieces = split_commas(*inside);
        if (pieces.size() != 3) return fail();
        std::array<std::int32_t, 3> ch{};
        std::size_t percent_count = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            std::string_view p = trim_unicode_space(pieces[i]);
            const bool percent = p.ends_with('%');
            if (percent) {
                p.remove_suffix(1);
                ++percent_count;
            }
            if (!all_digits(p)) return fail();
            const auto n = read_i32(p);
            if (!n) return fail();
            if (percent) {
                // Rounds half up: 50% gives 127.5 + 0.5 = 128, and 200% gives 510.5, which is
                // truncated to 510.
                const double scaled = static_cast<double>(*n) * 255.0 / 100.0 + 0.5;
                ch[i] = numeric::saturating_cast<std::int32_t>(std::trunc(scaled));
            } else {
                ch[i] = *n;
            }
        }
        // Percent pieces must be all or none, so "rgb(100%,0,0)" fails while "rgb(100%,0%,0%)"
        // gives 255, 0, 0.
        if (percent_count != 0 && percent_count != 3) return fail();
        // Alpha is always 255, and plain pieces are kept as read, so "rgb(300,0,0)" gives red 300.
        return UnclampedColor{ch[0], ch[1], ch[2], 255};
    }
    if (lower.starts_with("rgba(")) {
        const auto inside = function_inside(lower, "rgba(");
        if (!inside) return fail();
        const auto pieces = split_commas(*inside);
        if (pieces.size() != 4) return fail();
        std::array<std::int32_t, 4> ch{};
        for (std::size_t i = 0; i < 4; ++i) {
            const std::string_view p = trim_unicode_space(pieces[i]);
            if (!all_digits(p)) return fail();
            const auto n = read_i32(p);
            if (!n) return fail();
            ch[i] = *n;
        }
        // Each channel may be anything read_i32 accepts, up to INT32_MAX, with no 255 limit.
        return UnclampedColor{ch[0], ch[1], ch[2], ch[3]};
    }
    // "hsla(" is refused here and never reaches parse_color_str.
    if (lower.starts_with("hsla(")) return fail();

    const auto packed = parse_color_str(specifier);
    if (!packed) return std::unexpected(packed.error());
    const PackedColor p = *packed;
    // Red comes from the lowest byte and alpha from the highest.
    return UnclampedColor{static_cast<std::int32_t>(p & 0xFF), static_cast<std::int32_t>((p >> 8) & 0xFF),
                          static_cast<std::int32_t>((p >> 16) & 0xFF), static_cast<std::int32_t>(p >> 24)};
}

namespace {

// The match is exact and case-sensitive, so "l" is not "L"; "La" is listed here and so loses its
// alpha in getcolor.
bool is_single_grey_mode(std::string_view m) noexcept {
    static constexpr std::string_view NAMES[] = {
        "1",      "L",       "La",      "I",      "F",      "I;16",   "I;16S",  "I;16L",  "I;16B",  "I;16N",
        "I;16LS", "I;16BS",  "I;16NS",  "I;32",   "I;32S",  "I;32L",  "I;32B",  "I;32LS", "I;32BS",
    };
    for (std::string_view n : NAMES)
        if (n == m) return true;
    return false;
}

// Hue, saturation and value, each scaled to 0–255 and truncated. Equal channels return early with
// hue and saturation 0, which also keeps d nonzero for the divisions. For example, (255, 0, 0)
// gives hue 0, saturation 255 and value 255.
ModeColor hsv_triple(std::int32_t r, std::int32_t g, std::int32_t b) {
    const double rp = r / 255.0, gp = g / 255.0, bp = b / 255.0;
    const double mx = std::max({rp, gp, bp});
    const double mn = std::min({rp, gp, bp});
    auto trunc_i32 = [](double v) { return numeric::saturating_cast<std::int32_t>(std::trunc(v)); };
    if (mx == mn) return {ModeColor::Kind::Hsv, {0, 0, trunc_i32(mx * 255.0), 0}};
    const double d = mx - mn;
    const double s = d / mx;
    const double rc = (mx - rp) / d, gc = (mx - gp) / d, bc = (mx - bp) / d;
    double hue;
    if (rp == mx) hue = bc - gc;
    else if (gp == mx) hue = 2.0 + rc - bc;
    else hue = 4.0 + gc - rc;
    hue = hue / 6.0;
    // Keeps only the fraction and wraps a negative result into [0, 1); a negative result can come
    // from bc - gc when red is the maximum and blue is above green.
    hue = hue - std::trunc(hue);
    if (hue < 0.0) hue += 1.0;
    return {ModeColor::Kind::Hsv, {trunc_i32(hue * 255.0), trunc_i32(s * 255.0), trunc_i32(mx * 255.0), 0}};
}

}  // namespace

VlmResult<ModeColor> getcolor(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a,
                              std::string_view mode) {
    // In 64 bits so that out-of-range channels never overflow; the shifted result
    // always fits 32 bits again (the weights sum to 65536).
    const std::int64_t wide = std::int64_t{r} * 19595 + std::int64_t{g} * 38470 + std::int64_t{b} * 7471 + 32768;
    // Adding 32768 before the shift rounds to nearest: (255, 255, 255) gives 255, and (255, 0, 0)
    // gives (4,996,725 + 32768) >> 16 = 76.
    const auto grey = static_cast<std::int32_t>(wide >> 16);
    using K = ModeColor::Kind;
    // Grey modes are checked first, and their alpha is dropped.
    if (is_single_grey_mode(mode)) return ModeColor{K::Single, {grey, 0, 0, 0}};
    if (mode == "LA") return ModeColor{K::Pair, {grey, a, 0, 0}};
    // These modes take the channels unchanged and drop alpha; no conversion into CMYK, YCbCr or
    // LAB happens here.
    if (mode == "P" || mode == "RGB" || mode == "LAB" || mode == "RGBX" || mode == "RGBa" || mode == "CMYK" ||
        mode == "YCbCr")
        return ModeColor{K::Triple, {r, g, b, 0}};
    if (mode == "PA" || mode == "RGBA") return ModeColor{K::Quadruple, {r, g, b, a}};
    if (mode == "HSV") return hsv_triple(r, g, b);
    // Any other mode, including a different spelling or case, gives a key_error whose text is the
    // mode alone.
    return std::unexpected(VlmError::key_error(std::string(mode)));
}

}  // namespace vellum::color
