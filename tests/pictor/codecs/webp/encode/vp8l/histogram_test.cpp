#include "pictor/codecs/webp/encode/vp8l/histogram.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace vp8l = pictor::codecs::webp::encode::vp8l;

// The tally gives the keys counted in ascending order with their counts, like sorting them and
// counting runs: few keys or many, keys at the ends of each component's range and of the
// words of bits, counts added one by one or in amounts; it is empty again after each reading
// and appends behind what the histogram already holds.
TEST(WebpLosslessHistogram, KeyTallyReadsBackInKeyOrder) {
    std::mt19937 rng(3);
    vp8l::KeyTally tally;
    const std::uint32_t top = vp8l::kComponents << vp8l::kKeyShift;
    struct Case {
        std::size_t adds;
        std::uint32_t spread;  // keys drawn from 0..spread-1 (0: the edges only)
        bool amounts;
    };
    const Case cases[] = {{0, 1, false},   {1, top, false},  {256, top, false}, {256, 300, false},
                          {5000, top, true}, {64, 0, false}, {40, 0, true},     {3000, 2100, false}};
    for (const Case& c : cases) {
        std::map<std::uint32_t, std::uint32_t> want;
        for (std::size_t i = 0; i < c.adds; ++i) {
            std::uint32_t key;
            if (c.spread == 0) {
                const std::uint32_t edges[] = {0, 63, 64, 4095, 4096, 4159, top - 64, top - 1};
                key = edges[rng() % 8];
            } else {
                key = rng() % c.spread;
            }
            const std::uint32_t n = c.amounts ? 1 + rng() % 1000 : 1;
            tally.add(key, n);
            want[key] += n;
        }
        for (const bool behind : {false, true}) {
            vp8l::Histogram h;
            if (behind) {
                for (auto [key, n] : want) tally.add(key, n);
                h.keys = {7};
                h.counts = {9};
            }
            tally.take(h);
            std::vector<std::uint32_t> keys(behind ? 1 : 0, 7), counts(behind ? 1 : 0, 9);
            for (const auto& [key, n] : want) {
                keys.push_back(key);
                counts.push_back(n);
            }
            EXPECT_EQ(h.keys, keys) << c.adds << " " << c.spread;
            EXPECT_EQ(h.counts, counts) << c.adds << " " << c.spread;
        }
        vp8l::Histogram empty;
        tally.take(empty);
        EXPECT_TRUE(empty.keys.empty());
        EXPECT_TRUE(empty.counts.empty());
    }
}
