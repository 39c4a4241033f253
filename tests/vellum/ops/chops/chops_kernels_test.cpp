// The channel operation kernels: the per-sample formulas on every pair of bytes
// where a table of pairs shows them, the Add/Subtract f64 steps, the light-blend
// tables and their rules, the frame's common area and narrowing of wide layouts,
// the sequential and pooled row paths, InvertChops on every layout width, and the
// CPU backend's fused Multiply-then-Screen against the two kernels.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/chops_kernels.hpp"
#include "vellum/ops/chops_register.hpp"
#include "vellum/ops/light_blend_tables.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using namespace vellum::raster::dynamic;
using vellum::image::Image;
using vellum::pipeline::ImageRef;
using vellum::pipeline::PipelineOp;
namespace ck = vellum::ops::chops_kernels;
namespace lb = vellum::ops::light_blend_tables;
using Adapter = vellum::compute::registry::CpuKernelAdapter;

using vellum_test::text_of;

using vellum_test::shared;

using vellum_test::bytes_of;

// A 256 x 256 pair of grey images holding every (a, b) pair once: a = x, b = y.
DynamicImage all_a() { return DynamicImage(ImageLuma8::from_fn(256, 256, [](auto x, auto) { return Luma<std::uint8_t>{{static_cast<std::uint8_t>(x)}}; })); }
// Paired with all_a, the row index is the second sample, so flat byte b * 256 + a of a one-byte
// result holds pair (a, b). That is the order check_all_pairs reads.
DynamicImage all_b() { return DynamicImage(ImageLuma8::from_fn(256, 256, [](auto, auto y) { return Luma<std::uint8_t>{{static_cast<std::uint8_t>(y)}}; })); }

// The op record is taken by value, so each call fills `other` on its own copy. The operand is set
// before wrapping because the adapters read it from the wrapped PipelineOp.
template <class Op>
PipelineOp with_other(Op op, ImageRef other) {
    op.other = std::move(other);
    return PipelineOp(std::move(op));
}

// The adapter's result over every pair, checked against `expect(a, b)`.
template <class Op, class F>
void check_all_pairs(Adapter adapter, Op op, F&& expect, const char* name) {
    // The whole 256 x 256 pair runs through the adapter in one call, with no mode text, so the
    // default path of each kernel is the one checked.
    auto out = adapter(all_a(), with_other(op, shared(all_b())), std::nullopt);
    ASSERT_TRUE(out.has_value()) << name;
    // The result must stay one-byte grey; only then is as_bytes one sample per pixel, indexed b *
    // 256 + a.
    ASSERT_EQ(out->tag(), DynamicTag::ImageLuma8) << name;
    const auto got = out->as_bytes();
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned a = 0; a < 256; ++a)
            ASSERT_EQ(got[b * 256 + a], static_cast<std::uint8_t>(expect(a, b))) << name << " a=" << a << " b=" << b;
}

// Each expected formula uses unsigned integer division, so results truncate. For example, Multiply
// of 128 and 128 gives 16384 / 255 = 64, and Screen of 128 and 128 gives 255 - 127 * 127 / 255 =
// 255 - 63 = 192.
TEST(ChopsKernels, EveryPairFollowsItsFormula) {
    check_all_pairs(&ck::cpu_multiply, PipelineOp::Multiply{}, [](unsigned a, unsigned b) { return a * b / 255; }, "Multiply");
    check_all_pairs(&ck::cpu_screen, PipelineOp::Screen{}, [](unsigned a, unsigned b) { return 255 - (255 - a) * (255 - b) / 255; }, "Screen");
    check_all_pairs(&ck::cpu_darker, PipelineOp::Darker{}, [](unsigned a, unsigned b) { return std::min(a, b); }, "Darker");
    check_all_pairs(&ck::cpu_lighter, PipelineOp::Lighter{}, [](unsigned a, unsigned b) { return std::max(a, b); }, "Lighter");
    check_all_pairs(&ck::cpu_difference, PipelineOp::Difference{}, [](unsigned a, unsigned b) { return a > b ? a - b : b - a; }, "Difference");
    check_all_pairs(&ck::cpu_add_modulo, PipelineOp::AddModulo{}, [](unsigned a, unsigned b) { return (a + b) % 256; }, "AddModulo");
    // 256 is added before the modulo so the unsigned difference never wraps below zero. For
    // example, a = 3 and b = 5 gives 254 / 256 = 254.
    check_all_pairs(&ck::cpu_subtract_modulo, PipelineOp::SubtractModulo{}, [](unsigned a, unsigned b) { return (a + 256 - b) % 256; }, "SubtractModulo");
    check_all_pairs(&ck::cpu_logical_and, PipelineOp::LogicalAnd{}, [](unsigned a, unsigned b) { return a & b; }, "LogicalAnd");
    check_all_pairs(&ck::cpu_logical_or, PipelineOp::LogicalOr{}, [](unsigned a, unsigned b) { return a | b; }, "LogicalOr");
    check_all_pairs(&ck::cpu_logical_xor, PipelineOp::LogicalXor{}, [](unsigned a, unsigned b) { return a ^ b; }, "LogicalXor");
    check_all_pairs(&ck::cpu_add, PipelineOp::Add{}, [](unsigned a, unsigned b) { return std::min(a + b, 255u); }, "Add");
    check_all_pairs(&ck::cpu_subtract, PipelineOp::Subtract{}, [](unsigned a, unsigned b) { return a > b ? a - b : 0; }, "Subtract");
    // The light blends are checked against their tables, indexed with the first image's sample as
    // the high byte: a * 256 + b, the transpose of the image's own b * 256 + a layout.
    check_all_pairs(&ck::cpu_overlay, PipelineOp::Overlay{}, [](unsigned a, unsigned b) { return lb::OVERLAY_LUT[a * 256 + b]; }, "Overlay");
    check_all_pairs(&ck::cpu_hard_light, PipelineOp::HardLight{}, [](unsigned a, unsigned b) { return lb::HARD_LIGHT_LUT[a * 256 + b]; }, "HardLight");
    check_all_pairs(&ck::cpu_soft_light, PipelineOp::SoftLight{}, [](unsigned a, unsigned b) { return lb::SOFT_LIGHT_LUT[a * 256 + b]; }, "SoftLight");
}

TEST(ChopsKernels, AddAndSubtractTakeTheirF64Steps) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case's want is (a ± b) / scale + offset, truncated and clipped to 0..255, with NaN
    // giving 0. For example, 300 / 2.0 = 150, (4 - 5) / 0.0 = -inf gives 0, 1 / 0.0 = +inf gives
    // 255, and 18 / inf + 3 = 3.
    struct Case {
        bool subtract;
        int a, b;
        double scale, offset;
        int want;
    } cases[] = {
        {false, 200, 100, 1.0, 0.0, 255}, {false, 200, 100, 2.0, 0.0, 150}, {false, 10, 20, 1.0, 0.5, 30},
        {false, 100, 27, 1.0, 0.9, 127},  // 127.9 truncates
        {true, 100, 200, 1.0, 0.0, 0},    {true, 100, 200, 1.0, 128.0, 28}, {true, 200, 100, 1.0, 0.0, 100},
        {true, 100, 100, 1.0, -0.5, 0},   // -0.5 clips to 0
        {false, 1, 0, 0.0, 7.0, 255},     {false, 0, 0, 0.0, 7.0, 0},      // 0/0 is NaN: 0
        {true, 5, 4, 0.0, 7.0, 255},      {true, 4, 5, 0.0, 7.0, 0},       {true, 4, 4, 0.0, 7.0, 0},
        {false, 100, 100, -1.0, 300.0, 100}, {false, 9, 9, inf, 3.0, 3},   {false, 9, 9, 1.0, nan, 0},
    };
    for (const Case& c : cases) {
        // The difference is formed in int so Subtract can hand add_sample a negative value, which
        // then clips. For example, 100 - 200 + 128 gives 28.
        const int sum = c.subtract ? c.a - c.b : c.a + c.b;
        EXPECT_EQ(ck::add_sample(sum, c.scale, c.offset), c.want) << c.a << (c.subtract ? " - " : " + ") << c.b;
        // Flat 3 x 2 images run the full kernel path, which must give the scalar step's byte in
        // all six samples.
        const DynamicImage a(ImageLuma8::from_pixel(3, 2, {{static_cast<std::uint8_t>(c.a)}}));
        const auto b = shared(DynamicImage(ImageLuma8::from_pixel(3, 2, {{static_cast<std::uint8_t>(c.b)}})));
        // The third field starts empty and with_other fills it with the shared operand.
        auto out = c.subtract ? ck::cpu_subtract(a, with_other(PipelineOp::Subtract{c.scale, c.offset, {}}, b), std::nullopt)
                              : ck::cpu_add(a, with_other(PipelineOp::Add{c.scale, c.offset, {}}, b), std::nullopt);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(bytes_of(*out), std::vector<std::uint8_t>(6, static_cast<std::uint8_t>(c.want)));
    }
}

TEST(LightBlendTables, TellingEntriesAndTheTransposition) {
    // Each entry lists the three table values at one pair. The (64, 200) and (200, 64) rows show
    // overlay and hard light trading 100 and 173.
    struct Entry {
        unsigned a, b, overlay, hard, soft;
    } entries[] = {
        {0, 255, 0, 255, 0},      {255, 0, 255, 0, 255},    {127, 255, 255, 255, 190}, {128, 0, 0, 0, 64},
        {128, 128, 128, 128, 127}, {127, 127, 127, 127, 126}, {64, 200, 100, 173, 90},  {200, 64, 173, 100, 177},
        {100, 100, 78, 78, 86},   {128, 255, 255, 255, 191},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(lb::OVERLAY_LUT[e.a * 256 + e.b], e.overlay) << e.a << "," << e.b;
        EXPECT_EQ(lb::HARD_LIGHT_LUT[e.a * 256 + e.b], e.hard) << e.a << "," << e.b;
        EXPECT_EQ(lb::SOFT_LIGHT_LUT[e.a * 256 + e.b], e.soft) << e.a << "," << e.b;
    }
    // Checked on all 65,536 pairs: hard light at (a, b) is overlay at (b, a).
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b) {
            ASSERT_EQ(lb::HARD_LIGHT_LUT[a * 256 + b], lb::OVERLAY_LUT[b * 256 + a]) << a << "," << b;
            // Overlay keeps the ends of the first sample, soft light both of them.
            if (a == 0 || a == 255) {
                ASSERT_EQ(lb::OVERLAY_LUT[a * 256 + b], a);
                ASSERT_EQ(lb::SOFT_LIGHT_LUT[a * 256 + b], a);
            }
        }
    // Soft light against 255 lands one short near the top, giving 254 for first samples 250
    // through 254. A first sample of 255 stays 255 by the end rule checked above.
    for (unsigned a = 250; a < 255; ++a) EXPECT_EQ(lb::SOFT_LIGHT_LUT[a * 256 + 255], 254) << a;
}

TEST(ChopsKernels, RgbaPairsCombineAlphaLikeAnyOtherSample) {
    const DynamicImage a(ImageRgba8::from_pixel(2, 1, {{200, 10, 128, 128}}));
    const auto b = shared(DynamicImage(ImageRgba8::from_pixel(2, 1, {{100, 20, 128, 128}})));
    // Alpha is multiplied like colour. 200 * 100 / 255 truncates to 78, 10 * 20 / 255 to 0, and
    // 128 * 128 / 255 to 64 for both blue and alpha.
    auto mul = ck::cpu_multiply(a, with_other(PipelineOp::Multiply{}, b), std::nullopt);
    ASSERT_TRUE(mul.has_value());
    EXPECT_EQ(bytes_of(*mul), (std::vector<std::uint8_t>{78, 0, 64, 64, 78, 0, 64, 64}));
    // With default Add fields the sums match plain addition: 1 + 4 = 5, 2 + 5 = 7, and the alpha
    // 255 + 255 clips to 255.
    auto add = ck::cpu_add(DynamicImage(ImageRgba8::from_pixel(1, 1, {{1, 2, 3, 255}})),
                           with_other(PipelineOp::Add{}, shared(DynamicImage(ImageRgba8::from_pixel(1, 1, {{4, 5, 6, 255}})))),
                           std::nullopt);
    ASSERT_TRUE(add.has_value());
    EXPECT_EQ(bytes_of(*add), (std::vector<std::uint8_t>{5, 7, 9, 255}));
}

TEST(ChopsKernels, WideLayoutsAreNarrowedNotReadAsBytes) {
    // 16-bit RGB under an 8-bit mode name: both operands narrowed, (v + 128) / 257.
    const DynamicImage a(ImageRgb16::from_pixel(2, 2, {{65535, 257 * 100, 0}}));
    const auto b = shared(DynamicImage(ImageRgb16::from_pixel(2, 2, {{257 * 10, 257 * 20, 257 * 30}})));
    // Narrowing by (v + 128) / 257 turns 65535 into 255 and 25700 into 100. The Add then gives 255
    // + 10 clipped to 255, 100 + 20 = 120 and 0 + 30 = 30.
    auto out = ck::cpu_add(a, with_other(PipelineOp::Add{}, b), std::nullopt);
    ASSERT_TRUE(out.has_value());
    // The result is the 8-bit layout, not the 16-bit input's.
    EXPECT_EQ(out->tag(), DynamicTag::ImageRgb8);
    EXPECT_EQ(bytes_of(*out), (std::vector<std::uint8_t>{255, 120, 30, 255, 120, 30, 255, 120, 30, 255, 120, 30}));
    // An 8-bit first image with a 16-bit grey second image: the image model's grey
    // narrowing (clipped, as "I;16" reads as "L"), not the low and high bytes.
    auto grey = ck::cpu_lighter(DynamicImage(ImageLuma8::from_pixel(2, 1, {{7}})),
                                with_other(PipelineOp::Lighter{}, shared(DynamicImage(*ImageLuma16::from_raw(2, 1, {9, 300})))),
                                std::nullopt);
    ASSERT_TRUE(grey.has_value());
    // 9 beats 7, and 300 clips to 255 before Lighter takes the larger.
    EXPECT_EQ(bytes_of(*grey), (std::vector<std::uint8_t>{9, 255}));
}

TEST(ChopsKernels, CommonAreaReadsEachBufferAtItsOwnStride) {
    // A second image its own pipeline made smaller: the result covers the common
    // area and row y of each operand comes from that operand's row y.
    const DynamicImage a(ImageLuma8::from_fn(4, 3, [](auto x, auto y) { return Luma<std::uint8_t>{{static_cast<std::uint8_t>(10 * y + x)}}; }));
    const auto b = shared(DynamicImage(ImageLuma8::from_fn(2, 2, [](auto x, auto y) { return Luma<std::uint8_t>{{static_cast<std::uint8_t>(100 * y + x)}}; })));
    auto out = ck::cpu_add(a, with_other(PipelineOp::Add{}, b), std::nullopt);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->dimensions(), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));
    // Each operand is read at its own stride: (1, 0) gives 1 + 1 = 2, and (0, 1) gives 10 + 100 =
    // 110 because b's row 1 starts at its own width of 2, not a's 4.
    EXPECT_EQ(bytes_of(*out), (std::vector<std::uint8_t>{0, 2, 110, 112}));
    // Different band counts: the common bands of each pixel.
    auto mixed = ck::cpu_add(DynamicImage(ImageRgb8::from_pixel(2, 1, {{1, 2, 3}})),
                             with_other(PipelineOp::Add{}, shared(DynamicImage(ImageLumaA8::from_pixel(2, 1, {{10, 20}})))),
                             std::nullopt);
    ASSERT_TRUE(mixed.has_value());
    EXPECT_EQ(mixed->tag(), DynamicTag::ImageRgb8);  // the input's layout given back
    // Band 0 of the second pixel is 1 + 10 = 11.
    EXPECT_EQ(mixed->get_pixel(1, 0).data[0], 11);
    // Empty operands give an empty result, not an error.
    auto empty = ck::cpu_add(DynamicImage(ImageLuma8(0, 3)), with_other(PipelineOp::Add{}, shared(DynamicImage(ImageLuma8(0, 3)))),
                             std::nullopt);
    ASSERT_TRUE(empty.has_value());
    // The 0 x 3 shape is kept as given, not collapsed to 0 x 0.
    EXPECT_EQ(empty->dimensions(), (std::pair<std::uint32_t, std::uint32_t>{0, 3}));
}

TEST(ChopsKernels, SequentialAndPooledRowsGiveTheSameBytes) {
    // 511 x 512 pixels stay on the calling thread, 512 x 512 go to the pool; both
    // must equal the formula, and the shared 511 columns must agree.
    auto pattern = [](std::uint32_t w, std::uint32_t salt) {
        return DynamicImage(ImageRgb8::from_fn(w, 512, [salt](auto x, auto y) {
            // The `& 255` keeps v a byte. Salt 91 shifts the second image so the two operands
            // differ at every pixel.
            const auto v = static_cast<std::uint8_t>((x * 7 + y * 13 + salt) & 255);
            return Rgb<std::uint8_t>{{v, static_cast<std::uint8_t>(v ^ 0x5A), static_cast<std::uint8_t>(255 - v)}};
        }));
    };
    std::vector<std::vector<std::uint8_t>> results;
    for (std::uint32_t w : {511u, 512u}) {
        const DynamicImage a = pattern(w, 0);
        const DynamicImage b = pattern(w, 91);
        auto out = ck::cpu_soft_light(a, with_other(PipelineOp::SoftLight{}, shared(b)), std::nullopt);
        ASSERT_TRUE(out.has_value());
        const auto sa = a.as_bytes(), sb = b.as_bytes(), so = out->as_bytes();
        // Every byte of the RGB result, sequential or pooled, must be the soft-light table entry
        // for its own pair of input bytes.
        for (std::size_t i = 0; i < so.size(); ++i)
            ASSERT_EQ(so[i], lb::SOFT_LIGHT_LUT[sa[i] * 256u + sb[i]]) << w << " at " << i;
        std::vector<std::uint8_t> cols;
        // Only the first 511 pixels of each row are taken, at the buffer's own row stride w * 3,
        // so the two widths are compared on the same columns.
        for (std::uint32_t y = 0; y < 512; ++y)
            cols.insert(cols.end(), so.begin() + y * w * 3, so.begin() + y * w * 3 + 511 * 3);
        results.push_back(std::move(cols));
    }
    EXPECT_EQ(results[0], results[1]);
}

TEST(ChopsKernels, PaletteOperandsGiveTheirIndices) {
    const auto p = std::make_shared<const Image>(*Image::new_palette_index(2, 1, 3));
    // The chops operand reader keeps the palette image as its index bytes, so both pixels read 3.
    auto px = ck::materialize_chops_other(*p);
    ASSERT_TRUE(px.has_value());
    EXPECT_EQ(bytes_of(**px), (std::vector<std::uint8_t>{3, 3}));
    // 10 + 3 = 13: the index is added as a number, not as its colour.
    auto out = ck::cpu_add(DynamicImage(ImageLuma8::from_pixel(2, 1, {{10}})), with_other(PipelineOp::Add{}, p), std::nullopt);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(bytes_of(*out), (std::vector<std::uint8_t>{13, 13}));
    // The operand helper of the other operations expands the palette instead.
    auto expanded = ck::materialize_operand(*p);
    ASSERT_TRUE(expanded.has_value());
    EXPECT_EQ((*expanded)->tag(), DynamicTag::ImageRgb8);
}

TEST(ChopsKernels, InvertChopsComplementsEverySampleAtItsOwnWidth) {
    // Every inversion must keep the input's layout tag and size.
    auto inv = [](const DynamicImage& in) {
        auto out = ck::cpu_invert_chops(in, PipelineOp::InvertChops{}, std::nullopt);
        EXPECT_TRUE(out.has_value());
        EXPECT_EQ(out->tag(), in.tag());
        EXPECT_EQ(out->dimensions(), in.dimensions());
        return *out;
    };
    EXPECT_EQ(bytes_of(inv(DynamicImage(ImageRgba8::from_pixel(1, 1, {{10, 20, 30, 255}})))),
              (std::vector<std::uint8_t>{245, 235, 225, 0}));
    // An "I" value 0 (four bytes of one pixel) becomes -1; 5 becomes -6.
    const std::int32_t five = 5;
    const auto ib = std::bit_cast<std::array<std::uint8_t, 4>>(five);
    const auto iout = inv(DynamicImage(ImageRgba8::from_pixel(2, 1, {{ib[0], ib[1], ib[2], ib[3]}})));
    // Complementing each of the four bytes equals complementing the whole int32, so ~5 = -6
    // whatever the byte order. Only the first pixel's four bytes are read back.
    std::int32_t got = 0;
    std::memcpy(&got, iout.as_bytes().data(), 4);
    EXPECT_EQ(got, -6);
    EXPECT_EQ(inv(DynamicImage(ImageLuma8(0, 0))).dimensions(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    // 16-bit samples: 65535 - v, layout kept.
    const auto l16 = inv(DynamicImage(ImageLuma16::from_pixel(3, 1, {{1000}})));
    // 65535 - 1000 = 64535, read from the third pixel.
    EXPECT_EQ(l16.get_if<ImageLuma16>()->inner_pixels()[2], 64535);
    const auto la16 = inv(DynamicImage(ImageLumaA16::from_pixel(1, 1, {{0, 65535}})));
    // Element 1 is the alpha sample, and 65535 becomes 0, so alpha is inverted too.
    EXPECT_EQ(la16.get_if<ImageLumaA16>()->inner_pixels()[1], 0);
    // Float samples: all 32 bits, as the four bytes of an "F" value are.
    const auto f = inv(DynamicImage(ImageRgb32F::from_pixel(1, 1, {{1.0f, 0.0f, -2.0f}})));
    // The check compares bit patterns because flipping all 32 bits is not an arithmetic operation
    // on the float.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f.get_if<ImageRgb32F>()->inner_pixels()[0]), ~std::bit_cast<std::uint32_t>(1.0f));
}

TEST(ChopsKernels, AreRegisteredAndRefuseOtherRecords) {
    for (const auto& b : vellum::ops::chops_register::chops_cpu_adapters()) {
        // Every adapter the chops list hands out must already be registered under its key.
        const auto entry = vellum::compute::registry::lookup(b.key);
        ASSERT_TRUE(entry.has_value() && *entry != nullptr) << b.key;
        // The registry's CPU slot, read with load(), must hold this very adapter.
        EXPECT_EQ((*entry)->cpu.load(), b.adapter) << b.key;
        // A Duplicate record is never one of these operations, so each adapter must refuse it with
        // "expected <key> op".
        auto wrong = b.adapter(DynamicImage(ImageLuma8(1, 1)), PipelineOp::Duplicate{}, std::nullopt);
        ASSERT_FALSE(wrong.has_value()) << b.key;
        EXPECT_EQ(text_of(wrong.error()), "expected " + std::string(b.key) + " op");
    }
}

TEST(ChopsKernels, ASecondImageThatFailsFailsTheKernel) {
    // The operand's own pipeline fails: its error is the kernel's, unchanged.
    const auto bad = std::make_shared<const Image>(
        Image::from_dynamic(DynamicImage(ImageLuma8(2, 2))).push_op(PipelineOp(PipelineOp::InvertChops{})).push_op(
            PipelineOp(PipelineOp::Multiply{})));  // a Multiply without its operand
    // The operand's pipeline fails at its operand-less Multiply. The Screen kernel returns that
    // error text unchanged instead of its own.
    auto out = ck::cpu_screen(DynamicImage(ImageLuma8(2, 2)), with_other(PipelineOp::Screen{}, bad), std::nullopt);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(text_of(out.error()), "expected Multiply op");
}

TEST(ChopsKernels, FusedMultiplyThenScreenEqualsTheTwoKernels) {
    using namespace vellum::compute;
    // Telemetry is switched on so last_pipeline_resource_telemetry has a value after the batch.
    set_pipeline_telemetry_enabled(true);
    // A narrow and a wide image, so the comparison covers both image sizes used in the row test
    // above.
    for (std::uint32_t w : {7u, 512u}) {
        const DynamicImage img(ImageRgb8::from_fn(w, 512, [](auto x, auto y) {
            return Rgb<std::uint8_t>{{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x * y)}};
        }));
        const auto operand = shared(DynamicImage(ImageRgb8::from_fn(w, 512, [](auto x, auto y) {
            return Rgb<std::uint8_t>{{static_cast<std::uint8_t>(y * 3), static_cast<std::uint8_t>(x + 7), static_cast<std::uint8_t>(x ^ y)}};
        })));
        // Both operations share one operand, as the fused batch sees them.
        const PipelineOp m = with_other(PipelineOp::Multiply{}, operand);
        const PipelineOp s = with_other(PipelineOp::Screen{}, operand);
        // The reference chains the two kernels by hand, feeding Multiply's result to Screen.
        auto step1 = ck::cpu_multiply(img, m, std::nullopt);
        ASSERT_TRUE(step1.has_value());
        auto step2 = ck::cpu_screen(*step1, s, std::nullopt);
        ASSERT_TRUE(step2.has_value());
        const std::vector<PipelineOp> ops{m, s};
        // The CPU backend runs both operations as one batch on the original image.
        auto fused = backend_impl(Backend::Cpu).execute_batch(ops, img, std::nullopt);
        ASSERT_TRUE(fused.has_value());
        // A fused count of 2 means both operations went through the fused step rather than one at
        // a time.
        EXPECT_EQ(last_pipeline_resource_telemetry().value().fused_operation_count, 2u) << w;
        EXPECT_EQ(*fused, *step2) << w;
    }
    // Telemetry is switched off again so later tests start without it.
    set_pipeline_telemetry_enabled(false);
}

}  // namespace
