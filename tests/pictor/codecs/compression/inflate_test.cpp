#include "pictor/codecs/compression/inflate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "pictor/codecs/compression/adler32.hpp"
#include "pictor/codecs/compression/zlib_ng/compress.hpp"
#include "deflate_bits.hpp"
#include "inflate_model.hpp"
#include "tests/pictor/test_support.hpp"

namespace {

using pictor::codecs::compression::deflate::decompress_zlib_with_limit_and_token;
using pictor::codecs::error::CodecError;
using Bytes = std::vector<std::uint8_t>;
using deflate_bits::BitWriter;
using deflate_bits::zlib_wrap;

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Compares the decoder with the reference model on one input, with a token of the given
// budget when there is one: output and limit flag, or error kind, text and NeedMore
// minimum, and the units of work taken.
void expect_same_as_model(const Bytes& z, std::uint64_t limit, std::optional<std::uint64_t> budget,
                          const std::string& what) {
    const auto model = inflate_model::inflate(z, limit, budget);
    std::optional<pictor::WorkBudgetToken> token;
    if (budget) token.emplace(*budget, pictor::ResourceLimit::DecodeWorkUnits);
    const auto got = decompress_zlib_with_limit_and_token(z, limit, token ? &*token : nullptr);
    ASSERT_EQ(got.has_value(), model.ok) << what << (got ? std::string(" decoder ok") : got.error().debug_string())
                                         << " model: " << model.message;
    if (model.ok) {
        EXPECT_EQ(got->bytes, model.out) << what;
        EXPECT_EQ(got->limit_reached, model.limit_reached) << what;
        if (token) {
            EXPECT_EQ(token->tick(), model.ticks) << what;
        }
        return;
    }
    const CodecError& e = got.error();
    if (model.kind == "budget") {
        ASSERT_EQ(e.kind(), CodecError::Kind::WorkBudgetExceeded) << what << " " << e.debug_string();
        EXPECT_EQ(e.observed(), *budget + 1) << what;
        return;
    }
    if (model.kind == "need_more") {
        ASSERT_EQ(e.kind(), CodecError::Kind::NeedMore) << what << " " << e.debug_string();
        EXPECT_EQ(e.minimum(), model.minimum) << what;
    } else {
        ASSERT_EQ(e.kind(), CodecError::Kind::Malformed) << what << " " << e.debug_string();
    }
    EXPECT_EQ(e.message(), model.message) << what;
    if (token) {
        EXPECT_EQ(token->tick(), model.ticks) << what;
    }
}

struct Record {
    std::string label;
    Bytes raw, comp;
};

// Runs the stream generator (Python's zlib as a black-box encoder) and reads its records.
std::vector<Record> python_corpus(const std::string& mode) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("pictor_inflate_" + std::to_string(::getpid()) + "_" + mode);
    std::filesystem::create_directories(dir);
    const auto out = dir / "corpus.bin";
    const std::string cmd = "python3 \"" VELLUM_SOURCE_DIR "/tests/pictor/codecs/compression/zlib_corpus.py\" " +
                            mode + " \"" + out.string() + "\"";
    if (std::system(cmd.c_str()) != 0) return {};
    const Bytes all = pictor_test::read_file(out);
    std::filesystem::remove_all(dir);
    std::vector<Record> recs;
    std::size_t p = 0;
    while (p < all.size()) {
        Record r;
        const std::size_t ll = all[p++];
        r.label.assign(all.begin() + p, all.begin() + p + ll);
        p += ll;
        const std::uint32_t rn = pictor_test::read_le32(all, p);
        p += 4;
        r.raw.assign(all.begin() + p, all.begin() + p + rn);
        p += rn;
        const std::uint32_t cn = pictor_test::read_le32(all, p);
        p += 4;
        r.comp.assign(all.begin() + p, all.begin() + p + cn);
        p += cn;
        recs.push_back(std::move(r));
    }
    return recs;
}

// ---------------------------------------------------------------------------------------
// Streams from Python's zlib at every level, strategy, window size and memory level.

TEST(Inflate, PythonZlibStreamsAtEveryLevelStrategyAndWindow) {
    const auto recs = python_corpus("full");
    ASSERT_GT(recs.size(), 300u) << "stream generator did not run (python3 with zlib needed)";
    for (const auto& r : recs) {
        auto got = decompress_zlib_with_limit_and_token(r.comp, r.raw.size(), nullptr);
        ASSERT_TRUE(got.has_value()) << r.label << ": " << got.error().debug_string();
        EXPECT_FALSE(got->limit_reached) << r.label;
        ASSERT_EQ(got->bytes, r.raw) << r.label;
        auto unlimited = decompress_zlib_with_limit_and_token(r.comp, kNoLimit, nullptr);
        ASSERT_TRUE(unlimited.has_value()) << r.label;
        EXPECT_EQ(unlimited->bytes, r.raw) << r.label;
        if (!r.raw.empty()) {
            // One byte short of the output: stopped at the limit, the trailer not checked.
            auto cut = decompress_zlib_with_limit_and_token(r.comp, r.raw.size() - 1, nullptr);
            ASSERT_TRUE(cut.has_value()) << r.label;
            EXPECT_TRUE(cut->limit_reached) << r.label;
            EXPECT_TRUE(std::equal(cut->bytes.begin(), cut->bytes.end(), r.raw.begin())) << r.label;
            EXPECT_EQ(cut->bytes.size(), r.raw.size() - 1) << r.label;
        }
    }
}

// The table-driven decoder against the bit-at-a-time reference: truncated streams,
// flipped bits, odd limits and work budgets must give the same output or the same error.
TEST(Inflate, MatchesReferenceOnTruncatedAndCorruptedStreams) {
    const auto recs = python_corpus("small");
    ASSERT_GT(recs.size(), 20u) << "stream generator did not run (python3 with zlib needed)";
    std::mt19937 rng(12345);
    for (const auto& r : recs) {
        expect_same_as_model(r.comp, kNoLimit, 1u << 30, r.label + " whole");
        // Truncation: the last four bytes of the cut input act as the trailer.
        const std::size_t n = r.comp.size();
        for (std::size_t cut = 0; cut < n; cut += 1 + n / 40) {
            Bytes z(r.comp.begin(), r.comp.begin() + cut);
            expect_same_as_model(z, kNoLimit, std::nullopt, r.label + " cut " + std::to_string(cut));
            // Also keep the real trailer after the shortened DEFLATE data.
            if (cut > 2) {
                Bytes t(r.comp.begin(), r.comp.begin() + cut);
                t.insert(t.end(), r.comp.end() - 4, r.comp.end());
                expect_same_as_model(t, kNoLimit, std::nullopt, r.label + " cut+trailer " + std::to_string(cut));
            }
        }
        for (int k = 0; k < 60 && n > 6; ++k) {
            Bytes z = r.comp;
            const std::size_t at = 2 + rng() % (n - 6);
            z[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            if (k % 3 == 0) z[2 + rng() % (n - 6)] = static_cast<std::uint8_t>(rng());
            expect_same_as_model(z, kNoLimit, std::nullopt, r.label + " flip " + std::to_string(at));
        }
        for (int k = 0; k < 8; ++k) {
            const std::uint64_t limit = r.raw.empty() ? 0 : rng() % (r.raw.size() + 2);
            expect_same_as_model(r.comp, limit, std::nullopt, r.label + " limit " + std::to_string(limit));
        }
        const auto full = inflate_model::inflate(r.comp, kNoLimit, 1u << 30);
        for (std::uint64_t budget = 0; budget <= full.ticks; budget += 1 + full.ticks / 10)
            expect_same_as_model(r.comp, kNoLimit, budget, r.label + " budget " + std::to_string(budget));
    }
}

// ---------------------------------------------------------------------------------------
// Hand-made streams for the documented edge cases.

void expect_error(const Bytes& z, std::uint64_t limit, CodecError::Kind kind, const std::string& message,
                  std::uint64_t minimum = 0) {
    auto got = decompress_zlib_with_limit_and_token(z, limit, nullptr);
    ASSERT_FALSE(got.has_value()) << message;
    EXPECT_EQ(got.error().kind(), kind) << got.error().debug_string();
    EXPECT_EQ(got.error().message(), message);
    if (kind == CodecError::Kind::NeedMore) {
        EXPECT_EQ(got.error().minimum(), minimum);
    }
    expect_same_as_model(z, limit, std::nullopt, message);
}

void expect_output(const Bytes& z, std::uint64_t limit, const Bytes& out, bool limit_reached) {
    auto got = decompress_zlib_with_limit_and_token(z, limit, nullptr);
    ASSERT_TRUE(got.has_value()) << got.error().debug_string();
    EXPECT_EQ(got->bytes, out);
    EXPECT_EQ(got->limit_reached, limit_reached);
    expect_same_as_model(z, limit, std::nullopt, "expect_output");
}

const std::string kPrefix = "invalid compressed stream: ";

TEST(Inflate, ShortInputsAndHeaders) {
    for (std::size_t n = 0; n <= 5; ++n)
        expect_error(Bytes(n, 0x78), kNoLimit, CodecError::Kind::NeedMore,
                     kPrefix + "zlib stream is shorter than its header and trailer", 6);
    expect_error({0x78, 0x01, 0, 0, 0, 1}, kNoLimit, CodecError::Kind::NeedMore,
                 kPrefix + "DEFLATE bit read exceeds the input", 1);
    const Bytes empty_stored = deflate_bits::stored_stream({});
    for (std::uint8_t flg : {0x01, 0x5E, 0x9C, 0xDA}) {
        Bytes z = zlib_wrap(empty_stored, {});
        z[1] = flg;
        expect_output(z, kNoLimit, {}, false);
    }
    const std::string header_msg = kPrefix + "zlib header is invalid or requests a preset dictionary";
    auto with_header = [&](std::uint8_t cmf, std::uint8_t flg) {
        Bytes z = zlib_wrap(empty_stored, {});
        z[0] = cmf;
        z[1] = flg;
        return z;
    };
    // Window field 8 (with a valid check value), a preset dictionary, a bad check value,
    // and compression method 7.
    expect_error(with_header(0x88, 0x1C), kNoLimit, CodecError::Kind::Malformed, header_msg);
    ASSERT_EQ((0x88 * 256 + 0x1C) % 31, 0);
    expect_error(with_header(0x78, 0xBB), kNoLimit, CodecError::Kind::Malformed, header_msg);
    ASSERT_EQ((0x78 * 256 + 0xBB) % 31, 0);
    expect_error(with_header(0x78, 0x00), kNoLimit, CodecError::Kind::Malformed, header_msg);
    expect_error(with_header(0x77, 0x85), kNoLimit, CodecError::Kind::Malformed, header_msg);
}

TEST(Inflate, OutputLimit) {
    // One literal with a limit of 0: empty output, stopped by the limit.
    const Bytes one_lit = BitWriter().bits(1, 1).bits(1, 2).fixed_lit('a').fixed_lit(256).bytes();
    expect_output(zlib_wrap(one_lit, str("a")), 0, {}, true);
    // An empty stored block with a limit of 0 completes and is checked (trailer 00 00 00 01).
    expect_output(zlib_wrap(deflate_bits::stored_stream({}), {}, 1), 0, {}, false);
    expect_error(zlib_wrap(deflate_bits::stored_stream({}), {}, 2), 0, CodecError::Kind::Malformed,
                 kPrefix + "zlib Adler-32 checksum does not match");
    // Output exactly as long as the limit: complete and checked.
    const Bytes ab = BitWriter().bits(1, 1).bits(1, 2).fixed_lit('a').fixed_lit('b').fixed_lit(256).bytes();
    expect_output(zlib_wrap(ab, str("ab")), 2, str("ab"), false);
    // One literal more: stopped, so a wrong trailer goes unnoticed.
    const Bytes abc =
        BitWriter().bits(1, 1).bits(1, 2).fixed_lit('a').fixed_lit('b').fixed_lit('c').fixed_lit(256).bytes();
    expect_output(zlib_wrap(abc, {}, 0xDEADBEEF), 2, str("ab"), true);
    // A stored block cut by the limit.
    expect_output(zlib_wrap(deflate_bits::stored_stream(str("hello")), {}, 7), 3, str("hel"), true);
    // A back-reference cut by the limit.
    const Bytes rep = BitWriter().bits(1, 1).bits(1, 2).fixed_lit('x').fixed_lit(265).bits(1, 1)  // length 12
                          .fixed_dist(0).fixed_lit(256).bytes();
    expect_output(zlib_wrap(rep, {}, 0), 5, str("xxxxx"), true);
    expect_output(zlib_wrap(rep, str("xxxxxxxxxxxxx")), 13, str("xxxxxxxxxxxxx"), false);
}

TEST(Inflate, PrefixFormReadsTheTrailerAfterTheStream) {
    using pictor::codecs::compression::deflate::decompress_zlib_prefix_with_limit_and_token;
    const Bytes ab = BitWriter().bits(1, 1).bits(1, 2).fixed_lit('a').fixed_lit('b').fixed_lit(256).bytes();
    const Bytes whole = zlib_wrap(ab, str("ab"));
    struct Case {
        Bytes tail;
        std::uint64_t trailing;
    };
    for (const Case& c : {Case{{}, 0}, Case{{0}, 1}, Case{str("garbage"), 7}, Case{Bytes(100, 0xFF), 100}}) {
        Bytes z = whole;
        z.insert(z.end(), c.tail.begin(), c.tail.end());
        auto r = decompress_zlib_prefix_with_limit_and_token(z, kNoLimit, nullptr);
        ASSERT_TRUE(r.has_value()) << c.trailing << ": " << r.error().message();
        EXPECT_EQ(r->bytes, str("ab"));
        EXPECT_FALSE(r->limit_reached);
        EXPECT_EQ(r->trailing_bytes, c.trailing);
        // The plain form keeps reading the trailer from the input's last four bytes.
        if (c.trailing >= 4) {
            EXPECT_FALSE(decompress_zlib_with_limit_and_token(z, kNoLimit, nullptr).has_value());
        }
    }
    // The checksum after the stream is still checked.
    Bytes bad = zlib_wrap(ab, str("ab"));
    bad[bad.size() - 1] ^= 1;
    bad.insert(bad.end(), 9, 0);
    auto r = decompress_zlib_prefix_with_limit_and_token(bad, kNoLimit, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), kPrefix + "zlib Adler-32 checksum does not match");
    // A stream cut inside its trailer fails as the plain form does.
    Bytes cut = whole;
    cut.pop_back();
    EXPECT_EQ(decompress_zlib_prefix_with_limit_and_token(cut, kNoLimit, nullptr).has_value(),
              decompress_zlib_with_limit_and_token(cut, kNoLimit, nullptr).has_value());
}

TEST(Inflate, BackReferences) {
    // "abc" then distance 3 (= the output length), length 3: copies from the first byte.
    const Bytes ok = BitWriter().bits(1, 1).bits(1, 2).fixed_lit('a').fixed_lit('b').fixed_lit('c')
                         .fixed_lit(257).fixed_dist(2).fixed_lit(256).bytes();
    expect_output(zlib_wrap(ok, str("abcabc")), kNoLimit, str("abcabc"), false);
    // Distance 4 with three bytes of output.
    const Bytes far = BitWriter().bits(1, 1).bits(1, 2).fixed_lit('a').fixed_lit('b').fixed_lit('c')
                          .fixed_lit(257).fixed_dist(3).fixed_lit(256).bytes();
    expect_error(zlib_wrap(far, {}), kNoLimit, CodecError::Kind::Malformed,
                 kPrefix + "back-reference precedes the inflated output");
    // Distance 1, length 258: the last byte 258 more times.
    const Bytes run = BitWriter().bits(1, 1).bits(1, 2).fixed_lit('z').fixed_lit(285).fixed_dist(0)
                          .fixed_lit(256).bytes();
    expect_output(zlib_wrap(run, Bytes(259, 'z')), kNoLimit, Bytes(259, 'z'), false);
    // Distance 32768 (symbol 29 with all 13 extra bits set) after a 32 KiB stored block,
    // and an overlapping copy with distance 5.
    Bytes big(32768);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    BitWriter w;
    w.bits(0, 1).bits(0, 2).align().bits(32768, 16).bits(32767, 16);
    for (auto b : big) w.byte(b);
    w.bits(1, 1).bits(1, 2).fixed_lit(258).fixed_dist(29).bits(8191, 13)  // length 4, distance 32768
        .fixed_lit(269).bits(3, 2).fixed_dist(4).bits(0, 1)                // length 22, distance 5
        .fixed_lit(256);
    Bytes expect = big;
    for (int i = 0; i < 4; ++i) expect.push_back(expect[expect.size() - 32768]);
    for (int i = 0; i < 22; ++i) expect.push_back(expect[expect.size() - 5]);
    expect_output(zlib_wrap(w.bytes(), expect), kNoLimit, expect, false);
}

TEST(Inflate, ReservedSymbolsAndBlockTypes) {
    expect_error(zlib_wrap(BitWriter().bits(1, 1).bits(3, 2).bytes(), {}), kNoLimit, CodecError::Kind::Malformed,
                 kPrefix + "DEFLATE block type is reserved");
    expect_error(zlib_wrap(BitWriter().bits(1, 1).bits(1, 2).fixed_lit(286).bytes(), {}), kNoLimit,
                 CodecError::Kind::Malformed, kPrefix + "literal/length symbol is reserved");
    expect_error(zlib_wrap(BitWriter().bits(1, 1).bits(1, 2).fixed_lit('a').fixed_lit(257).fixed_dist(30).bytes(),
                           {}),
                 kNoLimit, CodecError::Kind::Malformed, kPrefix + "distance symbol is reserved");
    Bytes bad_stored = deflate_bits::stored_stream(str("abc"));
    bad_stored[3] ^= 1;  // NLEN no longer the complement of LEN
    expect_error(zlib_wrap(bad_stored, {}), kNoLimit, CodecError::Kind::Malformed,
                 kPrefix + "stored DEFLATE length complement does not match");
    // Bytes between the final block and the trailer are ignored.
    Bytes padded = deflate_bits::stored_stream(str("abc"));
    padded.insert(padded.end(), {1, 2, 3, 4, 5});
    expect_output(zlib_wrap(padded, str("abc")), kNoLimit, str("abc"), false);
}

// Canonical codes (most significant bit first) for the given lengths.
std::vector<std::uint32_t> canonical(const std::vector<std::uint8_t>& lengths) {
    std::uint32_t count[16] = {}, next[16] = {};
    for (auto l : lengths) ++count[l];
    count[0] = 0;
    std::uint32_t c = 0;
    for (int b = 1; b < 16; ++b) next[b] = c = (c + count[b - 1]) << 1;
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// A dynamic block header whose code-length code gives every code-length symbol 5 bits
// (symbol s has code s), followed by the given code-length symbols (value, extra, nbits).
struct ClSym {
    unsigned sym, extra = 0, nbits = 0;
};
void dynamic_header(BitWriter& w, unsigned hlit, unsigned hdist, const std::vector<ClSym>& seq) {
    w.bits(hlit, 5).bits(hdist, 5).bits(15, 4);
    for (int i = 0; i < 19; ++i) w.bits(5, 3);
    for (const auto& s : seq) {
        w.code(s.sym, 5);
        if (s.nbits) w.bits(s.extra, s.nbits);
    }
}
std::vector<ClSym> plain(const std::vector<std::uint8_t>& lengths) {
    std::vector<ClSym> v;
    for (auto l : lengths) v.push_back({l});
    return v;
}

TEST(Inflate, DynamicBlocks) {
    // Literal/length lengths: 'a', 'b', 256, 257 and (HLIT 30) 286 get 2 bits... 5 codes of
    // 2 bits would be oversubscribed, so: 'a' 2, 'b' 2, 256 2, 257 3, 286 3.
    std::vector<std::uint8_t> lit(287, 0);
    lit['a'] = 2, lit['b'] = 2, lit[256] = 2, lit[257] = 3, lit[286] = 3;
    std::vector<std::uint8_t> dist = {1};
    const auto lc = canonical(lit);
    const auto dc = canonical(dist);
    auto block = [&](const std::vector<std::uint8_t>& l, const std::vector<std::uint8_t>& d) {
        BitWriter w;
        w.bits(1, 1).bits(2, 2);
        std::vector<std::uint8_t> all = l;
        all.insert(all.end(), d.begin(), d.end());
        dynamic_header(w, static_cast<unsigned>(l.size() - 257), static_cast<unsigned>(d.size() - 1), plain(all));
        return w;
    };
    {
        // HLIT 30: accepted while symbol 286 is never decoded; "ab" + (length 3, distance 1).
        BitWriter w = block(lit, dist);
        w.code(lc['a'], 2).code(lc['b'], 2).code(lc[257], 3).code(dc[0], 1).code(lc[256], 2);
        expect_output(zlib_wrap(w.bytes(), str("abbbb")), kNoLimit, str("abbbb"), false);
    }
    {
        BitWriter w = block(lit, dist);
        w.code(lc['a'], 2).code(lc[286], 3);
        expect_error(zlib_wrap(w.bytes(), {}), kNoLimit, CodecError::Kind::Malformed,
                     kPrefix + "literal/length symbol is reserved");
    }
    {
        // All distance lengths zero: an all-literal block is valid DEFLATE and decodes.
        BitWriter w = block(lit, {0, 0});
        w.code(lc['b'], 2).code(lc['a'], 2).code(lc[256], 2);
        expect_output(zlib_wrap(w.bytes(), str("ba")), kNoLimit, str("ba"), false);
        // The same block decoding a length symbol has no distance code to read.
        BitWriter v = block(lit, {0, 0});
        v.code(lc['b'], 2).code(lc[257], 3).bits(0, 16);
        expect_error(zlib_wrap(v.bytes(), {}), kNoLimit, CodecError::Kind::Malformed,
                     kPrefix + "Huffman code is not present in the table");
    }
    {
        // All literal/length lengths zero is refused.
        BitWriter w = block(std::vector<std::uint8_t>(257, 0), dist);
        expect_error(zlib_wrap(w.bytes(), {}), kNoLimit, CodecError::Kind::Malformed,
                     kPrefix + "Huffman table has no symbols");
    }
    {
        // Oversubscribed literal/length lengths: three codes of 1 bit.
        std::vector<std::uint8_t> l(257, 0);
        l[0] = 1, l[1] = 1, l[256] = 1;
        BitWriter w = block(l, dist);
        expect_error(zlib_wrap(w.bytes(), {}), kNoLimit, CodecError::Kind::Malformed,
                     kPrefix + "Huffman code lengths are oversubscribed");
    }
    {
        // All code-length code lengths zero.
        BitWriter w;
        w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4).bits(0, 12).bits(0, 16);
        expect_error(zlib_wrap(w.bytes(), {}), kNoLimit, CodecError::Kind::Malformed,
                     kPrefix + "Huffman table has no symbols");
    }
    {
        // The first code-length symbol is a repeat of the previous length.
        BitWriter w;
        w.bits(1, 1).bits(2, 2);
        dynamic_header(w, 0, 0, {{16, 0, 2}});
        w.bits(0, 16);
        expect_error(zlib_wrap(w.bytes(), {}), kNoLimit, CodecError::Kind::Malformed,
                     kPrefix + "repeat code appears before any code length");
    }
    {
        // A repeat that runs past the end of the table.
        BitWriter w;
        w.bits(1, 1).bits(2, 2);
        dynamic_header(w, 0, 0, {{18, 127, 7}, {18, 127, 7}, {18, 0, 7}});
        w.bits(0, 16);
        expect_error(zlib_wrap(w.bytes(), {}), kNoLimit, CodecError::Kind::Malformed,
                     kPrefix + "repeated code lengths exceed their table");
    }
    {
        // A repeat crossing from the literal/length lengths into the distance lengths:
        // 'a' 1 bit, 254 zeros, then 256 and 257 with 2 bits each, and "16 x3" repeats the
        // 2 into symbols 258, 259 (HLIT 3) and distance 0 (HDIST 0).
        BitWriter w;
        w.bits(1, 1).bits(2, 2);
        std::vector<ClSym> seq = {{0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0},
                                  {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0},
                                  {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0},
                                  {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0},
                                  {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0},
                                  {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}};  // 97 zeros: 0..96
        seq.push_back({1});                                                                      // 'a' (97)
        seq.push_back({18, 127, 7});                                                             // 98..235
        seq.push_back({18, 9, 7});                                                               // 236..255
        seq.push_back({3});                                                                      // 256
        seq.push_back({3});                                                                      // 257
        seq.push_back({16, 0, 2});                                                               // 258, 259, dist 0
        dynamic_header(w, 3, 0, seq);
        std::vector<std::uint8_t> l(260, 0);
        l['a'] = 1, l[256] = 3, l[257] = 3, l[258] = 3, l[259] = 3;
        const auto c = canonical(l);
        // 'a', then length 4 (symbol 258) at distance 1 (the one 3-bit distance code, 000).
        w.code(c['a'], 1).code(c[258], 3).code(0, 3).code(c[256], 3);
        expect_output(zlib_wrap(w.bytes(), str("aaaaa")), kNoLimit, str("aaaaa"), false);
    }
}

TEST(Inflate, IncompleteCodesAndTruncation) {
    // One literal/length code of 1 bit for 256 and one for 'q' would be complete; give
    // 'q' 2 bits and 256 2 bits: codes 00 and 01, so 1x is no code (incomplete code).
    std::vector<std::uint8_t> lit(257, 0);
    lit['q'] = 2, lit[256] = 2;
    std::vector<std::uint8_t> all = lit;
    all.push_back(1);
    const auto c = canonical(lit);
    auto start = [&] {
        BitWriter w;
        w.bits(1, 1).bits(2, 2);
        dynamic_header(w, 0, 0, plain(all));
        return w;
    };
    {
        BitWriter w = start();
        w.code(c['q'], 2).code(c[256], 2);
        expect_output(zlib_wrap(w.bytes(), str("q")), kNoLimit, str("q"), false);
    }
    {
        // "11" is no code: found out after the longest code length (2 bits).
        BitWriter w = start();
        w.code(c['q'], 2).code(3, 2).bits(0, 16);
        expect_error(zlib_wrap(w.bytes(), {}), kNoLimit, CodecError::Kind::Malformed,
                     kPrefix + "Huffman code is not present in the table");
    }
    {
        // The same bit string, but only its first bit is inside the input: NeedMore with
        // the DEFLATE length + 1, although padding bits would make it "no code".
        int ran = 0;
        for (unsigned hclen : {15u, 14u}) {
            BitWriter w;
            w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(hclen, 4);
            for (unsigned i = 0; i < hclen + 4; ++i) w.bits(5, 3);
            for (auto l : all) w.code(l, 5);
            if (w.size_bits() % 2 == 0) continue;  // 'q' codes (2 bits) keep the parity
            while (w.size_bits() % 8 != 7) w.code(c['q'], 2);
            w.bits(1, 1);
            const Bytes d = w.bytes();
            expect_error(zlib_wrap(d, {}), kNoLimit, CodecError::Kind::NeedMore,
                         kPrefix + "DEFLATE bit read exceeds the input", d.size() + 1);
            ++ran;
        }
        EXPECT_EQ(ran, 1);  // exactly one header length puts the last bit at a byte's end
    }
    // Every prefix of a stored stream and of a fixed stream gives NeedMore with the DEFLATE
    // length + 1 (the trailer is always the last four bytes).
    const Bytes fixed = BitWriter().bits(1, 1).bits(1, 2).fixed_lit('a').fixed_lit(265).bits(1, 1)
                            .fixed_dist(5).bits(1, 1).fixed_lit(256).bytes();
    for (const Bytes& d : {deflate_bits::stored_stream(str("hello world")), fixed}) {
        for (std::size_t k = 0; k < d.size(); ++k) {
            const Bytes part(d.begin(), d.begin() + k);
            const Bytes z = zlib_wrap(part, {});
            auto got = decompress_zlib_with_limit_and_token(z, kNoLimit, nullptr);
            ASSERT_FALSE(got.has_value()) << k;
            if (got.error().kind() == CodecError::Kind::NeedMore) {
                EXPECT_EQ(got.error().minimum(), k + 1);
            }
            expect_same_as_model(z, kNoLimit, std::nullopt, "prefix " + std::to_string(k));
        }
    }
}

TEST(Inflate, WorkBudgetTicks) {
    // A stored block of 3000 bytes: entry, block, 2 units inside the copy, one after it;
    // then ceil(3000 / 5552) + 1 for the checksum: 7 units.
    Bytes payload(3000, 7);
    const Bytes z = zlib_wrap(deflate_bits::stored_stream(payload), payload);
    pictor::WorkBudgetToken unlimited(0, pictor::ResourceLimit::Unlimited);
    auto ok = decompress_zlib_with_limit_and_token(z, kNoLimit, &unlimited);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(unlimited.tick(), 7u);
    pictor::WorkBudgetToken six(6, pictor::ResourceLimit::DecodeWorkUnits);
    auto cut = decompress_zlib_with_limit_and_token(z, kNoLimit, &six);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().kind(), CodecError::Kind::WorkBudgetExceeded);
    EXPECT_EQ(cut.error().maximum(), 6u);
    EXPECT_EQ(cut.error().observed(), 7u);
    for (std::uint64_t b = 0; b <= 7; ++b) expect_same_as_model(z, kNoLimit, b, "stored budget");
}

// The sink form against the whole-output form on one input: the pieces handed over make
// the same output (and limit flag), or the same error, after the same units of work.
void expect_sink_form_same(const Bytes& z, std::uint64_t limit, std::optional<std::uint64_t> budget,
                           const std::string& what) {
    using pictor::codecs::compression::deflate::decompress_zlib_to_sink;
    std::optional<pictor::WorkBudgetToken> t1, t2;
    if (budget) {
        t1.emplace(*budget, pictor::ResourceLimit::DecodeWorkUnits);
        t2.emplace(*budget, pictor::ResourceLimit::DecodeWorkUnits);
    }
    const auto whole = decompress_zlib_with_limit_and_token(z, limit, t1 ? &*t1 : nullptr);
    Bytes pieces;
    std::size_t calls = 0;
    const pictor::codecs::compression::deflate::InflateSink sink = [&](std::span<const std::uint8_t> p) {
        pieces.insert(pieces.end(), p.begin(), p.end());
        ++calls;
        return true;
    };
    const auto streamed = decompress_zlib_to_sink(z, limit, t2 ? &*t2 : nullptr, sink);
    ASSERT_EQ(streamed.has_value(), whole.has_value()) << what;
    if (budget) EXPECT_EQ(t2->tick(), t1->tick()) << what;
    if (!whole) {
        EXPECT_EQ(streamed.error().kind(), whole.error().kind()) << what;
        EXPECT_EQ(streamed.error().message(), whole.error().message()) << what;
        EXPECT_EQ(streamed.error().minimum(), whole.error().minimum()) << what;
        return;
    }
    EXPECT_FALSE(streamed->stopped) << what;
    EXPECT_EQ(pieces, whole->bytes) << what;
    EXPECT_EQ(streamed->total_bytes, whole->bytes.size()) << what;
    EXPECT_EQ(streamed->limit_reached, whole->limit_reached) << what;
    if (whole->bytes.size() > (1u << 20)) EXPECT_GT(calls, 2u) << what;  // handed on in pieces
}

TEST(Inflate, SinkFormMatchesTheWholeOutputForm) {
    const auto recs = python_corpus("small");
    ASSERT_GT(recs.size(), 20u) << "stream generator did not run (python3 with zlib needed)";
    std::mt19937 rng(777);
    for (const auto& r : recs) {
        const std::size_t n = r.comp.size();
        expect_sink_form_same(r.comp, kNoLimit, 1u << 30, r.label + " whole");
        for (std::size_t cut = 0; cut < n; cut += 1 + n / 20)
            expect_sink_form_same(Bytes(r.comp.begin(), r.comp.begin() + cut), kNoLimit, std::nullopt,
                                  r.label + " cut " + std::to_string(cut));
        for (int k = 0; k < 20 && n > 6; ++k) {
            Bytes z = r.comp;
            z[2 + rng() % (n - 6)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            expect_sink_form_same(z, kNoLimit, std::nullopt, r.label + " flip " + std::to_string(k));
        }
        for (int k = 0; k < 4; ++k) {
            const std::uint64_t limit = r.raw.empty() ? 0 : rng() % (r.raw.size() + 2);
            expect_sink_form_same(r.comp, limit, 1u << 30, r.label + " limit " + std::to_string(limit));
        }
        const auto full = inflate_model::inflate(r.comp, kNoLimit, 1u << 30);
        for (std::uint64_t budget = 0; budget <= full.ticks; budget += 1 + full.ticks / 5)
            expect_sink_form_same(r.comp, kNoLimit, budget, r.label + " budget " + std::to_string(budget));
    }
    // Output of several megabytes passes through the sink in pieces, with the trailer
    // still taken from the input's last four bytes (junk after it fails the checksum).
    Bytes big(3u << 20);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>((i * 7 + i / 4099) % 251);
    const Bytes z = *pictor::codecs::compression::zlib_ng::compress_level6_repeated(big, big.size(), 1, nullptr, 16383);
    expect_sink_form_same(z, kNoLimit, 1u << 30, "3 MiB");
    expect_sink_form_same(z, big.size() - 12345, 1u << 30, "3 MiB, limit");
    Bytes junk = z;
    junk.insert(junk.end(), {1, 2, 3, 4, 5});
    expect_sink_form_same(junk, kNoLimit, std::nullopt, "3 MiB, junk after");
}

TEST(Inflate, Adler32) {
    using pictor::codecs::compression::adler32::adler32;
    EXPECT_EQ(adler32({}), 1u);
    const Bytes wiki = str("Wikipedia");
    EXPECT_EQ(adler32(wiki), 0x11E60398u);
    // Long runs of 0xFF exercise the modular reduction.
    const Bytes ff(100000, 0xFF);
    EXPECT_EQ(adler32(ff), deflate_bits::adler(ff));
    // Token form: chunks of 5,552 bytes, one unit before each and one after the last.
    pictor::WorkBudgetToken t(0, pictor::ResourceLimit::Unlimited);
    auto v = pictor::codecs::compression::deflate::adler32_with_optional_token(ff, &t);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, deflate_bits::adler(ff));
    EXPECT_EQ(t.tick(), (100000 + 5551) / 5552 + 1);
    pictor::WorkBudgetToken e(0, pictor::ResourceLimit::Unlimited);
    ASSERT_TRUE(pictor::codecs::compression::deflate::adler32_with_optional_token({}, &e).has_value());
    EXPECT_EQ(e.tick(), 1u);
}

}  // namespace
