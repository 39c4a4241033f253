// The faces of Type 1 (PFB) and CID-keyed Type 1 files: the dictionaries
// read in their order (metadata, multiple-master data, FontInfo, Private,
// encoding, CharStrings, Subrs), then the made-up per-face record at 1000 units
// per em and what every opened face gets.
#include "lettrine/font/font_face.hpp"
#include "lettrine/font/outline_font_data.hpp"
#include "lettrine/font/readers.hpp"
#include "lettrine/font/type1_glyph_names.hpp"
#include "lettrine/utf8.hpp"

#include <algorithm>
#include <string_view>

namespace lettrine::font {

using error::FontResult;

namespace {

constexpr std::int32_t kType1UnitsPerEm = 1000;

// What both kinds of face get once their dictionaries are read.
Font finish_face(std::shared_ptr<tables::FontData> shared, std::shared_ptr<const Type1Face> type1, FaceKind kind,
                 float char_size) {
    Font font;
    font.kind = kind;
    font.italic = type1->metadata.italic_angle != 0;
    font.font_data = shared;
    const std::int32_t size_26_6 = char_size_26_6(char_size);
    if (kind == FaceKind::Type1) {
        font.set_active_size(SizeMetrics::from_char_size(size_26_6, size_26_6, *shared));
    } else {
        font.set_active_size(SizeMetrics::try_from_char_size(size_26_6, size_26_6, *shared)
                                 .value_or(SizeMetrics::from_pixel_size(1, 1, *shared)));
    }
    // A CID-keyed face lists no charmap, so none is selected.
    font.charmap_index = kind == FaceKind::Type1 ? 0 : -1;
    font.family_name = shared->name->family_name;
    font.style_name = shared->name->subfamily_name;
    font.char_size = char_size;
    if (type1->multiple_master) font.type1_mm_weights = type1->multiple_master->weight_vector;
    font.type1 = std::move(type1);
    return font;
}

}  // namespace

FontResult<Font> type1_face(std::span<const std::uint8_t> data, float char_size) {
    auto clear = type1_clear_text(data);
    // Without PFB segments the dictionary ends at the eexec keyword: what
    // follows is the enciphered part (hexadecimal or raw bytes), not
    // dictionary text, and is never read as such.
    if (clear && clear->size() == data.size()) {
        const std::string_view whole(reinterpret_cast<const char*>(data.data()), data.size());
        constexpr std::string_view kEexec = "eexec";
        if (const std::size_t at = whole.find(kEexec); at != std::string_view::npos) {
            clear = data.first(at + kEexec.size());
        }
    }
    if (!clear || clear->size() < 2 || (*clear)[0] != '%' || (*clear)[1] != '!') {
        return error::invalid_truetype_font("missing Type 1 clear-text dictionary");
    }
    auto meta = parse_type1_metadata(*clear);
    if (!meta) return std::unexpected(meta.error());
    // parse_type1_metadata has checked the text is UTF-8.
    const std::string_view text(reinterpret_cast<const char*>(clear->data()), clear->size());
    auto mm = parse_type1_multiple_master(text);
    if (!mm) return std::unexpected(mm.error());

    auto face = std::make_shared<Type1Face>();
    face->metadata = std::move(*meta);
    face->multiple_master = std::move(*mm);
    face->font_info = type1_font_info_from_metadata(face->metadata);
    const auto private_bytes = type1_eexec_private_bytes(data);
    if (private_bytes) face->private_dict = parse_type1_private(utf8::decode_lossy(*private_bytes));
    auto encoding = parse_type1_encoding(text);
    if (!encoding) return std::unexpected(encoding.error());
    face->encoding = std::move(*encoding);
    if (!private_bytes) return error::invalid_truetype_font("Type 1 eexec private dictionary is missing");
    auto programs = parse_type1_charstrings(*private_bytes, face->private_dict.len_iv);
    if (!programs) return std::unexpected(programs.error());
    face->glyph_programs = std::move(*programs);
    face->subrs = parse_type1_subrs(*private_bytes, face->private_dict.len_iv);
    // Glyph 0 is what a character without a glyph draws, and an answer of 0
    // means "no glyph": the font's own .notdef takes that place, swapped with
    // whatever the CharStrings dictionary lists first (a font beginning with
    // "A" would otherwise draw an A for every missing character). Every
    // other glyph keeps its position.
    auto& glyphs = face->glyph_programs;
    const auto notdef = std::find_if(glyphs.begin(), glyphs.end(),
                                     [](const Type1GlyphProgram& g) { return g.name == ".notdef"; });
    if (notdef != glyphs.end()) std::iter_swap(glyphs.begin(), notdef);

    // The one long metric stands for every glyph: the first glyph's advance.
    std::int32_t default_advance = 0;
    if (!face->glyph_programs.empty()) {
        if (auto first = run_type1_glyph_program(*face, 0)) {
            default_advance = std::max(first->advance, 0);
        }
    }
    auto shared = non_sfnt_outline_font_data(data, face->metadata,
                                             static_cast<std::int32_t>(face->glyph_programs.size()),
                                             kType1UnitsPerEm, default_advance, 0, char_size);
    // The automatic hinter measures a face through its character map and
    // font-unit outlines: this face's are its glyph names and programs.
    shared->cmap = type1_unicode_cmap(face->glyph_programs);
    shared->program_outlines = [programs = std::shared_ptr<const Type1Face>(face)](
                                   std::uint16_t glyph) -> FontResult<tt::glyf::GlyphOutline> {
        auto program = run_type1_glyph_program(*programs, glyph);
        if (!program) return std::unexpected(program.error());
        return type1_hinter_outline(*program);
    };
    return finish_face(std::move(shared), std::move(face), FaceKind::Type1, char_size);
}

FontResult<Font> cid_type1_face(std::span<const std::uint8_t> data, float char_size) {
    const auto text = type1_clear_text(data);
    if (!text) return error::invalid_truetype_font("missing CID Type 1 dictionary");
    auto parsed = parse_cid_type1_metadata(*text);
    if (!parsed) return std::unexpected(parsed.error());
    auto face = std::make_shared<Type1Face>();
    face->metadata = std::move(parsed->metadata);
    face->font_info = type1_font_info_from_metadata(face->metadata);
    face->cid = std::move(parsed->cid);
    auto shared = non_sfnt_outline_font_data(data, face->metadata, face->cid->cid_count, kType1UnitsPerEm, 0, 0,
                                             char_size);
    return finish_face(std::move(shared), std::move(face), FaceKind::CidType1, char_size);
}

}  // namespace lettrine::font
