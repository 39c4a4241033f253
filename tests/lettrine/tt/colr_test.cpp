// The colour tables: CPAL palettes and labels, COLR version-0 layers and
// the version-1 paint graph, read from faces made by fontTools' colour
// builders (tests/data/fonts/colour_tables.py), and hand-made tables for
// whole-table rejection, damaged paints and shared layers.
#include "../ffi/face_support.hpp"

#include "lettrine/tt/colr.hpp"
#include "lettrine/tt/cpal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace lettrine::tt;
using colr::ColrV1Paint;
using colr::PaintKind;
using lettrine_test::open_face;
using lettrine_test::read_font_file;
using ByteVec = std::vector<std::uint8_t>;

std::vector<std::uint8_t> font_file(const char* name) {
    auto bytes = read_font_file(std::string(VELLUM_TEST_DATA) + "/fonts/" + name);
    EXPECT_TRUE(bytes) << name;
    return bytes.value_or(std::vector<std::uint8_t>());
}

void put16(ByteVec& b, std::uint64_t at, std::uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}
void put32(ByteVec& b, std::uint64_t at, std::uint32_t v) {
    put16(b, at, std::uint16_t(v >> 16));
    put16(b, at + 2, std::uint16_t(v));
}

constexpr std::int64_t kOne = 65536;

TEST(ColourTables, PalettesFromTheBuilder) {
    const auto v0 = font_file("colour-v0.ttf");
    auto face = open_face(v0);
    ASSERT_TRUE(face && face->cpal);
    using lettrine::ffi::handles::LT_Color;
    // fontTools stores (r, g, b, a) floats as BGRA bytes.
    const std::vector<LT_Color> first{{0, 0, 255, 255}, {0, 255, 0, 128}, {255, 0, 0, 0}};
    ASSERT_EQ(face->cpal->palettes.size(), 2u);
    EXPECT_EQ(face->cpal->palettes[0], first);
    EXPECT_EQ(face->cpal->palettes[1],
              (std::vector<LT_Color>{{153, 102, 51, 204}, {255, 255, 255, 255}, {0, 0, 0, 255}}));
    EXPECT_EQ(face->cpal->current_palette, first);
    EXPECT_EQ(face->cpal->selected_palette, 0);
    EXPECT_TRUE(face->cpal->palette_types.empty());
    EXPECT_TRUE(face->cpal->palette_labels.empty());

    const auto v1 = font_file("colour-v1.ttf");
    auto face1 = open_face(v1);
    ASSERT_TRUE(face1 && face1->cpal);
    EXPECT_EQ(face1->cpal->palette_types, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(face1->cpal->palette_labels, (std::vector<std::uint16_t>{256, 257}));
    EXPECT_EQ(face1->cpal->palette_entry_labels, (std::vector<std::uint16_t>{258, 259, 260}));
}

TEST(ColourTables, CpalRejectedWhole) {
    // 2 palettes of 3 entries over 6 records.
    ByteVec t;
    put16(t, 0, 0);
    put16(t, 2, 3);
    put16(t, 4, 2);
    put16(t, 6, 6);
    put32(t, 8, 16);
    put16(t, 12, 0);
    put16(t, 14, 3);
    for (int i = 0; i < 24; ++i) t.push_back(std::uint8_t(i));
    auto ok = cpal::parse_cpal(t);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->palettes[1][0], (cpal::PaletteColor{12, 13, 14, 15}));
    ByteVec bad_index = t;
    put16(bad_index, 14, 4);  // 4 + 3 > 6 records
    EXPECT_FALSE(cpal::parse_cpal(bad_index));
    EXPECT_FALSE(cpal::parse_cpal(ByteVec(t.begin(), t.end() - 1)));  // last colour cut
    EXPECT_FALSE(cpal::parse_cpal(ByteVec(t.begin(), t.begin() + 13)));
    // Version 1 with a labels offset of 0: no labels; one past the end: refused.
    ByteVec v1 = t;
    put16(v1, 0, 1);
    v1.insert(v1.begin() + 16, 12, 0);  // three zero offsets after the indices
    put32(v1, 8, 28);
    auto labels = cpal::parse_cpal(v1);
    ASSERT_TRUE(labels);
    EXPECT_TRUE(labels->palette_labels.empty());
    EXPECT_EQ(labels->palettes, ok->palettes);
    put32(v1, 20, std::uint32_t(v1.size() - 2));
    EXPECT_FALSE(cpal::parse_cpal(v1));
}

TEST(ColourTables, ColrV0Layers) {
    const auto v0 = font_file("colour-v0.ttf");
    auto face = open_face(v0);
    ASSERT_TRUE(face && face->colr_v0);
    EXPECT_FALSE(face->colr_v1);
    // Glyphs: .notdef, box, A, B, C.
    const colr::ColrV0 expected{{2, {{3, 0}, {4, 1}}}, {3, {{4, 2}}}};
    EXPECT_EQ(*face->colr_v0, expected);

    // Two records for glyph 7 keep the second; a record past the layers
    // rejects the table.
    ByteVec t;
    put16(t, 0, 0);
    put16(t, 2, 2);
    put32(t, 4, 14);
    put32(t, 8, 26);
    put16(t, 12, 2);
    put16(t, 14, 7), put16(t, 16, 0), put16(t, 18, 1);
    put16(t, 20, 7), put16(t, 22, 1), put16(t, 24, 1);
    put16(t, 26, 10), put16(t, 28, 0), put16(t, 30, 11), put16(t, 32, 1);
    auto table = colr::parse_colr_v0(t);
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (colr::ColrV0{{7, {{11, 1}}}}));
    put16(t, 24, 2);
    EXPECT_FALSE(colr::parse_colr_v0(t));
    EXPECT_FALSE(colr::parse_colr_v0(ByteVec(t.begin(), t.begin() + 33)));
}

TEST(ColourTables, ColrV0LayersSharedByEveryGlyphAreBounded) {
    // 65,535 base glyphs each naming all 65,535 layer records: 650 KB of
    // table asking for 4 billion layer copies.
    constexpr std::uint32_t n = 65535;
    ByteVec t;
    put16(t, 0, 0);
    put16(t, 2, n);
    put32(t, 4, 14);
    put32(t, 8, 14 + 6 * n);
    put16(t, 12, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        put16(t, 14 + 6 * i, std::uint16_t(i));
        put16(t, 18 + 6 * i, std::uint16_t(n));
    }
    t.resize(14 + 10 * n);
    EXPECT_FALSE(colr::parse_colr_v0(t));
    // A few glyphs sharing the layers are fine.
    put16(t, 2, 3);
    auto few = colr::parse_colr_v0(t);
    ASSERT_TRUE(few);
    EXPECT_EQ(few->at(2).size(), n);
}

const ColrV1Paint& root(const colr::ColrV1& table, std::uint32_t glyph) {
    static const ColrV1Paint none;
    const auto it = table.paints.find(glyph);
    EXPECT_NE(it, table.paints.end()) << glyph;
    return it == table.paints.end() ? none : *it->second;
}

TEST(ColourTables, ColrV1EveryPaintFormat) {
    const auto v1 = font_file("colour-v1.ttf");
    auto face = open_face(v1);
    ASSERT_TRUE(face && face->colr_v1);
    EXPECT_FALSE(face->colr_v0);
    const colr::ColrV1& t = *face->colr_v1;
    EXPECT_FALSE(t.variation_store);
    // Glyph ids: .notdef 0, box 1, then p01 ... in the builder's order.
    const auto id = [](int index) { return std::uint32_t(index + 2); };
    EXPECT_EQ(t.paints.size(), 20u);

    const auto& layers = root(t, id(0));
    ASSERT_EQ(layers.kind, PaintKind::ColrLayers);
    ASSERT_EQ(layers.children.size(), 2u);
    EXPECT_EQ(layers.children[0]->kind, PaintKind::Glyph);
    EXPECT_EQ(layers.children[0]->glyph_id, 1);
    EXPECT_EQ(layers.children[1]->kind, PaintKind::ColrGlyph) << int(layers.children[1]->format);
    EXPECT_EQ(layers.children[1]->glyph_id, 3);
    // The layers shared with the last glyph are the same nodes.
    EXPECT_EQ(root(t, id(19)).children, layers.children);

    const auto& solid = root(t, id(1));
    EXPECT_EQ(solid.kind, PaintKind::Solid);
    EXPECT_EQ(solid.palette_index, 1);
    EXPECT_EQ(solid.alpha, 0x2000);
    EXPECT_EQ(root(t, id(2)).kind, PaintKind::Unsupported);
    EXPECT_EQ(root(t, id(2)).format, 3);

    const auto grad = [&](int index) -> const ColrV1Paint& {
        const auto& g = root(t, id(index));
        EXPECT_EQ(g.kind, PaintKind::Glyph);
        return g.children.empty() ? g : *g.children[0];
    };
    const auto& linear = grad(3);
    EXPECT_EQ(linear.kind, PaintKind::LinearGradient);
    EXPECT_FALSE(linear.variable);
    EXPECT_EQ(linear.values,
              (std::array<std::int64_t, 6>{1 * kOne, 2 * kOne, 3 * kOne, -4 * kOne, 5 * kOne, 6 * kOne}));
    ASSERT_TRUE(linear.color_line);
    EXPECT_EQ(linear.color_line->extend, 1);
    EXPECT_EQ(linear.color_line->stops,
              (std::vector<colr::ColrColorStop>{{false, 0, 0, 0, 0x4000}, {false, 0, kOne, 2, 0x1000}}));
    const auto& varlinear = grad(4);
    EXPECT_EQ(varlinear.kind, PaintKind::LinearGradient);
    EXPECT_TRUE(varlinear.variable);
    EXPECT_EQ(varlinear.var_index_base, 9u);
    EXPECT_EQ(varlinear.color_line->stops, (std::vector<colr::ColrColorStop>{{true, 7, kOne / 2, 1, 0x4000}}));
    EXPECT_EQ(grad(5).kind, PaintKind::RadialGradient);
    EXPECT_EQ(grad(5).values, (std::array<std::int64_t, 6>{10 * kOne, 20 * kOne, 30 * kOne, 40 * kOne, 50 * kOne,
                                                           60 * kOne}));
    EXPECT_EQ(grad(6).kind, PaintKind::SweepGradient);
    // Sweep angles are stored biased by a half turn; they are kept as stored.
    EXPECT_EQ(grad(6).values, (std::array<std::int64_t, 6>{7 * kOne, 8 * kOne, -3 * kOne / 4, -kOne / 2, 0, 0}));
    EXPECT_EQ(root(t, id(7)).kind, PaintKind::ColrGlyph);

    struct Case {
        int index;
        PaintKind kind;
        std::array<std::int64_t, 6> values;
    } cases[] = {
        {8, PaintKind::Transform, {3 * kOne / 2, 0, kOne / 4, kOne, 10 * kOne, -20 * kOne}},
        {9, PaintKind::Translate, {100 * kOne, -200 * kOne}},
        {10, PaintKind::Scale, {kOne / 2, 3 * kOne / 2, 0, 0}},
        {11, PaintKind::Scale, {kOne / 2, 3 * kOne / 2, 3 * kOne, 4 * kOne}},
        {12, PaintKind::Scale, {3 * kOne / 4, 3 * kOne / 4, 0, 0}},
        {13, PaintKind::Scale, {3 * kOne / 4, 3 * kOne / 4, 5 * kOne, 6 * kOne}},
        {14, PaintKind::Rotate, {kOne / 4, 0, 0}},
        {15, PaintKind::Rotate, {-kOne / 2, 7 * kOne, 8 * kOne}},
        {16, PaintKind::Skew, {kOne / 8, -kOne / 4, 0, 0}},
        {17, PaintKind::Skew, {kOne / 8, -kOne / 4, 9 * kOne, 10 * kOne}},
    };
    for (const Case& c : cases) {
        const auto& p = root(t, id(c.index));
        EXPECT_EQ(p.kind, c.kind) << c.index;
        EXPECT_EQ(p.values, c.values) << c.index;
        ASSERT_EQ(p.children.size(), 1u) << c.index;
        EXPECT_EQ(p.children[0]->kind, PaintKind::Glyph) << c.index;
    }
    const auto& composite = root(t, id(18));
    EXPECT_EQ(composite.kind, PaintKind::Composite);
    EXPECT_EQ(composite.composite_mode, 3);
    ASSERT_EQ(composite.children.size(), 2u);
    EXPECT_EQ(composite.children[1]->kind, PaintKind::Solid);

    using Clip = colr::ColrClipRecord;
    // The builder merges glyphs with one box into a range where it can.
    std::vector<Clip> clips = t.clips;
    ASSERT_FALSE(clips.empty());
    const auto clip_of = [&](std::uint16_t glyph) -> Clip {
        for (const Clip& c : clips) {
            if (c.start_glyph_id <= glyph && glyph <= c.end_glyph_id) return c;
        }
        return Clip{};
    };
    const Clip plain = clip_of(id(1));
    EXPECT_EQ(plain, (Clip{false, 0, plain.start_glyph_id, plain.end_glyph_id, 0, 0, 500, 500}));
    const Clip var = clip_of(id(6));
    EXPECT_TRUE(var.variable);
    EXPECT_EQ(var.var_index_base, 42u);
    EXPECT_EQ((std::array<std::int16_t, 4>{var.x_min, var.y_min, var.x_max, var.y_max}),
              (std::array<std::int16_t, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(var.truncated);
    EXPECT_EQ(clip_of(id(3)).x_min, -10);
}

// A version-1 table: the header, a layer list of `layers` (positions
// relative to the start of `paints`), one base glyph (5) whose paint is at
// `root_offset` in `paints`, then the paints.
ByteVec v1_table(const ByteVec& paints, std::uint32_t root_offset, const std::vector<std::uint32_t>& layers = {}) {
    ByteVec t;
    put16(t, 0, 1);
    put32(t, 22, 0);
    put32(t, 30, 0);
    const std::uint32_t list = 34;
    const std::uint32_t base = layers.empty() ? list : list + 4 + 4 * std::uint32_t(layers.size());
    const std::uint32_t paints_at = base + 10;
    put32(t, 14, base);
    if (!layers.empty()) {
        put32(t, 18, list);
        put32(t, list, std::uint32_t(layers.size()));
        for (std::size_t i = 0; i < layers.size(); ++i) put32(t, list + 4 + 4 * i, paints_at + layers[i] - list);
    }
    put32(t, base, 1);
    put16(t, base + 4, 5);
    put32(t, base + 6, paints_at + root_offset - base);
    t.insert(t.end(), paints.begin(), paints.end());
    return t;
}

TEST(ColourTables, DamagedPaints) {
    // A composite whose backdrop offset is 0 keeps its source.
    ByteVec composite{32, 0, 0, 8, 3, 0, 0, 0, 2, 0, 1, 0x40, 0};
    auto t = colr::parse_colr_v1(v1_table(composite, 0), 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->paints.at(5)->kind, PaintKind::CompositeSourceOnly);
    EXPECT_EQ(t->paints.at(5)->children.at(0)->kind, PaintKind::Solid);
    // A root past the end is format 255; a translate without dy is partial.
    t = colr::parse_colr_v1(v1_table({2, 0}, 500), 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->paints.at(5)->format, 255);
    ByteVec translate{14, 0, 0, 4, 11, 0, 9};  // dx overlaps the child, dy runs past the end
    t = colr::parse_colr_v1(v1_table(translate, 0), 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->paints.at(5)->kind, PaintKind::PartialTransform);
    EXPECT_EQ(t->paints.at(5)->children.at(0)->kind, PaintKind::ColrGlyph);
    // A clip list of format 2 makes the table unusable.
    ByteVec clipped = v1_table({11, 0, 1}, 0);
    const auto clip_at = std::uint32_t(clipped.size());
    put32(clipped, 22, clip_at);
    clipped.push_back(2);
    put32(clipped, clip_at + 1, 0);
    EXPECT_FALSE(colr::parse_colr_v1(clipped, 0));
    // A version-1 table is never read as version 0.
    EXPECT_FALSE(colr::parse_colr_v0(v1_table({11, 0, 1}, 0)));
}

TEST(ColourTables, SelfNestedLayersStopAtDepth32) {
    // One ColrLayers paint whose only layer is itself.
    auto t = colr::parse_colr_v1(v1_table({1, 1, 0, 0, 0, 0}, 0, {0}), 0);
    ASSERT_TRUE(t);
    const ColrV1Paint* p = t->paints.at(5).get();
    for (int depth = 0; depth < 32; ++depth) {
        ASSERT_EQ(p->kind, PaintKind::ColrLayers) << depth;
        ASSERT_EQ(p->children.size(), 1u);
        p = p->children[0].get();
    }
    EXPECT_EQ(p->kind, PaintKind::Unsupported);
    EXPECT_EQ(p->format, 1);
}

TEST(ColourTables, SharedLayersParseOnce) {
    // 255 layers all pointing at one ColrLayers paint of 255 layers that
    // point at it again: as a tree it would have 255^32 nodes.
    ByteVec paints{1, 255, 0, 0, 0, 0};
    const std::vector<std::uint32_t> layers(255, 0);
    const ByteVec table = v1_table(paints, 0, layers);
    auto t = colr::parse_colr_v1(table, 0);
    ASSERT_TRUE(t);
    const ColrV1Paint& r = *t->paints.at(5);
    ASSERT_EQ(r.kind, PaintKind::ColrLayers);
    ASSERT_EQ(r.children.size(), 255u);
    // One node per depth, shared by every parent.
    EXPECT_EQ(r.children[0], r.children[254]);
    EXPECT_EQ(r.children[0]->children[0], r.children[0]->children[254]);
}

}  // namespace
