// Hostile font files through the handle layer: opening from memory builds
// the whole face record (raw tables, fixed sizes, charmap tags, names, the
// style map), then the text layer's operations run on it (charmap choice,
// a nominal size, character lookups, pair kerning, glyph loads through a
// face transform). Nothing may crash or read out of bounds; the record must
// agree with the face it describes, and every refusal must be a code of the
// error vocabulary.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_input.hpp"
#include "lettrine/ffi/convert.hpp"
#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/ffi/handles/face_ops.hpp"
#include "lettrine/ffi/handles/glyph_slot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lettrine::ffi;
    using namespace lettrine::ffi::handles;
    // The whole input is the font; the parameters come from its last bytes.
    const std::span<const std::uint8_t> file(data, size);
    fuzz_input::Reader params{file.last(std::min<std::size_t>(size, 20))};
    const std::int64_t face_index = params.u8() % 3;
    const std::uint32_t tag = params.u32();
    const std::int64_t char_size = static_cast<std::int32_t>(params.u32());
    const std::uint32_t code = params.u16();
    const std::uint32_t flag_word = params.u32();
    const std::int32_t shear = static_cast<std::int32_t>(params.u32());
    auto face = LT_Open_Memory_Face(LT_Library{}, file, face_index);
    if (!face) {
        if (!error_message(face.error())) fuzz_input::fail();  // every code has its message
        return 0;
    }
    LT_Face& r = *face;
    const std::size_t charmaps = r.face_state->font().charmaps().size();
    if (r.charmaps.size() != charmaps || r.charmap_metadata.size() != charmaps) fuzz_input::fail();
    if (r.glyph_style_map.size() != static_cast<std::size_t>(r.num_glyphs)) fuzz_input::fail();
    if (static_cast<std::size_t>(r.num_fixed_sizes) != r.available_sizes.size()) fuzz_input::fail();
    if (r.charmap < -1 || r.charmap >= static_cast<std::int64_t>(charmaps)) fuzz_input::fail();
    if (!size_handle_registered(r.size)) fuzz_input::fail();

    for (const std::uint32_t encoding : {LT_ENCODING_UNICODE, tag}) {
        const std::int32_t before = r.charmap;
        const std::int32_t result = LT_Select_Charmap(r, encoding);
        if (result != LT_Err_Ok && r.charmap != before) fuzz_input::fail();  // a refusal changes nothing
    }
    const LT_Size_Metrics before = r.size_metrics;
    if (LT_Set_Char_Size(r, char_size) != LT_Err_Ok && r.size_metrics != before) fuzz_input::fail();
    const std::uint32_t glyphs = static_cast<std::uint32_t>(std::max<std::int64_t>(r.num_glyphs, 1));
    for (const std::uint32_t c : {code, 0x41u, 0x10000u + code, 0xFFFFFFFFu}) {
        const std::uint32_t g = LT_Glyph_Index_For_Char(r, c);
        if (g != 0 && (g & 0xFFFF) >= glyphs) fuzz_input::fail();
        (void)LT_Pair_Kerning(r, g, LT_Glyph_Index_For_Char(r, code + 1));
    }
    // Loads as the text layer asks them, then through a sheared transform.
    for (const std::uint32_t flags : {flag_word, flag_word | load_flags::RENDER}) {
        for (const std::uint32_t g : {LT_Glyph_Index_For_Char(r, code), code % glyphs}) {
            const auto slot = LT_Load_Glyph(r, g, flags);
            if (!slot) {
                if (!error_message(slot.error())) fuzz_input::fail();
                continue;
            }
            if (slot->glyph_index != g) fuzz_input::fail();
            const bool bits = slot->format == LT_GLYPH_FORMAT_BITMAP && slot->bitmap.buffer.has_value();
            if (slot->owns_bitmap != bits) fuzz_input::fail();
            if (slot->outline && slot->outline->tags.size() != slot->outline->points.size()) fuzz_input::fail();
        }
        r.transform_matrix.xy = shear;
        r.transform_delta.x = shear >> 8;
    }
    return 0;
}
