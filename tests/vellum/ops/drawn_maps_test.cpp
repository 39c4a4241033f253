// Random maps drawn once: a map drawn while a keeping scope lives is kept, and a
// reusing scope answers the matching request with it without moving the
// process generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vellum/ops/drawn_maps.hpp"
#include "vellum/ops/effects.hpp"
#include "vellum/ops/process_rng.hpp"

namespace {

namespace fx = vellum::ops::effects;
namespace rng = vellum::ops::process_rng;

TEST(DrawnMaps, TheOldestMapAnswersOnlyItsOwnRequest) {
    fx::DrawnMaps maps;
    maps.keep_spread(3, 2, 5, {5, 4, 3, 2, 1, 0});
    maps.keep_noise(3, 2, 12.5, {1, 2, 3, 4, 5, 6});
    struct Miss {
        const char* what;
        bool noise;
        std::uint32_t w, h;
        double parameter;
    };
    // While the spread is oldest, nothing else is answered, the noise included.
    const Miss misses[] = {{"another distance", false, 3, 2, 4},  {"another width", false, 2, 3, 5},
                           {"another height", false, 3, 1, 5},   {"noise before the spread", true, 3, 2, 12.5}};
    for (const Miss& m : misses) {
        if (m.noise) {
            EXPECT_FALSE(maps.take_noise(m.w, m.h, m.parameter)) << m.what;
        } else {
            EXPECT_FALSE(maps.take_spread(m.w, m.h, static_cast<std::uint32_t>(m.parameter))) << m.what;
        }
        EXPECT_EQ(maps.size(), 2u) << m.what;
    }
    EXPECT_EQ(maps.take_spread(3, 2, 5), (std::vector<std::uint32_t>{5, 4, 3, 2, 1, 0}));
    EXPECT_FALSE(maps.take_noise(3, 2, 12.25));  // the sigma is matched exactly
    EXPECT_FALSE(maps.take_spread(3, 2, 5));     // taken once
    EXPECT_EQ(maps.take_noise(3, 2, 12.5), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(maps.empty());
}

TEST(DrawnMaps, KeptMapsAreReusedWithoutDrawingAgain) {
    fx::DrawnMaps maps;
    const std::uint32_t before = rng::current_state();
    auto spread = fx::effect_spread_mapping(5, 4, 3);
    auto noise = fx::effect_noise_values(4, 3, 40.0);
    ASSERT_TRUE(spread && noise);
    const std::uint32_t after = rng::current_state();
    ASSERT_NE(before, after);
    maps.keep_spread(5, 4, 3, *spread);
    maps.keep_noise(4, 3, 40.0, *noise);
    {
        fx::ReuseDrawnMaps reuse(maps);
        // Requests that draw nothing are answered as usual, the list untouched.
        auto identity = fx::effect_spread_mapping(5, 4, 0);
        ASSERT_TRUE(identity);
        EXPECT_EQ((*identity)[7], 7u);
        ASSERT_TRUE(fx::effect_noise_values(0, 3, 40.0));
        EXPECT_EQ(maps.size(), 2u);
        auto s = fx::effect_spread_mapping(5, 4, 3);
        auto n = fx::effect_noise_values(4, 3, 40.0);
        ASSERT_TRUE(s && n);
        EXPECT_EQ(*s, *spread);
        EXPECT_EQ(*n, *noise);
        EXPECT_EQ(rng::current_state(), after);  // nothing drawn
        EXPECT_TRUE(maps.empty());
        // With the list used up, a request draws as usual.
        ASSERT_TRUE(fx::effect_spread_mapping(5, 4, 3));
        EXPECT_NE(rng::current_state(), after);
    }
    // Outside the scope nothing is reused.
    EXPECT_EQ(fx::reused_maps(), nullptr);
}

TEST(DrawnMaps, AMismatchedRequestDrawsAndLeavesTheListAlone) {
    fx::DrawnMaps maps;
    maps.keep_spread(2, 2, 9, {3, 2, 1, 0});
    fx::ReuseDrawnMaps reuse(maps);
    const std::uint32_t before = rng::current_state();
    auto s = fx::effect_spread_mapping(2, 2, 8);
    ASSERT_TRUE(s);
    EXPECT_NE(rng::current_state(), before);
    EXPECT_EQ(maps.size(), 1u);
}

TEST(DrawnMaps, KeepingSuspendsReuseAndScopesRestoreTheOuterLists) {
    fx::DrawnMaps outer, inner, kept;
    outer.keep_spread(3, 3, 2, std::vector<std::uint32_t>(9, 0));
    {
        fx::ReuseDrawnMaps reuse(outer);
        {
            fx::KeepDrawnMaps keep(kept);
            EXPECT_EQ(fx::kept_maps(), &kept);
            EXPECT_EQ(fx::reused_maps(), nullptr);
            // A fresh draw, not the outer list's map.
            const std::uint32_t before = rng::current_state();
            ASSERT_TRUE(fx::effect_spread_mapping(3, 3, 2));
            EXPECT_NE(rng::current_state(), before);
            EXPECT_EQ(outer.size(), 1u);
            {
                fx::ReuseDrawnMaps nested(inner);
                EXPECT_EQ(fx::reused_maps(), &inner);
            }
            EXPECT_EQ(fx::reused_maps(), nullptr);
        }
        EXPECT_EQ(fx::kept_maps(), nullptr);
        EXPECT_EQ(fx::reused_maps(), &outer);
        EXPECT_EQ(fx::effect_spread_mapping(3, 3, 2), std::vector<std::uint32_t>(9, 0));
    }
    EXPECT_EQ(fx::reused_maps(), nullptr);
    EXPECT_EQ(kept.size(), 1u);  // the fresh draw, kept by the draw itself
}

// Draws are kept while a keeping scope lives, in order, unless a separating
// scope (an operand's own pipeline) sets the lists aside, which come back when
// it ends; a request under reuse takes the kept map and keeps nothing again.
TEST(DrawnMaps, DrawsAreKeptInOrderExceptBehindASeparatingScope) {
    fx::DrawnMaps maps;
    std::vector<std::uint32_t> spread;
    fx::NoiseValues noise;
    {
        fx::KeepDrawnMaps keep(maps);
        auto s = fx::effect_spread_mapping(5, 4, 3);
        {
            fx::SeparateDrawnMaps apart;
            EXPECT_EQ(fx::kept_maps(), nullptr);
            ASSERT_TRUE(fx::effect_noise_values(4, 3, 40.0));
            ASSERT_TRUE(fx::effect_spread_mapping(5, 4, 3));
        }
        EXPECT_EQ(fx::kept_maps(), &maps);
        auto n = fx::effect_noise_values(4, 3, 40.0);
        ASSERT_TRUE(s && n);
        spread = *s;
        noise = *n;
        // Nothing is kept for requests that draw nothing.
        ASSERT_TRUE(fx::effect_spread_mapping(5, 4, 0));
        ASSERT_TRUE(fx::effect_noise_values(0, 3, 40.0));
    }
    EXPECT_EQ(fx::kept_maps(), nullptr);
    ASSERT_EQ(maps.size(), 2u);
    fx::ReuseDrawnMaps reuse(maps);
    {
        fx::SeparateDrawnMaps apart;  // an operand does not take the batch's maps
        EXPECT_EQ(fx::reused_maps(), nullptr);
    }
    const std::uint32_t before = rng::current_state();
    EXPECT_EQ(fx::effect_spread_mapping(5, 4, 3), spread);
    EXPECT_EQ(fx::effect_noise_values(4, 3, 40.0), noise);
    EXPECT_EQ(rng::current_state(), before);
    EXPECT_TRUE(maps.empty());
}

}  // namespace
