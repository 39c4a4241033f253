// Every face of every font file installed on the machine gets a face
// record, and the record agrees with the engine face it was built from.
#include "face_support.hpp"

#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/ffi/convert.hpp"
#include "lettrine/ffi/handles/face_ops.hpp"
#include "lettrine/ffi/handles/glyph_slot.hpp"
#include "lettrine/font/font_face.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace lettrine::ffi::handles;
namespace load_flags = lettrine::ffi::load_flags;

void check_record(LT_Face& r, const std::string& where) {
    SCOPED_TRACE(where);
    const lettrine::font::Font& font = r.face_state->font();
    const auto charmaps = font.charmaps();
    ASSERT_EQ(r.charmaps.size(), charmaps.size());
    EXPECT_EQ(r.charmap_metadata.size(), charmaps.size());
    for (std::size_t i = 0; i < charmaps.size(); ++i) {
        EXPECT_EQ(r.charmaps[i].platform_id, charmaps[i].platform_id);
        EXPECT_EQ(r.charmaps[i].encoding_id, charmaps[i].encoding_id);
    }
    EXPECT_GE(r.charmap, -1);
    EXPECT_LT(r.charmap, static_cast<std::int64_t>(charmaps.size()));
    EXPECT_EQ(r.glyph_style_map.size(), static_cast<std::size_t>(r.num_glyphs));
    EXPECT_EQ(static_cast<std::size_t>(r.num_fixed_sizes), r.available_sizes.size());
    EXPECT_EQ((r.face_flags & 0x2) != 0, !r.available_sizes.empty());  // FIXED_SIZES
    for (const auto& s : r.available_sizes) {
        EXPECT_GT(s.y_ppem, 0);
        EXPECT_GT(s.x_ppem, 0);
    }
    EXPECT_TRUE(size_handle_registered(r.size));
    if ((r.face_flags & 0x8) != 0) {  // SFNT
        ASSERT_TRUE(r.maxp && r.head && r.hhea);
        EXPECT_EQ(r.maxp->numGlyphs, r.num_glyphs);
        EXPECT_EQ(r.head->Units_Per_EM, r.units_per_EM);
        EXPECT_EQ(r.hhea->number_Of_HMetrics, font.data().hhea.number_of_h_metrics);
    }
    // The operations the text layer runs right after opening.
    const std::int32_t unic = LT_Select_Charmap(r, LT_ENCODING_UNICODE);
    EXPECT_TRUE(unic == lettrine::ffi::LT_Err_Ok || unic == lettrine::ffi::LT_Err_Invalid_CharMap_Handle) << unic;
    const std::int32_t sized = LT_Set_Char_Size(r, 16 * 64);
    if (sized == lettrine::ffi::LT_Err_Ok) {
        EXPECT_EQ(r.size_metrics.y_ppem, font.size_metrics.y_ppem);
    }
    for (std::uint32_t c : {0x20u, 0x41u, 0x56u, 0x4E00u, 0x1F600u}) {
        EXPECT_LT(LT_Glyph_Index_For_Char(r, c) & 0xFFFF, static_cast<std::uint32_t>(std::max<std::int64_t>(r.num_glyphs, 1)));
    }
    (void)LT_Pair_Kerning(r, LT_Glyph_Index_For_Char(r, 'A'), LT_Glyph_Index_For_Char(r, 'V'));
    // Loads give a slot, or a code the error vocabulary knows.
    const auto last = static_cast<std::uint32_t>(std::max<std::int64_t>(r.num_glyphs - 1, 0));
    for (const std::uint32_t g : {0u, LT_Glyph_Index_For_Char(r, 'A'), last}) {
        for (const std::uint32_t flags : {0u, load_flags::RENDER, load_flags::NO_SCALE}) {
            const auto slot = LT_Load_Glyph(r, g, flags);
            if (!slot) {
                EXPECT_TRUE(lettrine::ffi::error_message(slot.error())) << "glyph " << g << " code " << slot.error();
                continue;
            }
            EXPECT_EQ(slot->glyph_index, g & 0xFFFF);
            EXPECT_EQ(slot->owns_bitmap, slot->bitmap.buffer.has_value() && slot->format == LT_GLYPH_FORMAT_BITMAP);
        }
    }
}

TEST(InstalledFaces, EveryFaceGetsARecord) {
    const std::filesystem::path root = "/usr/share/fonts";
    if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no installed fonts";
    std::size_t faces = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const auto bytes = lettrine_test::read_font_file(entry.path().string());
        if (!bytes) continue;
        // Compressed files, metrics files and formats not read yet refuse
        // to open; those that open give every face a record.
        const auto first = LT_Open_Memory_Face(LT_Library{}, *bytes, 0);
        if (!first) continue;
        // Faces not read from an SFNT file count no faces; they have one.
        const auto count = std::max<std::int64_t>(first->num_faces, 1);
        for (std::int64_t i = 0; i < count; ++i) {
            auto face = LT_Open_Memory_Face(LT_Library{}, *bytes, i);
            ASSERT_TRUE(face) << entry.path() << " face " << i;
            check_record(*face, entry.path().string() + " face " + std::to_string(i));
            ++faces;
        }
    }
    EXPECT_GT(faces, 0u);
}

}  // namespace
