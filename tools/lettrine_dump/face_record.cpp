/*
 * Implements the record command. It reads options in pairs, loads the whole font file into memory,
 * opens one face through the handle layer and prints the face record. Then it runs the optional
 * charmap selection, character size, glyph lookups, kerning pairs and glyph loads. Every output
 * line goes through out(), mostly via line(), which joins a key and numbers with single spaces.
 * The select and size calls change the face in place before the later steps run, so lookups,
 * kerning and loads see the selected charmap and the set size.
 */
#include "face_record.hpp"

#include "slot_record.hpp"

#include "lettrine/ffi/handles/face_ops.hpp"
#include "tools/lettrine_dump/print.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

namespace lettrine_dump {

namespace {

using namespace lettrine::ffi::handles;

// An absent string prints as "-" so each name line keeps a field after its key; a present string
// is printed as it is.
std::string text_or_dash(const std::optional<std::string>& s) { return s ? *s : "-"; }

// Appends each value with std::to_string after a space, so every value must be arithmetic;
// line("bbox", -10, 0, 500, 700) prints "bbox -10 0 500 700".
template <class... V>
void line(const std::string& key, V... values) {
    std::string s = key;
    ((s += " " + std::to_string(values)), ...);
    out(s);
}

// Two uppercase hex digits per byte, in array order: {0x0A, 0xFF} becomes "0AFF".
template <std::size_t N>
std::string hex_bytes(const std::array<std::uint8_t, N>& bytes) {
    std::string s;
    char buf[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
    }
    return s;
}

// Prints one line per table the record holds, always in this order, and skips an absent table with
// no placeholder line.
void print_tables(const LT_Face& r) {
    if (const auto& h = r.head) {
        line("head", h->Table_Version, h->Font_Revision, h->CheckSum_Adjust, h->Magic_Number, h->Flags, h->Units_Per_EM,
             h->Created[0], h->Created[1], h->Modified[0], h->Modified[1], h->xMin, h->yMin, h->xMax, h->yMax,
             h->Mac_Style, h->Lowest_Rec_PPEM, h->Font_Direction, h->Index_To_Loc_Format, h->Glyph_Data_Format);
    }
    if (const auto& m = r.maxp) {
        line("maxp", m->version, m->numGlyphs, m->maxPoints, m->maxContours, m->maxCompositePoints,
             m->maxCompositeContours, m->maxZones, m->maxTwilightPoints, m->maxStorage, m->maxFunctionDefs,
             m->maxInstructionDefs, m->maxStackElements, m->maxSizeOfInstructions, m->maxComponentElements,
             m->maxComponentDepth);
    }
    // hhea and vhea are both held as TT_HoriHeader, so one lambda prints either under its own key.
    auto metrics = [](const char* key, const TT_HoriHeader& h) {
        line(key, h.Version, h.Ascender, h.Descender, h.Line_Gap, h.advance_Width_Max, h.min_Left_Side_Bearing,
             h.min_Right_Side_Bearing, h.xMax_Extent, h.caret_Slope_Rise, h.caret_Slope_Run, h.caret_Offset,
             h.metric_Data_Format, h.number_Of_HMetrics);
    };
    if (r.hhea) metrics("hhea", *r.hhea);
    if (r.vhea) metrics("vhea", *r.vhea);
    if (const auto& p = r.post) {
        line("post", p->FormatType, p->italicAngle, p->underlinePosition, p->underlineThickness, p->isFixedPitch,
             p->minMemType42, p->maxMemType42, p->minMemType1, p->maxMemType1);
    }
    if (const auto& c = r.pclt) {
        line("pclt", c->Version, c->FontNumber, c->Pitch, c->xHeight, c->Style, c->TypeFamily, c->CapHeight,
             c->SymbolSet, c->StrokeWeight, c->WidthType, c->SerifStyle);
        // The fixed byte arrays are printed as hex rather than as text, so no byte is lost at a
        // null.
        out("pclt_strings " + hex_bytes(c->TypeFace) + " " + hex_bytes(c->CharacterComplement) + " " +
            hex_bytes(c->FileName));
    }
    if (const auto& o = r.os2) {
        line("os2", o->version, o->x_avg_char_width, o->us_weight_class, o->fs_type, o->fs_selection,
             o->s_typo_ascender, o->s_typo_descender, o->s_typo_line_gap, o->us_win_ascent, o->us_win_descent,
             o->ul_unicode_range1, o->ul_code_page_range1);
    }
}

void print_record(const LT_Face& r) {
    line("num_faces", r.num_faces);
    line("face_index", r.face_index);
    line("face_flags", r.face_flags);
    line("style_flags", r.style_flags);
    line("num_glyphs", r.num_glyphs);
    out("family " + text_or_dash(r.family_name));
    out("style " + text_or_dash(r.style_name));
    out("postscript " + text_or_dash(r.postscript_name));
    if (const auto& ps = r.ps_font_info) {
        out("ps_version " + text_or_dash(ps->version));
        out("ps_notice " + text_or_dash(ps->notice));
        out("ps_full_name " + text_or_dash(ps->full_name));
        out("ps_family_name " + text_or_dash(ps->family_name));
        out("ps_weight " + text_or_dash(ps->weight));
    }
    for (const auto& axis : r.mm_axis_names) out("mm_axis_name " + axis);
    // The cid line appears when either the registry or the ordering is present, with "-" standing
    // for the missing one.
    if (r.cid_registry || r.cid_ordering) {
        out("cid " + text_or_dash(r.cid_registry) + " " + text_or_dash(r.cid_ordering) + " " +
            std::to_string(r.cid_supplement));
    }
    line("bbox", r.bbox.xMin, r.bbox.yMin, r.bbox.xMax, r.bbox.yMax);
    line("metrics", r.units_per_EM, r.ascender, r.descender, r.height, r.max_advance_width, r.max_advance_height,
         r.underline_position, r.underline_thickness);
    for (const auto& s : r.available_sizes) line("available_size", s.height, s.width, s.size, s.x_ppem, s.y_ppem);
    // charmap_metadata is read at the same index as charmaps, pairing each charmap with its format
    // and language.
    for (std::size_t i = 0; i < r.charmaps.size(); ++i) {
        const auto& c = r.charmaps[i];
        out("charmap " + tag_text(c.encoding) + " " + std::to_string(c.platform_id) + " " +
            std::to_string(c.encoding_id) + " " + std::to_string(r.charmap_metadata[i].format) + " " +
            std::to_string(r.charmap_metadata[i].language));
    }
    line("charmap_selected", r.charmap);
    line("stream_pos", r.stream.pos);
    std::size_t assigned = 0;
    // Counts the entries with bit 0x2000 set; the line gives the map's size and then that count.
    for (const auto w : r.glyph_style_map) assigned += (w & 0x2000) != 0;
    line("style_map", r.glyph_style_map.size(), assigned);
    print_tables(r);
}

void print_size(const LT_Face& r) {
    const auto& m = r.size_metrics;
    line("size_metrics", m.x_ppem, m.y_ppem, m.x_scale, m.y_scale, m.ascender, m.descender, m.height, m.max_advance);
}

// Succeeds only when the whole text is one number in base, with no sign or prefix; an empty
// string, "12x" or a value beyond 64 bits fails.
bool parse_u64(std::string_view s, std::uint64_t& v, int base = 10) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    return ec == std::errc() && end == s.data() + s.size();
}

// Numbers in `base` separated by commas, each below 2^32.
bool parse_list(std::string_view list, int base, std::vector<std::uint32_t>& values) {
    // Appends to values rather than replacing them, so a repeated option adds to its list. "1A,20"
    // in base 16 gives 26 and 32; a trailing comma simply ends the loop, but an empty item as in
    // "1,,2" fails.
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::uint64_t v = 0;
        if (!parse_u64(list.substr(0, comma), v, base) || v > 0xFFFFFFFF) return false;
        values.push_back(static_cast<std::uint32_t>(v));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return true;
}

// Reports an option error on stderr and gives exit status 2, apart from status 1 for a font that
// cannot be read or opened.
int bad_option(const char* why) {
    std::fprintf(stderr, "lettrine_dump record: %s\n", why);
    return 2;
}

}  // namespace

int record_command(const std::string& path, std::span<const std::string_view> args) {
    std::uint64_t face_index = 0;
    std::optional<std::uint32_t> select;
    std::optional<std::int64_t> char_size;
    std::vector<std::uint32_t> chars;
    std::vector<std::uint32_t> loads;
    std::uint32_t load_flags = 0;
    // A recognised name with a valid value consumes both entries through the ++i below. Anything
    // else ends with "unknown option", including a missing or malformed value for a known name;
    // only --chars and --load report their own error.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        std::uint64_t v = 0;
        if (args[i] == "--face" && has_value && parse_u64(args[i + 1], v)) {
            face_index = v;
        } else if (args[i] == "--select" && has_value && args[i + 1].size() == 4) {
            std::uint32_t tag = 0;
            // Packs the four characters big-endian with the first in the top byte: "ABCD" gives
            // 0x41424344.
            for (char c : args[i + 1]) tag = tag << 8 | static_cast<std::uint8_t>(c);
            select = tag;
        } else if (args[i] == "--char-size" && has_value && parse_u64(args[i + 1], v) && v <= 0x7FFFFFFF) {
            char_size = static_cast<std::int64_t>(v);
        } else if (args[i] == "--chars" && has_value) {
            // Hexadecimal code points separated by commas.
            if (!parse_list(args[i + 1], 16, chars)) return bad_option("bad --chars");
        } else if (args[i] == "--load" && has_value) {
            // Decimal glyph indexes separated by commas.
            if (!parse_list(args[i + 1], 10, loads)) return bad_option("bad --load");
        } else if (args[i] == "--load-flags" && has_value && parse_u64(args[i + 1], v, 16) && v <= 0xFFFFFFFF) {
            load_flags = static_cast<std::uint32_t>(v);
        } else {
            return bad_option("unknown option");
        }
        ++i;
    }
    // The whole file is read into memory because the face is opened from a byte buffer, not from
    // the path.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lettrine_dump: cannot read %s\n", path.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto face = LT_Open_Memory_Face(LT_Library{}, file, static_cast<std::int64_t>(face_index));
    if (!face) {
        std::fprintf(stderr, "code %d\n", face.error());
        return 1;
    }
    print_record(*face);
    // Prints the select call's code and then the record's charmap, so after a failed selection the
    // line shows which charmap stayed.
    if (select) line("select " + tag_text(*select), LT_Select_Charmap(*face, *select), face->charmap);
    if (char_size) {
        line("char_size", *char_size, LT_Set_Char_Size(*face, *char_size));
        print_size(*face);
    }
    std::vector<std::uint32_t> glyphs;
    for (const std::uint32_t c : chars) {
        glyphs.push_back(LT_Glyph_Index_For_Char(*face, c));
        line("glyph", c, glyphs.back());
    }
    // Covers every ordered pair, a glyph with itself included, so n code points give n*n kern
    // lines; a and b index chars and glyphs alike because both were filled in the same order.
    for (std::size_t a = 0; a < glyphs.size(); ++a) {
        for (std::size_t b = 0; b < glyphs.size(); ++b) {
            line("kern", chars[a], chars[b], LT_Pair_Kerning(*face, glyphs[a], glyphs[b]));
        }
    }
    // A failed load prints its code and the loop goes on; the command still returns 0.
    for (const std::uint32_t g : loads) {
        const auto slot = LT_Load_Glyph(*face, g, load_flags);
        if (slot) print_slot_record(g, *slot);
        else line("slot " + std::to_string(g) + " code", slot.error());
    }
    return 0;
}

}  // namespace lettrine_dump
