/*
 * Two dump commands over an opened font. face_info_command prints the face's flags and metrics,
 * its design coordinates, its embedded bitmap strikes and, when a size is given, the metrics
 * reported after requesting that size on a copy. bitmap_command parses a glyph index, finds its
 * image in an sbit strike and writes it to stdout as PBM, PGM or PAM, chosen by the glyph's pixel
 * mode.
 */
#include "face_info.hpp"

#include "tools/lettrine_dump/print.hpp"

#include <charconv>
#include <cstdio>
#include <vector>

namespace lettrine_dump {

using namespace lettrine;

namespace {

// Uppercase hex with a 0x prefix, e.g. 255 gives "0xFF"; 16 bytes hold any 32-bit value.
std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

}  // namespace

int face_info_command(const font::Font& font, std::optional<float> size) {
    const font::FaceInfo info = font.face_info();
    out(std::string("format ").append(font.font_format()));
    if (info.postscript_name) out("postscript_name " + *info.postscript_name);
    out("face_flags " + hex(info.face_flags));
    out("style_flags " + hex(info.style_flags));
    out("bbox " + join({info.x_min, info.y_min, info.x_max, info.y_max}));
    out("ascender " + std::to_string(info.ascender));
    out("descender " + std::to_string(info.descender));
    out("height " + std::to_string(info.height));
    out("max_advance_width " + std::to_string(info.max_advance_width));
    out("max_advance_height " + std::to_string(info.max_advance_height));
    out("underline_position " + std::to_string(info.underline_position));
    out("underline_thickness " + std::to_string(info.underline_thickness));
    out("fs_type " + std::to_string(info.fs_type));
    const tables::FontData& fd = font.data();
    // Design coordinates are printed only when the font data has an fvar table.
    if (fd.fvar) {
        std::string line = "design_coords";
        for (std::int32_t c : fd.design_coords) {
            line += ' ';
            line += std::to_string(c);
        }
        out(line);
    }
    if (fd.sbit) {
        for (const auto& s : fd.sbit->strikes) {
            std::string line = "strike " + join({s.ppem_x, s.ppem_y, s.bit_depth});
            // Each strike's line metrics are looked up by its own ppem pair and appended only when
            // found.
            if (auto m = tt::sbit::SbitTable::strike_metrics_for_ppem(fd.sbit->strikes, s.ppem_x, s.ppem_y)) {
                line += ' ';
                line += join({m->ascender, m->descender, m->height, m->max_advance});
            }
            out(line);
        }
    }
    if (fd.sbix) {
        for (const auto& s : fd.sbix->strikes) out("sbix_strike " + join({s.ppem, s.ppi}));
    }
    if (size) {
        // Sizing works on a copy so the caller's font keeps its state; the size goes to 26.6 and
        // is requested for width and height alike, the other fields zero.
        font::Font sized = font;
        const std::int32_t s26 = font::char_size_26_6(*size);
        const int outcome = sized.request_size({s26, s26, 0, 0, 0});
        // Any outcome other than kSizeApplied is printed as its number instead of metrics.
        if (outcome != font::kSizeApplied) {
            out("active_size refused " + std::to_string(outcome));
        } else {
            const auto& m = sized.size_metrics;
            out("active_size ppem " + join({m.x_ppem, m.y_ppem}) + " scale " + join({m.x_scale, m.y_scale}) + " ascender " +
                std::to_string(m.ascender) + " descender " + std::to_string(m.descender) + " height " +
                std::to_string(m.height) + " max_advance " + std::to_string(m.max_advance));
        }
    }
    return 0;
}

int bitmap_command(const font::Font& font, const std::string& glyph_text, std::uint32_t strike) {
    const tables::FontData& fd = font.data();
    std::uint32_t glyph = 0;
    // The glyph must be decimal digits filling the whole text and fit 16 bits, so "12x" and
    // "70000" are refused.
    const auto [end, ec] = std::from_chars(glyph_text.data(), glyph_text.data() + glyph_text.size(), glyph);
    if (ec != std::errc() || end != glyph_text.data() + glyph_text.size() || glyph > 0xFFFF) {
        return fail(error::FontError(error::FontError::Kind::InvalidArgument, "glyph index out of range"));
    }
    // When the index names no sbit strike but does name an sbix strike, that table's error for the
    // glyph is reported instead of the generic one.
    if (!fd.sbit || strike >= fd.sbit->strikes.size()) {
        if (fd.sbix && strike < fd.sbix->strikes.size()) {
            return fail(fd.sbix->load_glyph_error(static_cast<std::uint16_t>(glyph), fd.maxp.num_glyphs,
                                                  fd.sbix->strikes[strike].ppem));
        }
        return fail(error::FontError(error::FontError::Kind::InvalidArgument, "no such bitmap strike"));
    }
    auto image = fd.sbit->strikes[strike].find_image(fd.sbit->location, fd.sbit->data,
                                                     static_cast<std::uint16_t>(glyph), 0);
    if (!image) return fail(image.error());
    const auto& g = *image;
    const auto& m = g.metrics;
    const bool mono = g.pixel_mode == 0;
    const bool color = g.pixel_mode == 4;
    std::string header = mono ? "P4\n" : color ? "P7\n" : "P5\n";
    // Bearing and advance are 26.6 values divided by 64, truncating toward zero, e.g. -130 gives
    // -2.
    header += "# width " + std::to_string(g.width) + " rows " + std::to_string(g.rows) + " pitch " +
              std::to_string(g.pitch) + " bearing " + join({m.hori_bearing_x / 64, m.hori_bearing_y / 64}) +
              " advance " + std::to_string(m.hori_advance / 64) + "\n";
    if (color) {
        header += "WIDTH " + std::to_string(g.width) + "\nHEIGHT " + std::to_string(g.rows) +
                  "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    } else {
        header += std::to_string(g.width) + " " + std::to_string(g.rows) + "\n";
        // PGM's maxval is the top level, e.g. 16 grey levels give 15.
        if (!mono) header += std::to_string(g.gray_levels - 1) + "\n";
    }
    std::vector<std::uint8_t> body;
    // Pixel mode 1 packs 2 bits per pixel, mode 2 packs 4, any other mode 8.
    const unsigned bits = g.pixel_mode == 1 ? 2 : g.pixel_mode == 2 ? 4 : 8;
    for (std::uint32_t y = 0; y < g.rows; ++y) {
        const std::uint8_t* row = g.bitmap.data() + std::size_t{y} * g.pitch;
        if (mono) {
            body.insert(body.end(), row, row + g.pitch);
        } else if (color) {
            for (std::uint32_t x = 0; x < g.width; ++x) {
                const std::uint8_t* p = row + 4 * x;
                // Samples are stored B, G, R, A and rewritten as R, G, B, A for PAM.
                body.insert(body.end(), {p[2], p[1], p[0], p[3]});
            }
        } else {
            for (std::uint32_t x = 0; x < g.width; ++x) {
                const std::uint32_t bit = x * bits;
                // Pixels are packed from the high bit down: with 2 bits, pixel 5 starts at bit 10,
                // so byte 1 is shifted right by 4 and masked with 3.
                body.push_back(static_cast<std::uint8_t>((row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1)));
            }
        }
    }
    std::fwrite(header.data(), 1, header.size(), stdout);
    if (!body.empty()) std::fwrite(body.data(), 1, body.size(), stdout);  // an empty vector's data() may be null
    return 0;
}

}  // namespace lettrine_dump
