// Moving a face in its design space rebuilds it from the same file bytes;
// a failed move leaves the face as it was.
#include "face_fixture.hpp"

#include "lettrine/api/face.hpp"

#include <gtest/gtest.h>

namespace {

using lettrine::api::Face;
using lettrine::error::FontError;
using lettrine::font::Font;
using lettrine_test::Bytes;
using lettrine_test::FaceFixture;
using lettrine_test::minimal_face;

// One axis 'wght' 100..400..900 and one named instance at 700.
Bytes fvar_table() {
    Bytes f;
    f.u32(0x00010000).u16(16).u16(2).u16(1).u16(20).u16(1).u16(8);
    f.text("wght").u32(100 << 16).u32(400 << 16).u32(900 << 16).u16(0).u16(256);
    f.u16(257).u16(0).u32(700 << 16);
    return f;
}

// gvar for two glyphs with no variation data and `axes` axes.
Bytes gvar_table(std::uint32_t axes) {
    return Bytes().u32(0x00010000).u16(axes).u16(0).u32(0).u16(2).u16(0).u32(26).zeros(6);
}

Face open_variable(std::uint32_t gvar_axes = 1) {
    FaceFixture f = minimal_face();
    f.set("fvar", fvar_table());
    f.set("gvar", gvar_table(gvar_axes));
    auto font = Font::memory_face(f.build(), 0, 12);
    EXPECT_TRUE(font) << font.error().display();
    return Face(std::move(*font));
}

TEST(FaceMove, DesignCoordinatesRebuildTheFace) {
    Face face = open_variable();
    const auto* file = face.font().data().file.get();
    face.render_fonts().emplace(lettrine::api::RenderFontKey{1, 2}, face.font());
    ASSERT_TRUE(face.set_var_design_coordinates(std::vector<std::int32_t>{650 << 16}));
    const auto& moved = face.font().data();
    EXPECT_EQ(moved.design_coords, std::vector<std::int32_t>{650 << 16});
    EXPECT_EQ(moved.normalized_coords, std::vector<std::int16_t>{8192});
    EXPECT_NE(face.font().face_flags() & 0x8000, 0u);
    EXPECT_EQ(moved.file.get(), file);  // the bytes are not copied again
    EXPECT_EQ(face.font().charmap_index, 0);
    EXPECT_EQ(face.font().size_metrics.y_ppem, 12);
    EXPECT_TRUE(face.render_fonts().empty());
    // An empty list returns to the default instance.
    ASSERT_TRUE(face.set_var_design_coordinates({}));
    EXPECT_EQ(face.font().data().design_coords, std::vector<std::int32_t>{400 << 16});
    EXPECT_EQ(face.font().face_flags() & 0x8000, 0u);
}

TEST(FaceMove, NamedInstanceIsDroppedAndUndefinedSizeStays) {
    FaceFixture f = minimal_face();
    f.set("fvar", fvar_table());
    auto font = Font::memory_face(f.build(), 1u << 16, 12);
    ASSERT_TRUE(font) << font.error().display();
    EXPECT_EQ(font->data().design_coords, std::vector<std::int32_t>{700 << 16});
    EXPECT_EQ(font->face_info().style_flags >> 16, 2u);  // the instance plus the default
    Face face(std::move(*font));
    face.font().reset_size_to_undefined();
    ASSERT_TRUE(face.set_var_design_coordinates({}));
    EXPECT_EQ(face.font().data().face_word, 0u);
    EXPECT_EQ(face.font().data().design_coords, std::vector<std::int32_t>{400 << 16});
    EXPECT_EQ(face.font().size_metrics, lettrine::font::SizeMetrics{});
}

TEST(FaceMove, DeferredVariationErrorRefusesTheMove) {
    Face face = open_variable(2);
    EXPECT_FALSE(face.font().data().gvar);
    const auto before = face.font().data().design_coords;
    auto moved = face.set_var_design_coordinates(std::vector<std::int32_t>{700 << 16});
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), FontError(FontError::Kind::InvalidFontTable, "gvar axis count mismatch"));
    EXPECT_EQ(face.font().data().design_coords, before);
}

}  // namespace
