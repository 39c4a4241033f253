// Palette colour lookup and the palette text form.
#include "vellum/color/palette.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace vellum::color {

std::expected<std::size_t, std::string> palette_getcolor_validate_impl(std::vector<std::uint8_t>& palette,
                                                                       std::span<const std::uint8_t> color,
                                                                       std::string_view mode) {
    // The entry width sets both the search stride and how many colour bytes are kept; every mode
    // other than "RGBA" uses 3.
    const std::size_t entry = (mode == "RGBA") ? 4 : 3;
    std::array<std::uint8_t, 4> buf{};
    std::size_t len = color.size();

    // An RGB palette accepts a fourth byte only when it is opaque 255, and then drops it, so (10,
    // 20, 30, 255) is looked up as (10, 20, 30).
    if (mode == "RGB" && len > 3) {
        if (color[3] != 255) return std::unexpected(std::string(NON_OPAQUE_IN_RGB_PALETTE));
        len = 3;
    }
    const std::size_t count = palette.size() / entry;
    // An empty colour neither searches nor appends; it returns the count of whole entries, so a
    // 7-byte RGB palette gives 2.
    if (len == 0) return count;
    // A 3-byte colour in an RGBA palette is taken as opaque and becomes (r, g, b, 255).
    if (mode == "RGBA" && len == 3) {
        std::copy_n(color.begin(), 3, buf.begin());
        buf[3] = 255;
        len = 4;
    } else {
        len = std::min(len, entry);
        std::copy_n(color.begin(), len, buf.begin());
    }
    const std::span<const std::uint8_t> want(buf.data(), len);

    // Each entry is compared on its first len bytes, and the first match wins, so duplicate
    // entries give the lowest index.
    for (std::size_t i = 0; i < count; ++i) {
        const auto have = std::span<const std::uint8_t>(palette).subspan(i * entry, len);
        if (std::ranges::equal(have, want)) return i;
    }
    // This check comes after the search, so a full palette still finds colours it holds; the
    // refusal returns before insert and leaves the palette unchanged.
    if (count >= 256) return std::unexpected(std::string(PALETTE_FULL));
    palette.insert(palette.end(), want.begin(), want.end());
    return count;
}

std::expected<std::size_t, std::string> palette_getcolor_append(std::vector<std::uint8_t>& palette,
                                                                std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                                std::uint8_t a, std::string_view mode) {
    const std::array<std::uint8_t, 4> color = {r, g, b, a};
    const std::size_t n = (mode == "RGBA") ? 4 : 3;
    // Non-RGBA modes pass only three bytes, so `a` is ignored and the opacity refusal never comes
    // from here.
    return palette_getcolor_validate_impl(palette, std::span<const std::uint8_t>(color.data(), n), mode);
}

std::string palette_to_text(std::span<const std::uint8_t> palette, std::string_view mode) {
    // A palette shorter than 256 * n bytes still yields 256 lines, with the missing channels
    // written as 0.
    const std::size_t n = (mode == "RGBA") ? 4 : (mode == "L" || mode == "P") ? 1 : 3;
    std::string out = "# Palette\n# Mode: ";
    out.append(mode);
    out.push_back('\n');
    // Values are bytes of at most three digits, so eight characters are enough.
    char num[8];
    auto put = [&](unsigned v) {
        const auto r = std::to_chars(num, num + sizeof num, v);
        out.append(num, r.ptr);
    };
    for (unsigned i = 0; i < 256; ++i) {
        put(i);
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t at = std::size_t{i} * n + j;
            out.push_back(' ');
            put(at < palette.size() ? palette[at] : 0u);
        }
        out.push_back('\n');
    }
    return out;
}

}  // namespace vellum::color
