// Shared bytes stored whole or as kept ranges with zeros between them: reads,
// comparisons, the choice of form, and rewrites that keep the compact form.
#include "vellum/image/shared_bytes.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using vellum::image::SharedBytes;
using Bytes = std::vector<std::uint8_t>;
using Ranges = std::vector<SharedBytes::Range>;

Bytes counting(std::size_t n, std::uint8_t from = 1) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), from);
    return b;
}

// 1000 bytes keeping [0, 4) and [900, 910): 1..4 then 5..14.
SharedBytes sample() { return SharedBytes::sparse(1000, Ranges{{0, 4}, {900, 10}}, counting(14)); }

Bytes sample_bytes() {
    Bytes b(1000, 0);
    const Bytes kept = counting(14);
    std::copy(kept.begin(), kept.begin() + 4, b.begin());
    std::copy(kept.begin() + 4, kept.end(), b.begin() + 900);
    return b;
}

TEST(SharedBytes, WholeBytesAndEmpty) {
    const SharedBytes whole(counting(5));
    EXPECT_EQ(whole.size(), 5u);
    EXPECT_EQ(whole.bytes(), counting(5));
    EXPECT_EQ(whole, counting(5));
    EXPECT_FALSE(whole == counting(6));
    const SharedBytes none, empty(Bytes{});
    EXPECT_TRUE(none.empty() && empty.empty());
    EXPECT_EQ(none.bytes(), Bytes{});
    EXPECT_EQ(none, empty);
    EXPECT_EQ(none.read(0, 10), Bytes{});
}

TEST(SharedBytes, SparseReadsZerosBetweenItsRanges) {
    const SharedBytes s = sample();
    const Bytes want = sample_bytes();
    EXPECT_EQ(s.size(), 1000u);
    EXPECT_EQ(s.bytes(), want);
    EXPECT_EQ(s, want);
    EXPECT_LT(s.stored_size(), 100u);
    // Reads that start, end or lie wholly inside a gap or a range, or run past the end.
    const std::pair<std::size_t, std::size_t> reads[] = {{0, 2},   {2, 5},     {3, 900}, {100, 50}, {899, 3},
                                                         {905, 5}, {905, 500}, {999, 9}, {1000, 1}, {5000, 1}};
    for (const auto& [at, n] : reads) {
        const std::size_t stop = std::min<std::size_t>(at + n, want.size());
        const Bytes expect = at >= want.size() ? Bytes{} : Bytes(want.begin() + at, want.begin() + stop);
        EXPECT_EQ(s.read(at, n), expect) << at << "+" << n;
    }
    // A byte that differs anywhere, in a gap or a range, or another length, is not equal.
    for (std::size_t at : {0u, 3u, 4u, 500u, 899u, 900u, 909u, 910u, 999u}) {
        Bytes other = want;
        other[at] ^= 1;
        EXPECT_FALSE(s == other) << at;
    }
    Bytes longer = want;
    longer.push_back(0);
    EXPECT_FALSE(s == longer);
}

TEST(SharedBytes, ManySmallRangesAreStoredWhole) {
    // 20 one-byte ranges two bytes apart: listing them costs more than their gaps.
    Ranges kept;
    for (std::size_t i = 0; i < 20; ++i) kept.push_back({3 * i, 1});
    const SharedBytes s = SharedBytes::sparse(60, kept, counting(20));
    Bytes want(60, 0);
    for (std::size_t i = 0; i < 20; ++i) want[3 * i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(s, want);
    EXPECT_GE(s.stored_size(), 60u);
    // Touching ranges are one: a block kept whole in two pieces costs nothing extra.
    const SharedBytes touching = SharedBytes::sparse(10, Ranges{{0, 4}, {4, 6}}, counting(10));
    EXPECT_EQ(touching, counting(10));
    EXPECT_LE(touching.stored_size(), 10u + 3 * sizeof(std::size_t));
}

TEST(SharedBytes, ReplacingKeepsTheRestAndItsForm) {
    const SharedBytes s = sample();
    const Bytes patch = {0xA1, 0xA2, 0xA3};
    struct Case {
        std::size_t at;
        bool truncate;
    };
    for (const Case c : {Case{2, false}, Case{500, false}, Case{898, false}, Case{999, false}, Case{1000, false},
                         Case{2, true}, Case{905, true}, Case{1000, true}}) {
        Bytes want = sample_bytes();
        if (c.truncate || want.size() < c.at + patch.size()) want.resize(c.at + patch.size(), 0);
        std::copy(patch.begin(), patch.end(), want.begin() + c.at);
        const SharedBytes out = s.with_replaced(c.at, patch, c.truncate);
        EXPECT_EQ(out, want) << c.at << c.truncate;
        EXPECT_LT(out.stored_size(), 200u) << c.at << c.truncate;
    }
    EXPECT_EQ(s, sample_bytes());  // the original is untouched
    EXPECT_EQ(SharedBytes().with_replaced(0, patch, false), patch);
}

TEST(SharedBytes, CopiesShareTheStoredBlock) {
    const SharedBytes s = sample();
    const SharedBytes copy = s;
    EXPECT_TRUE(copy.shares_storage_with(s));
    EXPECT_FALSE(sample().shares_storage_with(s));
    EXPECT_EQ(sample(), s);
    EXPECT_FALSE(SharedBytes(counting(1000)) == s);
}

}  // namespace
