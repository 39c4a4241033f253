/*
 * Checks the baseline JPEG scan coders against fixed byte vectors and against each other. Test
 * blocks come either from real pixel planes, quantised by grey_component, or from hand-filled
 * CompData grids. scan_of is the shared check: it runs the plain coder and the budget-counting
 * coder on the same components, requires identical bytes and returns them, so every test that
 * calls it also compares both paths. The independent-entropy coders are then held to the bytes
 * scan_of returns, and baseline_frequencies is checked by counting the symbols a hand-built 4:2:0
 * layout must code.
 */
#include "pictor/codecs/jpeg/encode/baseline.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pictor/codecs/jpeg/encode/independent.hpp"
#include "pictor/codecs/jpeg/encode/quant.hpp"
#include "pictor/codecs/jpeg/tables.hpp"

namespace {

using namespace pictor::codecs::jpeg::encode;
using pictor::codecs::jpeg::tables::kLuminanceQuant;
using Bytes = std::vector<std::uint8_t>;
namespace std_tables = huffman::standard_derived_tables;

// Entries 0 and 1 of TABLES form the DC pair and 2 and 3 the AC pair; the chroma components below
// set td and ta to 1 to take the second table of a pair.
const TablePair kDc = {&std_tables::TABLES[0], &std_tables::TABLES[1]};
const TablePair kAc = {&std_tables::TABLES[2], &std_tables::TABLES[3]};

// Runs the forward DCT and quantisation over a w x h plane with the luminance table scaled to
// quality, then keeps only the coefficient blocks and the block grid size in a fresh CompData.
CompData grey_component(const Bytes& plane, std::size_t w, std::size_t h, std::uint32_t quality) {
    const auto q = fdct_quantize(plane, w, h, quant_divisors(scaled_quant_table(kLuminanceQuant, quality)), nullptr);
    CompData c;
    c.blocks = q->blocks;
    c.blocks_x = q->blocks_x;
    c.blocks_y = q->blocks_y;
    return c;
}

// hmax and vmax are the largest sampling factors and ri the restart interval in MCUs, 0 for none.
// The token has no limit, so the counted coder must succeed, and any byte difference between the
// two coders fails the calling test as well.
Bytes scan_of(const std::vector<CompData>& comps, std::uint8_t hmax, std::uint8_t vmax, std::uint32_t ri) {
    Bytes plain;
    encode_baseline_without_token(plain, comps, hmax, vmax, kDc, kAc, ri);
    // The token coder writes the same bytes.
    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
    EntropyBudget budget{&token};
    Bytes counted;
    EXPECT_TRUE(encode_baseline_entropy(counted, comps, hmax, vmax, kDc, kAc, ri, budget).has_value());
    EXPECT_EQ(counted, plain);
    return plain;
}

// A 16 x 8 plane of two blocks, the left all 0 and the right all 255, so the second block's DC
// differs from the first and a restart between them changes its coded difference.
Bytes half_and_half() {
    Bytes plane(16 * 8);
    for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t x = 8; x < 16; ++x) plane[y * 16 + x] = 255;
    }
    return plane;
}

TEST(JpegBaselineScan, GreyScanVectors) {
    struct Case {
        const char* name;
        Bytes plane;
        std::size_t w;
        std::uint32_t quality, ri;
        Bytes scan;
    };
    // Every plane is 8 rows high, so each case is one row of blocks. With ri 1, each of the two
    // MCUs of half_and_half is its own restart interval, so the second block is coded against a
    // reset predictor and a marker separates the two.
    const Case cases[] = {
        {"flat 128", Bytes(64, 128), 8, 75, 0, {0x2B}},
        {"flat 255 at 50", Bytes(64, 255), 8, 50, 0, {0xF4, 0x0A}},
        {"half and half at 100", half_and_half(), 16, 100, 0, {0xFF, 0x00, 0x3F, 0xFA, 0xFF, 0x00, 0x7F, 0x8A}},
        {"with a restart per MCU", half_and_half(), 16, 100, 1, {0xFF, 0x00, 0x3F, 0xFA, 0xFF, 0xD0, 0xFE, 0xFE, 0x2B}},
    };
    for (const auto& c : cases) {
        const std::vector<CompData> comps = {grey_component(c.plane, c.w, 8, c.quality)};
        EXPECT_EQ(scan_of(comps, 1, 1, c.ri), c.scan) << c.name;
    }
}

// The only non-zero coefficient sits at the natural index that zigzag position 63 maps to, so the
// zero run ends at the final position and the block needs no end-of-block symbol after it.
TEST(JpegBaselineScan, LastPositionCoefficientNeedsNoEob) {
    CompData c;
    c.blocks.resize(1);
    c.blocks[0].fill(0);
    c.blocks[0][pictor::codecs::jpeg::tables::kZigzag[63]] = 5;
    c.blocks_x = c.blocks_y = 1;
    EXPECT_EQ(scan_of({c}, 1, 1, 0), (Bytes{0x3F, 0xCF, 0xF9, 0xFF, 0x00, 0x3F, 0xFD, 0xB7}));
}

TEST(JpegBaselineScan, RestartMarkersCycleAndResetPredictors) {
    // Ten equal non-zero blocks with a restart after every MCU: each segment repeats the
    // first block's bytes, and the markers run RST0..RST7, RST0.
    CompData c;
    c.blocks.assign(10, {});
    // Value-initialised blocks are all zero; only the DC is set, so every block is identical.
    for (auto& b : c.blocks) b[0] = 3;
    c.blocks_x = 10;
    c.blocks_y = 1;
    const Bytes scan = scan_of({c}, 1, 1, 1);
    Bytes one;
    {
        // The reference is the same component cut to its first block and coded without restarts;
        // because each restart resets the DC predictor, every segment must repeat these bytes
        // exactly.
        CompData single = c;
        single.blocks.resize(1);
        single.blocks_x = 1;
        one = scan_of({single}, 1, 1, 0);
    }
    Bytes expected = one;
    for (int i = 1; i < 10; ++i) {
        expected.push_back(0xFF);
        // (i - 1) % 8 makes the marker after the first MCU RST0 and wraps back to RST0 after RST7,
        // so the ninth marker is RST0 again.
        expected.push_back(static_cast<std::uint8_t>(0xD0 + (i - 1) % 8));
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(scan, expected);
}

TEST(JpegBaselineScan, FrequenciesCountTheCodedSymbols) {
    // 4:2:0 over a 17 x 17 luma grid of 3 x 3 blocks: mcus 2 x 2, so the luma blocks of
    // column 3 and row 3 are dummies (DC size 0 and EOB each).
    CompData y, cb, cr;
    // With h = v = 2, one MCU holds 2 x 2 luma blocks and one block of each chroma component, so
    // the 3 x 3 luma grid fills 2 x 2 MCUs only with padding.
    y.blocks.assign(9, {});
    y.blocks_x = y.blocks_y = 3;
    y.h = y.v = 2;
    for (CompData* c : {&cb, &cr}) {
        c->blocks.assign(4, {});
        c->blocks_x = c->blocks_y = 2;
        // Selectors of 1 send the chroma counts to index 1 of dc and ac, which the checks below
        // read.
        c->tq = c->td = c->ta = 1;
    }
    y.blocks[4][1] = 1;  // one AC coefficient of size 1 at run 0
    const std::vector<CompData> comps = {y, cb, cr};
    const auto f = baseline_frequencies(comps, 2, 2, 0, nullptr);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->dc[0][0], 16u);  // 16 luma block positions, all DC differences 0
    // Every one of the 16 luma positions ends with symbol 0x00, including block 4, whose single AC
    // coefficient at zigzag position 1 leaves 62 zeros behind it.
    EXPECT_EQ(f->ac[0][0x00], 16u);
    EXPECT_EQ(f->ac[0][0x01], 1u);
    // Two chroma components of 4 all-zero blocks each give 8 blocks.
    EXPECT_EQ(f->dc[1][0], 8u);
    EXPECT_EQ(f->ac[1][0x00], 8u);
    // Restarts reset the predictors, so a DC of 5 in every luma block is coded as a
    // difference of size 3 once per restart interval and 0 otherwise.
    std::vector<CompData> dc_only = comps;
    for (auto& b : dc_only[0].blocks) b[0] = 5;
    // Restart interval 1 makes each of the 4 MCUs its own interval.
    const auto r = baseline_frequencies(dc_only, 2, 2, 1, nullptr);
    EXPECT_EQ(r->dc[0][3], 4u);  // the first coded luma block of each of the 4 MCUs
    // The remaining 3 luma positions of each MCU, padding included, code a difference of 0: 16 - 4
    // = 12.
    EXPECT_EQ(r->dc[0][0], 12u);
}

TEST(JpegIndependentEntropy, Predicates) {
    // Components as the encoder front builds them for an RGB image of w x h.
    auto make = [](std::size_t w, std::size_t h, std::uint8_t hf, std::uint8_t vf) {
        // Chroma size as the front would derive it: width rounded up to whole blocks of the
        // subsampled plane, height divided by vf rounded up. For example, 32 x 8 at 2 x 1 gives cw
        // 16 and ch 8, so chroma is 2 x 1 blocks against luma 4 x 1.
        const std::size_t cw = 8 * ((w + 8 * hf - 1) / (8 * hf)), ch = (h + vf - 1) / vf;
        std::vector<CompData> c(3);
        c[0].blocks_x = (w + 7) / 8;
        c[0].blocks_y = (h + 7) / 8;
        c[0].h = hf;
        c[0].v = vf;
        for (int i = 1; i < 3; ++i) {
            c[i].blocks_x = (cw + 7) / 8;
            c[i].blocks_y = (ch + 7) / 8;
        }
        for (auto& comp : c) comp.blocks.resize(comp.blocks_x * comp.blocks_y);
        return c;
    };
    struct Case {
        std::size_t w, h;
        std::uint8_t hf, vf;
        bool p420, p422, p444;
    };
    // In these cases 4:2:0 and 4:2:2 pass only when the luma grid fills whole MCUs (16 x 16
    // passes, 17 x 16 and 24 x 8 do not), 4:4:4 also accepts partial edge blocks such as 31 x 9
    // and 1 x 1, and each predicate is false for sampling factors other than its own.
    const Case cases[] = {
        {16, 16, 2, 2, true, false, false}, {17, 16, 2, 2, false, false, false}, {16, 17, 2, 2, false, false, false},
        {24, 8, 2, 1, false, false, false}, {32, 8, 2, 1, false, true, false},   {31, 9, 1, 1, false, false, true},
        {1, 1, 1, 1, false, false, true},
    };
    for (const auto& c : cases) {
        const auto comps = make(c.w, c.h, c.hf, c.vf);
        EXPECT_EQ(baseline_420_independent_entropy_is_compatible(comps, c.hf, c.vf), c.p420) << c.w << "x" << c.h;
        EXPECT_EQ(baseline_422_independent_entropy_is_compatible(comps, c.hf, c.vf), c.p422) << c.w << "x" << c.h;
        EXPECT_EQ(baseline_444_independent_entropy_is_compatible(comps, c.hf, c.vf), c.p444) << c.w << "x" << c.h;
    }
    // Grey never qualifies.
    std::vector<CompData> grey(1);
    // A single component fails even at 1 x 1 sampling.
    grey[0].blocks.resize(1);
    grey[0].blocks_x = grey[0].blocks_y = 1;
    EXPECT_FALSE(baseline_444_independent_entropy_is_compatible(grey, 1, 1));
}

// Blocks with large coefficients (outside the ready table's -127..127), long zero runs and
// a coefficient at the last position: the independent coders write the general coder's bytes.
TEST(JpegIndependentEntropy, SameBytesAsTheGeneralCoder) {
    // A fixed-seed linear congruential generator keeps the blocks repeatable: twelve writes per
    // block at random positions (repeats overwrite), every third value in -1023..1023 and the rest
    // divided by 16.
    std::uint32_t state = 9;
    auto random_block = [&state](CoefficientBlock& b) {
        b.fill(0);
        for (int i = 0; i < 12; ++i) {
            state = state * 1103515245u + 12345u;
            const int pos = static_cast<int>((state >> 16) % 64);
            const int value = static_cast<int>((state >> 8) % 2047) - 1023;
            b[pos] = static_cast<std::int16_t>(i % 3 == 0 ? value : value / 16);
        }
    };
    struct Layout {
        std::uint8_t hf, vf;
        std::size_t yx, yy;
    };
    // The luma grids are multiples of the sampling factors, so chroma is exactly yx / hf by yy /
    // vf blocks: 2 x 3 for 4:2:0, 3 x 3 for 4:2:2 and 5 x 4 for 4:4:4.
    for (const Layout l : {Layout{2, 2, 4, 6}, Layout{2, 1, 6, 3}, Layout{1, 1, 5, 4}}) {
        std::vector<CompData> comps(3);
        comps[0].h = l.hf;
        comps[0].v = l.vf;
        comps[0].blocks_x = l.yx;
        comps[0].blocks_y = l.yy;
        for (int i = 1; i < 3; ++i) {
            comps[i].blocks_x = l.yx / l.hf;
            comps[i].blocks_y = l.yy / l.vf;
            comps[i].td = comps[i].ta = 1;
        }
        for (auto& c : comps) {
            c.blocks.resize(c.blocks_x * c.blocks_y);
            for (auto& b : c.blocks) random_block(b);
        }
        const auto& t = std_tables::TABLES;
        Bytes fast;
        // Each branch first asserts the predicate of the coder it is about to call, so each fast
        // coder runs only on a layout it accepts.
        if (l.vf == 2) {
            ASSERT_TRUE(baseline_420_independent_entropy_is_compatible(comps, 2, 2));
            encode_baseline_420_independent_entropy(fast, comps, t[0], t[1], t[2], t[3]);
        } else if (l.hf == 2) {
            ASSERT_TRUE(baseline_422_independent_entropy_is_compatible(comps, 2, 1));
            encode_baseline_422_independent_entropy(fast, comps, t[0], t[1], t[2], t[3]);
        } else {
            ASSERT_TRUE(baseline_444_independent_entropy_is_compatible(comps, 1, 1));
            encode_baseline_444_independent_entropy(fast, comps, t[0], t[1], t[2], t[3]);
        }
        EXPECT_EQ(fast, scan_of(comps, l.hf, l.vf, 0)) << int{l.hf} << "x" << int{l.vf};
    }
}

}  // namespace
