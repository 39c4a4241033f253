/*
 * Prints what the dump tool knows of faces whose data does not come from their own SFNT tables.
 * own_face_info_command writes one line per fact: names, glyph count, units per em, font
 * properties, charmaps, PFR tallies, the Type 1 dictionaries and the ppem. It then hands over to
 * face_info_command for the shared face lines and returns that command's status.
 * own_face_cmap_command collects the cmap's format 12 groups as code-to-glyph lines in one string
 * and writes it to stdout in a single call.
 */
#include "own_face.hpp"

#include "face_info.hpp"
#include "type1_info.hpp"
#include "tools/lettrine_dump/print.hpp"

#include <cstdio>

namespace lettrine_dump {

using namespace lettrine;

int own_face_info_command(const font::Font& font, std::optional<float> size) {
    const tables::FontData& fd = font.data();
    out("family " + font.family_name);
    out("style " + font.style_name);
    out("glyphs " + std::to_string(fd.maxp.num_glyphs));
    out("upem " + std::to_string(fd.head.units_per_em));
    for (const auto& p : font.properties) {
        std::string line = "property " + p.name + " ";
        // A property value holds a string, a signed 32-bit integer or an unsigned one; the last
        // branch reads it as unsigned once the first two are ruled out.
        if (const auto* s = std::get_if<std::string>(&p.value)) line += "\"" + *s + "\"";
        else if (const auto* i = std::get_if<std::int32_t>(&p.value)) line += "i " + std::to_string(*i);
        else line += "u " + std::to_string(std::get<std::uint32_t>(p.value));
        out(line);
    }
    for (const auto& c : font.charmaps()) {
        out("charmap (" + std::to_string(c.platform_id) + "," + std::to_string(c.encoding_id) + ") f" +
            std::to_string(c.format));
    }
    if (font.pfr) {
        out("pfr_characters " + std::to_string(font.pfr->char_codes.size()));
        out("pfr_kerning " + std::to_string(font.pfr->kerning_pairs.size()));
    }
    print_type1_dictionaries(font);
    out("ppem " + std::to_string(font.size_metrics.x_ppem) + " " + std::to_string(font.size_metrics.y_ppem));
    return face_info_command(font, size);
}

int own_face_cmap_command(const font::Font& font) {
    const auto& cmap = font.data().cmap;
    std::string text;
    char buf[32];
    for (const auto* groups : cmap.unique_format12) {
        for (std::size_t i = 0; i < groups->start_codes.size(); ++i) {
            // %04X pads to at least four hex digits: code 0x41 prints as U+0041, while 0x1F600
            // keeps all five. The 32-byte buffer fits any 32-bit code.
            std::snprintf(buf, sizeof buf, "U+%04X -> ", groups->start_codes[i]);
            text += buf + std::to_string(groups->glyph_ids[i]) + "\n";
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace lettrine_dump
