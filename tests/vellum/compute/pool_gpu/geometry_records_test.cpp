// Geometry records of transforms: which transforms they take, and the records
// the host writes (the CPU's own coordinate maps and tap rules).
#include "vellum/compute/pool_gpu/geometry_records.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

namespace {

using vellum::compute::ModeText;
using vellum::compute::PipelineOp;
using vellum::compute::pool_gpu::GEOMETRY_RECORD_PIXEL_LIMIT;
using vellum::compute::pool_gpu::PREMULTIPLIED_RECORD_PIXEL_LIMIT;
using vellum::compute::pool_gpu::PREMULTIPLY_TABLE_WORDS;
using vellum::compute::pool_gpu::gpu_transform_geometry_words;
using vellum::compute::pool_gpu::gpu_transform_records_admitted;
using vellum::raster::dynamic::DynamicTag;

PipelineOp transform_op(std::uint8_t method, std::uint8_t filter, std::uint32_t w, std::uint32_t h,
                     std::vector<double> coefficients) {
    PipelineOp::Transform t;
    t.method = method;
    t.filter = filter;
    t.width = w;
    t.height = h;
    t.option = 0;
    t.coefficients = std::make_shared<const std::vector<double>>(std::move(coefficients));
    return PipelineOp(t);
}

const std::vector<double> IDENTITY = {1, 0, 0, 0, 1, 0};

TEST(GpuGeometryRecords, AdmitsTransformsWithinTheRecordLimit) {
    struct Case {
        PipelineOp op;
        DynamicTag storage;
        ModeText mode;
        bool admitted;
    };
    const std::uint32_t side = 1606;  // 1606 x 1607 = 2,580,842 pixels
    const Case cases[] = {
        {transform_op(0, 0, 4, 4, IDENTITY), DynamicTag::ImageRgb8, std::nullopt, true},
        {transform_op(0, 1, 4, 4, IDENTITY), DynamicTag::ImageRgb8, std::nullopt, true},  // bilinear
        {transform_op(0, 2, 4, 4, IDENTITY), DynamicTag::ImageRgba8, std::string("CMYK"), true},
        {transform_op(0, 1, 4, 4, IDENTITY), DynamicTag::ImageRgba8, std::nullopt, true},
        {transform_op(0, 2, 4, 4, IDENTITY), DynamicTag::ImageLumaA8, std::string("LA"), true},
        {transform_op(0, 2, 4, 4, IDENTITY), DynamicTag::ImageLumaA8, std::string("PA"), true},
        // Straight alpha brings the premultiplication table, which takes room.
        {transform_op(2, 1, side, 1607, std::vector<double>(8, 1.0)), DynamicTag::ImageRgba8, std::nullopt, false},
        {transform_op(2, 1, side, 1605, std::vector<double>(8, 1.0)), DynamicTag::ImageRgba8, std::nullopt, true},
        {transform_op(2, 1, side, 1607, std::vector<double>(8, 1.0)), DynamicTag::ImageRgb8, std::nullopt, true},
        {transform_op(0, 1, 4, 4, IDENTITY), DynamicTag::ImageLuma8, std::string("P"), true},
        {transform_op(0, 2, 4, 4, IDENTITY), DynamicTag::ImageRgba8, std::string("I"), true},
        {transform_op(0, 1, 4, 4, IDENTITY), DynamicTag::ImageRgba8, std::string("F"), false},
        {transform_op(0, 0, 4, 4, {1, 0, 0, 0, 1}), DynamicTag::ImageRgb8, std::nullopt, false},  // 5 coefficients
        {transform_op(1, 0, 4, 4, IDENTITY), DynamicTag::ImageRgb8, std::nullopt, false},  // perspective needs 8
        {transform_op(3, 0, 4, 4, {}), DynamicTag::ImageRgb8, std::nullopt, true},         // an empty mesh is fill
        {transform_op(4, 0, 4, 4, IDENTITY), DynamicTag::ImageRgb8, std::nullopt, false},  // no such method
        {transform_op(0, 0, 4, 4, IDENTITY), DynamicTag::ImageLuma16, std::string("I;16"), false},
        {transform_op(0, 0, 0, 4, IDENTITY), DynamicTag::ImageRgb8, std::nullopt, false},
        {transform_op(2, 0, side, 1607, std::vector<double>(8, 1.0)), DynamicTag::ImageRgb8, std::nullopt, true},
        {transform_op(2, 0, side + 1, 1607, std::vector<double>(8, 1.0)), DynamicTag::ImageRgb8, std::nullopt, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(gpu_transform_records_admitted(cases[i].op, cases[i].storage, 5, 3, cases[i].mode),
                  cases[i].admitted)
            << "case " << i;
    EXPECT_EQ(std::uint64_t{side} * 1607, 2580842u);
    EXPECT_LT(std::uint64_t{side} * 1607, GEOMETRY_RECORD_PIXEL_LIMIT);
    EXPECT_GT(std::uint64_t{side + 1} * 1607, GEOMETRY_RECORD_PIXEL_LIMIT);
    // The largest table fits the device's 134,217,728-byte storage binding.
    EXPECT_LE((2 + GEOMETRY_RECORD_PIXEL_LIMIT * 13) * 4, 134217728u);
    EXPECT_LE((2 + PREMULTIPLIED_RECORD_PIXEL_LIMIT * 13 + PREMULTIPLY_TABLE_WORDS) * 4, 134217728u);
}

TEST(GpuGeometryRecords, RecordsSelectTheCpuPixels) {
    // A shift by (1.5, -0.25) of a 3 x 2 source into a 3 x 2 output: pixel (x, y)
    // maps to (x + 2, y + 0.25), so column 0 takes source column 2 and the rest
    // miss; the fill is absent, so its texel is zero.
    const auto words = gpu_transform_geometry_words(transform_op(0, 0, 3, 2, {1, 0, 1.5, 0, 1, -0.25}),
                                                    DynamicTag::ImageRgb8, 3, 2, std::nullopt);
    ASSERT_TRUE(words);
    ASSERT_EQ(words->size(), 2u + 6 * 13);
    EXPECT_EQ((*words)[0], 0xFF000000u);
    const auto kind = [&](std::size_t p) { return (*words)[2 + p * 13]; };
    const auto index = [&](std::size_t p) { return (*words)[2 + p * 13 + 1]; };
    EXPECT_EQ(kind(0), 1u);
    EXPECT_EQ(index(0), 2u);
    EXPECT_EQ(kind(1), 0u);
    EXPECT_EQ(kind(3), 1u);
    EXPECT_EQ(index(3), 5u);
    EXPECT_EQ(kind(5), 0u);
}

TEST(GpuGeometryRecords, FilteredRecordsHoldTheClampedTapsAndFractions) {
    // Bicubic at output (0, 0) of a shift by (0.25, 1.75): the point (0.75, 2.25)
    // on a 3 x 3 source gives x0 = 0 (dx = 0.25) and y0 = 1 (dy = 0.75); taps are
    // columns -1 .. 2 and rows 0 .. 3, clamped.
    const auto words = gpu_transform_geometry_words(transform_op(0, 2, 1, 1, {1, 0, 0.25, 0, 1, 1.75}),
                                                    DynamicTag::ImageRgb8, 3, 3, std::nullopt);
    ASSERT_TRUE(words);
    const std::uint32_t* r = words->data() + 2;
    EXPECT_EQ(r[0], 4u);
    EXPECT_EQ(std::vector<std::uint32_t>(r + 1, r + 5), (std::vector<std::uint32_t>{0, 0, 1, 2}));
    EXPECT_EQ(std::vector<std::uint32_t>(r + 5, r + 9), (std::vector<std::uint32_t>{0, 3, 6, 6}));
    EXPECT_EQ(std::bit_cast<double>(std::uint64_t{r[10]} << 32 | r[9]), 0.25);
    EXPECT_EQ(std::bit_cast<double>(std::uint64_t{r[12]} << 32 | r[11]), 0.75);
    // A point on the far edge has no source pixel: the fill.
    const auto edge = gpu_transform_geometry_words(transform_op(0, 1, 1, 1, {1, 0, 2.5, 0, 1, 0}),
                                                   DynamicTag::ImageRgb8, 3, 3, std::nullopt);
    ASSERT_TRUE(edge);
    EXPECT_EQ((*edge)[2], 0u);
}

TEST(GpuGeometryRecords, MeshBoxesOverwriteInOrderAndEmptyBoxesWriteNothing) {
    // Box 1 covers the whole 2 x 1 output from source pixel (0, 0); box 2, empty
    // (x0 = x1), must change nothing; box 3 covers column 1 and misses the source,
    // which keeps box 1's sample without a zero fill.
    std::vector<double> mesh = {0, 0, 2, 1, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 0,  //
                                1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0,          //
                                1, 0, 2, 1, 9, 9, 9, 9, 9, 9, 9, 9};
    const auto op = transform_op(3, 0, 2, 1, mesh);
    const auto words = gpu_transform_geometry_words(op, DynamicTag::ImageLuma8, 2, 2, std::nullopt);
    ASSERT_TRUE(words);
    EXPECT_EQ((*words)[2 + 13], 1u);
    EXPECT_EQ((*words)[2 + 13 + 1], 0u);
    // With no fill colour the missed pixel becomes zero.
    PipelineOp::Transform t = op.as<PipelineOp::Transform>();
    t.clear = true;
    const auto cleared = gpu_transform_geometry_words(PipelineOp(t), DynamicTag::ImageLuma8, 2, 2, std::nullopt);
    ASSERT_TRUE(cleared);
    EXPECT_EQ((*cleared)[2 + 13], 2u);
}

TEST(GpuGeometryRecords, FillTexelsFollowTheCpuFillRule) {
    PipelineOp::Transform t = transform_op(0, 0, 1, 1, IDENTITY).as<PipelineOp::Transform>();
    t.option = 1;
    t.fill = 0x44332211u;
    // Grey with alpha takes (c0, c1), packed as the upload packs it.
    const auto la = gpu_transform_geometry_words(PipelineOp(t), DynamicTag::ImageLumaA8, 1, 1, std::nullopt);
    ASSERT_TRUE(la);
    EXPECT_EQ((*la)[0], 0x22111111u);
    const auto rgb = gpu_transform_geometry_words(PipelineOp(t), DynamicTag::ImageRgb8, 1, 1, std::nullopt);
    ASSERT_TRUE(rgb);
    EXPECT_EQ((*rgb)[0], 0xFF332211u);
    // Filtered sampling of straight alpha: the CPU unpremultiplies every output
    // pixel, the fill too (min(255, c * 255 / a)), and the table follows the
    // records: byte a * 256 + c is the CPU's premultiplied c.
    PipelineOp::Transform f = t;
    f.filter = 1;
    const auto rgba = gpu_transform_geometry_words(PipelineOp(f), DynamicTag::ImageRgba8, 1, 1, std::nullopt);
    ASSERT_TRUE(rgba);
    EXPECT_EQ((*rgba)[0], 0x44BF7F3Fu);
    ASSERT_EQ(rgba->size(), 2 + 13 + PREMULTIPLY_TABLE_WORDS);
    const auto premultiplied = [&](std::uint32_t c, std::uint32_t a) {
        const std::uint32_t i = a * 256 + c;
        return ((*rgba)[15 + i / 4] >> (8 * (i % 4))) & 0xFF;
    };
    EXPECT_EQ(premultiplied(255, 255), 255u);
    EXPECT_EQ(premultiplied(200, 0), 0u);
    EXPECT_EQ(premultiplied(100, 128), 50u);  // 128 / 255 * 100 + 0.5 = 50.7
    const auto refused = gpu_transform_geometry_words(transform_op(0, 1, 1, 1, IDENTITY), DynamicTag::ImageRgba8, 1,
                                                      1, std::string("F"));
    EXPECT_FALSE(refused);
}

}  // namespace
