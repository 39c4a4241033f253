// The glyph load entry on small faces: which hinter a face's programs
// choose, the size test of bytecode results, loads in font units and
// without recursion, render targets, the face transform, SVG documents,
// sbix glyphs without images and colour strikes turned into coverage.
#include "../font/glyph_face.hpp"

#include "lettrine/api/face.hpp"
#include "lettrine/api/load_steps.hpp"
#include "lettrine/fixed.hpp"
#include "lettrine/tt/hinter/exec.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using lettrine::api::GlyphFormat;
using lettrine::api::GlyphPixelMode;
using lettrine::api::GlyphSlot;
using lettrine::api::GlyphTransform;
using lettrine::error::FontError;
using Kind = FontError::Kind;
using lettrine::font::Font;
using lettrine_test::Bytes;
using lettrine_test::component;
using lettrine_test::composite_header;
using lettrine_test::FaceFixture;
using lettrine_test::GlyphFace;
using lettrine_test::load;
using lettrine_test::square_glyph;
namespace lf = lettrine::font::load_flag;

GlyphFace square_face() {
    GlyphFace f;
    f.glyphs = {Bytes(), square_glyph(0, 0, 1024)};
    f.metrics = {{600, 0}, {1024, 0}};
    return f;
}

TEST(GlyphLoad, HintingProgramsChooseTheHinter) {
    // At 20 ppem: bytecode leaves contour drop-out modes; the automatic
    // hinter alone clears the high-precision flag of small sizes.
    enum Hinter { kBytecode, kPlain, kAutomatic };
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Bytes>> tables;
        Hinter hinter;
    };
    const Case cases[] = {
        {"fpgm and cvt", {{"fpgm", Bytes().u8(0x00)}, {"cvt ", Bytes().u16(10)}}, kBytecode},
        {"fpgm without cvt", {{"fpgm", Bytes().u8(0x00)}}, kPlain},
        {"7-byte prep", {{"prep", Bytes().zeros(7)}}, kAutomatic},
        {"8-byte prep", {{"prep", Bytes().zeros(8)}}, kPlain},
        {"no programs", {}, kAutomatic},
        {"empty fpgm", {{"fpgm", Bytes()}}, kAutomatic},
    };
    for (const auto& c : cases) {
        GlyphFace f;
        f.glyphs = {Bytes(), square_glyph(0, 0, 700)};
        for (const auto& [tag, body] : c.tables) f.tables.set(tag, body);
        const Font font = f.open(20);
        auto slot = load(font, 1, 0);
        ASSERT_TRUE(slot) << c.name << ": " << slot.error().display();
        ASSERT_TRUE(slot->outline);
        const bool modes = !slot->outline->contour_modes.empty();
        const bool high_precision = (slot->outline->flags & 0x100) != 0;
        EXPECT_EQ(modes, c.hinter == kBytecode) << c.name;
        EXPECT_EQ(high_precision, c.hinter != kAutomatic) << c.name;
    }
}

// A face with bytecode hinting whose glyphs reach x = 21845 or 21846 font
// units: at 24 ppem and 2048 units per em that is 0x4000 or 0x4001 in 26.6.
GlyphFace wide_face() {
    GlyphFace f;
    f.upem = 2048;
    auto wide = [](int x) { return lettrine_test::simple_glyph({{0, 0}, {0, 100}, {x, 100}, {x, 0}}, {3}); };
    f.glyphs = {wide(21846), wide(21845), wide(21846)};
    f.tables.set("fpgm", Bytes().u8(0x00));
    f.tables.set("cvt ", Bytes().u16(10));
    return f;
}

TEST(GlyphLoad, OversizedBytecodeResultsAreHintedAgain) {
    const Font font = wide_face().open(24);
    auto passes = load(font, 1, 0);
    auto rejected = load(font, 2, 0);
    ASSERT_TRUE(passes && rejected) << (passes ? rejected.error().display() : passes.error().display());
    EXPECT_EQ(passes->outline->box.x_max, 0x4000);
    EXPECT_FALSE(passes->outline->contour_modes.empty());
    // 0x4001 is not trusted: scaled again by the automatic hinter's set.
    EXPECT_EQ(rejected->outline->box.x_max, 0x4001);
    EXPECT_TRUE(rejected->outline->contour_modes.empty());
    // Glyph 0 has no style metrics: it is hinted with bytecode once more.
    auto zero = load(font, 0, 0);
    ASSERT_TRUE(zero) << zero.error().display();
    EXPECT_FALSE(zero->outline->contour_modes.empty());
    // Loads that skip the test keep the bytecode result.
    auto kept = load(font, 2, lf::kNoAutohint);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->outline->contour_modes.empty());
}

TEST(GlyphLoad, PedanticLoadsAndTheContextCache) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    if (!in) GTEST_SKIP() << "DejaVuSans is not installed";
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto font = Font::memory_face(file, 0, 16);
    ASSERT_TRUE(font) << font.error().display();
    ASSERT_EQ(font->request_size({16 * 64, 16 * 64, 0, 0, 0}), lettrine::font::kSizeApplied);
    // Glyph 350 (uni019C) runs out of stack arguments in its own program:
    // a lenient load keeps the points as far as they got, a pedantic one
    // fails with the program's error.
    ASSERT_TRUE(load(*font, 350, lf::kRender));
    auto strict = load(*font, 350, lf::kRender | lf::kPedantic);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().kind(), Kind::BytecodeTooFewArguments);
    // One prepared context per render mode and size; pedantic ones are fresh.
    auto gray = font->bytecode_context_for_mode_with_pedantic(lettrine::font::RenderMode::Gray, false);
    auto again = font->bytecode_context_for_mode_with_pedantic(lettrine::font::RenderMode::Gray, false);
    auto mono = font->bytecode_context_for_mode_with_pedantic(lettrine::font::RenderMode::Mono, false);
    auto fresh = font->bytecode_context_for_mode_with_pedantic(lettrine::font::RenderMode::Gray, true);
    ASSERT_TRUE(gray && again && mono && fresh);
    EXPECT_EQ(gray->get(), again->get());
    EXPECT_NE(gray->get(), mono->get());
    EXPECT_NE(gray->get(), fresh->get());
    EXPECT_TRUE((*fresh)->pedantic);
    ASSERT_EQ(font->request_size({20 * 64, 20 * 64, 0, 0, 0}), lettrine::font::kSizeApplied);
    auto resized = font->bytecode_context_for_mode_with_pedantic(lettrine::font::RenderMode::Gray, false);
    ASSERT_TRUE(resized);
    EXPECT_NE(resized->get(), gray->get());
    EXPECT_EQ((*resized)->ppem, 20);
}

TEST(GlyphLoad, VerticalLayout) {
    // No vmtx: the vertical advance is the line height (hhea 800 - -200).
    const Font font = square_face().open(16);
    auto v = load(font, 1, lf::kVerticalLayout);
    ASSERT_TRUE(v) << v.error().display();
    EXPECT_EQ(v->advance_x, 0);
    EXPECT_EQ(v->advance_y, v->metrics.vert_advance);
    EXPECT_EQ(v->metrics.vert_advance, lettrine::fixed::pix_round(lettrine::fixed::mul_fix(1000, font.scale.y_scale)));
    EXPECT_EQ(v->metrics.vert_bearing_x, -512);  // centred on the advance of 16 px
    // Light hinting lays a glyf glyph out horizontally whatever is asked;
    // the advance vector still follows the layout.
    auto light = load(font, 1, lf::kTargetLight);
    auto light_v = load(font, 1, lf::kTargetLight | lf::kVerticalLayout);
    ASSERT_TRUE(light && light_v);
    EXPECT_EQ(light->metrics, light_v->metrics);
    EXPECT_EQ(light_v->advance_x, 0);
}

TEST(GlyphLoad, WithoutASizeGlyphsLoadInFontUnits) {
    Font font = square_face().open(16);
    font.reset_size_to_undefined();
    auto slot = load(font, 1, lf::kRender);
    ASSERT_TRUE(slot) << slot.error().display();
    EXPECT_EQ(slot->format, GlyphFormat::Outline);
    EXPECT_FALSE(slot->bitmap);
    ASSERT_TRUE(slot->outline && slot->render_outline);
    EXPECT_EQ(slot->outline->box, (lettrine::font::OutlineBox{0, 0, 1024, 1024}));
    EXPECT_EQ(slot->metrics.hori_advance, 1024);
    EXPECT_EQ(slot->advance_x, 1024);
    // Unscaled points move left by the header's xMin minus the side bearing.
    GlyphFace shifted;
    shifted.glyphs = {Bytes(), square_glyph(10, 0, 100)};
    shifted.metrics = {{600, 0}, {200, 4}};
    auto moved = load(shifted.open(16), 1, lf::kNoScale);
    ASSERT_TRUE(moved) << moved.error().display();
    EXPECT_EQ(moved->outline->box, (lettrine::font::OutlineBox{4, 0, 104, 100}));
    EXPECT_EQ(moved->metrics.hori_bearing_x, 4);
}

// Glyph 1 a square, glyph 2 a composite of two squares.
GlyphFace composite_face() {
    GlyphFace f;
    Bytes comp = composite_header(0, 0, 400, 300);
    component(comp, 0x0002 | 0x0020, 1, 0, 0);
    component(comp, 0x0002, 1, 300, 200);
    f.glyphs = {Bytes(), square_glyph(0, 0, 100), comp};
    f.metrics = {{600, 0}, {100, 0}, {450, 0}};
    return f;
}

TEST(GlyphLoad, NoRecurseReportsComponents) {
    const Font font = composite_face().open(16);
    GlyphTransform t{1, 0x20000, 0, 0, 0x20000, 0, 0};
    auto comp = lettrine::api::Face::load_glyph_from_font(font, 2, {lf::kNoRecurse | lf::kRender}, t);
    ASSERT_TRUE(comp) << comp.error().display();
    EXPECT_EQ(t.enabled, 0u);
    EXPECT_EQ(comp->format, GlyphFormat::Composite);
    EXPECT_FALSE(comp->outline);
    EXPECT_FALSE(comp->bitmap);
    ASSERT_EQ(comp->subglyphs.size(), 2u);
    EXPECT_EQ(comp->subglyphs[1].glyph_index, 1);
    EXPECT_EQ(comp->subglyphs[1].argument1, 300);
    EXPECT_EQ(comp->subglyphs[1].argument2, 200);
    // Font units; no vmtx: the line height (hhea 800 - -200) as the vertical
    // advance, the box centred in it.
    EXPECT_EQ(comp->metrics, (lettrine::font::GlyphMetrics{400, 300, 0, 300, 450, -225, 350, 1000}));
    EXPECT_EQ(comp->control_box, (lettrine::font::OutlineBox{0, 0, 400, 300}));

    // A simple glyph: the unscaled load itself.
    GlyphTransform none;
    auto simple = lettrine::api::Face::load_glyph_from_font(font, 1, {lf::kNoRecurse}, none);
    auto unscaled = load(font, 1, lf::kNoScale);
    ASSERT_TRUE(simple && unscaled);
    EXPECT_EQ(simple->format, GlyphFormat::Outline);
    EXPECT_EQ(simple->metrics, unscaled->metrics);
    EXPECT_EQ(simple->outline->points, unscaled->outline->points);
}

TEST(GlyphLoad, NoRecurseEntryAtTheEndOfTheGlyphTable) {
    // Glyph 1's location starts where the glyph table ends and its successor
    // points back before it: no glyph data, as the recursive loader reads it.
    GlyphFace at_end = square_face();
    const std::uint32_t glyf_size = static_cast<std::uint32_t>(square_glyph(0, 0, 1024).size());
    Bytes shifted;
    shifted.u32(0).u32(glyf_size).u32(0);  // glyph 0 empty; glyph 1 from the end back to 0
    at_end.tables.set("loca", shifted);
    const Font font = at_end.open(16);
    GlyphTransform none;
    auto flat = lettrine::api::Face::load_glyph_from_font(font, 1, {lf::kNoRecurse}, none);
    ASSERT_TRUE(flat) << flat.error().display();
    auto plain = load(font, 1, lf::kNoScale);
    ASSERT_TRUE(plain) << plain.error().display();
    EXPECT_EQ(flat->format, plain->format);
    EXPECT_EQ(flat->metrics, plain->metrics);
}

TEST(GlyphLoad, NoRecurseOnAFaceWithoutLocations) {
    // A CFF face has no composites: the unscaled load stands.
    using lettrine_test::Cs;
    const Bytes square = Cs().ns({10, 0}).op(lettrine_test::kRmoveto).ns({0, 100, 90, 0, 0, -100})
                             .op(lettrine_test::kRlineto).op(lettrine_test::kEndchar).b;
    auto font = Font::memory_face(lettrine_test::cff_face_with(square), 0, 12);
    ASSERT_TRUE(font) << font.error().display();
    auto slot = load(*font, 0, lf::kNoRecurse);
    ASSERT_TRUE(slot) << slot.error().display();
    EXPECT_EQ(slot->format, GlyphFormat::Outline);
    EXPECT_EQ(slot->control_box, (lettrine::font::OutlineBox{10, 0, 100, 100}));
    // Plain scaling by default (no locations), with the CFF outline flag.
    auto scaled = load(*font, 0, 0);
    ASSERT_TRUE(scaled) << scaled.error().display();
    EXPECT_EQ(scaled->outline->flags & 4, 4);
    // Light hinting of a CFF glyph keeps the vertical layout it is asked
    // for (a glyf glyph would be laid out horizontally).
    auto light = load(*font, 0, lf::kTargetLight);
    auto light_v = load(*font, 0, lf::kTargetLight | lf::kVerticalLayout);
    ASSERT_TRUE(light && light_v);
    EXPECT_EQ(light->metrics.vert_bearing_x, 0);
    EXPECT_NE(light_v->metrics.vert_bearing_x, 0);
}

TEST(GlyphLoad, RenderTargets) {
    const Font font = square_face().open(16);
    struct Case {
        std::uint32_t flags;
        GlyphPixelMode mode;
    };
    const Case cases[] = {
        {0, GlyphPixelMode::Gray},
        {lf::kTargetMono, GlyphPixelMode::Mono},
        {lf::kMonochrome, GlyphPixelMode::Mono},
        {lf::kMonochrome | lf::kTargetLight, GlyphPixelMode::Gray},
        {lf::kMonochrome | lf::kTargetLcd, GlyphPixelMode::Lcd},
        {lf::kTargetLcd, GlyphPixelMode::Lcd},
        {lf::kTargetLcdV, GlyphPixelMode::LcdV},
    };
    for (const auto& c : cases) {
        auto slot = load(font, 1, lf::kRender | c.flags);
        ASSERT_TRUE(slot) << slot.error().display();
        EXPECT_EQ(slot->format, GlyphFormat::Bitmap);
        EXPECT_TRUE(slot->bitmap_owned);
        EXPECT_FALSE(slot->render_outline);
        ASSERT_TRUE(slot->bitmap) << c.flags;
        EXPECT_EQ(slot->bitmap->pixel_mode, c.mode) << c.flags;
    }
    // The em square at 16 ppem covers 16 x 16 whole pixels.
    auto grey = load(font, 1, lf::kRender);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->bitmap->width, 16u);
    EXPECT_EQ(grey->bitmap->rows, 16u);
    EXPECT_EQ(grey->bitmap_left, 0);
    EXPECT_EQ(grey->bitmap_top, 16);
    EXPECT_TRUE(std::all_of(grey->bitmap->buffer.begin(), grey->bitmap->buffer.end(),
                            [](std::uint8_t v) { return v == 255; }));
    // The face's own scratch served the render.
    EXPECT_GE(font.raster_scratch->rows.size(), 16u);
    // Without RENDER the placed outline stays in the slot.
    auto outline = load(font, 1, 0);
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->format, GlyphFormat::Outline);
    EXPECT_TRUE(outline->render_outline);
}

TEST(GlyphLoad, FaceTransformAppliesToOutlinesNotToEmbeddedBitmaps) {
    const Font font = square_face().open(16);
    GlyphTransform twice{1, 0x20000, 0, 0, 0x20000, 64, 0};
    auto slot = lettrine::api::Face::load_glyph_from_font(font, 1, {lf::kRender}, twice);
    ASSERT_TRUE(slot) << slot.error().display();
    EXPECT_EQ(slot->advance_x, 2048);
    EXPECT_EQ(slot->control_box, (lettrine::font::OutlineBox{64, 0, 2112, 2048}));
    EXPECT_EQ(slot->outline->box, slot->control_box);
    ASSERT_TRUE(slot->bitmap);
    EXPECT_EQ(slot->bitmap->width, 32u);
    EXPECT_EQ(slot->bitmap_left, 1);
}

TEST(GlyphSlot, TransformAndRenderedBitmap) {
    GlyphSlot s;
    s.advance_x = 640;
    s.outline.emplace();
    s.outline->points = {{0, 0, 1}, {64, 128, 1}};
    lettrine::api::SvgGlyphDocument doc;
    doc.dx = 10;
    s.svg = doc;
    // A shear: x' = x + y/2, plus a delta of (1, 2).
    s.apply_transform(0x10000, 0x8000, 0, 0x10000, 1, 2);
    EXPECT_EQ(s.advance_x, 640);
    EXPECT_EQ(s.outline->points[1], (lettrine::font::OutlinePoint{129, 130, 1}));
    EXPECT_EQ(s.control_box, (lettrine::font::OutlineBox{1, 2, 129, 130}));
    EXPECT_EQ(s.exact_box, s.control_box);
    EXPECT_EQ(s.svg->xy, 0x8000);
    EXPECT_EQ(s.svg->dx, 11);
    EXPECT_EQ(s.svg->dy, 2);

    lettrine::api::GlyphBitmap empty;
    s.bitmap_left = 5;
    s.set_rendered_bitmap(empty);
    EXPECT_EQ(s.format, GlyphFormat::Bitmap);
    EXPECT_TRUE(s.bitmap_owned);
    EXPECT_FALSE(s.bitmap);
    EXPECT_EQ(s.bitmap_left, 0);
    lettrine::api::GlyphBitmap one;
    one.buffer = {255};
    one.width = one.rows = 1;
    one.pitch = 1;
    one.left = -2;
    one.top = 7;
    s.set_rendered_bitmap(one);
    ASSERT_TRUE(s.bitmap);
    EXPECT_EQ(s.bitmap_left, -2);
    EXPECT_EQ(s.bitmap_top, 7);
}

TEST(GlyphLoad, SvgDocumentsServeColourLoads) {
    GlyphFace f = square_face();
    Bytes svg;
    svg.u16(0).u32(10).u32(0);
    svg.u16(1).u16(1).u16(1).u32(14).u32(6).text("<svg/>");
    f.tables.set("SVG ", svg);
    const Font font = f.open(16);
    GlyphTransform shift{1, 0x10000, 0, 0, 0x10000, 64, -64};
    auto slot = lettrine::api::Face::load_glyph_from_font(font, 1, {lf::kColor | lf::kRender}, shift);
    ASSERT_TRUE(slot) << slot.error().display();
    EXPECT_EQ(slot->format, GlyphFormat::Svg);
    EXPECT_FALSE(slot->bitmap);
    ASSERT_TRUE(slot->svg);
    EXPECT_EQ(std::string(slot->svg->document.begin(), slot->svg->document.end()), "<svg/>");
    EXPECT_EQ(slot->svg->xx, 0x10000);
    EXPECT_EQ(slot->svg->dx, 64);
    EXPECT_EQ(slot->svg->dy, -64);
    EXPECT_EQ(slot->svg->units_per_em, 1024);
    EXPECT_EQ(slot->metrics.hori_advance, 1024);  // 1024 units at 16 ppem, 1024 per em
    // Without COLOR the outline serves.
    auto plain = load(font, 1, 0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->format, GlyphFormat::Outline);
}

TEST(GlyphLoad, SbixFacesNeedTheirStrikeSize) {
    FaceFixture f = lettrine_test::minimal_face();
    f.set("sbix", Bytes().u16(1).u16(1).u32(1).u32(12).u16(20).u16(72).zeros(16));
    auto font = Font::memory_face(f.build(), 0, 20);
    ASSERT_TRUE(font) << font.error().display();
    // No image for glyph 1 at 20 ppem: a Bitmap slot of metrics alone.
    auto missing = load(*font, 1, lf::kRender);
    ASSERT_TRUE(missing) << missing.error().display();
    EXPECT_EQ(missing->format, GlyphFormat::Bitmap);
    EXPECT_FALSE(missing->bitmap);
    EXPECT_EQ(missing->metrics.hori_advance, lettrine::fixed::mul_fix(600, font->scale.x_scale));
    ASSERT_EQ(font->request_size({16 * 64, 17 * 64, 0, 0, 0}), lettrine::font::kSizeApplied);
    auto wrong = load(*font, 1, 0);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind(), Kind::InvalidPixelSize);
}

// A colour strike at 12 ppem (CBLC/CBDT, 32-bit) whose glyph 1 is three
// pixels: opaque white, opaque black, transparent.
Bytes colour_strike_face() {
    Bytes image;
    image.u8(1).u8(3).u8(0).u8(1).u8(4);  // small metrics: height, width, bearings, advance
    image.u8(255).u8(255).u8(255).u8(255).u8(0).u8(0).u8(0).u8(255).u8(0).u8(0).u8(0).u8(0);
    Bytes data;
    data.u32(0x00030000).append(image);
    Bytes loc;
    loc.u32(0x00030000).u32(1);
    loc.u32(56).u32(0).u32(1).u32(0);
    loc.u8(10).u8(0xFE).u8(12).zeros(9);  // horizontal line metrics
    loc.zeros(12);
    loc.u16(0).u16(0xFFFF).u8(12).u8(12).u8(32).u8(1);
    loc.u16(1).u16(1).u32(8);  // one subtable for glyph 1
    loc.u16(1).u16(1).u32(4).u32(0).u32(static_cast<std::uint32_t>(image.size()));
    FaceFixture f = lettrine_test::minimal_face();
    f.set("CBDT", data).set("CBLC", loc);
    return f.build();
}

TEST(GlyphLoad, ColourStrikesBecomeCoverageUnlessColourIsAsked) {
    auto font = Font::memory_face(colour_strike_face(), 0, 12);
    ASSERT_TRUE(font) << font.error().display();
    auto grey = load(*font, 1, lf::kRender);
    ASSERT_TRUE(grey) << grey.error().display();
    ASSERT_TRUE(grey->bitmap);
    EXPECT_EQ(grey->bitmap->pixel_mode, GlyphPixelMode::Gray);
    EXPECT_EQ(grey->bitmap->num_grays, 256);
    EXPECT_EQ(grey->bitmap->pitch, 3);
    // Opaque white is no ink, opaque black full ink, transparent nothing.
    EXPECT_EQ(grey->bitmap->buffer, (std::vector<std::uint8_t>{0, 255, 0}));
    EXPECT_EQ(grey->bitmap_top, 1);
    auto colour = load(*font, 1, lf::kColor);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->bitmap->pixel_mode, GlyphPixelMode::Bgra);
    EXPECT_EQ(colour->bitmap->buffer.size(), 12u);
    auto metrics_only = load(*font, 1, lf::kBitmapMetricsOnly);
    ASSERT_TRUE(metrics_only);
    EXPECT_FALSE(metrics_only->bitmap);
    EXPECT_TRUE(metrics_only->bitmap_owned);  // the glyph has an image
    EXPECT_EQ(metrics_only->metrics.width, 3 * 64);
    // The transform never reaches an embedded bitmap.
    GlyphTransform twice{1, 0x20000, 0, 0, 0x20000, 0, 0};
    auto untouched = lettrine::api::Face::load_glyph_from_font(*font, 1, {lf::kRender}, twice);
    ASSERT_TRUE(untouched);
    EXPECT_EQ(untouched->advance_x, 4 * 64);
    // A glyph the strike lacks is laid out from hmtx, without an image.
    auto blank = load(*font, 0, lf::kRender);
    ASSERT_TRUE(blank) << blank.error().display();
    EXPECT_EQ(blank->format, GlyphFormat::Bitmap);
    EXPECT_FALSE(blank->bitmap);
    EXPECT_FALSE(blank->bitmap_owned);
    EXPECT_EQ(blank->metrics.hori_advance, lettrine::fixed::mul_fix(600, font->scale.x_scale));
    // Embedded bitmaps only, in font units: never.
    auto unscaled = load(*font, 1, lf::kSbitsOnly | lf::kNoScale);
    ASSERT_FALSE(unscaled);
    EXPECT_EQ(unscaled.error(), FontError(Kind::InvalidArgument, "embedded bitmap strike not selected"));
}

TEST(GlyphLoad, ColourToCoverageChecksItsRows) {
    using lettrine::api::detail::bgra_to_gray;
    const std::vector<std::uint8_t> two{255, 255, 255, 255, 0, 0, 0, 255};
    EXPECT_EQ(*bgra_to_gray(two, 2, 1, 8), (std::vector<std::uint8_t>{0, 255}));
    // Half-transparent mid grey (premultiplied 64 of alpha 128).
    const std::vector<std::uint8_t> mid{64, 64, 64, 128};
    EXPECT_EQ(*bgra_to_gray(mid, 1, 1, 4), (std::vector<std::uint8_t>{96}));
    // Rows that do not hold their pixels, or run past the buffer, are refused.
    const FontError bad(Kind::InvalidTrueTypeFont, "embedded bitmap pitch invalid");
    EXPECT_EQ(bgra_to_gray(two, 2, 1, 4).error(), bad);
    EXPECT_EQ(bgra_to_gray(two, 2, 2, 8).error(), bad);
    EXPECT_EQ(bgra_to_gray(two, 2, 1, 0x80000000u).error(), bad);
}

}  // namespace
