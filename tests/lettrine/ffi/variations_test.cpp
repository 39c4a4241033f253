// The variation handles: Type 1 multiple-master axes (blend coordinates,
// design-map defaults, tags), named instances and design coordinates on a
// variable TrueType face, and that refused or failed changes leave the
// record as it was.
#include "../font/type1_fixtures.hpp"
#include "face_support.hpp"

#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/ffi/handles/variations.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace lettrine::ffi;
using namespace lettrine::ffi::handles;
using lettrine_test::Bytes;
using lettrine_test::open_face;
using lettrine_test::read_font_file;
using lettrine_test::type1::PfbFont;

const char* const kInterVar = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";

Bytes mm_font(const std::string& names, const std::string& maps) {
    PfbFont pfb;
    pfb.clear = "%!\n/FontName /MM def /FontBBox [0 0 1 1] def\n/BlendAxisTypes [" + names +
                "] def\n/BlendDesignPositions [[0 0] [1 0] [0 1] [1 1]] def\n/BlendDesignMap [" + maps +
                "] def\n/WeightVector [0.25 0.25 0.25 0.25] def\n";
    return pfb.pfb();
}

TEST(VariationHandles, MulDiv) {
    struct Case {
        std::int64_t a, b, d, expected;
    } cases[] = {
        {32768, 800, 65536, 400},
        {-32768, 800, 65536, -400},
        {3, 1, 2, 2},  // rounds half away from zero
        {-3, 1, 2, -2},
        {5, 7, 0, 0x7FFFFFFF},
        {-5, 7, 0, -0x7FFFFFFF},
        {std::int64_t{1} << 40, std::int64_t{1} << 40, std::int64_t{1} << 30, std::int64_t{1} << 50},
    };
    for (const Case& c : cases) EXPECT_EQ(mm::mul_div(c.a, c.b, c.d), c.expected) << c.a << " " << c.b << " " << c.d;
}

TEST(VariationHandles, BlendCoordinatesAndDefaults) {
    const std::vector<std::int32_t> quarters(4, 16384);
    EXPECT_EQ(mm::blend_coordinates(quarters, 2), (std::array<std::int32_t, 4>{32768, 32768, 0, 0}));
    // Three axes: design 7 counts on all three.
    const std::vector<std::int32_t> w{0, 1, 2, 4, 8, 16, 32, 64};
    EXPECT_EQ(mm::blend_coordinates(w, 3),
              (std::array<std::int32_t, 4>{1 + 4 + 16 + 64, 2 + 4 + 32 + 64, 8 + 16 + 32 + 64, 0}));
    // A weight beyond the vector counts as 0.
    EXPECT_EQ(mm::blend_coordinates(std::vector<std::int32_t>{0, 5}, 2), (std::array<std::int32_t, 4>{5, 0, 0, 0}));

    using P = lettrine::font::MmDesignMapPoint;
    const std::vector<P> map{{100, 0}, {900, 65536}};
    EXPECT_EQ(mm::default_design_coordinate(map, 32768), 0x1F40000);
    EXPECT_EQ(mm::default_design_coordinate(map, -5), 100 << 16);
    EXPECT_EQ(mm::default_design_coordinate(map, 70000), 900 << 16);
    EXPECT_EQ(mm::default_design_coordinate({}, 7), 0);
    // Design values beyond 16 bits saturate instead of wrapping.
    EXPECT_EQ(mm::default_design_coordinate(std::vector<P>{{40000, 0}}, 0), 0x7FFFFFFF);
    EXPECT_EQ(mm::default_design_coordinate(std::vector<P>{{-40000, 0}}, 0), -std::int64_t{0x80000000});
}

TEST(VariationHandles, Type1MultipleMasterAxes) {
    const Bytes file = mm_font("/Weight /weight", "[[100 0] [900 1]] [[300 0] [700 1]]");
    auto face = open_face(file);
    ASSERT_TRUE(face);
    std::vector<LT_Var_Axis> axes(2);
    LT_MM_Var mm_var;
    ASSERT_EQ(LT_Get_MM_Var(*face, mm_var, axes), 0);
    EXPECT_EQ(mm_var.num_axis, 2u);
    EXPECT_EQ(mm_var.num_designs, 4u);
    EXPECT_EQ(mm_var.axis, axes.data());
    EXPECT_EQ(std::string(axes[0].name), "Weight");
    EXPECT_EQ(axes[0].minimum, 100 << 16);
    EXPECT_EQ(axes[0].def, 0x1F40000);  // blend 0.5 of 100..900
    EXPECT_EQ(axes[0].maximum, 900 << 16);
    EXPECT_EQ(axes[0].tag, 0x77676874u);  // 'wght'
    EXPECT_EQ(axes[1].def, 500 << 16);
    EXPECT_EQ(axes[1].tag, std::numeric_limits<std::uint64_t>::max());  // tags are case-sensitive
    EXPECT_EQ(axes[1].strid, 0xFFFFFFFFu);

    // Too small an array, or none, writes nothing.
    std::vector<LT_Var_Axis> one(1);
    LT_MM_Var untouched;
    EXPECT_EQ(LT_Get_MM_Var(*face, untouched, one), LT_Err_Invalid_Argument);
    EXPECT_EQ(one[0].name, nullptr);
    EXPECT_EQ(untouched.num_axis, 0u);
    EXPECT_EQ(LT_Get_MM_Var(*face, untouched, {}), LT_Err_Invalid_Argument);

    // A face without multiple-master data has no axes to describe.
    const Bytes plain = PfbFont().pfb();
    auto plain_face = open_face(plain);
    ASSERT_TRUE(plain_face);
    EXPECT_EQ(LT_Get_MM_Var(*plain_face, untouched, axes), LT_Err_Invalid_Argument);
}

TEST(VariationHandles, Type1NamedInstanceResetsTheBlend) {
    const Bytes file = mm_font("/Weight /Width", "[[100 0] [900 1]] [[300 0] [700 1]]");
    auto face = open_face(file);
    ASSERT_TRUE(face);
    const std::vector<std::int64_t> coords{900 << 16, 700 << 16};
    ASSERT_EQ(LT_Set_Var_Design_Coordinates(*face, 2, coords), 0);
    EXPECT_EQ(face->face_state->font().type1_mm_weights, (std::vector<std::int32_t>{0, 0, 0, 65536}));
    EXPECT_EQ(face->face_flags & 0x8000, 0x8000);
    // Any index goes back to the font's own weights.
    ASSERT_EQ(LT_Set_Named_Instance(*face, 7), 0);
    EXPECT_EQ(face->face_state->font().type1_mm_weights, (std::vector<std::int32_t>(4, 16384)));
    EXPECT_FALSE(face->face_state->font().type1_mm_coords_set);
    EXPECT_EQ(face->face_flags & 0x8000, 0);
}

TEST(VariationHandles, DesignCoordinateChecks) {
    const Bytes file = mm_font("/Weight /Width", "[[100 0] [900 1]] [[300 0] [700 1]]");
    auto face = open_face(file);
    ASSERT_TRUE(face);
    const auto* engine = face->face_state.get();
    const std::uint64_t size = face->size;
    const std::vector<std::int64_t> too_wide{std::int64_t{0x80000000}};
    const std::vector<std::int64_t> fine{500 << 16};
    EXPECT_EQ(LT_Set_Var_Design_Coordinates(*face, 1, too_wide), LT_Err_Invalid_Argument);
    EXPECT_EQ(LT_Set_Var_Design_Coordinates(*face, 2, fine), LT_Err_Invalid_Argument);  // shorter than the count
    // Refusals keep the record, its engine face and its size.
    EXPECT_EQ(face->face_state.get(), engine);
    EXPECT_EQ(face->size, size);
    EXPECT_TRUE(size_handle_registered(size));

    // Success rebuilds the record: the old size leaves the registry, the
    // transform stays.
    face->transform_delta = {5, 6};
    ASSERT_EQ(LT_Set_Var_Design_Coordinates(*face, 1, fine), 0);
    EXPECT_NE(face->face_state.get(), engine);
    EXPECT_FALSE(size_handle_registered(size));
    EXPECT_TRUE(size_handle_registered(face->size));
    EXPECT_EQ(face->transform_delta.x, 5);
    EXPECT_EQ(face->transform_delta.y, 6);

    // Without variation data: no coordinates is a no-op, any is refused.
    const Bytes plain = PfbFont().pfb();
    auto plain_face = open_face(plain);
    ASSERT_TRUE(plain_face);
    const auto* plain_engine = plain_face->face_state.get();
    EXPECT_EQ(LT_Set_Var_Design_Coordinates(*plain_face, 0, {}), 0);
    EXPECT_EQ(plain_face->face_state.get(), plain_engine);
    EXPECT_EQ(LT_Set_Var_Design_Coordinates(*plain_face, 1, fine), LT_Err_Invalid_Argument);
}

TEST(VariationHandles, TrueTypeNamedInstances) {
    const auto bytes = read_font_file(kInterVar);
    if (!bytes) GTEST_SKIP() << "Inter variable font not installed";
    auto face = open_face(*bytes);
    ASSERT_TRUE(face);
    ASSERT_EQ(LT_Set_Char_Size(*face, 20 * 64), 0);
    const LT_Size_Metrics metrics = face->size_metrics;
    ASSERT_EQ(LT_Set_Named_Instance(*face, 2), 0);
    EXPECT_EQ(face->face_index, 2 << 16);
    // The size carries over to the rebuilt face.
    EXPECT_EQ(face->size_metrics.x_ppem, metrics.x_ppem);
    EXPECT_EQ(face->size_metrics.y_ppem, metrics.y_ppem);
    ASSERT_EQ(LT_Set_Named_Instance(*face, 0), 0);
    EXPECT_EQ(face->face_index, 0);

    // An instance the font lacks fails and changes nothing.
    const auto* engine = face->face_state.get();
    const std::uint64_t size = face->size;
    EXPECT_NE(LT_Set_Named_Instance(*face, 60000), 0);
    EXPECT_EQ(face->face_state.get(), engine);
    EXPECT_EQ(face->size, size);
    EXPECT_EQ(face->face_index, 0);
}

TEST(VariationHandles, EveryChangeKeepsTheRequestedSize) {
    // The size a face was given is a 26.6 request, fractions included; a face
    // moved to another instance or other coordinates must have the size a face
    // opened there and given the same request has, whatever the way it moved.
    const auto bytes = read_font_file(kInterVar);
    if (!bytes) GTEST_SKIP() << "Inter variable font not installed";
    constexpr std::int64_t kUnit = 65536;
    const std::vector<std::int64_t> defaults = {400 * kUnit, 0};
    const std::vector<std::int64_t> elsewhere = {650 * kUnit + kUnit / 4, -7 * kUnit};
    // 13.66 and 36.42 px truncated to 26.6, 1.5625 px, 20 px, a quarter past 65 px.
    for (const std::int64_t size : {std::int64_t{874}, std::int64_t{2330}, std::int64_t{100}, std::int64_t{20 * 64},
                                    std::int64_t{65 * 64 + 16}}) {
        SCOPED_TRACE("char size " + std::to_string(size));
        // What a face opened at `index` and given the size reports.
        const auto sized = [&](std::int64_t index) {
            auto face = open_face(*bytes, index);
            EXPECT_TRUE(face && LT_Set_Char_Size(*face, size) == 0);
            return std::pair{face->size_metrics, face->face_state->font().size_metrics};
        };
        const auto state = [](const LT_Face& face) {
            return std::pair{face.size_metrics, face.face_state->font().size_metrics};
        };
        const auto plain = sized(0);
        EXPECT_EQ(plain.second.y_size, size);
        auto face = open_face(*bytes);
        ASSERT_TRUE(face);
        ASSERT_EQ(LT_Set_Char_Size(*face, size), 0);
        ASSERT_EQ(LT_Set_Var_Design_Coordinates(*face, 2, defaults), 0);
        EXPECT_TRUE(state(*face) == plain) << "defaults set";
        for (const std::uint32_t instance : {2u, 17u}) {
            ASSERT_EQ(LT_Set_Named_Instance(*face, instance), 0);
            EXPECT_TRUE(state(*face) == sized(std::int64_t{instance} << 16)) << "instance " << instance;
        }
        ASSERT_EQ(LT_Set_Var_Design_Coordinates(*face, 2, elsewhere), 0);
        EXPECT_EQ(face->face_state->font().size_metrics.y_size, size);
        ASSERT_EQ(LT_Set_Var_Design_Coordinates(*face, 0, {}), 0);
        EXPECT_TRUE(state(*face) == plain) << "back to the defaults";
        ASSERT_EQ(LT_Set_Named_Instance(*face, 0), 0);
        EXPECT_TRUE(state(*face) == plain) << "named instance 0";
    }
}

}  // namespace
