/*
 * Checks the byte point-operation rows, the scalar set and, when compiled in and supported, the
 * vector set, against per-byte models. Each operation runs in place on a row framed by one guard
 * byte on each side. Row lengths cover whole blocks and every tail.
 */
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

struct PointRowSet {
    std::string name;
    const PointRows* rows;
};

std::vector<PointRowSet> point_row_sets() {
    std::vector<PointRowSet> s = {{"scalar", &scalar_point_rows()}};
#if VELLUM_HAS_VECTOR_POINT_ROWS
    if (vector_rows_supported()) s.push_back({"vector", &vector_point_rows()});
#endif
    return s;
}

// Runs `op` on bytes [1, 1 + n) of a buffer with a guard byte on each side and
// checks every byte against `model` and the guards against change.
void check_row(const std::function<void(std::uint8_t*, std::size_t)>& op,
               const std::function<std::uint8_t(std::size_t, std::uint8_t)>& model, std::size_t n, std::mt19937& g) {
    // The random fill is copied before op runs, so the model is given each byte's original value.
    std::vector<std::uint8_t> buf(n + 2);
    for (auto& b : buf) b = static_cast<std::uint8_t>(g());
    const std::vector<std::uint8_t> before = buf;
    op(buf.data() + 1, n);
    EXPECT_EQ(buf.front(), before.front());
    EXPECT_EQ(buf.back(), before.back());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(buf[1 + i], model(i, before[1 + i])) << "byte " << i << " of " << n;
}

// Every row length 0..70 (whole blocks and every tail), both row sets.
TEST(SimdPointRows, EachRuleOnEveryRowLengthAndTail) {
    std::mt19937 g(18);
    for (const auto& [name, rows] : point_row_sets()) {
        SCOPED_TRACE(name);
        for (std::size_t n = 0; n <= 70; ++n) {
            check_row([&](std::uint8_t* p, std::size_t k) { rows->invert(p, p, k); }, [](std::size_t, std::uint8_t v) { return static_cast<std::uint8_t>(255 - v); }, n, g);
            // Threshold 0 inverts every byte and threshold 255 changes only the value 255 (to 0),
            // so both ends of the comparison are covered.
            for (const int t : {0, 1, 127, 128, 255}) {
                const auto th = static_cast<std::uint8_t>(t);
                check_row([&](std::uint8_t* p, std::size_t k) { rows->solarize(p, p, k, th); },
                          [&](std::size_t, std::uint8_t v) { return v >= th ? static_cast<std::uint8_t>(255 - v) : v; },
                          n, g);
            }
            // 0x00 clears every byte, and 0xff leaves every byte as it was.
            for (const int keep : {0x00, 0x80, 0xf0, 0xfe, 0xff}) {
                const auto k8 = static_cast<std::uint8_t>(keep);
                check_row([&](std::uint8_t* p, std::size_t k) { rows->mask(p, p, k, k8); },
                          [&](std::size_t, std::uint8_t v) { return static_cast<std::uint8_t>(v & k8); }, n, g);
            }
        }
    }
}

// Byte i of a row looks up band i mod c of a table with 256 entries per band: with c = 3, byte 4
// holding value v reads table[256 + v]. Lengths are whole pixels, from 0 to 40 of them.
TEST(SimdPointRows, TablesFollowTheChannelOfEachByte) {
    std::mt19937 g(120);
    for (const auto& [name, rows] : point_row_sets()) {
        SCOPED_TRACE(name);
        for (std::size_t c = 1; c <= 4; ++c) {
            std::vector<std::uint8_t> table(256 * c);
            for (auto& b : table) b = static_cast<std::uint8_t>(g());
            for (std::size_t pixels = 0; pixels <= 40; ++pixels) {
                SCOPED_TRACE(c);
                check_row([&](std::uint8_t* p, std::size_t k) { rows->lut(p, p, k, c, table.data()); },
                          [&](std::size_t i, std::uint8_t v) { return table[256 * (i % c) + v]; }, pixels * c, g);
            }
        }
    }
}

}  // namespace
