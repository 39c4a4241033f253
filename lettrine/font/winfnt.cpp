// Windows FNT raster fonts: the header checks, the made-up tables of the
// face, and its size requests. The character table and the glyph bitmaps
// are not examined when the face is opened.
#include "lettrine/font/winfnt.hpp"

#include "lettrine/font/font_face.hpp"
#include "lettrine/utf8.hpp"

#include <algorithm>
#include <limits>

namespace lettrine::font {

using error::FontError;
using error::FontResult;

namespace {

// Little-endian reads at byte offsets through the span's operator[], with no size check; each
// caller checks the length first.
struct LeReader {
    std::span<const std::uint8_t> d;
    std::uint8_t u8(std::size_t at) const { return d[at]; }
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8); }
    std::uint32_t u32(std::size_t at) const {
        return std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8 | std::uint32_t{d[at + 2]} << 16 |
               std::uint32_t{d[at + 3]} << 24;
    }
};

// Errors made here are of the UnknownFileFormat kind, unlike the invalid_truetype_font errors used
// for the other checks.
std::unexpected<FontError> unknown_format(const char* message) {
    return std::unexpected(FontError(FontError::Kind::UnknownFileFormat, message));
}

bool fits32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// The header is packed, so fields fall on odd offsets such as 83 for weight. The version 3 fields
// are read only when the version is 0x0300 and the buffer holds 148 bytes; otherwise they stay 0.
WinFntHeader read_winfnt_header(std::span<const std::uint8_t> data) {
    const LeReader r{data};
    WinFntHeader h;
    h.version = r.u16(0);
    h.file_size = r.u32(2);
    std::copy_n(data.begin() + 6, 60, h.copyright.begin());
    h.file_type = r.u16(66);
    h.nominal_point_size = r.u16(68);
    h.vertical_resolution = r.u16(70);
    h.horizontal_resolution = r.u16(72);
    h.ascent = r.u16(74);
    h.internal_leading = r.u16(76);
    h.external_leading = r.u16(78);
    h.italic = r.u8(80);
    h.underline = r.u8(81);
    h.strike_out = r.u8(82);
    h.weight = r.u16(83);
    h.charset = r.u8(85);
    h.pixel_width = r.u16(86);
    h.pixel_height = r.u16(88);
    h.pitch_and_family = r.u8(90);
    h.avg_width = r.u16(91);
    h.max_width = r.u16(93);
    h.first_char = r.u8(95);
    h.last_char = r.u8(96);
    h.default_char = r.u8(97);
    h.break_char = r.u8(98);
    h.bytes_per_row = r.u16(99);
    h.device_offset = r.u32(101);
    h.face_name_offset = r.u32(105);
    h.bits_pointer = r.u32(109);
    h.bits_offset = r.u32(113);
    h.reserved = r.u8(117);
    if (h.version == 0x0300 && data.size() >= kWinFntV3HeaderSize) {
        h.flags = r.u32(118);
        h.a_space = r.u16(122);
        h.b_space = r.u16(124);
        h.c_space = r.u16(126);
        h.color_table_offset = r.u32(128);
        std::copy_n(data.begin() + 132, 16, h.reserved1.begin());
    }
    return h;
}

// Checks run in order: face index, minimum length, version, then the v3 length, and only then is
// the header read. The declared file size must cover the header and lie within the buffer, and the
// low bit of file_type marks a vector font, which is refused.
FontResult<Font> Font::winfnt_face(std::span<const std::uint8_t> data, std::uint64_t face_index, float char_size) {
    if (face_index != 0) {
        return error::invalid_truetype_font("face index " + std::to_string(face_index) + " out of range for 1 face(s)");
    }
    if (data.size() < kWinFntV2HeaderSize) return error::invalid_truetype_font("Windows FNT header too short");
    const std::uint16_t version = LeReader{data}.u16(0);
    if (version != 0x0200 && version != 0x0300) return error::invalid_truetype_font("not a Windows FNT file");
    if (version == 0x0300 && data.size() < kWinFntV3HeaderSize) {
        return error::invalid_truetype_font("Windows FNT v3 header too short");
    }
    const WinFntHeader h = read_winfnt_header(data);
    const std::size_t header_size = version == 0x0300 ? kWinFntV3HeaderSize : kWinFntV2HeaderSize;
    if (h.file_size < header_size || h.file_size > data.size()) return unknown_format("invalid Windows FNT file size");
    if ((h.file_type & 1) != 0) return unknown_format("Windows FNT vector fonts are unsupported");
    // A nonzero pixel height is what units_per_em becomes below, and last_char >= first_char gives
    // a glyph count of at least 1.
    if (h.last_char < h.first_char || h.pixel_height == 0 || h.face_name_offset >= h.file_size) {
        return error::invalid_truetype_font("invalid Windows FNT face metadata");
    }

    // The face name runs to its NUL or to the end of the declared size.
    const auto name_bytes = data.subspan(h.face_name_offset, h.file_size - h.face_name_offset);
    const auto nul = std::find(name_bytes.begin(), name_bytes.end(), std::uint8_t{0});
    // The name stops at its first NUL and is decoded lossily: "Sys" followed by a NUL gives "Sys".
    const std::string family = utf8::decode_lossy(name_bytes.first(static_cast<std::size_t>(nul - name_bytes.begin())));

    tables::FontData fd;
    // The face owns a copy of the whole input buffer, and data views that copy.
    fd.file = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
    fd.data = *fd.file;
    tt::name::NameTable name;
    name.family_name = family;
    name.subfamily_name = "Regular";
    fd.name = std::move(name);
    // units_per_em is the pixel height, so one font unit is one pixel. The descender is ascent
    // minus pixel height: ascent 13 and height 16 give -3.
    fd.head.units_per_em = h.pixel_height;
    fd.head.x_max = static_cast<std::int16_t>(h.max_width);
    fd.head.y_max = static_cast<std::int16_t>(h.pixel_height);
    fd.head.mac_style = h.italic != 0 ? 2 : 0;
    fd.hhea.ascender = static_cast<std::int16_t>(h.ascent);
    fd.hhea.descender = static_cast<std::int16_t>(h.ascent - h.pixel_height);
    fd.hhea.line_gap = static_cast<std::int16_t>(h.external_leading);
    fd.hhea.advance_width_max = h.max_width;
    fd.hhea.number_of_h_metrics = 1;
    // Characters 32 to 255 give 224 glyphs.
    fd.maxp.num_glyphs = static_cast<std::uint16_t>(h.last_char - h.first_char + 1);
    // A single hmtx entry holds the larger of the average and maximum widths, with
    // number_of_h_metrics 1.
    fd.hmtx.metrics.push_back({std::max(h.avg_width, h.max_width), 0});
    fd.size = char_size;
    auto shared = tables::FontData::make_shared(std::move(fd));

    Font font;
    font.kind = FaceKind::WinFnt;
    font.winfnt = h;
    font.italic = h.italic != 0;
    font.font_data = shared;
    const std::int32_t size_26_6 = char_size_26_6(char_size);
    // The requested char size is used as both width and height of the active size.
    font.set_active_size(SizeMetrics::from_char_size(size_26_6, size_26_6, *shared));
    font.family_name = shared->name->family_name;
    font.style_name = shared->name->subfamily_name;
    font.char_size = char_size;
    return font;
}

// The face's own size is its point size at the vertical resolution (72 when 0), rounded to whole
// pixels in 26.6 and capped at pixel_height. Point size 10 at 96 dpi: (10 * 64 * 96 + 32) / 72 =
// 853, then (853 + 32) & ~63 = 832, which is 13 pixels.
RequestedSize winfnt_size_for_request(const SizeRequest& req, const WinFntHeader& h) {
    auto refused = [](int outcome) { return RequestedSize{std::nullopt, outcome}; };
    const std::int64_t v = h.vertical_resolution != 0 ? h.vertical_resolution : 72;
    const std::int64_t nominal = ((std::int64_t{h.nominal_point_size} * 64 * v + 32) / 72 + 32) & ~std::int64_t{63};
    const std::int64_t own_26_6 = std::min(nominal, std::int64_t{h.pixel_height} * 64);
    const std::int64_t own_pixels = own_26_6 >> 6;
    std::int64_t height = req.height;
    // A requested height is converted by the resolution over 72 with rounding; overflow is
    // reported as an invalid size, and this check comes before the request type is tested.
    if (req.vertical_resolution != 0) {
        std::int64_t p;
        if (__builtin_mul_overflow(height, std::int64_t{req.vertical_resolution}, &p) ||
            __builtin_add_overflow(p, 36, &p)) {
            return refused(kSizeInvalid);
        }
        height = p / 72;
    }
    if (req.request_type >= 2 && req.request_type <= 4) return refused(kSizeUnsupportedRequest);
    // (H + 32) >> 6 without overflow at the top of the range.
    const std::int64_t asked = height >= std::numeric_limits<std::int64_t>::max() - 32 ? std::numeric_limits<std::int64_t>::max() >> 6
                                                                                   : (height + 32) >> 6;
    // A type 0 request must ask for the face's own pixel size, any other for pixel_height. A
    // height of 832 gives (832 + 32) >> 6 = 13, which matches the example above.
    const std::int64_t wanted = req.request_type == 0 ? own_pixels : std::int64_t{h.pixel_height};
    if (asked != wanted) return refused(kSizeInvalid);
    // When the nominal size exceeds the pixel height, em is the pixel height turned back into 26.6
    // points, since 4608 is 64 * 72. Height 12 at 96 dpi gives (55296 + 48) / 96 = 576, which is 9
    // points.
    const std::int64_t em = nominal > std::int64_t{h.pixel_height} * 64
                                ? (std::int64_t{h.pixel_height} * 4608 + v / 2) / v
                                : std::int64_t{h.nominal_point_size} * 64;
    const std::int64_t hr = h.horizontal_resolution != 0 ? h.horizontal_resolution : 72;
    SizeMetrics m;
    m.x_scale = m.y_scale = 0x10000;
    m.ascender = std::int32_t{h.ascent} * 64;
    m.descender = (std::int32_t{h.ascent} - h.pixel_height) * 64;
    // pixel_height plus external_leading is taken modulo 65536 before it becomes 26.6.
    m.height = std::int32_t{static_cast<std::uint16_t>(h.pixel_height + h.external_leading)} * 64;
    m.max_advance = std::int32_t{h.max_width} * 64;
    m.x_resolution = req.horizontal_resolution != 0 ? req.horizontal_resolution : 72;
    m.y_resolution = req.vertical_resolution != 0 ? req.vertical_resolution : 72;
    // The requested width and height are kept when they fit in 32 bits; otherwise em is used.
    m.x_size = static_cast<std::int32_t>(fits32(req.width) ? req.width : em);
    m.y_size = static_cast<std::int32_t>(fits32(req.height) ? req.height : em);
    // x_ppem is em at the horizontal resolution, rounded and capped: em 576 at 96 gives (55296 +
    // 36) / 72 = 768, then (768 + 32) >> 6 = 12.
    m.x_ppem = static_cast<std::uint16_t>(std::min<std::int64_t>((((hr * em + 36) / 72) + 32) >> 6, 0xFFFF));
    m.y_ppem = static_cast<std::uint16_t>(std::min<std::int64_t>(own_pixels, 0xFFFF));
    return RequestedSize{m, kSizeApplied};
}

}  // namespace lettrine::font
