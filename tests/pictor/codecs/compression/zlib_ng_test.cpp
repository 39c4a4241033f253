// Match finders and block writer of the zlib encoder, checked through their token
// lists and the bits they write.
#include "pictor/codecs/compression/zlib_ng.hpp"
#include "tests/pictor/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

namespace zn = pictor::codecs::compression::zlib_ng;
using zn::DeflateToken;
using Bytes = std::vector<std::uint8_t>;
using Tokens = std::vector<DeflateToken>;

// "L97 L97 M258/1": the token list in a form that reads like the examples.
std::string dump(const Tokens& t) {
    // Joins each token's to_string with single spaces; an empty list gives an empty string.
    std::string s;
    for (const auto& x : t) {
        if (!s.empty()) s += ' ';
        s += zn::to_string(x);
    }
    return s;
}

// The string's bytes, without a terminator.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

using pictor_test::random_bytes;

// Every token list of one input, one row: level name -> tokens.
std::vector<std::pair<std::string, Tokens>> all_levels(const Bytes& in, std::uint64_t rl) {
    // rl 0 gives zero rows instead of a division by zero. Level 1's two lists are joined in order;
    // levels 2-4, 5-6 and 7-8 each share one finder with different parameters.
    const std::uint64_t rows = rl == 0 ? 0 : in.size() / rl;
    auto l1 = zn::tokenize_level1(in, rl, rows);
    Tokens one = l1.first;
    one.insert(one.end(), l1.second.begin(), l1.second.end());
    return {
        {"1", one},
        {"2", zn::tokenize_early_matcher(in, rl, rows, 4, 8, 4, true)},
        {"3", zn::tokenize_early_matcher(in, rl, rows, 6, 16, 6, false)},
        {"4", zn::tokenize_early_matcher(in, rl, rows, 24, 32, 12, false)},
        {"5", zn::tokenize_level6(in, rl, rows, 32, 32)},
        {"6", zn::tokenize_level6(in, rl, rows, 128, 128)},
        {"7", zn::tokenize_slow(in, rl, rows, 32, 8, 128, 256)},
        {"8", zn::tokenize_slow(in, rl, rows, 128, 32, 258, 1024)},
        {"9", zn::tokenize_level9(in, rl, rows)},
    };
}

TEST(MatchFinders, RunOfEqualBytes) {
    const Bytes a300(300, 0x61);
    const auto l1 = zn::tokenize_level1(a300, 300, 1);
    // Level 1's two lists cover 259 and 41 bytes, 300 in all, the second at distance 258.
    EXPECT_EQ(dump(l1.first), "L97 M258/1");
    EXPECT_EQ(dump(l1.second), "M41/258");
    // Level 6 covers 1 + 1 + 258 + 1 + 39 = 300 bytes and level 9 2 + 258 + 40 = 300: level 9 goes
    // on with a match where level 6 puts one literal.
    EXPECT_EQ(dump(zn::tokenize_level6(a300, 300, 1)), "L97 L97 M258/1 L97 M39/1");
    EXPECT_EQ(dump(zn::tokenize_level9(a300, 300, 1)), "L97 L97 M258/1 M40/1");
    // Position 0 is never a chained candidate: literals at 0 and 1, then distance 1;
    // the lazy levels reach 258 whatever their nice length.
    for (const auto& [level, t] : all_levels(a300, 300)) {
        // Level 1 starts with a single literal, so it is left out.
        if (level == "1") continue;
        ASSERT_GE(t.size(), 3u) << level;
        EXPECT_EQ(dump(Tokens(t.begin(), t.begin() + 3)), "L97 L97 M258/1") << "level " << level;
    }
}

// Each level's tokens must rebuild the input exactly, as a single row, in rows of 1 and in rows of
// 100.
TEST(MatchFinders, TokensRebuildTheInputAndRespectLengthLimits) {
    std::vector<Bytes> inputs;
    inputs.push_back(random_bytes(5000, 1));
    // Repeats of 3, 4 and 5 bytes between unique bytes, then longer ones.
    Bytes shorts;
    std::mt19937 rng(3);
    for (int i = 0; i < 2000; ++i) {
        // Runs of 3 to 7 letters from 'a', each followed by a byte from 128 to 255, which never
        // occurs inside a run.
        const int len = 3 + i % 5;
        for (int k = 0; k < len; ++k) shorts.push_back(static_cast<std::uint8_t>('a' + k));
        shorts.push_back(static_cast<std::uint8_t>(128 + rng() % 128));
    }
    inputs.push_back(shorts);
    Bytes mixed;
    // Where (i * i) mod 251 is below 128 the byte is i mod 7, otherwise random, mixing stretches
    // of repeats and noise.
    for (int i = 0; i < 40000; ++i) mixed.push_back(static_cast<std::uint8_t>((i * i) % 251 < 128 ? i % 7 : rng()));
    inputs.push_back(mixed);
    for (const auto& in : inputs) {
        for (std::uint64_t rl : {static_cast<std::uint64_t>(in.size()), std::uint64_t{1}, std::uint64_t{100}}) {
            const std::uint64_t rows = in.size() / rl;
            // Only whole rows are passed, so the prefix is what the tokens must rebuild.
            const Bytes prefix(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(rows * rl));
            for (const auto& [level, t] : all_levels(prefix, rl)) {
                EXPECT_EQ(zn::rebuild_bytes(t), prefix) << "level " << level << " rows of " << rl;
                // Level names are single digits, so string comparison orders them; levels 7 to 9
                // are held to 6 bytes, the others to 4.
                const std::uint64_t min_len = level >= "7" ? 6 : 4;
                for (const auto& x : t) {
                    if (x.is_literal()) continue;
                    ASSERT_GE(x.length, min_len) << "level " << level;
                    ASSERT_LE(x.length, 258) << "level " << level;
                    ASSERT_GE(x.distance, 1) << "level " << level;
                    // 32,506 is 32,768 less 262, the furthest distance any level may use.
                    ASSERT_LE(x.distance, 32506) << "level " << level;
                }
            }
        }
    }
}

TEST(MatchFinders, LazyLevelsPreferTheLongerMatchOneByteLater) {
    // At 19, "ABCDEF" matches 6 bytes at 1; at 20, "BCDEFGHIJK" matches 10 bytes at 8.
    const Bytes in = text("#ABCDEF1BCDEFGHIJK2ABCDEFGHIJK3");
    const std::string head = "L35 L65 L66 L67 L68 L69 L70 L49 L66 L67 L68 L69 L70 L71 L72 L73 L74 L75 L50";
    for (const auto& [level, t] : all_levels(in, in.size())) {
        if (level < "7") continue;
        // Levels 7 to 9 write the A at 19 as a literal and take the longer match from 20.
        EXPECT_EQ(dump(t), head + " L65 M10/12 L51") << "level " << level;
    }
    // The greedy finder takes the 5-byte match at 9, and the 6-byte match at 19.
    EXPECT_EQ(dump(zn::tokenize_level6(in, in.size(), 1)),
              "L35 L65 L66 L67 L68 L69 L70 L49 M5/6 L71 L72 L73 L74 L75 L50 M6/18 M5/12 L51");
}

TEST(MatchFinders, FourAndFiveByteRepeatsAreLiteralsAtLazyLevels) {
    // The only repeats are wxyz (4 bytes) and vwxyz (5 bytes): below the 6-byte minimum of levels
    // 7 to 9, enough for levels 2 to 6; level 1 is not checked.
    const Bytes in = text("wxyz1wxyz2vwxyz3vwxyz4");
    for (const auto& [level, t] : all_levels(in, in.size())) {
        std::size_t matches = 0;
        for (const auto& x : t) matches += !x.is_literal();
        if (level >= "7") {
            EXPECT_EQ(matches, 0u) << "level " << level;
        } else if (level != "1") {
            EXPECT_GT(matches, 0u) << "level " << level << ": " << dump(t);
        }
    }
}

TEST(MatchFinders, ProcessingWaitsFor262BytesAhead) {
    const Bytes in = random_bytes(600, 7);
    // With 261 bytes available no finder decides any position; with 262 each one moves past
    // position 0.
    for (std::uint64_t end : {std::uint64_t{261}, std::uint64_t{262}}) {
        const bool steps = end == 262;
        zn::Level3Matcher m3(in, 4, 8, 4, true);
        m3.process(end, false);
        EXPECT_EQ(m3.position() > 0, steps) << end;
        zn::Level6Matcher m6(in, 128, 128);
        m6.process(end, false);
        EXPECT_EQ(m6.position() > 0, steps) << end;
        zn::SlowMatcher m7(in, 32, 8, 128, 256);
        m7.process(end, false);
        EXPECT_EQ(m7.position() > 0, steps) << end;
        zn::Level9Matcher m9(in);
        m9.process(end, false);
        EXPECT_EQ(m9.position() > 0, steps) << end;
        std::vector<std::uint64_t> head(zn::kHashSize, 0);
        // Level 1 steps the same way.
        Tokens t;
        std::uint64_t p = 0;
        while (end - p >= 262) zn::tokenize_level1_position(in, end, p, head.data(), t);
        EXPECT_EQ(p > 0, steps) << end;
        // The finishing call consumes everything.
        m6.process(end, true);
        EXPECT_EQ(m6.position(), end);
        m9.process(end, true);
        EXPECT_EQ(m9.position(), end);
    }
}

TEST(MatchFinders, LevelOneTailPrefersDistanceOneRuns) {
    // A run of 'Z' from 65,100: the steps in it are at 65,101 (distance 1, from the
    // head set at 65,100), 65,359 and 65,617. At 65,359, whose position modulo 32,768
    // is past 32,506, the head lies 258 back but the run at distance 1 is as long, so
    // distance 1 wins; at 65,617 (modulo 32,768: 81) the hashed distance stays.
    // Before 65,274 the same run keeps the hashed distance.
    struct Case {
        std::size_t run_start;
        std::vector<std::pair<std::uint64_t, DeflateToken>> matches;
    };
    // In the second case 40,259 modulo 32,768 is 7,491 and 40,517 is 7,749, neither past 32,506,
    // so the hashed distance 258 stays.
    const Case cases[] = {
        {65100, {{65101, DeflateToken::make_match(258, 1)}, {65359, DeflateToken::make_match(258, 1)},
                 {65617, DeflateToken::make_match(258, 258)}}},
        {40000, {{40001, DeflateToken::make_match(258, 1)}, {40259, DeflateToken::make_match(258, 258)},
                 {40517, DeflateToken::make_match(258, 258)}}},
    };
    for (const auto& c : cases) {
        // 70,000 random bytes with 900 bytes of Z laid over them from run_start.
        Bytes in = random_bytes(70000, 11);
        for (std::size_t i = c.run_start; i < c.run_start + 900; ++i) in[i] = 'Z';
        const auto l1 = zn::tokenize_level1(in, in.size(), 1);
        std::uint64_t pos = 0;
        std::vector<std::pair<std::uint64_t, DeflateToken>> at;
        for (const auto& t : l1.first) {
            // Records matches that start within the first 700 bytes of the run, with their start
            // positions.
            if (pos >= c.run_start && pos < c.run_start + 700 && !t.is_literal()) at.emplace_back(pos, t);
            // covered() moves pos on to the next token's start.
            pos += t.covered();
        }
        EXPECT_EQ(at, c.matches) << c.run_start;
    }
}

// The base stays 0 while 65,534 bytes are processed without finishing, is 32,768 after finishing
// at 70,000 and 65,536 after 100,000: it moves in steps of 32,768.
TEST(MatchFinders, MediumWindowSlidesByHalf) {
    const Bytes in = random_bytes(100000, 13);
    zn::Level6Matcher m(in, 128, 128);
    m.process(65273 + 261, false);
    EXPECT_EQ(m.window_base(), 0u);
    m.process(70000, true);
    EXPECT_EQ(m.window_base(), 32768u);
    m.process(100000, true);
    EXPECT_EQ(m.window_base(), 65536u);
}

// ---- block writer ----

Bytes write_blocks(const Tokens& t, std::uint64_t bound) {
    // Writes the list as blocks of at most bound tokens and returns the finished bytes.
    zn::BitWriter w;
    zn::emit_blocks(t, bound, w);
    return std::move(w).finish();
}

// BFINAL 1 and type 01 take bits 1, 1, 0, then the 7-bit end-of-block code 0000000: 10 bits, so
// 0x03, then 0x00 holding the last bit and padding.
TEST(BlockWriter, EmptyListIsOneFixedBlock) { EXPECT_EQ(write_blocks({}, 32767), (Bytes{0x03, 0x00})); }

TEST(BlockWriter, StoredBlockAfterPartialByteNeedsNoPadding) {
    zn::BitWriter w;
    // Five bits 10101 are pending, filling bits 0 to 4 of the first byte.
    w.write_bits(0b10101, 5);
    zn::NoTick tick;
    const Bytes data = {1, 2, 3};
    ASSERT_TRUE(zn::write_stored_block_with(w, data, true, tick));
    // The stored header bits 1, 0, 0 fill bits 5 to 7, giving 0x35 and ending on a byte boundary;
    // then LEN 3, NLEN 0xFFFC and the data.
    EXPECT_EQ(std::move(w).finish(), (Bytes{0x35, 0x03, 0x00, 0xFC, 0xFF, 1, 2, 3}));
}

TEST(BlockWriter, BlocksFollowTheBound) {
    // Incompressible literals come out as stored blocks, whose lengths show the cut.
    const Bytes in = random_bytes(40000, 17);
    Tokens t;
    for (auto b : in) t.push_back(DeflateToken::make_literal(b));
    // 16,383 + 16,383 + 7,234 and 32,767 + 7,233 each sum to 40,000.
    for (auto [bound, lengths] : {std::pair<std::uint64_t, std::vector<std::size_t>>{16383, {16383, 16383, 7234}},
                                  {32767, {32767, 7233}}}) {
        const Bytes s = write_blocks(t, bound);
        std::size_t pos = 0;
        for (std::size_t k = 0; k < lengths.size(); ++k) {
            const bool final = k + 1 == lengths.size();
            ASSERT_LT(pos + 5, s.size());
            // Each stored block starts on a byte whose low bit is BFINAL; the type bits 00 and the
            // padding are zero.
            EXPECT_EQ(s[pos], final ? 1 : 0);
            // LEN, little-endian, followed by NLEN: five header bytes in all.
            const std::size_t len = s[pos + 1] | (s[pos + 2] << 8);
            EXPECT_EQ(len, lengths[k]);
            // Block k holds the input from byte k * bound on.
            EXPECT_TRUE(std::equal(s.begin() + pos + 5, s.begin() + pos + 5 + len, in.begin() + (k * bound)));
            pos += 5 + len;
        }
        // Nothing follows the last block.
        EXPECT_EQ(pos, s.size());
    }
}

// Unused symbols receive length-1 codes until two symbols are coded; with only symbol 256 counted,
// symbol 0 is forced and max_code stays 256.
TEST(BuildTree, ForcedCodesWhenFewerThanTwoSymbolsAreUsed) {
    std::vector<std::uint32_t> lit(286, 0);
    lit[256] = 1;
    const auto lt = zn::build_tree(lit, zn::kLiteralTree);
    EXPECT_EQ(lt.max_code, 256);
    EXPECT_EQ(lt.lengths[0], 1);
    EXPECT_EQ(lt.lengths[256], 1);
    struct Case {
        int used;  // -1: none
        int forced;
        int max_code;
    };
    // The forced symbol is one past the highest used while that is below 2, else symbol 0: none
    // used gives 0 and 1, used 1 gives 2, used 2 or 17 gives 0; max_code is the highest coded
    // symbol.
    for (const Case c : {Case{-1, 0, 1}, Case{0, 1, 1}, Case{1, 2, 2}, Case{2, 0, 2}, Case{17, 0, 17}}) {
        std::vector<std::uint32_t> d(30, 0);
        if (c.used >= 0) d[c.used] = 5;
        const auto dt = zn::build_tree(d, zn::kDistanceTree);
        EXPECT_EQ(dt.max_code, c.max_code) << c.used;
        int coded = 0;
        for (int s = 0; s < 30; ++s) coded += dt.lengths[s] != 0;
        EXPECT_EQ(coded, 2) << c.used;
        EXPECT_EQ(dt.lengths[c.forced], 1) << c.used;
        if (c.used >= 0) {
            EXPECT_EQ(dt.lengths[c.used], 1) << c.used;
        }
    }
}

TEST(BuildTree, LengthsAreCutBackToTheLimit) {
    // Fibonacci frequencies make the deepest possible tree.
    struct Case {
        const zn::TreeDescriptor* desc;
        int symbols;
        int limit;
    };
    // 30 symbols reach the literal tree's 15-bit limit, 19 the bit-length tree's 7-bit limit.
    for (const Case c : {Case{&zn::kLiteralTree, 30, 15}, Case{&zn::kBitLengthTree, 19, 7}}) {
        std::vector<std::uint32_t> f(c.desc->elements, 0);
        std::uint32_t a = 1, b = 1;
        for (int s = 0; s < c.symbols; ++s) {
            f[s] = a;
            const std::uint32_t n = a + b;
            a = b;
            b = n;
        }
        const auto t = zn::build_tree(f, *c.desc);
        int longest = 0;
        double kraft = 0;
        for (int s = 0; s < c.symbols; ++s) {
            ASSERT_GT(t.lengths[s], 0) << s;
            longest = std::max<int>(longest, t.lengths[s]);
            kraft += 1.0 / static_cast<double>(1u << t.lengths[s]);
        }
        EXPECT_EQ(longest, c.limit);
        // A Kraft sum of exactly 1 means the shortened code still fills the whole code space.
        EXPECT_DOUBLE_EQ(kraft, 1.0);
        // Rarer symbols never get shorter codes than more frequent ones.
        for (int s = 1; s < c.symbols; ++s) EXPECT_LE(t.lengths[s], t.lengths[s - 1]) << s;
        // The dynamic cost is the coded size of the counted symbols.
        std::int64_t cost = 0;
        for (int s = 0; s < c.symbols; ++s) {
            int x = 0;
            // Extra bits count only for symbols from extra_base on, up to extra_count of them.
            if (s >= c.desc->extra_base && s - c.desc->extra_base < c.desc->extra_count)
                x = c.desc->extra_bits[s - c.desc->extra_base];
            cost += static_cast<std::int64_t>(f[s]) * (t.lengths[s] + x);
        }
        EXPECT_EQ(t.dynamic_cost, cost);
    }
}

TEST(BuildTree, UnlimitedCodesAreOptimal) {
    // Without overflow the dynamic cost (less the extra bits) is the optimal Huffman
    // cost: the sum of all merged weights.
    std::mt19937 rng(21);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::uint32_t> f(286, 0);
        // Frequencies within a factor of ten keep every code far below 15 bits.
        for (auto& x : f) x = rng() % 4 == 0 ? 0 : 100 + rng() % 900;
        // Symbol 256 always gets a count.
        f[256] = 100;
        const auto t = zn::build_tree(f, zn::kLiteralTree);
        std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> pq;
        std::int64_t extra = 0;
        for (int s = 0; s < 286; ++s) {
            if (f[s] == 0) {
                EXPECT_EQ(t.lengths[s], 0);
                continue;
            }
            pq.push(f[s]);
            // Length symbols 257 and up carry extra bits, which the merged-weight sum leaves out,
            // so they are taken off dynamic_cost.
            if (s >= 257) extra += static_cast<std::int64_t>(f[s]) * zn::kLengthExtraBits[s - 257];
        }
        std::int64_t optimal = 0;
        // Merging the two smallest weights each time, the sum of all merged weights equals each
        // frequency times its depth, the cost of an optimal code.
        while (pq.size() > 1) {
            const auto a = pq.top();
            pq.pop();
            const auto b = pq.top();
            pq.pop();
            optimal += static_cast<std::int64_t>(a + b);
            pq.push(a + b);
        }
        EXPECT_EQ(t.dynamic_cost - extra, optimal) << round;
    }
}

TEST(BuildTree, CodesAreCanonical) {
    // Lengths 2, 2, 2, 3, 3 give the codes 00, 01, 10, 110, 111 (written reversed).
    std::vector<std::uint32_t> f(19, 0);
    f[0] = 10;
    f[1] = 10;
    f[2] = 10;
    f[3] = 4;
    f[4] = 4;
    const auto t = zn::build_tree(f, zn::kBitLengthTree);
    const int lengths[] = {2, 2, 2, 3, 3};
    // Each code is stored bit-reversed, since DEFLATE sends Huffman codes from their most
    // significant bit into a stream filled from the low bit: 110 becomes 011.
    const int codes[] = {0b00, 0b10, 0b01, 0b011, 0b111};
    for (int s = 0; s < 5; ++s) {
        EXPECT_EQ(t.lengths[s], lengths[s]) << s;
        EXPECT_EQ(t.codes[s], codes[s]) << s;
    }
}

TEST(Tables, SymbolsOfLengthsAndDistances) {
    struct L {
        int length, symbol;
    };
    // Lengths 11 and 12 share symbol 8 with one extra bit; 258 has symbol 28 of its own, apart
    // from 257's 27.
    for (const L c : {L{3, 0}, L{10, 7}, L{11, 8}, L{12, 8}, L{13, 9}, L{257, 27}, L{258, 28}}) {
        EXPECT_EQ(zn::length_symbol(c.length), c.symbol) << c.length;
    }
    struct D {
        int distance, symbol;
    };
    // Symbols cover doubling ranges: 5 and 6 share 4, 16,384 is the top of 27, 16,385 starts 28,
    // and 24,577 starts 29, which also covers 32,506 and 32,768.
    for (const D c : {D{1, 0}, D{4, 3}, D{5, 4}, D{6, 4}, D{7, 5}, D{256, 15}, D{257, 16}, D{24577, 29}, D{32506, 29},
                      D{32768, 29}, D{16384, 27}, D{16385, 28}}) {
        EXPECT_EQ(zn::distance_symbol(c.distance), c.symbol) << c.distance;
    }
    const auto& f = zn::fixed_codes();
    // Fixed codes: 0 is 00110000 (8 bits), 144 is 110010000 (9), 256 is 0000000 (7), 280 is 11000000 (8).
    EXPECT_EQ(f.literal_lengths[0], 8);
    EXPECT_EQ(f.literal_codes[0], 0b00001100);
    EXPECT_EQ(f.literal_lengths[144], 9);
    EXPECT_EQ(f.literal_codes[144], 0b000010011);
    EXPECT_EQ(f.literal_lengths[256], 7);
    EXPECT_EQ(f.literal_codes[256], 0);
    // Symbol 280 starts the 8-bit codes that follow the 7-bit ones; only its code is checked.
    EXPECT_EQ(f.literal_codes[280], 0b00000011);
}

}  // namespace
