// The box blur's rule in 16-bit lanes against the 64-bit rule: every window sum and
// edge sum of short radii (fractional and whole, the weights at the 32-bit limit
// included); the 512-bit rows along a row and down the columns against the rule
// for radii 0 to 4, pixels of 1 to 4 bytes, lengths below one block and tails of
// every length, reading nothing outside their rows and writing nothing past them;
// and the dispatching row kernel at every level the processor offers.
#include "vellum/ops/box_rows16.hpp"

#include <gtest/gtest.h>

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

constexpr std::size_t LENGTHS[] = {1, 2, 3, 17, 63, 64, 65, 127, 128, 129, 191, 200, 1000};

TEST(BoxRows16, WideRowsEqualTheRule) {
    if (!br::wide_rows()) GTEST_SKIP() << "no 512-bit rows on this processor or build";
    std::mt19937 rng(5);
    for (const float r : RADII)
        for (std::size_t ch = 1; ch <= 4; ++ch)
            for (const std::size_t n : LENGTHS) {
                const BoxParams p = box_params(r);
                const std::size_t pad = (p.ri + 1) * ch;
                const PaddedRow row = padded_row(rng, n, pad);
                const bs::Divide16 d = bs::find_divide16(p);
                const std::vector<std::uint8_t> want = row_rule(row.centre, n, ch, p);
                // The whole radius's high multiply and the weighed form, both.
                for (const bool divide : {false, true}) {
                    if (divide && !d.ok) continue;
                    SCOPED_TRACE("r " + std::to_string(r) + " ch " + std::to_string(ch) + " n " + std::to_string(n) +
                                 (divide ? " divide" : ""));
                    std::vector<std::uint8_t> out(n + 1, 0xA5);
                    ASSERT_TRUE(br::wide_row(static_cast<std::uint32_t>(p.ri), row.centre, out.data(), n, ch, p.ww,
                                             p.fw, divide ? d : bs::Divide16{}));
                    EXPECT_EQ(out.back(), 0xA5) << "written past the row";
                    out.pop_back();
                    EXPECT_EQ(out, want);
                }
            }
}

TEST(BoxRows16, WideColumnsEqualTheRule) {
    if (!br::wide_rows()) GTEST_SKIP() << "no 512-bit rows on this processor or build";
    std::mt19937 rng(6);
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
            for (const bool divide : {false, true}) {
                if (divide && !d.ok) continue;
                SCOPED_TRACE("r " + std::to_string(r) + " n " + std::to_string(n) + (divide ? " divide" : ""));
                std::vector<std::uint8_t> out(n + 1, 0xA5);
                ASSERT_TRUE(br::wide_column(static_cast<std::uint32_t>(p.ri), rows.data(), out.data(), n, p.ww, p.fw,
                                            divide ? d : bs::Divide16{}));
                EXPECT_EQ(out.back(), 0xA5) << "written past the row";
                out.pop_back();
                EXPECT_EQ(out, want);
            }
        }
}

TEST(BoxRows16, WideRowsRefuseWiderRadiiAndLowerLevels) {
    BoxRowsLevel restore;
    std::uint8_t in[64] = {}, out[8] = {};
    const std::uint8_t* rows[13] = {};
    for (auto& r : rows) r = in;
    const BoxParams five = box_params(5.0f);
    EXPECT_FALSE(br::wide_row(5, in + 32, out, 8, 1, five.ww, five.fw, {}));
    EXPECT_FALSE(br::wide_column(5, rows, out, 8, five.ww, five.fw, {}));
    for (const Level cap : {Level::X86_64_V3, Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        EXPECT_FALSE(br::wide_rows());
        const BoxParams one = box_params(1.0f);
        EXPECT_FALSE(br::wide_row(1, in + 32, out, 8, 1, one.ww, one.fw, {}));
        EXPECT_FALSE(br::wide_column(1, rows, out, 8, one.ww, one.fw, {}));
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
