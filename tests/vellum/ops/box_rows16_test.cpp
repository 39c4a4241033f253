// The box blur's rule in 16-bit lanes against the 64-bit rule: every window sum and
// edge sum of short radii (fractional and whole, the weights at the 32-bit limit
// included); the 512-bit and 256-bit rows along a row and down the columns against
// the rule for radii 0 to 4, pixels of 1 to 4 bytes, every length up to two
// 32-byte blocks and tails of the 64-byte ones, reading nothing outside their rows
// and writing nothing past them, and down the columns for every window and edge
// sum; and the dispatching row kernel at every level the processor offers.
#include "vellum/ops/box_rows16.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/box_blur.hpp"
#include "vellum/ops/box_blur_stream.hpp"

namespace {

namespace br = vellum::ops::box_rows16;
namespace bs = vellum::ops::box_blur_stream;
using pictor::cpu::Level;
using vellum::ops::box_blur::box_params;
using vellum::ops::box_blur::BoxParams;

struct BoxRowsLevel {
    ~BoxRowsLevel() { pictor::cpu::cap_level_for_tests(Level::X86_64_V4); }
};

std::uint8_t rule(std::uint64_t s, std::uint64_t e, const BoxParams& p) {
    return static_cast<std::uint8_t>((s * p.ww + e * p.fw + (1u << 23)) >> 24);
}

// Radii of every kind the 16-bit rows take: fractional (edge weights), whole
// (none), tiny (ww near 2^24), and those whose weights cover 2^24 - 1.
constexpr float RADII[] = {0.0f, 0.01f, 0.5f, 0.7f, 1.0f, 1.375f, 2.0f, 2.3f, 3.0f, 3.5f, 4.0f, 4.99f};

TEST(BoxRows16, WeighEqualsTheWideRuleForEverySum) {
    for (const float r : RADII) {
        const BoxParams p = box_params(r);
        ASSERT_TRUE(p.fits_32) << r;
        const br::Weigh16 k = br::weigh16_of(p.ww, p.fw);
        const std::uint32_t top = static_cast<std::uint32_t>(255 * (2 * p.ri + 1));
        for (std::uint32_t s = 0; s <= top; ++s) {
            // Without the edge samples: the window's weight alone (a whole radius).
            ASSERT_EQ(br::weigh16<false>(static_cast<std::uint16_t>(s), 0, k), rule(s, 0, p))
                << "r " << r << " s " << s;
            for (std::uint32_t e = 0; e <= 510; ++e)
                ASSERT_EQ(br::weigh16<true>(static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(e), k),
                          rule(s, e, p))
                    << "r " << r << " s " << s << " e " << e;
        }
    }
}

// A row of n bytes with `pad` bytes of its own before and after (the caller's end
// pixels), alone in a heap block of exactly that size, so that a read outside it is
// an overflow the sanitizer build reports.
struct PaddedRow {
    std::unique_ptr<std::uint8_t[]> block;
    const std::uint8_t* centre;
};

PaddedRow padded_row(std::mt19937& rng, std::size_t n, std::size_t pad) {
    PaddedRow r{std::make_unique<std::uint8_t[]>(n + 2 * pad), nullptr};
    for (std::size_t i = 0; i < n + 2 * pad; ++i) r.block[i] = static_cast<std::uint8_t>(rng() % 4 == 0 ? 255 : rng());
    r.centre = r.block.get() + pad;
    return r;
}

std::vector<std::uint8_t> row_rule(const std::uint8_t* centre, std::size_t n, std::size_t ch, const BoxParams& p) {
    const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(ch), ri = static_cast<std::ptrdiff_t>(p.ri);
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t s = 0;
        for (std::ptrdiff_t o = -ri; o <= ri; ++o) s += centre[static_cast<std::ptrdiff_t>(i) + o * c];
        const std::uint64_t e = std::uint64_t{centre[static_cast<std::ptrdiff_t>(i) - (ri + 1) * c]} +
                                centre[static_cast<std::ptrdiff_t>(i) + (ri + 1) * c];
        out[i] = rule(s, e, p);
    }
    return out;
}

// Every length up to 67 (below one 32-byte block, whole blocks and every tail of
// them), then tails of the 64-byte blocks.
const std::vector<std::size_t> LENGTHS = [] {
    std::vector<std::size_t> n;
    for (std::size_t i = 1; i <= 67; ++i) n.push_back(i);
    for (const std::size_t i : {95, 96, 97, 127, 128, 129, 191, 200, 1000}) n.push_back(i);
    return n;
}();

// The levels whose vector rows this processor and build run (512-bit at
// x86-64-v4, 256-bit at x86-64-v3), each with the cap that selects it.
std::vector<Level> vector_levels() {
    std::vector<Level> levels;
    for (const Level cap : {Level::X86_64_V4, Level::X86_64_V3}) {
        pictor::cpu::cap_level_for_tests(cap);
        if (br::vector_rows() && br::wide_rows() == (cap == Level::X86_64_V4)) levels.push_back(cap);
    }
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
    return levels;
}

std::string level_text(Level l) { return l == Level::X86_64_V4 ? "512-bit rows" : "256-bit rows"; }

// Runs `sum(out, divide)` for the whole radius's high multiply and, where the
// radius has one, the weighed division, each into n bytes followed by a byte that
// must stay untouched, and compares the n bytes with `want`.
template <class Sum>
void expect_both_forms(const bs::Divide16& d, const std::string& trace, const std::vector<std::uint8_t>& want,
                       Sum sum) {
    for (const bool divide : {false, true}) {
        if (divide && !d.ok) continue;
        SCOPED_TRACE(trace + (divide ? " divide" : ""));
        std::vector<std::uint8_t> out(want.size() + 1, 0xA5);
        ASSERT_TRUE(sum(out.data(), divide ? d : bs::Divide16{}));
        EXPECT_EQ(out.back(), 0xA5) << "written past the row";
        out.pop_back();
        EXPECT_EQ(out, want);
    }
}

TEST(BoxRows16, WideRowsEqualTheRule) {
    BoxRowsLevel restore;
    const std::vector<Level> levels = vector_levels();
    if (levels.empty()) GTEST_SKIP() << "no vector rows on this processor or build";
    std::mt19937 rng(5);
    for (const Level level : levels) {
        pictor::cpu::cap_level_for_tests(level);
        for (const float r : RADII)
            for (std::size_t ch = 1; ch <= 4; ++ch)
                for (const std::size_t n : LENGTHS) {
                    const BoxParams p = box_params(r);
                    const std::size_t pad = (p.ri + 1) * ch;
                    const PaddedRow row = padded_row(rng, n, pad);
                    const bs::Divide16 d = bs::find_divide16(p);
                    const std::vector<std::uint8_t> want = row_rule(row.centre, n, ch, p);
                    expect_both_forms(d,
                                      level_text(level) + " r " + std::to_string(r) + " ch " + std::to_string(ch) +
                                          " n " + std::to_string(n),
                                      want, [&](std::uint8_t* out, const bs::Divide16& form) {
                                          return br::wide_row(static_cast<std::uint32_t>(p.ri), row.centre, out, n,
                                                              ch, p.ww, p.fw, form);
                                      });
                }
    }
}

TEST(BoxRows16, WideColumnsEqualTheRule) {
    BoxRowsLevel restore;
    const std::vector<Level> levels = vector_levels();
    if (levels.empty()) GTEST_SKIP() << "no vector rows on this processor or build";
    std::mt19937 rng(6);
    for (const Level level : levels) {
        pictor::cpu::cap_level_for_tests(level);
        for (const float r : RADII)
            for (const std::size_t n : LENGTHS) {
                const BoxParams p = box_params(r);
                const std::size_t taps = 2 * p.ri + 3;
                std::vector<std::unique_ptr<std::uint8_t[]>> owned;
                std::vector<const std::uint8_t*> rows;
                for (std::size_t q = 0; q < taps; ++q) {
                    owned.push_back(std::make_unique<std::uint8_t[]>(n));
                    for (std::size_t i = 0; i < n; ++i)
                        owned.back()[i] = static_cast<std::uint8_t>(rng() % 3 == 0 ? 255 : rng());
                    rows.push_back(owned.back().get());
                }
                std::vector<std::uint8_t> want(n);
                for (std::size_t i = 0; i < n; ++i) {
                    std::uint64_t s = 0;
                    for (std::size_t q = 1; q + 1 < taps; ++q) s += rows[q][i];
                    want[i] = rule(s, std::uint64_t{rows[0][i]} + rows[taps - 1][i], p);
                }
                const bs::Divide16 d = bs::find_divide16(p);
                expect_both_forms(d, level_text(level) + " r " + std::to_string(r) + " n " + std::to_string(n), want,
                                  [&](std::uint8_t* out, const bs::Divide16& form) {
                                      return br::wide_column(static_cast<std::uint32_t>(p.ri), rows.data(), out, n,
                                                             p.ww, p.fw, form);
                                  });
            }
    }
}

// Down the columns, each lane given its own window sum s and edge sum e (the
// window's rows filled from the top, 255 each, the rest in the next row): every
// pair of a radius, where the weights' low halves and their carries meet (whole
// radii weigh no edge samples: every s with the least and the greatest e).
TEST(BoxRows16, WideColumnsWeighEveryWindowAndEdgeSum) {
    BoxRowsLevel restore;
    const std::vector<Level> levels = vector_levels();
    if (levels.empty()) GTEST_SKIP() << "no vector rows on this processor or build";
    for (const float r : RADII) {
        const BoxParams p = box_params(r);
        const std::size_t taps = 2 * p.ri + 3;
        const std::uint32_t top = static_cast<std::uint32_t>(255 * (2 * p.ri + 1));
        const std::uint32_t edges = p.fw != 0 ? 511 : 2, edge_step = p.fw != 0 ? 1 : 510;
        const std::size_t n = std::size_t{top + 1} * edges;
        std::vector<std::vector<std::uint8_t>> rows(taps, std::vector<std::uint8_t>(n));
        std::vector<std::uint8_t> want(n);
        for (std::uint32_t s = 0; s <= top; ++s) {
            // The run of lanes with window sum s: its window rows are constant.
            const std::size_t run = std::size_t{s} * edges;
            std::uint32_t left = s;
            for (std::size_t q = 1; q + 1 < taps; ++q) {
                const std::uint32_t v = std::min<std::uint32_t>(left, 255);
                std::fill_n(rows[q].begin() + static_cast<std::ptrdiff_t>(run), edges, static_cast<std::uint8_t>(v));
                left -= v;
            }
            for (std::uint32_t k = 0; k < edges; ++k) {
                const std::uint32_t e = k * edge_step;
                rows[0][run + k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(e, 255));
                rows[taps - 1][run + k] = static_cast<std::uint8_t>(e - rows[0][run + k]);
                want[run + k] = rule(s, e, p);
            }
        }
        std::vector<const std::uint8_t*> at;
        for (const auto& row : rows) at.push_back(row.data());
        for (const Level level : levels) {
            pictor::cpu::cap_level_for_tests(level);
            std::vector<std::uint8_t> out(n);
            ASSERT_TRUE(br::wide_column(static_cast<std::uint32_t>(p.ri), at.data(), out.data(), n, p.ww, p.fw, {}));
            EXPECT_EQ(out, want) << level_text(level) << " r " << r;
        }
    }
}

TEST(BoxRows16, WideRowsRefuseWiderRadiiAndLowerLevels) {
    BoxRowsLevel restore;
    std::uint8_t in[64] = {}, out[8] = {};
    const std::uint8_t* rows[13] = {};
    for (auto& r : rows) r = in;
    const BoxParams five = box_params(5.0f);
    const BoxParams one = box_params(1.0f);
    for (const Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        SCOPED_TRACE(static_cast<int>(cap));
        EXPECT_FALSE(br::wide_row(5, in + 32, out, 8, 1, five.ww, five.fw, {}));
        EXPECT_FALSE(br::wide_column(5, rows, out, 8, five.ww, five.fw, {}));
        if (cap != Level::X86_64_V4) {
            EXPECT_FALSE(br::wide_rows());
        }
        // Below x86-64-v3 no vector rows; at it, the 256-bit ones where the
        // processor runs the level.
        const bool runs = cap != Level::Baseline && pictor::cpu::at_least(Level::X86_64_V3);
        EXPECT_EQ(br::vector_rows(), PICTOR_HAS_CLONES && runs);
        EXPECT_EQ(br::wide_row(1, in + 32, out, 8, 1, one.ww, one.fw, {}), br::vector_rows());
        EXPECT_EQ(br::wide_column(1, rows, out, 8, one.ww, one.fw, {}), br::vector_rows());
    }
}

// The row kernel the blocked blur calls takes the 512-bit rows where they run and
// its clones elsewhere: the same bytes at every level.
TEST(BoxRows16, RowKernelAtEveryLevel) {
    BoxRowsLevel restore;
    std::mt19937 rng(8);
    for (const Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        for (const float r : RADII)
            for (std::size_t ch = 1; ch <= 4; ++ch)
                for (const std::size_t n : {std::size_t{5}, std::size_t{77}, std::size_t{300}}) {
                    const BoxParams p = box_params(r);
                    const PaddedRow row = padded_row(rng, n, (p.ri + 1) * ch);
                    std::vector<std::uint8_t> out(n);
                    bs::box_row_small(static_cast<int>(p.ri), row.centre, out.data(), n, ch, p.ww, p.fw);
                    EXPECT_EQ(out, row_rule(row.centre, n, ch, p))
                        << "level " << static_cast<int>(cap) << " r " << r << " ch " << ch << " n " << n;
                }
    }
}

}  // namespace
