#include "vellum/compute/pool_simd/ops/kernels/point_rows_avx512.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

// The CPU's form of a table row: byte i through band i mod channels.
std::vector<std::uint8_t> wide_model(const std::vector<std::uint8_t>& in, std::size_t channels,
                                const std::vector<std::uint8_t>& tables) {
    std::vector<std::uint8_t> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = tables[256 * (i % channels) + in[i]];
    return out;
}

std::vector<std::uint8_t> wide_random_bytes(std::size_t n, std::mt19937& g) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(g());
    return v;
}

// Tables of `channels` bands after `pattern`, one letter a band: 'i' the
// identity, other letters random tables, equal letters equal tables.
std::vector<std::uint8_t> patterned_tables(const std::string& pattern, std::mt19937& g) {
    std::vector<std::uint8_t> t(256 * pattern.size());
    for (std::size_t c = 0; c < pattern.size(); ++c) {
        const std::size_t first = pattern.find(pattern[c]);
        for (std::size_t v = 0; v < 256; ++v)
            t[256 * c + v] = pattern[c] == 'i'  ? static_cast<std::uint8_t>(v)
                             : first < c        ? t[256 * first + v]
                                                : static_cast<std::uint8_t>(g());
    }
    return t;
}

// Every pattern of identity and two tables over 1 to 4 bands, and three and
// four distinct bands: 3 + 9 + 27 + 81 + 2 patterns.
std::vector<std::string> table_patterns() {
    std::vector<std::string> out;
    for (std::size_t channels = 1; channels <= 4; ++channels) {
        std::size_t count = 1;
        for (std::size_t c = 0; c < channels; ++c) count *= 3;
        for (std::size_t k = 0; k < count; ++k) {
            std::string p;
            for (std::size_t c = 0, r = k; c < channels; ++c, r /= 3) p += "iab"[r % 3];
            out.push_back(p);
        }
    }
    for (const char* p : {"abc", "abcd"}) out.emplace_back(p);
    return out;
}

// Row lengths up to 260 (whole steps of two and three registers, each partial
// register and, for three bands, each phase it can start on) for every table
// pattern, at an odd offset into a buffer with guard bytes on both sides; the
// same bytes as the model and as the scalar rows, and the guards unchanged.
TEST(SimdPointRowsAvx512, EveryLengthAndTablePatternMatchesTheScalarRows) {
    if (!avx512_point_rows_supported()) GTEST_SKIP() << "no AVX-512 byte permutes on this processor";
    std::mt19937 g(512);
    for (const std::string& pattern : table_patterns()) {
        const std::size_t channels = pattern.size();
        const auto tables = patterned_tables(pattern, g);
        const ByteTablePlan plan = plan_byte_tables(channels, tables.data());
        // Every length for bands all distinct; lengths around each register end
        // (and so each phase of three bands) for the other patterns.
        std::vector<std::size_t> lengths = {0,   1,   2,   3,   4,   62,  63,  64,  65,  66,  127, 128,
                                            129, 130, 190, 191, 192, 193, 194, 255, 256, 257, 258, 259};
        if (pattern == std::string("abcd").substr(0, channels)) {
            lengths.clear();
            for (std::size_t n = 0; n <= 260; ++n) lengths.push_back(n);
        }
        for (const std::size_t n : lengths) {
            SCOPED_TRACE(::testing::Message() << "bands " << pattern << ", " << n << " bytes");
            const auto in = wide_random_bytes(n, g);
            const auto want = wide_model(in, channels, tables);
            std::vector<std::uint8_t> buf = wide_random_bytes(n + 130, g);
            const std::vector<std::uint8_t> before = buf;
            lut_row_avx512(in.data(), buf.data() + 65, n, plan);
            const auto end = buf.begin() + 65 + static_cast<std::ptrdiff_t>(n);
            ASSERT_EQ(std::vector<std::uint8_t>(buf.begin() + 65, end), want);
            ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + 65, before.begin()));
            ASSERT_TRUE(std::equal(buf.end() - 65, buf.end(), before.end() - 65));
            std::vector<std::uint8_t> scalar(n);
            scalar_point_rows().lut(in.data(), scalar.data(), n, channels, tables.data());
            ASSERT_EQ(scalar, want);
        }
    }
}

// Equal bands share one lookup and identity bands need none: brightness on RGB
// is one lookup, on RGBA one lookup and a kept alpha.
TEST(SimdPointRowsAvx512, PlansShareEqualTablesAndSkipTheIdentity) {
    struct Case {
        const char* pattern;
        std::size_t lookups;
        bool keeps;
    };
    std::mt19937 g(1);
    for (const Case& c : {Case{"a", 1, false}, Case{"aaa", 1, false}, Case{"aaai", 1, true}, Case{"ai", 1, true},
                          Case{"abc", 3, false}, Case{"aba", 2, false}, Case{"iai", 1, true}, Case{"iiii", 0, true},
                          Case{"abab", 2, false}}) {
        SCOPED_TRACE(c.pattern);
        const auto tables = patterned_tables(c.pattern, g);
        const ByteTablePlan plan = plan_byte_tables(std::strlen(c.pattern), tables.data());
        EXPECT_EQ(plan.lookups, c.lookups);
        EXPECT_EQ((plan.keep[0] | plan.keep[1] | plan.keep[2]) != 0, c.keeps);
    }
}

// In place (in == out), every index value in every band: pixel p holds p in each
// band, so each table entry is looked up once; rows of 256 pixels and one short.
TEST(SimdPointRowsAvx512, InPlaceOverEveryIndexOfEveryBand) {
    if (!avx512_point_rows_supported()) GTEST_SKIP() << "no AVX-512 byte permutes on this processor";
    std::mt19937 g(7);
    for (std::size_t channels = 1; channels <= 4; ++channels)
        for (const std::size_t pixels : {std::size_t{256}, std::size_t{255}}) {
            SCOPED_TRACE(::testing::Message() << channels << " bands, " << pixels << " pixels");
            const auto tables = wide_random_bytes(256 * channels, g);
            std::vector<std::uint8_t> row(pixels * channels);
            for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i / channels);
            const auto want = wide_model(row, channels, tables);
            lut_row_avx512(row.data(), row.data(), row.size(), channels, tables.data());
            EXPECT_EQ(row, want);
        }
}

// Grey to three bands (colorize): every row length 0..200 for three distinct
// tables, lengths around each register end for every pattern of identity and
// two tables, into a buffer with guard bytes on both sides.
TEST(SimdPointRowsAvx512, GreyToThreeBandsOnEveryLengthAndPattern) {
    if (!avx512_point_rows_supported()) GTEST_SKIP() << "no AVX-512 byte permutes on this processor";
    std::mt19937 g(33);
    for (const std::string& pattern : table_patterns()) {
        if (pattern.size() != 3) continue;
        const auto tables = patterned_tables(pattern, g);
        const ByteTablePlan plan = plan_byte_tables(3, tables.data());
        std::vector<std::size_t> lengths = {0, 1, 2, 20, 21, 22, 42, 43, 63, 64, 65, 85, 127, 128, 129};
        if (pattern == "abc") {
            lengths.clear();
            for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
        }
        for (const std::size_t n : lengths) {
            SCOPED_TRACE(::testing::Message() << "bands " << pattern << ", " << n << " pixels");
            const auto in = wide_random_bytes(n, g);
            std::vector<std::uint8_t> want(3 * n);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t c = 0; c < 3; ++c) want[3 * i + c] = tables[256 * c + in[i]];
            std::vector<std::uint8_t> buf = wide_random_bytes(3 * n + 130, g);
            const std::vector<std::uint8_t> before = buf;
            expand3_row_avx512(in.data(), buf.data() + 65, n, plan);
            const auto end = buf.begin() + 65 + static_cast<std::ptrdiff_t>(3 * n);
            ASSERT_EQ(std::vector<std::uint8_t>(buf.begin() + 65, end), want);
            ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + 65, before.begin()));
            ASSERT_TRUE(std::equal(buf.end() - 65, buf.end(), before.end() - 65));
        }
    }
}

#if defined(__linux__)
// Rows that end where a page without access begins, source and destination: a
// load or store of a whole register past the row's end would fault.
TEST(SimdPointRowsAvx512, RowsEndingAtAnInaccessiblePage) {
    if (!avx512_point_rows_supported()) GTEST_SKIP() << "no AVX-512 byte permutes on this processor";
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* base = static_cast<std::uint8_t*>(map);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(base + 3 * page, page, PROT_NONE), 0);
    std::uint8_t* src_end = base + page;
    std::uint8_t* dst_end = base + 3 * page;
    std::mt19937 g(3);
    for (std::size_t channels = 1; channels <= 4; ++channels) {
        const auto tables = wide_random_bytes(256 * channels, g);
        for (const std::size_t n : {1, 3, 63, 64, 65, 100, 191, 192, 193, 255, 1000}) {
            SCOPED_TRACE(::testing::Message() << channels << " bands, " << n << " bytes");
            const auto in = wide_random_bytes(n, g);
            std::memcpy(src_end - n, in.data(), n);
            lut_row_avx512(src_end - n, dst_end - n, n, channels, tables.data());
            EXPECT_EQ(std::vector<std::uint8_t>(dst_end - n, dst_end), wide_model(in, channels, tables));
        }
    }
    const auto tables = wide_random_bytes(768, g);
    for (const std::size_t n : {1, 21, 22, 63, 64, 65, 300}) {
        SCOPED_TRACE(::testing::Message() << n << " grey pixels to three bands");
        const auto in = wide_random_bytes(n, g);
        std::memcpy(src_end - n, in.data(), n);
        expand3_row_avx512(src_end - n, dst_end - 3 * n, n, plan_byte_tables(3, tables.data()));
        for (std::size_t i = 0; i < 3 * n; ++i)
            ASSERT_EQ(dst_end[static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(3 * n)],
                      tables[256 * (i % 3) + in[i / 3]]) << "byte " << i;
    }
    munmap(map, 4 * page);
}
#endif

}  // namespace
