// The Eval kernel, the composed point tables that run through it, the process
// random generator and the spread and noise producers.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "vellum/compute/registry.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/effects.hpp"
#include "vellum/ops/point_eval.hpp"
#include "vellum/ops/point_front.hpp"
#include "vellum/ops/process_rng.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using namespace vellum::raster::dynamic;
using vellum::compute::registry::execute_cpu;
using vellum::image::Image;
using vellum::pipeline::PipelineOp;
namespace rng = vellum::ops::process_rng;
namespace fx = vellum::ops::effects;

// The table is shared and immutable, and is laid out as 256-byte sub-tables, one per band in band
// order.
PipelineOp eval_op(std::vector<std::uint8_t> table) {
    PipelineOp::Eval e;
    e.table = std::make_shared<const std::vector<std::uint8_t>>(std::move(table));
    return PipelineOp(std::move(e));
}

// Each byte is the low 8 bits of one generator draw.
std::vector<std::uint8_t> random_bytes(std::mt19937& g, std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(g());
    return v;
}

using vellum_test::make;

// Sample i belongs to band i%c and reads table[256*band + value]: with 3 bands, sample 4 is band
// 1, so a value of 10 reads table[266].
TEST(EvalKernel, MapsEachBandThroughItsOwnTableOnBothSidesOfThePoolThreshold) {
    std::mt19937 g(3);
    for (std::uint32_t c = 1; c <= 4; ++c) {
        for (const auto& [w, h] : {std::pair{5u, 3u}, std::pair{600u, 450u}}) {
            const auto bytes = random_bytes(g, std::size_t{w} * h * c);
            const auto table = random_bytes(g, 256 * c);
            auto out = execute_cpu(eval_op(table), make(c, w, h, bytes), std::nullopt);
            ASSERT_TRUE(out.has_value());
            ASSERT_EQ(out->channel_count(), c);
            const auto got = out->as_bytes();
            ASSERT_EQ(got.size(), bytes.size());
            for (std::size_t i = 0; i < bytes.size(); ++i)
                ASSERT_EQ(got[i], table[256 * (i % c) + bytes[i]]) << "channels " << c << " sample " << i;
        }
    }
}

TEST(EvalKernel, OtherTableLengthsAndLayouts) {
    std::vector<std::uint8_t> t(1024);
    // Sub-table k divides by k+2, so sub-table 0 halves, sub-table 1 takes thirds and sub-table 2
    // quarters.
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t v = 0; v < 256; ++v) t[256 * k + v] = static_cast<std::uint8_t>(v / (k + 2));
    // Grey+alpha with a longer table: two sub-tables count, grey through T(0) and
    // alpha through T(1); the rest is not read.
    auto la = execute_cpu(eval_op(t), make(2, 1, 1, {200, 100}), std::nullopt);
    ASSERT_TRUE(la.has_value());
    ASSERT_TRUE(la->holds<ImageLumaA8>());
    EXPECT_EQ(la->as_bytes()[0], 100);
    EXPECT_EQ(la->as_bytes()[1], 33);
    // Three-band 16-bit storage with three sub-tables: narrowed and mapped band by band.
    ImageRgb16 wide(1, 1);
    // 120*257 narrows to 120, and the three sub-tables map it to 60, 40 and 30.
    for (int k = 0; k < 3; ++k) wide.inner_pixels_mut()[k] = static_cast<std::uint16_t>(120 * 257);
    auto rgb = execute_cpu(eval_op(std::vector<std::uint8_t>(t.begin(), t.begin() + 768)), DynamicImage(wide),
                           std::nullopt);
    ASSERT_TRUE(rgb.has_value());
    ASSERT_TRUE(rgb->holds<ImageRgb8>());
    EXPECT_EQ(std::vector<std::uint8_t>(rgb->as_bytes().begin(), rgb->as_bytes().end()),
              (std::vector<std::uint8_t>{60, 40, 30}));
    // A table too short for the bands is refused before anything is read.
    auto short_table = execute_cpu(eval_op(std::vector<std::uint8_t>(512)), make(3, 2, 2, std::vector<std::uint8_t>(12)),
                                   std::nullopt);
    ASSERT_FALSE(short_table.has_value());
    EXPECT_EQ(short_table.error().kind(), vellum::error::VlmError::Kind::InternalError);
    // cpu_eval refuses any op that is not Eval, here Invert.
    auto wrong = vellum::ops::point_eval::cpu_eval(make(1, 1, 1, {0}), PipelineOp(PipelineOp::Invert{}), std::nullopt);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().to_string(), "expected Eval op");
}

TEST(EvalKernel, TwoTablesInARowRunAsOneComposedPassWithTheSameBytes) {
    std::mt19937 g(5);
    const auto bytes = random_bytes(g, 40 * 30 * 3);
    const auto t1 = random_bytes(g, 768), t2 = random_bytes(g, 768);
    auto base = Image::frombytes("RGB", 40, 30, bytes);
    ASSERT_TRUE(base.has_value());
    // With telemetry on, fused_operation_count of 2 shows both tables ran in one pass. It is
    // switched back off at the end so later tests start with it disabled.
    vellum::compute::set_pipeline_telemetry_enabled(true);
    const Image chained = vellum::ops::point_front::eval(vellum::ops::point_front::eval(*base, t1), t2);
    auto together = chained.tobytes();
    ASSERT_TRUE(together.has_value());
    EXPECT_EQ(vellum::compute::last_pipeline_resource_telemetry().value().fused_operation_count, 2u);
    auto first = vellum::ops::point_front::eval(*base, t1).tobytes();
    ASSERT_TRUE(first.has_value());
    // The separate run goes through a tobytes/frombytes round trip, so nothing can be fused, and
    // its bytes must equal the fused ones.
    auto mid = Image::frombytes("RGB", 40, 30, *first);
    auto apart = vellum::ops::point_front::eval(*mid, t2).tobytes();
    ASSERT_TRUE(apart.has_value());
    EXPECT_EQ(*together, *apart);
    // Direct composition: each sample goes through t1 and then t2 of its own band.
    for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ((*together)[i], t2[256 * (i % 3) + t1[256 * (i % 3) + bytes[i]]]);
    vellum::compute::set_pipeline_telemetry_enabled(false);
}

TEST(PointFront, ReplicatedTablesAndTheirErrors) {
    auto rgb = Image::frombytes("RGB", 1, 1, std::vector<std::uint8_t>{1, 2, 3});
    ASSERT_TRUE(rgb.has_value());
    std::vector<std::uint8_t> t(256);
    for (std::size_t v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>(v + 10);
    // The 256-byte table is applied to each of the three bands, so 1,2,3 become 11,12,13. Any
    // other length is refused with a message naming the two lengths accepted.
    auto once = vellum::ops::point_front::eval_replicated_for_image(*rgb, t);
    ASSERT_TRUE(once.has_value());
    EXPECT_EQ(*once->tobytes(), (std::vector<std::uint8_t>{11, 12, 13}));
    auto bad = vellum::ops::point_front::eval_replicated_for_image(*rgb, std::vector<std::uint8_t>(512));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().to_string(), "wrong number of lut entries: expected 256 or 768 got 512");
    auto grey = Image::frombytes("L", 1, 1, std::vector<std::uint8_t>{1});
    auto wrong_mode = vellum::ops::point_front::eval_point_transform(*grey, 2.0, 0.0);
    ASSERT_FALSE(wrong_mode.has_value());
    // eval_point_transform refuses an L image.
    EXPECT_EQ(wrong_mode.error().to_string(), "point operation not supported for this mode");
}

TEST(ProcessRng, MinimalStandardSequence) {
    std::uint32_t s = 1;
    std::vector<std::uint32_t> got;
    // From seed 1 the first step is 16807, the product 1*16807.
    for (int i = 0; i < 6; ++i) got.push_back(s = rng::next_state(s));
    EXPECT_EQ(got, (std::vector<std::uint32_t>{16807, 282475249, 1622650073, 984943658, 1144108930, 470211272}));
    // The largest product stays exact.
    EXPECT_EQ(rng::next_state(2147483646u), 2147466840u);
}

// The spread map built again from the generator's state before the call.
std::vector<std::uint32_t> spread_reference(std::uint32_t w, std::uint32_t h, std::uint32_t d, std::uint32_t& s) {
    // Without a distance, the map is the identity and nothing is drawn. Otherwise each pixel in
    // row order takes two draws, dx then dy, in [0,d), shifted by d/2: d=3 gives offsets -1..1. A
    // target inside the image swaps both map entries; one outside still uses up its draws.
    std::vector<std::uint32_t> m(std::size_t{w} * h);
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<std::uint32_t>(i);
    if (d == 0) return m;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            s = rng::next_state(s);
            const std::int64_t dx = s % d;
            s = rng::next_state(s);
            const std::int64_t dy = s % d;
            const std::int64_t u = x + dx - d / 2, v = y + dy - d / 2;
            if (u >= 0 && u < w && v >= 0 && v < h) {
                m[static_cast<std::size_t>(v * w + u)] = static_cast<std::uint32_t>(y * w + x);
                m[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint32_t>(v * w + u);
            }
        }
    return m;
}

TEST(Spread, MapDrawsTwicePerPixelAndLeavesTheStateAtTheLastDraw) {
    // d=1 always gives offset 0, so each pixel swaps with itself. d=1000 sends almost every target
    // outside the 9x5 image.
    for (std::uint32_t d : {0u, 1u, 2u, 3u, 7u, 1000u}) {
        std::uint32_t s = rng::current_state();
        const auto want = spread_reference(9, 5, d, s);
        auto got = fx::effect_spread_mapping(9, 5, d);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, want) << "distance " << d;
        EXPECT_EQ(rng::current_state(), s) << "distance " << d;
    }
    const std::uint32_t before = rng::current_state();
    // 2147483648 is refused without drawing. A zero-width image with the same distance succeeds
    // and comes back empty, so the size check comes first. The state is unchanged after both
    // calls.
    auto big = fx::effect_spread_mapping(3, 3, 2147483648u);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().to_string(), "effect_spread distance is too large");
    auto empty = fx::effect_spread_mapping(0, 4, 2147483648u);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(rng::current_state(), before);
}

TEST(Spread, KernelMovesWholePixelsOfTheInputLayout) {
    // Values 1000*i+7 are distinct, so px[i] == 1000*map[i]+7 shows that pixel i took input pixel
    // map[i] whole, and the output stays 16-bit.
    ImageLuma16 wide(4, 3);
    for (std::size_t i = 0; i < 12; ++i) wide.inner_pixels_mut()[i] = static_cast<std::uint16_t>(1000 * i + 7);
    std::uint32_t s = rng::current_state();
    const auto map = spread_reference(4, 3, 3, s);
    auto out = execute_cpu(PipelineOp(PipelineOp::EffectSpread{3}), DynamicImage(wide), std::nullopt);
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(out->holds<ImageLuma16>());
    const auto& px = out->get_if<ImageLuma16>()->as_raw();
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(px[i], 1000 * map[i] + 7);
    // Distance 0: a copy, and no draw.
    const std::uint32_t before = rng::current_state();
    // Distance 0 returns an image equal to the input and leaves the state where it was.
    auto same = execute_cpu(PipelineOp(PipelineOp::EffectSpread{0}), DynamicImage(wide), std::nullopt);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, DynamicImage(wide));
    EXPECT_EQ(rng::current_state(), before);
}

TEST(Noise, SigmaZeroIsMidGreyAndStillDrawsAtLeastTwicePerByte) {
    const std::uint32_t before = rng::current_state();
    // 6x4 gives 24 bytes, all 128 at sigma 0.
    auto v = fx::effect_noise_values(6, 4, 0.0);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, std::vector<std::uint8_t>(24, 128));
    std::uint32_t s = before;
    int draws = 0;
    // Steps a copy of the old state forward until it matches the new one, stopping at 10000. The
    // result needs at least 48 draws, two per byte, and an even count.
    while (s != rng::current_state() && draws < 10000) {
        s = rng::next_state(s);
        ++draws;
    }
    EXPECT_EQ(s, rng::current_state());
    EXPECT_GE(draws, 48);
    EXPECT_EQ(draws % 2, 0);
    // A zero-width request returns empty and draws nothing.
    auto none = fx::effect_noise_values(0, 5, 10.0);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(rng::current_state(), s);
}

}  // namespace
