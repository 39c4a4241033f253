#include "lettrine/ffi/handles/fixed_sizes.hpp"

#include "lettrine/fixed.hpp"
#include "lettrine/font/bdf.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace lettrine::ffi::handles {

namespace {

std::int16_t sat16(std::int64_t v) noexcept { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

std::int64_t magnitude(std::int64_t v) noexcept { return v < 0 ? -v : v; }

// The first property called `name` that holds a number (signed or
// cardinal); text properties of that name are passed over.
std::optional<std::int64_t> number_property(const std::vector<font::BdfPropertyEntry>& properties,
                                            std::string_view name) {
    for (const auto& p : properties) {
        if (p.name != name) continue;
        if (const auto* i = std::get_if<std::int32_t>(&p.value)) return *i;
        if (const auto* u = std::get_if<std::uint32_t>(&p.value)) return *u;
    }
    return std::nullopt;
}

// The one strike of a BDF or PCF face, from its properties and (BDF only)
// its SIZE line.
LT_Bitmap_Size property_strike(const font::Font& font, const font::BdfSizeLine& line) {
    const auto& props = font.properties;
    const tables::FontData& fd = font.data();
    const std::int64_t ascent = std::clamp<std::int64_t>(number_property(props, "FONT_ASCENT").value_or(fd.head.y_max), 0, 32767);
    const std::int64_t descent =
        std::clamp<std::int64_t>(number_property(props, "FONT_DESCENT").value_or(-std::int64_t{fd.head.y_min}), 0, 32767);
    const std::int64_t height = ascent + descent;
    LT_Bitmap_Size s;
    s.height = sat16(height);
    if (const auto avg = number_property(props, "AVERAGE_WIDTH")) {
        const std::int64_t m = magnitude(*avg);
        s.width = m > 327665 ? 32767 : static_cast<std::int16_t>((m + 5) / 10);
    } else {
        s.width = sat16((2 * height + 1) / 3);
    }
    if (const auto points = number_property(props, "POINT_SIZE")) {
        const std::int64_t m = magnitude(*points);
        s.size = m > 328898 ? 32767 : (m * 460800 + 36135) / 72270;
    } else if (line.point_size != 0) {
        s.size = line.point_size >= 32768 ? 32767 : std::int64_t{line.point_size} * 64;
    } else {
        s.size = std::int64_t{s.width} * 64;
    }
    // A resolution property counts when it is not negative; both kinds of
    // value are capped, so the products below stay far inside 64 bits.
    auto resolution = [&](std::string_view name, std::uint32_t from_line) -> std::int64_t {
        const auto v = number_property(props, name);
        if (v && *v >= 0) return std::min<std::int64_t>(*v, 32767);
        return std::min<std::int64_t>(from_line, 32767);
    };
    const std::int64_t x_res = resolution("RESOLUTION_X", line.x_resolution);
    const std::int64_t y_res = resolution("RESOLUTION_Y", line.y_resolution);
    if (const auto pixels = number_property(props, "PIXEL_SIZE")) {
        const std::int64_t m = magnitude(*pixels);
        s.y_ppem = m >= 32768 ? 0x1FFFC0 : m * 64;
    } else {
        s.y_ppem = y_res != 0 ? (s.size * y_res + 36) / 72 : s.size;
    }
    s.x_ppem = x_res != 0 && y_res != 0 ? (x_res * s.y_ppem + y_res / 2) / y_res : s.y_ppem;
    return s;
}

// (avg * ppem + em / 2) / em with the OS/2 average width, both 1 when the
// face has no usable OS/2 table or no units per em.
std::int16_t strike_width(const tables::FontData& fd, std::uint32_t x_ppem) {
    std::int64_t avg = 1, em = 1;
    if (fd.os2 && fd.os2->version != 0xFFFF && fd.head.units_per_em != 0) {
        avg = fd.os2->x_avg_char_width;
        em = fd.head.units_per_em;
    }
    return sat16((avg * x_ppem + em / 2) / em);
}

std::vector<LT_Bitmap_Size> embedded_strikes(const tables::FontData& fd) {
    std::vector<LT_Bitmap_Size> out;
    for (const tt::sbit::SbitStrike& st : fd.sbit->strikes) {
        if (st.ppem_x == 0 || st.ppem_y == 0) continue;
        std::int64_t ascender = st.ascender;
        std::int64_t descender = st.descender;
        // Fonts disagree on the descender's sign; the minimum below the
        // baseline tells which one this strike meant.
        if (descender > 0 && st.min_after_bl < 0) descender = -descender;
        if (ascender == 0 && descender == 0) {
            ascender = st.vert_ascender;
            descender = st.vert_descender;
            if (ascender == 0 && descender == 0) ascender = st.ppem_y;
        }
        const std::int64_t height = ascender - descender;
        LT_Bitmap_Size s;
        s.height = sat16(height != 0 ? height : st.ppem_y);
        s.width = strike_width(fd, st.ppem_x);
        s.size = s.y_ppem = std::int64_t{st.ppem_y} * 64;
        s.x_ppem = std::int64_t{st.ppem_x} * 64;
        out.push_back(s);
    }
    return out;
}

std::vector<LT_Bitmap_Size> sbix_strikes(const tables::FontData& fd) {
    std::vector<LT_Bitmap_Size> out;
    const std::int64_t line = std::int64_t{fd.hhea.ascender} - fd.hhea.descender + fd.hhea.line_gap;
    for (const tt::sbix::SbixStrike& st : fd.sbix->strikes) {
        if (st.ppem == 0) continue;
        // |line| < 2^18 and the scale < 2^39: the product fits 64 bits.
        const std::int64_t scale = font::pixel_scale(st.ppem, fd.head.units_per_em);
        const std::int64_t p = line * scale;
        const std::int64_t scaled = (p + 0x8000 - (p < 0 ? 1 : 0)) >> 16;
        LT_Bitmap_Size s;
        s.height = sat16(scaled >> 6);
        s.width = strike_width(fd, st.ppem);
        s.size = s.x_ppem = s.y_ppem = std::int64_t{st.ppem} * 64;
        out.push_back(s);
    }
    return out;
}

LT_Bitmap_Size winfnt_strike(const font::WinFntHeader& h) {
    const std::int64_t v_res = h.vertical_resolution != 0 ? h.vertical_resolution : 72;
    const std::int64_t h_res = h.horizontal_resolution != 0 ? h.horizontal_resolution : 72;
    auto whole_pixels = [](std::int64_t v) { return (v + 32) & ~std::int64_t{63}; };
    LT_Bitmap_Size s;
    s.size = std::int64_t{h.nominal_point_size} * 64;
    s.y_ppem = whole_pixels((s.size * v_res + 36) / 72);
    const std::int64_t cell = std::int64_t{h.pixel_height} * 64;
    if (s.y_ppem > cell) {
        // The nominal size asks for more than the cell holds: the cell wins.
        s.y_ppem = cell;
        s.size = (std::int64_t{h.pixel_height} * 4608 + v_res / 2) / v_res;
    }
    s.x_ppem = whole_pixels((s.size * h_res + 36) / 72);
    s.height = sat16(std::int64_t{h.pixel_height} + h.external_leading);
    s.width = sat16(h.avg_width);
    return s;
}

}  // namespace

std::vector<LT_Bitmap_Size> available_sizes(const font::Font& font) {
    const tables::FontData& fd = font.data();
    switch (font.kind) {
    case font::FaceKind::Bdf: {
        const std::string_view text(reinterpret_cast<const char*>(fd.data.data()), fd.data.size());
        return {property_strike(font, font::bdf_size_line(text))};
    }
    case font::FaceKind::Pcf:
        // The same property rules; a PCF file has no SIZE line.
        return {property_strike(font, {})};
    case font::FaceKind::WinFnt:
        if (font.winfnt) return {winfnt_strike(*font.winfnt)};
        return {};
    default:
        break;
    }
    if (fd.sbit) return embedded_strikes(fd);
    if (fd.sbix) return sbix_strikes(fd);
    return {};
}

}  // namespace lettrine::ffi::handles
