// The block token reader: its fast form (bits topped up once per position, the clone of every
// instruction level) and its checked form (a test before every read) against a plain tree walk
// over the band-indexed probabilities, on the same streams: encoded token streams with every
// kind of value and random bytes, cut at every length so that the data ends at every point of
// a block, with and without bytes after the blocks.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "pictor/codecs/webp/native/vp8_arithmetic_decoder.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"
#include "pictor/codecs/webp/native/vp8_tokens.hpp"
#include "pictor/cpu_clones.hpp"
#include "vp8_test_writer.hpp"

using namespace webp_test;
namespace vtok = pictor::codecs::webp::native::vp8_tokens;
using pictor::codecs::webp::native::vp8_arithmetic_decoder::ArithmeticDecoder;
using pictor::codecs::webp::native::vp8_arithmetic_decoder::BoolState;

namespace {

using PlaneProbs = vt::CoeffProbs::value_type;

// The token tree of one band and context, with its probabilities.
std::array<vt::ProbNode, 11> token_tree(const PlaneProbs& probs, std::size_t band, std::size_t ctx) {
    std::array<vt::ProbNode, 11> t = vt::kCoeffTreeShape;
    for (std::size_t n = 0; n < 11; ++n) t[n].prob = probs[band][ctx][n];
    return t;
}

// The token's value before its sign: literals 0..4, then the categories' extra bits.
template <typename Reader>
int token_value(Reader& d, std::uint8_t token) {
    if (token <= 4) return token;
    const std::size_t cat = token - 5u;
    int extra = 0;
    for (std::size_t b = 0; b < vt::kPcatBits[cat]; ++b) extra = 2 * extra + (d.read_bool(vt::kPcat[cat][b]) ? 1 : 0);
    return vt::kCategoryBase[cat] + extra;
}

// The reference reader: one tree walk per token, from node 1 after a zero.
struct Block {
    std::array<std::int32_t, 16> coeffs{};
    int end = 0;
};
Block reference_block(ArithmeticDecoder& d, const PlaneProbs& probs, int first, int ctx) {
    Block b;
    bool after_zero = false;
    int i = first;
    for (; i < 16; ++i) {
        const auto tree = token_tree(probs, vt::kCoeffBands[static_cast<std::size_t>(i)], static_cast<std::size_t>(ctx));
        const std::uint8_t token = d.read_with_tree(tree.data(), after_zero ? 1 : 0);
        if (token == vt::kTokenEob) break;
        int v = token_value(d, token);
        after_zero = v == 0;
        ctx = v == 0 ? 0 : v == 1 ? 1 : 2;
        if (v != 0 && d.read_flag()) v = -v;
        b.coeffs[vt::kZigzag[static_cast<std::size_t>(i)]] = v;
    }
    b.end = i;
    return b;
}

PlaneProbs random_probs(std::mt19937& rng) {
    PlaneProbs p{};
    for (auto& band : p)
        for (auto& ctx : band)
            for (auto& n : ctx) {
                const unsigned r = rng() % 8;
                n = static_cast<std::uint8_t>(r == 0 ? 1 : r == 1 ? 255 : 1 + rng() % 255);
            }
    return p;
}

// A stream of `blocks` blocks of tokens written with the encoder: values of every size, runs
// of zeros, blocks that end at once and blocks that run to position 16.
Bytes encoded_blocks(std::mt19937& rng, const PlaneProbs& probs, const std::vector<std::pair<int, int>>& starts) {
    BoolEncoder e;
    for (auto [first, ctx] : starts) {
        const int last = static_cast<int>(rng() % 18) - 1;  // -1: end at once; 16: no end of block
        bool after_zero = false;
        int i = first;
        for (; i < 16 && i <= last; ++i) {
            const auto tree = token_tree(probs, vt::kCoeffBands[static_cast<std::size_t>(i)], static_cast<std::size_t>(ctx));
            // The last position before an end of block must not be a zero.
            const unsigned kind = (i == last && last < 15) ? 1 + rng() % 10 : rng() % 11;
            const std::uint8_t token = static_cast<std::uint8_t>(kind);
            e.tree(tree, token, after_zero ? 1 : 0);
            int v = token;
            if (token > 4) {
                const std::size_t cat = token - 5u;
                int extra = 0;
                for (std::size_t b = 0; b < vt::kPcatBits[cat]; ++b) {
                    const bool bit = (rng() & 1) != 0;
                    e.put(vt::kPcat[cat][b], bit);
                    extra = 2 * extra + (bit ? 1 : 0);
                }
                v = vt::kCategoryBase[cat] + extra;
            }
            if (v != 0) e.flag((rng() & 1) != 0);
            after_zero = v == 0;
            ctx = v == 0 ? 0 : v == 1 ? 1 : 2;
        }
        if (i < 16) {
            const auto tree = token_tree(probs, vt::kCoeffBands[static_cast<std::size_t>(i)], static_cast<std::size_t>(ctx));
            e.tree(tree, vt::kTokenEob, 0);
        }
    }
    return e.finish();
}

// Reads the blocks with the reference, the checked and the fast form over `data` and
// compares every block, then the reads after the blocks (as a check that the three states
// stand at the same point) and whether the data ran out.
void compare_forms_at_level(const Bytes& data, const PlaneProbs& probs, const std::vector<std::pair<int, int>>& starts,
                            const std::string& what) {
    vtok::PositionProbs rows;
    vtok::expand_by_position(probs, rows);
    ArithmeticDecoder ref;
    ref.init(data);
    ArithmeticDecoder checked_owner, fast_owner;
    checked_owner.init(data);
    fast_owner.init(data);
    BoolState checked = checked_owner.state(), fast = fast_owner.state();
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const auto [first, ctx] = starts[k];
        const Block want = reference_block(ref, probs, first, ctx);
        std::array<std::int32_t, 16> c{}, f{};
        const int c_end = vtok::read_block_checked(checked, rows.data(), first, ctx, c.data());
        const int f_end = vtok::read_block(fast, rows.data(), first, ctx, f.data());
        ASSERT_EQ(c, want.coeffs) << what << " block " << k;
        ASSERT_EQ(f, want.coeffs) << what << " block " << k;
        ASSERT_EQ(c_end, want.end) << what << " block " << k;
        ASSERT_EQ(f_end, want.end) << what << " block " << k;
    }
    checked_owner.set_state(checked);
    fast_owner.set_state(fast);
    for (int r = 0; r < 48; ++r) {
        const std::uint8_t p = static_cast<std::uint8_t>(1 + (r * 37) % 255);
        const bool w = ref.read_bool(p);
        ASSERT_EQ(checked_owner.read_bool(p), w) << what << " read " << r;
        ASSERT_EQ(fast_owner.read_bool(p), w) << what << " read " << r;
    }
    EXPECT_EQ(checked_owner.past_end(), ref.past_end()) << what;
    EXPECT_EQ(fast_owner.past_end(), ref.past_end()) << what;
}

// compare_forms_at_level with the fast form's clone of every instruction level (the
// processor's own where it has fewer).
void compare_forms(const Bytes& data, const PlaneProbs& probs, const std::vector<std::pair<int, int>>& starts,
                   const std::string& what) {
    using pictor::cpu::Level;
    for (const Level level : {Level::Baseline, Level::X86_64_V3, Level::X86_64_V4}) {
        pictor::cpu::cap_level_for_tests(level);
        compare_forms_at_level(data, probs, starts, what + " level " + std::to_string(static_cast<int>(level)));
        pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

std::vector<std::pair<int, int>> random_starts(std::mt19937& rng, std::size_t n) {
    std::vector<std::pair<int, int>> s(n);
    for (auto& [first, ctx] : s) {
        first = static_cast<int>(rng() % 2);
        ctx = static_cast<int>(rng() % 3);
    }
    return s;
}

}  // namespace

TEST(Vp8Tokens, EncodedBlocksCutAtEveryLength) {
    // Well-formed token streams, whole and cut at every length (the fast form hands over to
    // the checked one at each point of a block as the data runs out), and followed by more
    // bytes (every load a bulk one).
    std::mt19937 rng(21);
    for (int trial = 0; trial < 6; ++trial) {
        const PlaneProbs probs = trial == 0 ? vt::kDefaultCoeffProbs[0] : random_probs(rng);
        const auto starts = random_starts(rng, 12);
        const Bytes full = encoded_blocks(rng, probs, starts);
        for (std::size_t len = 0; len <= full.size(); ++len) {
            const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
            compare_forms(cut, probs, starts, "trial " + std::to_string(trial) + " len " + std::to_string(len));
        }
        for (std::size_t extra = 1; extra <= 9; ++extra) {
            Bytes longer = full;
            for (std::size_t k = 0; k < extra; ++k) longer.push_back(static_cast<std::uint8_t>(0xA5 ^ (k * 29)));
            compare_forms(longer, probs, starts, "trial " + std::to_string(trial) + " extra " + std::to_string(extra));
        }
    }
}

TEST(Vp8Tokens, RandomBytesAndExtremeProbabilities) {
    // Streams no encoder wrote: random bytes, all zeros and all ones, under probabilities of 1
    // and 255 as well as random ones, so that runs of zeros reach position 16, large values
    // come one after another, and reading goes on past the data.
    std::mt19937 rng(77);
    for (int trial = 0; trial < 40; ++trial) {
        const PlaneProbs probs = random_probs(rng);
        const std::size_t len = rng() % 90;
        Bytes data(len);
        for (auto& b : data) b = static_cast<std::uint8_t>(trial % 5 == 0 ? 0 : trial % 5 == 1 ? 0xFE : rng());
        compare_forms(data, probs, random_starts(rng, 20), "trial " + std::to_string(trial));
    }
}

TEST(Vp8Tokens, PositionRowsFollowTheBands) {
    // Each position's row holds its band's three contexts, its zig-zag place and itself; the
    // row after the last marks the end.
    std::mt19937 rng(3);
    const PlaneProbs probs = random_probs(rng);
    vtok::PositionProbs rows;
    vtok::expand_by_position(probs, rows);
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t* row = rows.data() + i * vtok::kRowBytes;
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t n = 0; n < 11; ++n) EXPECT_EQ(row[11 * c + n], probs[vt::kCoeffBands[i]][c][n]) << i;
        EXPECT_EQ(row[vtok::kZigzagByte], vt::kZigzag[i]);
        EXPECT_EQ(row[vtok::kPositionByte], i);
    }
    EXPECT_EQ(rows[16 * vtok::kRowBytes + vtok::kPositionByte], 16);
}
