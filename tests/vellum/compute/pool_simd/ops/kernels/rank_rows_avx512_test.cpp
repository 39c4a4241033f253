#include "vellum/compute/pool_simd/ops/kernels/rank_rows_avx512.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../../page_end_bytes.hpp"
#include "vellum/ops/rank_filter.hpp"
#include "vellum/ops/rank_networks.hpp"

// The rows exist only on x86-64; the CPU's median row they are checked against
// is not linked into the AArch64 kernel-test build.
#if defined(__x86_64__) && defined(__GNUC__)

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
using vellum::test::PageEndBytes;
namespace net = vellum::ops::rank_filter;
using Bytes = std::vector<std::uint8_t>;

Bytes avx_random_bytes(std::mt19937& g, std::size_t n, bool narrow) {
    Bytes v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(narrow ? 100 + g() % 3 : g() & 255);
    return v;
}

// A copy of v ending where an unreadable page begins.
std::unique_ptr<PageEndBytes> at_page_end(const Bytes& v) {
    auto p = std::make_unique<PageEndBytes>(v.size());
    std::memcpy(p->data(), v.data(), v.size());
    return p;
}

Bytes bytes_of(const PageEndBytes& p, std::size_t n) { return Bytes(p.data(), p.data() + n); }

// Row y of an image of w pixels of ch bytes, padded by `pad` repeated end pixels.
Bytes avx_padded_row(const Bytes& img, std::size_t w, std::size_t ch, std::size_t y, std::size_t pad) {
    Bytes d;
    for (std::size_t x = 0; x < w + 2 * pad; ++x) {
        const std::size_t sx = std::min(w - 1, x < pad ? 0 : x - pad);
        for (std::size_t c = 0; c < ch; ++c) d.push_back(img[(y * w + sx) * ch + c]);
    }
    return d;
}

#define REQUIRE_AVX512()                       \
    if (!avx512_rank_rows_supported()) GTEST_SKIP() << "no AVX-512 byte permutes on this processor"

// The 3 x 3 median straight from unpadded source rows, one and two output rows a
// call, against the CPU's row kernel on every width from 1 to 130 pixels of 1 to
// 4 bytes (rows of one to nine registers, every phase of the last one, and the
// end pixel split across two registers); every source and output row ends at an
// unreadable page, so a read or write past a row stops the test.
TEST(SimdRankRowsAvx512, MedianRowsFromSourceRowsMatchTheCpuRow) {
    REQUIRE_AVX512();
    std::mt19937 g(3);
    for (std::size_t ch = 1; ch <= 4; ++ch)
        for (std::size_t w = 1; w <= 130; ++w) {
            const std::size_t n = w * ch;
            std::vector<Bytes> src;
            std::vector<std::unique_ptr<PageEndBytes>> guarded;
            for (int r = 0; r < 4; ++r) {
                src.push_back(avx_random_bytes(g, n, (w + r) % 3 == 0));
                guarded.push_back(at_page_end(src.back()));
            }
            Bytes scratch(3 * (n + 2 * ch)), want0(n), want1(n);
            std::uint8_t* lo = scratch.data();
            std::uint8_t* mid = lo + n + 2 * ch;
            std::uint8_t* hi = mid + n + 2 * ch;
            net::median3_row(src[0].data(), src[1].data(), src[2].data(), lo, mid, hi, want0.data(), n, ch);
            net::median3_row(src[1].data(), src[2].data(), src[3].data(), lo, mid, hi, want1.data(), n, ch);
            const std::uint8_t* rows[4] = {guarded[0]->data(), guarded[1]->data(), guarded[2]->data(),
                                           guarded[3]->data()};
            PageEndBytes out0(n), out1(n);
            std::uint8_t* two[2] = {out0.data(), out1.data()};
            median3_rows_avx512(rows, two, n, ch);
            ASSERT_EQ(bytes_of(out0, n), want0) << "ch " << ch << " w " << w;
            ASSERT_EQ(bytes_of(out1, n), want1) << "ch " << ch << " w " << w;
            PageEndBytes single(n);
            std::uint8_t* one[2] = {single.data(), nullptr};
            median3_rows_avx512(rows, one, n, ch);
            ASSERT_EQ(bytes_of(single, n), want0) << "ch " << ch << " w " << w;
        }
}

// The set's median row on padded rows (its RankRows form) against the CPU's row.
TEST(SimdRankRowsAvx512, MedianRowOfPaddedRowsMatchesTheCpuRow) {
    REQUIRE_AVX512();
    std::mt19937 g(4);
    const RankRows& k = avx512_rank_rows();
    for (std::size_t ch = 1; ch <= 4; ++ch)
        for (std::size_t w = 1; w <= 130; w += 3) {
            const std::size_t n = w * ch;
            const Bytes img = avx_random_bytes(g, 3 * n, w % 2 == 0);
            std::vector<std::unique_ptr<PageEndBytes>> rows;
            for (std::size_t r = 0; r < 3; ++r) rows.push_back(at_page_end(avx_padded_row(img, w, ch, r, 1)));
            Bytes scratch(3 * (n + 2 * ch)), want(n);
            net::median3_row(img.data(), img.data() + n, img.data() + 2 * n, scratch.data(),
                             scratch.data() + n + 2 * ch, scratch.data() + 2 * (n + 2 * ch), want.data(), n, ch);
            PageEndBytes out(n);
            k.median3(rows[0]->data(), rows[1]->data(), rows[2]->data(), out.data(), n, ch);
            ASSERT_EQ(bytes_of(out, n), want) << "ch " << ch << " w " << w;
        }
}

// Column sorts, lengths 1 to 130 around the 64-byte registers, against the
// portable rows; buffers end at an unreadable page.
TEST(SimdRankRowsAvx512, ColumnSortsMatchThePortableRows) {
    REQUIRE_AVX512();
    std::mt19937 g(5);
    const RankRows& k = avx512_rank_rows();
    const RankRows& s = scalar_rank_rows();
    for (const std::size_t rows : {2, 4, 6, 7})
        for (std::size_t n = 1; n <= 130; ++n) {
            const auto sort = net::batcher_network(rows);
            const std::size_t stride = n + 5;
            Bytes want = avx_random_bytes(g, (rows - 1) * stride + n, n % 3 == 0);
            const auto got = at_page_end(want);
            s.sort_columns(want.data(), stride, n, sort.data(), sort.size());
            k.sort_columns(got->data(), stride, n, sort.data(), sort.size());
            ASSERT_EQ(bytes_of(*got, want.size()), want) << "rows " << rows << " n " << n;
        }
}

// Column-sorted window rows of `size` + 1 image rows of w pixels (the pair's
// shared rows 1 .. size - 1, sorted), and its two own rows, each at a page end.
struct PairInput {
    std::size_t stride;
    std::unique_ptr<PageEndBytes> cols, own0, own1;
    Bytes cols_copy, own0_copy, own1_copy;
};

PairInput pair_input(std::mt19937& g, std::uint32_t size, std::size_t w, std::size_t ch, bool narrow) {
    const std::size_t half = size / 2;
    const Bytes img = avx_random_bytes(g, w * (size + 1) * ch, narrow);
    PairInput p;
    p.stride = (w + 2 * half) * ch;
    for (std::size_t r = 1; r < size; ++r) {
        const Bytes row = avx_padded_row(img, w, ch, r, half);
        p.cols_copy.insert(p.cols_copy.end(), row.begin(), row.end());
    }
    const auto sort = net::batcher_network(size - 1);
    scalar_rank_rows().sort_columns(p.cols_copy.data(), p.stride, p.stride, sort.data(), sort.size());
    p.own0_copy = avx_padded_row(img, w, ch, 0, half);
    p.own1_copy = avx_padded_row(img, w, ch, size, half);
    p.cols = at_page_end(p.cols_copy);
    p.own0 = at_page_end(p.own0_copy);
    p.own1 = at_page_end(p.own1_copy);
    return p;
}

// The pair networks fixed while compiling, every rank of windows 3, 5 and 7, and
// the one-row selection, against the portable rows with the networks built at
// run time: every width from 1 to 130 for windows 3 and 5 (1 to 4 bytes a pixel in
// turn), widths around the register ends for 7; inputs and outputs end at an
// unreadable page; narrow value spreads make ties common.
TEST(SimdRankRowsAvx512, FixedPairsAndSelectionsOfEveryRankMatchThePortableRows) {
    REQUIRE_AVX512();
    std::mt19937 g(6);
    const RankRows& k = avx512_rank_rows();
    const RankRows& s = scalar_rank_rows();
    for (const std::uint32_t size : {3u, 5u, 7u}) {
        std::vector<std::size_t> widths;
        if (size == 7)
            widths = {1, 2, 3, 15, 16, 17, 21, 22, 63, 64, 65, 127, 128, 129, 130};
        else
            for (std::size_t w = 1; w <= 130; ++w) widths.push_back(w);
        for (const std::size_t w : widths) {
            const std::size_t ch = 1 + (w + size) % 4, n = w * ch;
            const PairInput in = pair_input(g, size, w, ch, w % 3 == 0);
            const std::uint8_t* own[2] = {in.own0->data(), in.own1->data()};
            const std::uint8_t* own_copy[2] = {in.own0_copy.data(), in.own1_copy.data()};
            for (std::size_t rank = 0; rank < std::size_t{size} * size; ++rank) {
                const auto pair = net::pair_selections(size, rank);
                Bytes want0(n), want1(n);
                std::uint8_t* want[2] = {want0.data(), want1.data()};
                s.select_pair(in.cols_copy.data(), in.stride, size, ch, n, pair.shared.net.data(),
                              pair.shared.net.size(), pair.shared.outs.data(), pair.shared.outs.size(), own_copy,
                              pair.own.net.data(), pair.own.net.size(), pair.own.outs[0], want);
                PageEndBytes out0(n), out1(n);
                std::uint8_t* out[2] = {out0.data(), out1.data()};
                ASSERT_TRUE(k.select_pair_fixed(in.cols->data(), in.stride, size, rank, ch, n, own, out));
                ASSERT_EQ(bytes_of(out0, n), want0) << "size " << size << " rank " << rank << " w " << w;
                ASSERT_EQ(bytes_of(out1, n), want1) << "size " << size << " rank " << rank << " w " << w;
            }
            // The one-row selection over the first window (own row 0 and the
            // shared rows, column-sorted), a few ranks.
            Bytes win_rows = in.own0_copy;
            win_rows.insert(win_rows.end(), in.cols_copy.begin(), in.cols_copy.end());
            const auto sort = net::batcher_network(size);
            s.sort_columns(win_rows.data(), in.stride, in.stride, sort.data(), sort.size());
            const auto guarded = at_page_end(win_rows);
            for (const std::size_t rank : {std::size_t{1}, std::size_t{size} * size / 2, std::size_t{size} * size - 2}) {
                const auto sel = net::presorted_selection(size, rank);
                Bytes want(n);
                s.select_bytes(win_rows.data(), in.stride, size, ch, n, sel.net.data(), sel.net.size(), sel.out,
                               want.data());
                PageEndBytes out(n);
                k.select_bytes(guarded->data(), in.stride, size, ch, n, sel.net.data(), sel.net.size(), sel.out,
                               out.data());
                ASSERT_EQ(bytes_of(out, n), want) << "size " << size << " rank " << rank << " w " << w;
            }
        }
    }
}

}  // namespace

#endif
