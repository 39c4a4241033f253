// lettrine_dump COMMAND FONT [--face N] [options]
//
// Prints what the font engine reads from a font file, one fact per line:
//   info FONT      size, faces, tables, upem, head flags, glyph count, one
//                  "charmap (p,e) fN" line per charmap, "default N", names
//   cmap FONT      "U+XXXX -> gid" for every mapped code point of the default
//                  charmap (--charmap I: of entry I; --char-index: the
//                  face-wide lookup of format 12 then format 4 subtables)
//   names FONT     every kept name record, then the chosen names
//   hmtx FONT      "GID advance lsb" per glyph
//   os2 FONT       "field value" per OS/2 field
//   post FONT      the header fields, then "GID name" per glyph
//   fvar, vary     the variation tables (see variations.hpp)
//   outline FONT GLYPH  one glyph's outline, or every glyph's (see outline.hpp;
//                  Type 1 glyph programs: type1_info.hpp)
//   cff FONT       what is read of the CFF or CFF2 table (see cff_info.hpp)
//   render OUTLINE renders a hand-written outline to PNM (see render_outline.hpp)
//   render FONT --size PX ... TEXT renders a sheet of glyphs, and load FONT
//                  GLYPH prints loaded glyphs (see glyph_load.hpp)
//   info also prints what the opened face reports; bitmap FONT GLYPH writes
//   an embedded bitmap (see face_info.hpp)
//   record FONT    the handle layer's face record and face operations (see
//                  face_record.hpp)
// Errors print the engine's message and exit with status 1; a bad command
// line exits with status 2.
#include "face_tables.hpp"
#include "cff_info.hpp"
#include "face_info.hpp"
#include "face_record.hpp"
#include "glyph_load.hpp"
#include "outline.hpp"
#include "own_face.hpp"
#include "render_outline.hpp"
#include "type1_info.hpp"
#include "variations.hpp"

#include "lettrine/be_reader.hpp"

#include "lettrine/api/face.hpp"
#include "lettrine/font.hpp"
#include "lettrine/font/readers.hpp"
#include "lettrine/tt/hhea.hpp"
#include "lettrine/tt/hmtx.hpp"
#include "lettrine/tt/os2.hpp"
#include "lettrine/tt/post.hpp"
#include "tools/lettrine_dump/print.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace lettrine;
using lettrine_dump::fail;
using lettrine_dump::out;
using lettrine_dump::FaceTables;

// Holds the parsed command line for the commands main handles itself; fields stay at their
// defaults when their option is absent.
struct Options {
    std::string command;
    std::string path;
    std::uint64_t face = 0;
    // Explicit charmap entry index for cmap; when empty, the default Unicode charmap is used.
    std::optional<std::size_t> charmap;
    bool char_index = false;
    std::optional<std::string> coords;
    // Named-instance index, limited to 16 bits when parsed.
    std::optional<std::uint32_t> instance;
    std::string glyph;
    std::optional<float> size;
    std::uint32_t strike = 0;
    // One coordinate list per --move, applied in the order given.
    std::vector<std::string> moves;
};

// Uppercase hex zero-padded to at least `width` digits: hex(0x41, 4) gives "0041", hex(0x1F600, 4)
// gives "1F600", and width 0 gives no padding.
std::string hex(std::uint64_t v, int width = 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llX", width, static_cast<unsigned long long>(v));
    return buf;
}

// Two hex digits per byte, with no separators: bytes 0x00, 0x41 give "0041".
std::string quoted_hex(std::span<const std::uint8_t> bytes) {
    std::string s;
    for (std::uint8_t b : bytes) s += hex(b, 2);
    return s;
}

// Prints the reason and the synopsis; 2 is the status for a bad command line.
int usage(const char* why) {
    std::fprintf(stderr,
                 "lettrine_dump: %s\nusage: lettrine_dump {info|cmap|names|hmtx|os2|post|fvar|vary|outline|cff|bitmap|record|render|load} FONT [GLYPH] "
                 "[--face N] [--charmap I | --char-index] [--coords V,V,... | --instance I] [--size S] [--strike I]\n",
                 why);
    return 2;
}

// Decimal only and whole-string, so "0x10" is rejected here.
bool parse_number(std::string_view s, std::uint64_t& v) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
}

int info(const FaceTables& face) {
    out("size " + std::to_string(face.file.size()));
    out("faces " + std::to_string(face.face_count));
    out("tables " + std::to_string(face.directory.size()));
    auto head = face.table(tt::make_tag("head"));
    // 54 bytes is the full head table; flags are read at offset 16 and unitsPerEm at offset 18.
    if (!head || head->size() < 54) return fail(error::FontError(error::FontError::Kind::InvalidTrueTypeFont, "head table missing or too short"));
    const be_reader::BeReader h(*head);
    out("upem " + std::to_string(h.u16_in(18)));
    out("flags 0x" + hex(h.u16_in(16)));
    auto maxp = face.maxp();
    if (!maxp) return fail(maxp.error());
    out("glyphs " + std::to_string(maxp->num_glyphs));
    const auto cmap = face.cmap();
    for (const auto& c : font::sfnt_charmaps(cmap)) {
        out("charmap (" + std::to_string(c.platform_id) + "," + std::to_string(c.encoding_id) + ") f" +
            std::to_string(c.format));
    }
    if (auto d = font::default_unicode_charmap_index(cmap.entries)) out("default " + std::to_string(*d));
    // A missing or unparsable name table is skipped without error, so info still succeeds.
    if (auto names = face.table(tt::make_tag("name"))) {
        auto parsed = tt::name::parse_name(*names);
        if (parsed) {
            // The wws flag steers which name records family_name and subfamily_name choose.
            const bool wws = face.wws();
            out("family " + tt::name::family_name(parsed->records, wws));
            out("subfamily " + tt::name::subfamily_name(parsed->records, wws));
            if (parsed->postscript_name) out("postscript " + *parsed->postscript_name);
        }
    }
    return 0;
}

int cmap(const FaceTables& face, const Options& opt) {
    const auto table = face.cmap();
    const tt::cmap::CharmapEntry* entry = nullptr;
    if (!opt.char_index) {
        // Without --charmap, a face lacking a default Unicode charmap yields no index, which is
        // reported below.
        const auto index = opt.charmap ? opt.charmap : font::default_unicode_charmap_index(table.entries);
        // Both a missing default and an out-of-range --charmap exit with the command-line status
        // 2.
        if (!index || *index >= table.entries.size()) return usage("no such charmap");
        entry = &table.entries[*index];
    }
    std::string text;
    // Tries all 1,114,112 code points; glyph 0 means unmapped and is skipped.
    for (std::uint32_t c = 0; c <= 0x10FFFF; ++c) {
        const std::uint32_t g = entry != nullptr ? table.lookup(*entry, c) : table.char_index(c).value_or(0);
        if (g == 0) continue;
        // Output is built in one string and written with a single fwrite; hex(c, 4) gives U+0041
        // but five or six digits beyond the BMP.
        text += "U+" + hex(c, 4) + " -> " + std::to_string(g) + "\n";
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int names(const FaceTables& face) {
    auto bytes = face.table(tt::make_tag("name"));
    if (!bytes) return fail(error::FontError(error::FontError::Kind::InvalidTrueTypeFont, "name table missing"));
    auto t = tt::name::parse_name(*bytes);
    if (!t) return fail(t.error());
    out("format " + std::to_string(t->format));
    for (const auto& r : t->records) {
        std::string line = "record " + std::to_string(r.name_id) + " " + std::to_string(r.platform_id) + " " +
                           std::to_string(r.encoding_id) + " " + std::to_string(r.language_id) + " " +
                           quoted_hex(r.bytes());
        // Only platform 0 and 3 records get a decoded UTF-16BE text after the hex; other platforms
        // print the raw bytes only.
        if (r.platform_id == 0 || r.platform_id == 3) line += " " + tt::name::decode_utf16be_bytes(r.bytes());
        out(line);
    }
    const bool wws = face.wws();
    out("family " + tt::name::family_name(t->records, wws));
    out("subfamily " + tt::name::subfamily_name(t->records, wws));
    if (t->postscript_name) out("postscript " + *t->postscript_name);
    return 0;
}

int hmtx(const FaceTables& face) {
    auto hhea_bytes = face.table(tt::make_tag("hhea"));
    auto hmtx_bytes = face.table(tt::make_tag("hmtx"));
    if (!hhea_bytes || !hmtx_bytes) {
        return fail(error::FontError(error::FontError::Kind::InvalidTrueTypeFont, "hhea or hmtx table missing"));
    }
    auto hhea = tt::hhea::parse_hhea(*hhea_bytes);
    if (!hhea) return fail(hhea.error());
    auto maxp = face.maxp();
    if (!maxp) return fail(maxp.error());
    // number_of_h_metrics and the glyph count are passed so the parser can cover the glyphs past
    // the last full metric.
    auto t = tt::hmtx::parse_hmtx(*hmtx_bytes, hhea->number_of_h_metrics, maxp->num_glyphs);
    if (!t) return fail(t.error());
    std::string text;
    for (std::uint32_t g = 0; g < maxp->num_glyphs; ++g) {
        std::uint16_t advance = 0;
        std::int16_t lsb = 0;
        // Stops at the first glyph whose metric cannot be read, leaving the lines printed so far.
        if (!t->metric(g, advance, lsb)) break;
        text += std::to_string(g) + " " + std::to_string(advance) + " " + std::to_string(lsb) + "\n";
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int os2(const FaceTables& face) {
    auto bytes = face.table(tt::make_tag("OS/2"));
    // A missing table and a failed parse both end up as nullopt and share one error.
    auto t = bytes ? tt::os2::parse_os2(*bytes) : std::nullopt;
    if (!t) return fail(error::FontError(error::FontError::Kind::InvalidTrueTypeFont, "OS/2 table missing or short"));
    // Widening every field to long long lets signed and unsigned fields print as plain decimals.
    auto field = [](const char* name, long long v) { out(std::string(name) + " " + std::to_string(v)); };
    field("version", t->version);
    field("xAvgCharWidth", t->x_avg_char_width);
    field("usWeightClass", t->us_weight_class);
    field("usWidthClass", t->us_width_class);
    field("fsType", t->fs_type);
    field("ySubscriptXSize", t->y_subscript_x_size);
    field("ySubscriptYSize", t->y_subscript_y_size);
    field("ySubscriptXOffset", t->y_subscript_x_offset);
    field("ySubscriptYOffset", t->y_subscript_y_offset);
    field("ySuperscriptXSize", t->y_superscript_x_size);
    field("ySuperscriptYSize", t->y_superscript_y_size);
    field("ySuperscriptXOffset", t->y_superscript_x_offset);
    field("ySuperscriptYOffset", t->y_superscript_y_offset);
    field("yStrikeoutSize", t->y_strikeout_size);
    field("yStrikeoutPosition", t->y_strikeout_position);
    field("sFamilyClass", t->s_family_class);
    // Byte arrays print as concatenated hex rather than as numbers.
    out("panose " + quoted_hex(t->panose));
    field("ulUnicodeRange1", t->ul_unicode_range1);
    field("ulUnicodeRange2", t->ul_unicode_range2);
    field("ulUnicodeRange3", t->ul_unicode_range3);
    field("ulUnicodeRange4", t->ul_unicode_range4);
    out("achVendID " + quoted_hex(t->ach_vend_id));
    field("fsSelection", t->fs_selection);
    field("usFirstCharIndex", t->us_first_char_index);
    field("usLastCharIndex", t->us_last_char_index);
    field("sTypoAscender", t->s_typo_ascender);
    field("sTypoDescender", t->s_typo_descender);
    field("sTypoLineGap", t->s_typo_line_gap);
    field("usWinAscent", t->us_win_ascent);
    field("usWinDescent", t->us_win_descent);
    field("ulCodePageRange1", t->ul_code_page_range1);
    field("ulCodePageRange2", t->ul_code_page_range2);
    field("sxHeight", t->sx_height);
    field("sCapHeight", t->s_cap_height);
    field("usDefaultChar", t->us_default_char);
    field("usBreakChar", t->us_break_char);
    field("usMaxContext", t->us_max_context);
    field("usLowerOpticalPointSize", t->us_lower_optical_point_size);
    field("usUpperOpticalPointSize", t->us_upper_optical_point_size);
    return 0;
}

int post(const FaceTables& face) {
    auto bytes = face.table(tt::make_tag("post"));
    auto t = bytes ? tt::post::parse_post(*bytes) : std::nullopt;
    if (!t) return fail(error::FontError(error::FontError::Kind::InvalidTrueTypeFont, "post table missing or short"));
    out("version 0x" + hex(t->version, 8));
    out("underlinePosition " + std::to_string(t->underline_position));
    out("underlineThickness " + std::to_string(t->underline_thickness));
    out("isFixedPitch " + std::to_string(t->is_fixed_pitch));
    std::string text;
    // Lists one line per glyph_name_index entry; a glyph without a name prints its GID followed by
    // an empty name.
    for (std::uint32_t g = 0; g < t->glyph_name_index.size(); ++g) {
        text += std::to_string(g) + " " + std::string(t->glyph_name(g).value_or("")) + "\n";
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    // Drops the program name, so args[0] is the command.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() < 2) return usage("a command and a font file are needed");
    // A bare "render OUTLINE" renders an outline file; it must be tested before the general render
    // check at 431, which takes any longer render command.
    if (args[0] == "render" && args.size() == 2) return lettrine_dump::render_command(std::string(args[1]));
    if (args[0] == "record") {
        // record gets every word after the path and parses them itself.
        return lettrine_dump::record_command(std::string(args[1]), std::span(args).subspan(2));
    }
    // render and load hand the whole argument list, command included, to their own parser.
    if (args[0] == "render") return lettrine_dump::sheet_command(args);
    if (args[0] == "load") return lettrine_dump::load_command(args);
    opt.command = args[0];
    opt.path = args[1];
    std::size_t first_option = 2;
    // outline and bitmap take a glyph word before any option.
    if (opt.command == "outline" || opt.command == "bitmap") {
        if (args.size() < 3) return usage("outline and bitmap need a glyph index");
        opt.glyph = args[2];
        first_option = 3;
    }
    for (std::size_t i = first_option; i < args.size(); ++i) {
        std::uint64_t v = 0;
        if (args[i] == "--face" && i + 1 < args.size() && parse_number(args[i + 1], v)) {
            opt.face = v;
            ++i;
        } else if (args[i] == "--charmap" && i + 1 < args.size() && parse_number(args[i + 1], v)) {
            opt.charmap = static_cast<std::size_t>(v);
            ++i;
        } else if (args[i] == "--coords" && i + 1 < args.size()) {
            opt.coords = std::string(args[i + 1]);
            ++i;
        } else if (args[i] == "--instance" && i + 1 < args.size() && parse_number(args[i + 1], v) && v <= 0xFFFF) {
            opt.instance = static_cast<std::uint32_t>(v);
            ++i;
        } else if (args[i] == "--size" && i + 1 < args.size()) {
            const std::string text(args[i + 1]);
            char* end = nullptr;
            const float size = std::strtof(text.c_str(), &end);
            // Only trailing text is rejected here; unlike --size for the load commands, zero and
            // negative sizes are accepted.
            if (end != text.c_str() + text.size()) return usage("bad --size");
            opt.size = size;
            ++i;
        } else if (args[i] == "--strike" && i + 1 < args.size() && parse_number(args[i + 1], v) && v <= 0xFFFF) {
            opt.strike = static_cast<std::uint32_t>(v);
            ++i;
        } else if (args[i] == "--move" && i + 1 < args.size()) {
            opt.moves.emplace_back(args[i + 1]);
            ++i;
        } else if (args[i] == "--char-index") {
            opt.char_index = true;
        } else {
            return usage("unknown option");
        }
    }
    std::ifstream in(opt.path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lettrine_dump: cannot read %s\n", opt.path.c_str());
        return 1;
    }
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<font::Font> opened;
    if (opt.command == "info" || opt.command == "bitmap") {
        // Opened as the engine opens any font file: the probe decides.
        const std::uint64_t word = opt.face | std::uint64_t{opt.instance.value_or(0)} << 16;
        auto font = font::Font::memory_face(file, word, 0);
        if (!font) return fail(font.error());
        // bitmap needs the opened font only, never the table view.
        if (opt.command == "bitmap") return lettrine_dump::bitmap_command(*font, opt.glyph, opt.strike);
        // Each move wraps the font in an api::Face, sets the coordinates, then takes the font
        // back, so the next move starts from the moved font.
        for (const auto& coords : opt.moves) {
            api::Face face(std::move(*font));
            auto values = lettrine_dump::parse_coords(coords);
            if (!values) return usage("bad --move coordinates");
            if (auto moved = face.set_var_design_coordinates(*values); !moved) return fail(moved.error());
            font = std::move(face.font());
        }
        // Faces without SFNT tables report what their own reader kept.
        if (font->kind != font::FaceKind::Sfnt) return lettrine_dump::own_face_info_command(*font, opt.size);
        // Kept so that, after the table facts, face_info_command can report on the same opened
        // font.
        opened = std::move(*font);
    }
    if (!opened && (opt.command == "cmap" || opt.command == "outline")) {
        // Faces of their own format answer these themselves.
        auto own = font::Font::memory_face(file, opt.face, 0);
        // A face that fails to open is treated as SFNT and takes the table path below, so *own is
        // only used when opening succeeded.
        const font::FaceKind kind = own ? own->kind : font::FaceKind::Sfnt;
        if (opt.command == "outline" && (kind == font::FaceKind::Type1 || kind == font::FaceKind::CidType1)) {
            return lettrine_dump::type1_outline_command(*own, opt.glyph);
        }
        // Type 42 is excluded because it carries SFNT data, which the table path answers.
        if (opt.command == "cmap" && kind != font::FaceKind::Sfnt && kind != font::FaceKind::Type42) {
            return lettrine_dump::own_face_cmap_command(*own);
        }
    }
    // A Type 42 file answers the table commands with the SFNT data it carries.
    if (!opened) {
        // Only a Type 42 file yields SFNT data; any other file is left as read.
        if (auto sfnt = font::type42_sfnt_data(file)) file = std::move(*sfnt);
    }
    auto face = lettrine_dump::open_face(std::move(file), opt.face);
    if (!face) return fail(face.error());
    // info prints the table facts first and stops at the first failing status before the opened
    // face's report.
    if (opened) {
        if (const int status = info(*face); status != 0) return status;
        return lettrine_dump::face_info_command(*opened, opt.size);
    }
    if (opt.command == "cmap") return cmap(*face, opt);
    if (opt.command == "names") return names(*face);
    if (opt.command == "hmtx") return hmtx(*face);
    if (opt.command == "os2") return os2(*face);
    if (opt.command == "post") return post(*face);
    if (opt.command == "fvar") return lettrine_dump::fvar_command(*face);
    if (opt.command == "vary") return lettrine_dump::vary_command(*face, opt.coords, opt.instance);
    if (opt.command == "cff") return lettrine_dump::cff_command(*face);
    if (opt.command == "outline") return lettrine_dump::outline_command(*face, opt.glyph, opt.coords, opt.instance);
    // An unknown command is only reported after the font was read and parsed, so a bad font path
    // hides it behind status 1.
    return usage("unknown command");
}
