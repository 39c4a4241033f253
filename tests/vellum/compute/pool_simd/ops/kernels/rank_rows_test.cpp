#include "vellum/compute/pool_simd/ops/kernels/rank_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rank_rows_avx512.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
namespace net = vellum::ops::rank_filter;

struct RankRowSet {
    std::string name;
    const RankRows* rows;
};

std::vector<RankRowSet> rank_row_sets() {
    std::vector<RankRowSet> s = {{"scalar", &scalar_rank_rows()}};
#if VELLUM_HAS_VECTOR_RANK_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) s.push_back({"vector", &vector_rank_rows()});
#else
    s.push_back({"vector", &vector_rank_rows()});
#endif
#endif
    if (avx512_rank_rows_supported()) s.push_back({"avx512", &avx512_rank_rows()});
    return s;
}

std::vector<std::uint8_t> random_bytes(std::mt19937& g, std::size_t n, int spread) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(spread == 256 ? g() & 255 : 100 + g() % spread);
    return v;
}

// Padded rows from `rows` of `w` pixels of `ch` bytes, `pad` pixels repeated on
// each side.
std::vector<std::uint8_t> padded(const std::vector<std::uint8_t>& img, std::size_t w, std::size_t ch,
                                 std::size_t y, std::size_t pad) {
    std::vector<std::uint8_t> d;
    for (std::size_t x = 0; x < w + 2 * pad; ++x) {
        const std::size_t sx = std::clamp<std::int64_t>(static_cast<std::int64_t>(x) - static_cast<std::int64_t>(pad), 0,
                                                        static_cast<std::int64_t>(w) - 1);
        for (std::size_t c = 0; c < ch; ++c) d.push_back(img[(y * w + sx) * ch + c]);
    }
    return d;
}

// The rows two neighbouring outputs of a size x size window read: image rows
// 0 .. size padded by size / 2 pixels, and rows 1 .. size - 1 (which the two
// share) with their columns sorted by Batcher's network. Row 0 and row `size`
// are the two outputs' own rows (at 0 and size * stride of `rows`).
struct PairRows {
    std::vector<std::uint8_t> rows, cols;
    std::size_t stride = 0;
};

PairRows pair_rows(const RankRowSet& set, const std::vector<std::uint8_t>& img, std::size_t w, std::size_t ch,
                   std::size_t size) {
    const std::size_t half = size / 2;
    PairRows p;
    p.stride = (w + 2 * half) * ch;
    for (std::size_t r = 0; r <= size; ++r) {
        const auto row = padded(img, w, ch, r, half);
        p.rows.insert(p.rows.end(), row.begin(), row.end());
    }
    p.cols.assign(p.rows.begin() + static_cast<std::ptrdiff_t>(p.stride),
                  p.rows.begin() + static_cast<std::ptrdiff_t>(size * p.stride));
    const auto column_sort = net::batcher_network(size - 1);
    set.rows->sort_columns(p.cols.data(), p.stride, p.stride, column_sort.data(), column_sort.size());
    return p;
}

// The selection of every rank of 3 x 3, 5 x 5 and 7 x 7 windows (columns sorted by
// Batcher's network first) and the 3 x 3 median, against a sorted copy of each
// window; narrow value spreads make ties common.
TEST(SimdRankRows, ByteSelectionsEqualTheSortedWindow) {
    std::mt19937 g(11);
    for (const auto& set : rank_row_sets())
        for (const std::uint32_t size : {3u, 5u, 7u})
            for (const std::size_t ch : {1, 3, 4})
                for (const std::size_t w : {1, 6, 17})
                    for (const int spread : {3, 256}) {
                        const std::size_t half = size / 2;
                        const auto img = random_bytes(g, w * size * ch, spread);
                        const std::size_t stride = (w + 2 * half) * ch;
                        std::vector<std::uint8_t> cols;
                        for (std::size_t r = 0; r < size; ++r) {
                            const auto row = padded(img, w, ch, r, half);
                            cols.insert(cols.end(), row.begin(), row.end());
                        }
                        const auto unsorted = cols;
                        const auto column_sort = net::batcher_network(size);
                        set.rows->sort_columns(cols.data(), stride, stride, column_sort.data(), column_sort.size());
                        for (std::size_t i = 0; i < stride; ++i)
                            for (std::size_t r = 1; r < size; ++r)
                                ASSERT_LE(cols[(r - 1) * stride + i], cols[r * stride + i]) << set.name;
                        for (std::size_t rank = 0; rank < std::size_t{size} * size; rank += (size == 7 ? 5 : 1)) {
                            const net::Selection sel = net::presorted_selection(size, rank);
                            std::vector<std::uint8_t> out(w * ch + 1, 0xEE);
                            set.rows->select_bytes(cols.data(), stride, size, ch, w * ch, sel.net.data(), sel.net.size(),
                                                   sel.out, out.data());
                            for (std::size_t i = 0; i < w * ch; ++i) {
                                std::vector<std::uint8_t> win;
                                for (std::size_t r = 0; r < size; ++r)
                                    for (std::size_t dx = 0; dx < size; ++dx) win.push_back(unsorted[r * stride + dx * ch + i]);
                                std::sort(win.begin(), win.end());
                                ASSERT_EQ(out[i], win[rank]) << set.name << " size " << size << " rank " << rank << " i " << i;
                            }
                            EXPECT_EQ(out[w * ch], 0xEE);
                            if (size != 3 || rank != 4) continue;
                            std::vector<std::uint8_t> med(w * ch + 1, 0xEE);
                            set.rows->median3(unsorted.data(), unsorted.data() + stride, unsorted.data() + 2 * stride,
                                              med.data(), w * ch, ch);
                            EXPECT_EQ(std::vector<std::uint8_t>(med.begin(), med.end() - 1),
                                      std::vector<std::uint8_t>(out.begin(), out.end() - 1))
                                << set.name;
                            EXPECT_EQ(med[w * ch], 0xEE);
                        }
                    }
}

// The 3 x 3 median on rows of 1 to 40 pixels of 1 to 5 bytes (whole, partial
// and several blocks, the window columns reused across blocks), each row in a
// buffer of its exact padded length so a read past it shows under the address
// sanitizer; against a sorted copy of each window.
TEST(SimdRankRows, MedianOfThreeRowsOnEveryWidth) {
    std::mt19937 g(33);
    for (const auto& set : rank_row_sets())
        for (std::size_t ch = 1; ch <= 5; ++ch)
            for (std::size_t w = 1; w <= 40; ++w) {
                const auto img = random_bytes(g, w * 3 * ch, w % 2 == 0 ? 3 : 256);
                const auto exact = [](const std::vector<std::uint8_t>& v) {
                    return std::vector<std::uint8_t>(v.begin(), v.end());
                };
                const auto r0 = exact(padded(img, w, ch, 0, 1)), r1 = exact(padded(img, w, ch, 1, 1)),
                           r2 = exact(padded(img, w, ch, 2, 1));
                std::vector<std::uint8_t> med(w * ch + 1, 0xEE);
                set.rows->median3(r0.data(), r1.data(), r2.data(), med.data(), w * ch, ch);
                const std::uint8_t* rows[3] = {r0.data(), r1.data(), r2.data()};
                for (std::size_t i = 0; i < w * ch; ++i) {
                    std::vector<std::uint8_t> win;
                    for (const std::uint8_t* r : rows)
                        for (std::size_t dx = 0; dx < 3; ++dx) win.push_back(r[dx * ch + i]);
                    std::sort(win.begin(), win.end());
                    ASSERT_EQ(med[i], win[4]) << set.name << " ch " << ch << " w " << w << " i " << i;
                }
                EXPECT_EQ(med[w * ch], 0xEE) << set.name;
            }
}

// Two output rows from their shared window rows and one row each (the networks
// the adapter builds from the shared builders): every rank of 3 x 3 windows and
// a spread of 5 x 5 and 7 x 7 ranks, widths from 1 to 40 (rows of one to three
// 64-byte blocks, and partial ones), against a sorted copy of
// each window; narrow spreads make ties common.
TEST(SimdRankRows, PairSelectionsEqualTheSortedWindows) {
    std::mt19937 g(12);
    for (const auto& set : rank_row_sets())
        for (const std::uint32_t size : {3u, 5u, 7u})
            for (const std::size_t ch : {1, 3})
                for (const std::size_t w : {1, 2, 5, 15, 16, 17, 22, 33, 40}) {
                    const int spread = w % 2 == 0 ? 3 : 256;
                    const std::size_t n = std::size_t{size} * size;
                    const auto img = random_bytes(g, w * (size + 1) * ch, spread);
                    const auto [rows, cols, stride] = pair_rows(set, img, w, ch, size);
                    const std::uint8_t* own[2] = {rows.data(), rows.data() + size * stride};
                    for (std::size_t rank = 0; rank < n; rank += (size == 7 ? 6 : size == 5 ? 2 : 1)) {
                        const auto pair = net::pair_selections(size, rank);
                        const auto& shared = pair.shared;
                        const auto& mine = pair.own;
                        std::vector<std::uint8_t> out0(w * ch + 1, 0xEE), out1(w * ch + 1, 0xEE);
                        std::uint8_t* outs[2] = {out0.data(), out1.data()};
                        set.rows->select_pair(cols.data(), stride, size, ch, w * ch, shared.net.data(), shared.net.size(),
                                              shared.outs.data(), shared.outs.size(), own, mine.net.data(),
                                              mine.net.size(), mine.outs[0], outs);
                        // The compiled-in networks: every rank in the vector half (and the
                        // 512-bit rows), none in the scalar one; the same bytes.
                        std::vector<std::uint8_t> fixed0(w * ch + 1, 0xEE), fixed1(w * ch + 1, 0xEE);
                        std::uint8_t* fixed_outs[2] = {fixed0.data(), fixed1.data()};
                        const bool fixed =
                            set.rows->select_pair_fixed(cols.data(), stride, size, rank, ch, w * ch, own, fixed_outs);
                        ASSERT_EQ(fixed, set.name != "scalar") << set.name;
                        if (fixed) {
                            EXPECT_EQ(fixed0, out0) << set.name << " w " << w;
                            EXPECT_EQ(fixed1, out1) << set.name << " w " << w;
                        } else {
                            EXPECT_EQ(fixed0, std::vector<std::uint8_t>(w * ch + 1, 0xEE));
                        }
                        for (std::size_t o = 0; o < 2; ++o) {
                            for (std::size_t i = 0; i < w * ch; ++i) {
                                std::vector<std::uint8_t> win;
                                for (std::size_t r = o; r < o + size; ++r)
                                    for (std::size_t dx = 0; dx < size; ++dx) win.push_back(rows[r * stride + dx * ch + i]);
                                std::sort(win.begin(), win.end());
                                ASSERT_EQ(outs[o][i], win[rank])
                                    << set.name << " size " << size << " rank " << rank << " w " << w << " row " << o
                                    << " i " << i;
                            }
                            EXPECT_EQ(outs[o][w * ch], 0xEE);
                        }
                    }
                }
}

// The compiled-in pair networks of every size and rank give the bytes of the
// networks built at run time (themselves checked against sorted windows above),
// on rows of 1 to 40 pixels: whole and partial vectors, and one or three
// channels so the window columns step by more than a byte.
TEST(SimdRankRows, FixedPairNetworksOfEveryRankMatchTheBuiltOnes) {
    std::mt19937 g(75);
    for (const auto& set : rank_row_sets()) {
        if (set.name == "scalar") continue;
        for (const std::uint32_t size : {3u, 5u, 7u})
            for (const std::size_t ch : {1, 3})
                for (std::size_t w = 1; w <= 40; w += (ch == 1 ? 1 : 3)) {
                    const std::size_t n = std::size_t{size} * size;
                    const auto img = random_bytes(g, w * (size + 1) * ch, w % 3 == 0 ? 4 : 256);
                    const auto [rows, cols, stride] = pair_rows(set, img, w, ch, size);
                    const std::uint8_t* own[2] = {rows.data(), rows.data() + size * stride};
                    for (std::size_t rank = 0; rank < n; ++rank) {
                        const auto pair = net::pair_selections(size, rank);
                        const auto& shared = pair.shared;
                        const auto& mine = pair.own;
                        std::vector<std::uint8_t> out0(w * ch + 1, 0xEE), out1(w * ch + 1, 0xEE);
                        std::uint8_t* outs[2] = {out0.data(), out1.data()};
                        set.rows->select_pair(cols.data(), stride, size, ch, w * ch, shared.net.data(),
                                              shared.net.size(), shared.outs.data(), shared.outs.size(), own,
                                              mine.net.data(), mine.net.size(), mine.outs[0], outs);
                        std::vector<std::uint8_t> fixed0(w * ch + 1, 0xEE), fixed1(w * ch + 1, 0xEE);
                        std::uint8_t* fixed_outs[2] = {fixed0.data(), fixed1.data()};
                        ASSERT_TRUE(
                            set.rows->select_pair_fixed(cols.data(), stride, size, rank, ch, w * ch, own, fixed_outs))
                            << "size " << size << " rank " << rank;
                        ASSERT_EQ(fixed0, out0) << "size " << size << " rank " << rank << " w " << w << " ch " << ch;
                        ASSERT_EQ(fixed1, out1) << "size " << size << " rank " << rank << " w " << w << " ch " << ch;
                    }
                }
    }
}

std::int32_t bits_of(float f) { return std::bit_cast<std::int32_t>(f); }

// The keys order numbers as floats, -0 with +0, every NaN (either sign, any
// payload) alike and after +infinity.
TEST(SimdRankRows, FloatKeysFollowTheFloatOrder) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {-inf, -3e38f, -1.5f, -1e-45f, -0.0f, 0.0f, 1e-45f, 2.0f, 3e38f, inf,
                                       std::bit_cast<float>(0x7FC00001), std::bit_cast<float>(0xFFC00000),
                                       std::bit_cast<float>(0x7F800001)};
    for (const auto& set : rank_row_sets()) {
        std::vector<std::int32_t> keys(values.size() + 1, 12345);
        set.rows->float_keys(reinterpret_cast<const std::uint8_t*>(values.data()), keys.data(), values.size());
        EXPECT_EQ(keys.back(), 12345);
        for (std::size_t i = 0; i < values.size(); ++i)
            for (std::size_t j = 0; j < values.size(); ++j) {
                const float a = values[i], b = values[j];
                const bool before = std::isnan(a) ? false : std::isnan(b) ? true : a < b;
                EXPECT_EQ(keys[i] < keys[j], before) << set.name << " " << a << " " << b;
            }
    }
}

// The "F" selection on a 3-row window: among equal keys the sample taken is the
// one the stable order over distinct rows gives. Rows 0 and 1 are the same source
// row (weight 2, then 0), so -0 in row 0 and +0 in row 2 compete.
TEST(SimdRankRows, FloatSelectionTakesTheStableOrderAmongTies) {
    struct Case {
        std::vector<float> row0, row2;  // 3 samples each (window 3 wide, width 1)
        std::uint32_t rank;
        std::int32_t expect;
    };
    const float nan1 = std::bit_cast<float>(0x7FC00001), nan2 = std::bit_cast<float>(0xFFC00002);
    const Case cases[] = {
        // keys: row 0 (twice) -0 1 1, row 2 +0 5 5: zeros take ranks 0..2, -0 first (twice).
        {{-0.0f, 1.0f, 1.0f}, {0.0f, 5.0f, 5.0f}, 0, bits_of(-0.0f)},
        {{-0.0f, 1.0f, 1.0f}, {0.0f, 5.0f, 5.0f}, 1, bits_of(-0.0f)},
        {{-0.0f, 1.0f, 1.0f}, {0.0f, 5.0f, 5.0f}, 2, bits_of(0.0f)},
        {{-0.0f, 1.0f, 1.0f}, {0.0f, 5.0f, 5.0f}, 3, bits_of(1.0f)},
        // NaNs last, the payload of the row that comes first in the window order.
        {{nan1, 1.0f, 2.0f}, {nan2, 0.0f, 0.0f}, 8, bits_of(nan2)},
        {{nan1, 1.0f, 2.0f}, {nan2, 0.0f, 0.0f}, 7, bits_of(nan1)},
        {{nan1, 1.0f, 2.0f}, {nan2, 0.0f, 0.0f}, 6, bits_of(nan1)},
        {{nan1, 1.0f, 2.0f}, {nan2, 0.0f, 0.0f}, 5, bits_of(2.0f)},
    };
    const auto sort = net::batcher_network(9);
    for (const auto& set : rank_row_sets())
        for (const Case& c : cases) {
            std::vector<std::int32_t> k0(3), k2(3), b0(3), b2(3);
            std::memcpy(b0.data(), c.row0.data(), 12);
            std::memcpy(b2.data(), c.row2.data(), 12);
            set.rows->float_keys(reinterpret_cast<const std::uint8_t*>(c.row0.data()), k0.data(), 3);
            set.rows->float_keys(reinterpret_cast<const std::uint8_t*>(c.row2.data()), k2.data(), 3);
            const std::int32_t* keys[3] = {k0.data(), k0.data(), k2.data()};
            const std::int32_t* bits[3] = {b0.data(), b0.data(), b2.data()};
            const std::uint32_t weight[3] = {2, 0, 1};
            const auto sel = net::keep_live(sort, 9, c.rank);
            std::int32_t out = 0;
            set.rows->select_floats(keys, bits, weight, 3, 1, sel.data(), sel.size(), c.rank,
                                    reinterpret_cast<std::uint8_t*>(&out));
            EXPECT_EQ(out, c.expect) << set.name << " rank " << c.rank;
        }
}

}  // namespace
