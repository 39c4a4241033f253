/*
 * Loads a bitmap font from two parts, a descriptor and a sheet image of grey pixels, and renders
 * byte strings with it. The descriptor is a magic line, one skipped line, information lines, a
 * DATA line and a binary table of big-endian glyph records, and each record is clipped to the
 * sheet once at load time. textwidth sums the glyphs' horizontal advances, and getmask copies each
 * glyph's sheet box into a mask at a moving pen. A DeferredSheet loads as a blank sheet plus a
 * stored error, which getmask reports for any text that would draw.
 */
#include "vellum/font/vlmfont.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/font/default_bitmap_font.hpp"
#include "vellum/font/vlmfont_pbm.hpp"
#include "vellum/image/open_source.hpp"
#include "vellum/numeric.hpp"

namespace vellum::font::vlmfont {

namespace {

constexpr std::string_view MAGIC = "VLMfont\n";
constexpr std::string_view DATA_LINE = "DATA\n";

// Used for every structural fault of the descriptor, including a missing newline or DATA line, not
// only for a short table.
VlmError wrong_table_size() { return VlmError::value_error("descriptor table has wrong size"); }
VlmError getmask_failure() { return VlmError::system_error(GETMASK_FAILURE); }

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Big-endian signed 16-bit: bytes FF FE give -2, and 01 00 gives 256.
std::int32_t be_i16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
}

struct Descriptor {
    std::span<const std::uint8_t> info;   // the information lines
    std::span<const std::uint8_t> table;  // exactly TABLE_BYTES
};

VlmResult<Descriptor> parse_descriptor(std::span<const std::uint8_t> bytes) {
    if (!starts_with(bytes, MAGIC)) return std::unexpected(VlmError::syntax_error("Not a VLMfont file"));
    // The line after the magic is skipped whatever it holds.
    const auto line_end = [&](std::size_t from) -> std::optional<std::size_t> {
        const auto it = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), '\n');
        if (it == bytes.end()) return std::nullopt;
        return static_cast<std::size_t>(it - bytes.begin()) + 1;
    };
    // The search starts at the end of the magic, so this finds the end of the second line; the
    // information lines begin after it.
    auto pos = line_end(MAGIC.size());
    if (!pos) return std::unexpected(wrong_table_size());
    Descriptor out;
    const std::size_t info_start = *pos;
    while (true) {
        const auto next = line_end(*pos);
        if (!next) return std::unexpected(wrong_table_size());
        const auto line = bytes.subspan(*pos, *next - *pos);
        // The line must be exactly DATA plus a newline; a line with trailing spaces counts as an
        // information line and the scan goes on.
        if (line.size() == DATA_LINE.size() && starts_with(line, DATA_LINE)) {
            out.info = bytes.subspan(info_start, *pos - info_start);
            pos = next;
            break;
        }
        pos = next;
    }
    // Bytes after the table are ignored, and fewer bytes than the table size is an error. The
    // subtraction cannot underflow because pos never passes the end of the bytes.
    if (bytes.size() - *pos < TABLE_BYTES) return std::unexpected(wrong_table_size());
    out.table = bytes.subspan(*pos, TABLE_BYTES);
    return out;
}

// The record clipped to a sheet of width x height: a source box reaching
// past an edge is cut there and its destination box moved or cut alike.
VlmGlyph clipped_record(const std::uint8_t* p, std::int32_t width, std::int32_t height) {
    // Ten big-endian 16-bit fields per record, taken in VlmGlyph's member order by the aggregate
    // initialisation.
    VlmGlyph g{be_i16(p),      be_i16(p + 2),  be_i16(p + 4),  be_i16(p + 6),  be_i16(p + 8),
               be_i16(p + 10), be_i16(p + 12), be_i16(p + 14), be_i16(p + 16), be_i16(p + 18)};
    // Each adjustment is bounded by the i16 inputs (an edge is only passed
    // when the sheet side is below 32,768), so none can overflow.
    if (g.src_x0 < 0) {
        // Example: src_x0 = -3 and dst_x0 = 2 become src_x0 = 0 and dst_x0 = 5, so the source and
        // destination widths stay equal.
        g.dst_x0 -= g.src_x0;
        g.src_x0 = 0;
    }
    if (g.src_y0 < 0) {
        g.dst_y0 -= g.src_y0;
        g.src_y0 = 0;
    }
    if (g.src_x1 > width) {
        // A source right edge of 110 on a sheet 100 wide lowers dst_x1 by 10.
        g.dst_x1 += width - g.src_x1;
        g.src_x1 = width;
    }
    if (g.src_y1 > height) {
        g.dst_y1 += height - g.src_y1;
        g.src_y1 = height;
    }
    return g;
}

// The sheet's pixels as grey bytes, its size and its mode.
struct SheetPixels {
    std::vector<std::uint8_t> grey;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string mode;
};

VlmResult<SheetPixels> sheet_pixels(GlyphImage sheet, std::optional<VlmError>& pending) {
    SheetPixels out;
    if (const auto* d = std::get_if<DeferredSheet>(&sheet)) {
        // The blank sheet still passes the pixel-limit check and is allocated at full size.
        auto dims = checked_dims::CheckedDims::new_(d->width, d->height, 1);
        if (!dims) return std::unexpected(std::move(dims).error());
        out.grey = dims->alloc_buffer();
        out.width = d->width;
        out.height = d->height;
        out.mode.push_back('1');  // (assigning the literal draws a false -Wrestrict from GCC 12)
        // The failure is stored, not returned, so the font loads and reports the error only when
        // getmask has pixels to draw.
        pending = getmask_failure();
        return out;
    }
    const image::Image& im = std::get<image::Image>(sheet);
    auto mode = im.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    // Only one-byte modes are accepted, because getmask reads the sheet as one byte a pixel.
    if (*mode != "1" && *mode != "L") return std::unexpected(VlmError::type_error("invalid font image mode"));
    auto size = im.size();
    if (!size) return std::unexpected(std::move(size).error());
    // "1" gives 0 or 255 per pixel, "L" its bytes.
    auto grey = im.tobytes_unpacked();
    if (!grey) return std::unexpected(std::move(grey).error());
    out.grey = std::move(*grey);
    out.width = size->first;
    out.height = size->second;
    out.mode = std::move(*mode);
    return out;
}

}  // namespace

VlmResult<GlyphImage> VlmFont::open_vlmfont_glyph_image(std::span<const std::uint8_t> bytes) {
    // The general image decoders are tried first. The PBM reader is used only when they fail and
    // the bytes start with a plain or raw PBM signature; otherwise the decoders' error is
    // returned.
    auto opened = image::open_bytes_with_formats(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::nullopt);
    if (opened) return GlyphImage(std::move(*opened));
    if (starts_with(bytes, "P1") || starts_with(bytes, "P4")) return read_pbm(bytes);
    return std::unexpected(std::move(opened).error());
}

VlmResult<VlmFont> VlmFont::from_vlmfont_glyph_data(std::span<const std::uint8_t> descriptor, GlyphImage sheet) {
    VlmFont font;
    // The sheet is checked before the descriptor, so a bad sheet is reported even when the
    // descriptor is also bad.
    auto pixels = sheet_pixels(std::move(sheet), font.pending_error);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    auto parsed = parse_descriptor(descriptor);
    if (!parsed) return std::unexpected(std::move(parsed).error());
    constexpr auto I32_MAX = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    if (pixels->width > I32_MAX) return std::unexpected(VlmError::dimension_error("VLMfont bitmap width exceeds i32"));
    if (pixels->height > I32_MAX) {
        return std::unexpected(VlmError::dimension_error("VLMfont bitmap height exceeds i32"));
    }
    font.width = static_cast<std::int32_t>(pixels->width);
    font.height = static_cast<std::int32_t>(pixels->height);
    // Both start at 0, so the mask height always covers row 0 (the baseline), even if every glyph
    // lies above it or below it. Example: a lowest dst_y0 of -10 and a highest dst_y1 of 3 give
    // ysize 13 and baseline 10.
    std::int32_t top = 0, bottom = 0;
    for (std::size_t n = 0; n < GLYPH_COUNT; ++n) {
        font.glyphs[n] = clipped_record(parsed->table.data() + n * RECORD_BYTES, font.width, font.height);
        top = std::min(top, font.glyphs[n].dst_y0);
        bottom = std::max(bottom, font.glyphs[n].dst_y1);
    }
    // The clipped values stay within [-65,536, 65,535], so these cannot overflow.
    font.ysize = bottom - top;
    font.baseline = -top;
    font.sheet = std::move(pixels->grey);
    font.info.assign(parsed->info.begin(), parsed->info.end());
    font.mode = std::move(pixels->mode);
    return font;
}

std::vector<std::span<const std::uint8_t>> VlmFont::info_lines() const {
    std::vector<std::span<const std::uint8_t>> out;
    const std::span<const std::uint8_t> all(info);
    std::size_t start = 0;
    // Each span keeps its newline. The info always ends where the DATA line starts, so no bytes
    // are left after the last newline.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] != '\n') continue;
        out.push_back(all.subspan(start, i + 1 - start));
        start = i + 1;
    }
    return out;
}

VlmResult<VlmFont> VlmFont::load_default() {
    auto sheet = open_vlmfont_glyph_image(default_bitmap_font::sheet_png());
    if (!sheet) return std::unexpected(std::move(sheet).error());
    return from_vlmfont_glyph_data(default_bitmap_font::descriptor(), std::move(*sheet));
}

VlmResult<std::int32_t> VlmFont::textwidth(std::span<const std::uint8_t> text) const {
    // The length limit applies to the whole span, before the scan looks for the zero byte that
    // ends the text.
    if (text.size() > MAX_TEXT_LENGTH) return std::unexpected(VlmError::value_error("too many characters in string"));
    std::int32_t width = 0;
    for (std::uint8_t b : text) {
        // A zero byte ends the text; the bytes after it are neither measured nor drawn.
        if (b == 0) break;
        // Advances may be negative; only overflow of the running sum is an error.
        const auto sum = numeric::checked_add(width, glyphs[b].dx);
        if (!sum) return std::unexpected(VlmError::dimension_error("VLMfont text width overflow"));
        width = *sum;
    }
    return width;
}

VlmResult<VlmMask> VlmFont::getmask(std::span<const std::uint8_t> text) const {
    auto text_width = textwidth(text);
    if (!text_width) return std::unexpected(std::move(text_width).error());
    if (*text_width < 0) return std::unexpected(VlmError::value_error("VLMfont text width is negative"));
    if (ysize < 0) return std::unexpected(VlmError::value_error("VLMfont height is negative"));
    VlmMask mask;
    mask.width = *text_width;
    mask.height = ysize;
    mask.mode = mode;
    // Zero width returns the empty mask before the stored sheet error is checked, so an empty text
    // never fails on a deferred sheet.
    if (*text_width == 0) return mask;
    if (ysize == 0) return std::unexpected(getmask_failure());
    if (pending_error) return std::unexpected(*pending_error);
    // Both factors are non-negative i32 here; the product fits 64 bits.
    const std::uint64_t pixels = static_cast<std::uint64_t>(*text_width) * static_cast<std::uint64_t>(ysize);
    if (pixels > checked_dims::MAX_PIXELS) return std::unexpected(checked_dims::max_pixels_error(pixels));
    mask.pixels.assign(static_cast<std::size_t>(pixels), 0);
    compute::record_pipeline_allocation(pixels);

    const std::int64_t mask_w = *text_width, mask_h = ysize;
    // The pen starts at the baseline, so each glyph's dst_y values are taken from it, and the rows
    // land within the ysize computed at load.
    std::int32_t pen_x = 0, pen_y = baseline;
    for (std::uint8_t b : text) {
        if (b == 0) break;
        const VlmGlyph& g = glyphs[b];
        const std::int64_t w = std::int64_t{g.src_x1} - g.src_x0, h = std::int64_t{g.src_y1} - g.src_y0;
        // A glyph whose destination box differs in size from its source box makes the whole mask
        // fail.
        if (w < 0 || h < 0 || std::int64_t{g.dst_x1} - g.dst_x0 != w || std::int64_t{g.dst_y1} - g.dst_y0 != h) {
            return std::unexpected(getmask_failure());
        }
        // Clipping left 0 <= src_x0, src_y0 and src_x1 <= width, src_y1 <=
        // height, so a box with non-negative sides lies on the sheet; the
        // copy checks it again as it reads from the sheet.
        if (w > 0 && h > 0 && g.src_x1 <= width && g.src_y1 <= height) {
            const std::int64_t x0 = std::int64_t{pen_x} + g.dst_x0, y0 = std::int64_t{pen_y} + g.dst_y0;
            // Columns and rows of the glyph box that fall outside the mask are skipped: x0 = -2, w
            // = 5 and a mask width of 10 give i0 = 2 and i1 = 5, so three columns land at mask x 0
            // to 2.
            const std::int64_t i0 = std::max<std::int64_t>(0, -x0), i1 = std::min(w, mask_w - x0);
            const std::int64_t j0 = std::max<std::int64_t>(0, -y0), j1 = std::min(h, mask_h - y0);
            for (std::int64_t j = j0; j < j1 && i0 < i1; ++j) {
                const std::uint8_t* src = sheet.data() + (g.src_y0 + j) * std::int64_t{width} + g.src_x0 + i0;
                std::uint8_t* dst = mask.pixels.data() + (y0 + j) * mask_w + x0 + i0;
                // The copy overwrites instead of blending, so where glyphs overlap the later one
                // wins.
                std::memcpy(dst, src, static_cast<std::size_t>(i1 - i0));
            }
        }
        // The pen moves even for an empty or skipped glyph.
        const auto nx = numeric::checked_add(pen_x, g.dx);
        if (!nx) return std::unexpected(VlmError::dimension_error("VLMfont pen x overflow"));
        const auto ny = numeric::checked_add(pen_y, g.dy);
        if (!ny) return std::unexpected(VlmError::dimension_error("VLMfont pen y overflow"));
        pen_x = *nx;
        pen_y = *ny;
    }
    return mask;
}

}  // namespace vellum::font::vlmfont
