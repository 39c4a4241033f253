/*
 * Prints the Type 1 dictionaries of a face and dumps its Type 1 glyph outlines.
 * print_type1_dictionaries writes metadata for any face carrying Type 1 data, and encoding and
 * Private values only for the plain Type 1 kind. It then writes multiple master axes, masters and
 * weights, and the CID registry line, each when present. type1_outline_command gives print_glyphs
 * a callback that returns each glyph's text and sets its failure flag.
 */
#include "type1_info.hpp"

#include "outline.hpp"
#include "tools/lettrine_dump/print.hpp"

#include <cstdio>
#include <span>

namespace lettrine_dump {

using namespace lettrine;

namespace {

// Every value, the first included, is preceded by a space, so callers append the result straight
// after a key: {1, 2} gives " 1 2", and an empty span gives "".
template <class T>
std::string join(std::span<const T> values) {
    std::string s;
    for (const T& v : values) {
        s += ' ';
        s += std::to_string(v);
    }
    return s;
}

const char* encoding_name(font::Type1EncodingKind kind) {
    switch (kind) {
    case font::Type1EncodingKind::CustomArray:
        return "custom";
    case font::Type1EncodingKind::Standard:
        return "standard";
    case font::Type1EncodingKind::IsoLatin1:
        return "isolatin1";
    case font::Type1EncodingKind::Expert:
        return "expert";
    // None falls through to the shared "unrecognised" text, as does any value outside the listed
    // cases.
    case font::Type1EncodingKind::None:
        break;
    }
    return "unrecognised";
}

void print_private(const font::Type1Private& p) {
    // Each zone array is storage with a separate count, and only the first count values are
    // printed, so the count must not exceed the array's size.
    auto zone = [](const char* key, const auto& values, std::uint8_t count) {
        out(std::string("private ") + key + join(std::span<const std::int16_t>(values.data(), count)));
    };
    out("private lenIV " + std::to_string(p.len_iv));
    zone("BlueValues", p.blue_values, p.num_blue_values);
    zone("OtherBlues", p.other_blues, p.num_other_blues);
    zone("FamilyBlues", p.family_blues, p.num_family_blues);
    zone("FamilyOtherBlues", p.family_other_blues, p.num_family_other_blues);
    zone("StemSnapH", p.stem_snap_h, p.num_stem_snap_h);
    zone("StemSnapV", p.stem_snap_v, p.num_stem_snap_v);
    out("private BlueScale " + std::to_string(p.blue_scale));
    out("private BlueShift " + std::to_string(p.blue_shift));
    out("private BlueFuzz " + std::to_string(p.blue_fuzz));
    out("private ExpansionFactor " + std::to_string(p.expansion_factor));
    out("private StdHW " + std::to_string(p.std_hw));
    out("private StdVW " + std::to_string(p.std_vw));
    out("private ForceBold " + std::to_string(p.force_bold ? 1 : 0));
    out("private LanguageGroup " + std::to_string(p.language_group));
    out("private password " + std::to_string(p.password));
    out("private UniqueID " + std::to_string(p.unique_id));
}

void print_multiple_master(const font::Type1MultipleMaster& mm) {
    for (std::size_t i = 0; i < mm.axes.size(); ++i) {
        const auto& map = mm.axes[i].design_map;
        // front and back give the first and last design values of the axis map, printed as its
        // range. This expects a non-empty map and one axis name per axis.
        out("mm_axis " + mm.axis_names[i] + " " + std::to_string(map.front().design) + " " +
            std::to_string(map.back().design));
        std::string line = "mm_map";
        for (const auto& p : map) {
            line += ' ';
            line += std::to_string(p.design);
            line += ' ';
            line += std::to_string(p.normalized);
        }
        out(line);
    }
    for (const auto& master : mm.design_positions) {
        std::string line = "mm_master";
        for (double v : master) {
            char buf[32];
            // %g keeps positions short, printing 0.5 rather than 0.500000.
            std::snprintf(buf, sizeof buf, " %g", v);
            line += buf;
        }
        out(line);
    }
}

}  // namespace

void print_type1_dictionaries(const font::Font& font) {
    if (!font.type1) return;
    const font::Type1Face& t = *font.type1;
    const font::Type1Metadata& m = t.metadata;
    out("fontname " + m.font_name);
    out("weight " + m.weight);
    if (m.version) out("version " + *m.version);
    if (m.notice) out("notice " + *m.notice);
    if (m.full_name) out("full_name " + *m.full_name);
    out("italic_angle " + std::to_string(m.italic_angle));
    out("fixed_pitch " + std::to_string(m.is_fixed_pitch ? 1 : 0));
    // Encoding and Private values are printed only for the plain Type 1 kind; other kinds that
    // carry Type 1 data skip them.
    if (font.kind == font::FaceKind::Type1) {
        if (!t.encoding) {
            out("encoding none");
        } else {
            out(std::string("encoding ") + encoding_name(t.encoding->kind));
            for (std::size_t code = 0; code < t.encoding->names.size(); ++code) {
                // Codes left at .notdef are skipped, so only named codes produce entry lines.
                if (t.encoding->names[code] != ".notdef") {
                    out("encoding_entry " + std::to_string(code) + " " + t.encoding->names[code]);
                }
            }
        }
        print_private(t.private_dict);
    }
    if (t.multiple_master) {
        print_multiple_master(*t.multiple_master);
        out("mm_weights" + join(std::span<const std::int32_t>(font.type1_mm_weights)));
    }
    if (t.cid) {
        out("cid " + t.cid->registry + " " + t.cid->ordering + " " + std::to_string(t.cid->supplement) + " " +
            std::to_string(t.cid->cid_count));
    }
}

int type1_outline_command(const font::Font& font, const std::string& glyph) {
    // A face without Type 1 data uses this empty vector, so no name lines are added.
    static const std::vector<font::Type1GlyphProgram> none;
    const auto& programs = font.type1 ? font.type1->glyph_programs : none;
    const bool cid = font.kind == font::FaceKind::CidType1;
    // CID-keyed faces take their glyph count from maxp, and each in-range glyph prints as an empty
    // outline with zero advance; other faces count their glyph programs.
    const std::uint32_t count = cid ? font.data().maxp.num_glyphs : static_cast<std::uint32_t>(programs.size());
    return print_glyphs(glyph, count, [&](std::uint16_t g, bool& failed) {
        if (cid && g < count) return describe_glyph(g, tt::glyf::GlyphOutline{}, 0);
        auto program = font.type1_glyph_program(g);
        if (!program) failed = true;
        std::string s = program ? describe_glyph(g, font::type1_hinter_outline(*program), program->advance)
                                : describe_error(g, program.error());
        // The name line is inserted just after the first line of the text, which is the glyph or
        // error line.
        if (g < programs.size()) s.insert(s.find('\n') + 1, "name " + programs[g].name + "\n");
        return s;
    });
}

}  // namespace lettrine_dump
