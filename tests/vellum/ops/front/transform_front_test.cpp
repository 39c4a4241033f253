// Transform front end: filter rules, fill colours by mode, the method data
// checks in their order, the extent coefficients and mesh flattening.
#include <gtest/gtest.h>

#include <bit>

#include "front_fixtures.hpp"
#include "vellum/ops/rotate_front.hpp"
#include "vellum/ops/transform_front.hpp"

namespace {

using namespace front_fixtures;
using namespace vellum::ops::transform_front;
using Kind = VlmError::Kind;
using vellum::color::pack_rgba;
using vellum::image::Size;

// Wraps a flat list of numbers as TransformData by brace-initialisation, the form the matrix,
// extent and quad cases below pass.
TransformData flat(std::vector<double> v) { return {std::move(v)}; }

// Components are accepted only in 0..255, so 300 and -1 both fail. The arity message depends on
// the mode: I;16B allows only one element, PA allows one or two, and YCbCr allows one, three or
// four.
TEST(FrontTransformHelpers, ComponentArityAndValueFill) {
    EXPECT_EQ(*transform_component(255), 255);
    EXPECT_TRUE(fails_with(transform_component(300), Kind::ValueError, "bytes must be in range(0, 256)"));
    EXPECT_TRUE(fails_with(transform_component(-1), Kind::ValueError, "bytes must be in range(0, 256)"));
    EXPECT_EQ(transform_fill_arity_error("I;16B").to_string(), "color must be int or single-element tuple");
    EXPECT_EQ(transform_fill_arity_error("PA").to_string(), "color must be int, or tuple of one or two elements");
    EXPECT_EQ(transform_fill_arity_error("YCbCr").to_string(),
              "color must be int, or tuple of one, three or four elements");
    using MC = vellum::color::ModeColor;
    EXPECT_EQ(transform_color_value_fill("I;16", MC{MC::Kind::Single, {300}}), pack_rgba(44, 1, 0, 0));
    EXPECT_EQ(transform_color_value_fill("L", MC{MC::Kind::Single, {300}}), 255u);
    EXPECT_EQ(transform_color_value_fill("I", MC{MC::Kind::Single, {-2}}), 0xFFFFFFFEu);
    EXPECT_EQ(transform_color_value_fill("F", MC{MC::Kind::Single, {3}}), std::bit_cast<std::uint32_t>(3.0f));
    // A triple gets alpha 255 in RGBA but 0 in RGB. In the HSV case the negative third component
    // comes out as 0.
    EXPECT_EQ(transform_color_value_fill("RGBA", MC{MC::Kind::Triple, {1, 2, 3}}), pack_rgba(1, 2, 3, 255));
    EXPECT_EQ(transform_color_value_fill("RGB", MC{MC::Kind::Triple, {1, 2, 3}}), pack_rgba(1, 2, 3, 0));
    EXPECT_EQ(transform_color_value_fill("HSV", MC{MC::Kind::Hsv, {1, 2, -3}}), pack_rgba(1, 2, 0, 0));
}

// Each row pairs a fill input and a mode with the expected ResolvedFill. An absent fill on RGB
// gives 0 with only the last flag set. The integer 300 on P gives opaque red with the second flag
// set and index 255. A four-element tuple on YCbCr keeps only its first three values.
TEST(FrontResolveTransformFill, ByMode) {
    using F = FillColorInput;
    const struct {
        F fill;
        const char* mode;
        ResolvedFill out;
    } cases[] = {
        {{}, "RGB", {0, false, 0, true}},
        {{std::int64_t{300}}, "P", {pack_rgba(255, 0, 0, 255), true, 255, false}},
        {{std::int64_t{300}}, "L", {255, false, 0, false}},
        {{std::int64_t{300}}, "I;16", {pack_rgba(44, 1, 0, 0), false, 0, false}},
        {{std::int64_t{0x01020304}}, "RGB", {0x01020304u, false, 0, false}},
        {{2.5}, "F", {std::bit_cast<std::uint32_t>(2.5f), false, 0, false}},
        {{std::vector<std::int64_t>{1, 2, 3}}, "RGBA", {pack_rgba(1, 2, 3, 255), false, 0, false}},
        {{std::vector<std::int64_t>{1, 2, 3}}, "RGB", {pack_rgba(1, 2, 3, 0), false, 0, false}},
        {{std::vector<std::int64_t>{1, 2, 3, 9}}, "YCbCr", {pack_rgba(1, 2, 3, 0), false, 0, false}},
        {{std::vector<std::int64_t>{1, 400}}, "LA", {pack_rgba(1, 255, 0, 0), false, 0, false}},
        {{std::vector<std::int64_t>{10, 20, 30, 255}}, "P", {pack_rgba(0, 0, 0, 255), true, 0, false}},
        {{F::FloatSequence{{1.5}}}, "F", {std::bit_cast<std::uint32_t>(1.5f), false, 0, false}},
        {{std::string("#102030")}, "RGBA", {pack_rgba(16, 32, 48, 255), false, 0, false}},
    };
    for (const auto& c : cases) {
        // The third argument is true only for mode P; it is the same test the fails lambda below
        // repeats.
        auto r = resolve_transform_fill(c.fill, c.mode, std::string_view(c.mode) == "P");
        // On failure, ASSERT stops this test and prints the mode and the error text instead of
        // dereferencing an empty result.
        ASSERT_TRUE(r.has_value()) << c.mode << ": " << r.error().to_string();
        EXPECT_EQ(*r, c.out) << c.mode;
    }
    auto fails = [](F f, const char* mode) { return resolve_transform_fill(f, mode, std::string_view(mode) == "P"); };
    // A two-element tuple and a float are both refused for L, and a float is refused for RGB with
    // the shorter tuple message. On P, alpha 128 is refused as non-opaque and 300 as out of byte
    // range. A one-element float sequence is accepted for F but is not an integer for RGB.
    EXPECT_TRUE(fails_with(fails({std::vector<std::int64_t>{1, 2}}, "L"), Kind::TypeError,
                           "color must be int or single-element tuple"));
    EXPECT_TRUE(fails_with(fails({2.5}, "L"), Kind::TypeError, "color must be int or single-element tuple"));
    EXPECT_TRUE(fails_with(fails({2.5}, "RGB"), Kind::TypeError, "color must be int or tuple"));
    EXPECT_TRUE(fails_with(fails({std::vector<std::int64_t>{10, 20, 30, 128}}, "P"), Kind::ValueError,
                           "cannot add non-opaque RGBA color to RGB palette"));
    EXPECT_TRUE(fails_with(fails({std::vector<std::int64_t>{10, 20, 300}}, "P"), Kind::ValueError,
                           "bytes must be in range(0, 256)"));
    EXPECT_TRUE(fails_with(fails({F::FloatSequence{{1.5, 2}}}, "F"), Kind::TypeError, "must be real number, not tuple"));
    EXPECT_TRUE(fails_with(fails({F::FloatSequence{{1.5}}}, "RGB"), Kind::TypeError,
                           "'float' object cannot be interpreted as an integer"));
    EXPECT_TRUE(fails_with(fails({F::Invalid{}}, "RGB"), Kind::TypeError, "color must be int or tuple"));
}

// The second pair swaps the two lists, so one side has the wrong length and flattening fails with
// IndexError.
TEST(FrontFlatten, MeshPairsAndRawElements) {
    const std::vector<double> box{0, 0, 4, 4};
    const std::vector<double> quad{0, 0, 0, 8, 8, 8, 8, 0};
    auto pairs = flatten_mesh_data(std::vector<MeshPair>{{box, quad}, {quad, box}});
    EXPECT_TRUE(fails_with(pairs, Kind::IndexError, "tuple index out of range"));
    auto ok = flatten_mesh_data(std::vector<MeshPair>{{box, quad}, {box, quad}});
    ASSERT_TRUE(ok.has_value());
    // Two pairs of 4 + 8 values flatten to 24, box first. So [4] is quad[0] = 0, [7] is quad[3] =
    // 8, and [14] is the second pair's box[2] = 4 at offset 12 + 2.
    ASSERT_EQ(ok->size(), 24u);
    EXPECT_EQ((*ok)[4], 0.0);
    EXPECT_EQ((*ok)[7], 8.0);
    EXPECT_EQ((*ok)[14], 4.0);
    // A raw element must unpack to exactly two lists: three and one are refused with the unpacking
    // messages. A three-value box fails on indexing instead.
    EXPECT_TRUE(fails_with(flatten_raw_mesh_data(std::vector<RawMeshElement>{{box, quad, box}}), Kind::ValueError,
                           "too many values to unpack (expected 2)"));
    EXPECT_TRUE(fails_with(flatten_raw_mesh_data(std::vector<RawMeshElement>{{box}}), Kind::ValueError,
                           "not enough values to unpack (expected 2, got 1)"));
    EXPECT_TRUE(fails_with(flatten_raw_mesh_data(std::vector<RawMeshElement>{{{0, 0, 4}, quad}}), Kind::IndexError,
                           "tuple index out of range"));
}

// Method 7 is invalid in every call here, yet the filter errors are reported first: filter 1 is
// refused outright and 9 is unknown. Only once filter 0 is used and the fill is valid does the
// method error appear.
TEST(FrontTransform, FilterChecksComeFirst) {
    Image l = pattern_image("L", 8, 8);
    EXPECT_TRUE(fails_with(transform(l, 4, 4, 7, {}, 1, {}), Kind::ValueError,
                           "Image.Resampling.LANCZOS (1) cannot be used. " + HINT));
    EXPECT_TRUE(fails_with(transform(l, 4, 4, 7, {}, 9, {}), Kind::ValueError, "Unknown resampling filter (9). " + HINT));
    // A bad fill colour before a bad method.
    EXPECT_TRUE(fails_with(transform(l, 4, 4, 7, {}, 0, {std::vector<std::int64_t>{1, 2}}), Kind::TypeError,
                           "color must be int or single-element tuple"));
    EXPECT_TRUE(fails_with(transform(l, 4, 4, 7, {}, 0, {}), Kind::ValueError, "unknown transformation method"));
}

// The method number selects the data rule. Method 0 takes exactly six matrix entries, so 5 and 7
// both fail. Method 1 unpacks exactly four values. Method 2 rejects seven entries, and method 3
// runs past the end of seven with an IndexError.
TEST(FrontTransform, MethodDataChecks) {
    Image l = pattern_image("L", 8, 8);
    const auto run = [&](std::int32_t method, TransformData d) { return transform(l, 4, 4, method, d, 0, {}); };
    EXPECT_TRUE(fails_with(run(0, {}), Kind::ValueError, "missing method data"));
    EXPECT_TRUE(fails_with(run(0, flat({1, 2, 3, 4, 5})), Kind::ValueError, "wrong number of matrix entries"));
    EXPECT_TRUE(fails_with(run(0, flat({1, 2, 3, 4, 5, 6, 7})), Kind::ValueError, "wrong number of matrix entries"));
    EXPECT_TRUE(fails_with(run(1, flat({0, 0, 1, 1, 1})), Kind::ValueError, "too many values to unpack (expected 4)"));
    EXPECT_TRUE(fails_with(run(1, flat({0, 0, 1})), Kind::ValueError, "not enough values to unpack (expected 4, got 3)"));
    EXPECT_TRUE(fails_with(run(2, flat({1, 2, 3, 4, 5, 6, 7})), Kind::ValueError, "wrong number of matrix entries"));
    EXPECT_TRUE(fails_with(run(3, flat({1, 2, 3, 4, 5, 6, 7})), Kind::IndexError, "tuple index out of range"));
    // Method 4 expects a sequence of pairs. A flat number is reported as a non-iterable int. A
    // dict and a string fail the two-way unpack from opposite sides, a bare int is not iterable,
    // and empty data is missing. Method 2 treats a string as missing data.
    EXPECT_TRUE(fails_with(run(4, flat({1.5})), Kind::TypeError, "cannot unpack non-iterable int object"));
    EXPECT_TRUE(fails_with(run(4, {TransformData::Dict{}}), Kind::ValueError, "too many values to unpack (expected 2)"));
    EXPECT_TRUE(fails_with(run(4, {TransformData::Str{}}), Kind::ValueError,
                           "not enough values to unpack (expected 2, got 1)"));
    EXPECT_TRUE(fails_with(run(4, {TypeName{"int"}}), Kind::TypeError, "'int' object is not iterable"));
    EXPECT_TRUE(fails_with(run(4, {}), Kind::ValueError, "missing method data"));
    EXPECT_TRUE(fails_with(run(2, {TransformData::Str{}}), Kind::ValueError, "missing method data"));
}

// The extent (0, 0, 20, 20) mapped onto 10 x 10 scales by 20 / 10 = 2, giving {2, 0, 0, 0, 2, 0}.
// The front-end method 1 is recorded as method 0, filter 2 is recorded as 1, and with no fill the
// clear flag is set.
TEST(FrontTransform, OperationsAppended) {
    Image l = pattern_image("L", 8, 8);
    auto extent = transform(l, 10, 10, 1, flat({0, 0, 20, 20}), 2, {});
    ASSERT_TRUE(extent.has_value());
    const auto& t = last_op(*extent)->as<PipelineOp::Transform>();
    EXPECT_EQ(t.method, 0);
    EXPECT_EQ(t.filter, 1);
    EXPECT_TRUE(t.clear);
    EXPECT_EQ(*t.coefficients, (std::vector<double>{2.0, 0, 0, 0, 2.0, 0}));
    EXPECT_EQ(*extent->size(), (Size{10, 10}));

    // Nine perspective values become eight coefficients. Method 2 is recorded as 1 and filter 3 as
    // 2, and an explicit fill of 7 leaves clear false.
    auto persp = transform(l, 5, 6, 2, flat({1, 2, 3, 4, 5, 6, 7, 8, 9}), 3, {std::int64_t{7}});
    ASSERT_TRUE(persp.has_value());
    const auto& pt = last_op(*persp)->as<PipelineOp::Transform>();
    EXPECT_EQ(pt.method, 1);
    EXPECT_EQ(pt.filter, 2);
    EXPECT_EQ(pt.fill, 7u);
    EXPECT_FALSE(pt.clear);
    EXPECT_EQ(pt.coefficients->size(), 8u);
    EXPECT_EQ(*persp->size(), (Size{5, 6}));

    const std::vector<double> box{0, 0, 4, 4};
    const std::vector<double> quad{0, 0, 0, 8, 8, 8, 8, 0};
    // One mesh pair becomes 12 coefficients under recorded method 3.
    auto mesh = transform(l, 4, 4, 4, {std::vector<MeshPair>{{box, quad}}}, 0, {});
    ASSERT_TRUE(mesh.has_value());
    const auto& mt = last_op(*mesh)->as<PipelineOp::Transform>();
    EXPECT_EQ(mt.method, 3);
    EXPECT_EQ(mt.coefficients->size(), 12u);
}

// On P the requested filter 3 is recorded as 0. The fill 300 becomes palette index 255, matching
// the resolve table above, and the mode stays P.
TEST(FrontTransform, PaletteImagesSampleNearestAndFillWithAnIndex) {
    Image p = pattern_image("P", 8, 8);
    auto out = transform(p, 4, 4, 0, flat({1, 0, 0, 0, 1, 0}), 3, {std::int64_t{300}});
    ASSERT_TRUE(out.has_value());
    const auto& t = last_op(*out)->as<PipelineOp::Transform>();
    EXPECT_EQ(t.filter, 0);
    EXPECT_TRUE(t.palette_fill);
    EXPECT_EQ(t.palette_index, 255);
    EXPECT_EQ(*out->mode(), "P");

    // PA is not forced to nearest: filter 3 is recorded as 2, as on other modes.
    Image pa = pattern_image("PA", 8, 8);
    auto kept = transform(pa, 4, 4, 0, flat({1, 0, 0, 0, 1, 0}), 3, {});
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(last_op(*kept)->as<PipelineOp::Transform>().filter, 2);

    // The palette-index entry point refuses any mode but P.
    Image l = pattern_image("L", 8, 8);
    EXPECT_TRUE(fails_with(transform_affine_palette_index_with_filter(l, 4, 4, std::vector<double>{1, 0, 0, 0, 1, 0},
                                                                      3, 0, false),
                           Kind::ValueError, "palette fill index requires mode P"));
}

// An empty mesh yields an image of the requested size filled with the fill colour. RGB 4 x 4 is 16
// copies of 1, 2, 3.
TEST(FrontTransform, EmptyMeshIsABlankImageOfTheFill) {
    Image rgb = pattern_image("RGB", 8, 8);
    auto out = transform(rgb, 4, 4, 4, flat({}), 0, {std::vector<std::int64_t>{1, 2, 3}});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out->mode(), "RGB");
    std::vector<std::uint8_t> want;
    for (int i = 0; i < 16; ++i) want.insert(want.end(), {1, 2, 3});
    EXPECT_EQ(pixels_of(*out), want);

    // LA 2 x 1 keeps both fill bands per pixel.
    Image la = pattern_image("LA", 8, 8);
    auto grey = transform(la, 2, 1, 4, flat({}), 0, {std::vector<std::int64_t>{9, 200}});
    ASSERT_TRUE(grey.has_value());
    EXPECT_EQ(pixels_of(*grey), (std::vector<std::uint8_t>{9, 200, 9, 200}));

    // On P the fill integer 5 is written as the index itself.
    Image p = pattern_image("P", 8, 8);
    auto idx = transform(p, 3, 1, 4, flat({}), 0, {std::int64_t{5}});
    ASSERT_TRUE(idx.has_value());
    EXPECT_EQ(*idx->mode(), "P");
    EXPECT_EQ(pixels_of(*idx), (std::vector<std::uint8_t>{5, 5, 5}));
}

}  // namespace
