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

// Adding one histogram to another gives the sums key by key, ascending, whether the added keys
// are all present already (a tile joining a large group), partly new, or the larger side; the
// component ranges follow the new keys, and a trivial symbol survives only where both agree.
TEST(WebpLosslessHistogram, AddSumsKeyByKey) {
    std::mt19937 rng(6);
    auto make = [&](std::size_t n, std::uint32_t spread) {
        std::map<std::uint32_t, std::uint32_t> m;
        while (m.size() < n) m[1 + rng() % (spread - 1)] += 1 + rng() % 40;  // key 0 left free
        return m;
    };
    auto fill = [](const std::map<std::uint32_t, std::uint32_t>& m, vp8l::Histogram& h) {
        for (const auto& [key, n] : m) {
            h.keys.push_back(key);
            h.counts.push_back(n);
        }
        h.index();
    };
    const std::uint32_t top = vp8l::kComponents << vp8l::kKeyShift;
    for (int round = 0; round < 40; ++round) {
        const auto big = make(400 + rng() % 600, round % 2 ? top : 2000);
        std::map<std::uint32_t, std::uint32_t> small;
        const int kind = round % 4;  // 0: all present, 1: one new key, 2: the larger side added, 3: empty
        if (kind == 0 || kind == 1) {
            for (const auto& [key, n] : big) {
                if (rng() % 12 == 0) small[key] = 1 + rng() % 9;
            }
            if (kind == 1) {
                std::uint32_t fresh = rng() % top;
                while (big.count(fresh)) fresh = rng() % top;
                small[fresh] = 5;
                if (round % 8 == 1) small[0] = 3;  // below every key of the large side
            }
        }
        const bool big_first = kind != 2;
        vp8l::Histogram a, b, scratch;
        fill(big_first ? big : small, a);
        fill(big_first ? small : big, b);
        a.trivial_symbol = {1, 2, vp8l::kNoSymbol, 4, 5};
        b.trivial_symbol = {1, 3, vp8l::kNoSymbol, 4, vp8l::kNoSymbol};
        a.is_used = {true, false, false, true, false};
        b.is_used = {false, false, true, true, false};
        a.add(b, scratch);
        std::map<std::uint32_t, std::uint32_t> want = big;
        for (const auto& [key, n] : small) want[key] += n;
        vp8l::Histogram expected;
        fill(want, expected);
        EXPECT_EQ(a.keys, expected.keys) << round;
        EXPECT_EQ(a.counts, expected.counts) << round;
        for (unsigned c = 0; c < vp8l::kComponents; ++c) EXPECT_EQ(a.range(c), expected.range(c)) << round << " " << c;
        const std::array<std::uint16_t, vp8l::kComponents> trivial{1, vp8l::kNoSymbol, vp8l::kNoSymbol, 4,
                                                                   vp8l::kNoSymbol};
        EXPECT_EQ(a.trivial_symbol, trivial);
        const std::array<bool, vp8l::kComponents> used{true, false, true, true, false};
        EXPECT_EQ(a.is_used, used);
    }
}
