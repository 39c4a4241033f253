// The bit writer and the stream writer of the lossless encoder, read back with the decoder.
#include "pictor/codecs/webp/encode/vp8l/stream_writer.hpp"

#include <gtest/gtest.h>

#include <random>

#include "pictor/codecs/webp/native/lossless.hpp"

namespace vp8l = pictor::codecs::webp::encode::vp8l;
using pictor::codecs::webp::encode::Checked;
using pictor::codecs::webp::encode::Unchecked;
using pictor::codecs::webp::native::huffman::HuffmanTree;
using pictor::codecs::webp::native::lossless::LosslessDecoder;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The bits of `bytes` as a string, first bit first.
std::string bit_string(const Bytes& bytes, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(((bytes[i / 8] >> (i % 8)) & 1) ? '1' : '0');
    return s;
}

}  // namespace

TEST(WebpLosslessBitWriter, PacksLsbFirstAndPads) {
    Bytes out;
    vp8l::LosslessBitWriter<Unchecked> w(out, Unchecked{});
    ASSERT_TRUE(w.write_bits(0x2f, 8));
    ASSERT_TRUE(w.write_bits(2, 14));
    ASSERT_TRUE(w.write_bits(1, 14));
    ASSERT_TRUE(w.write_bits(1, 1));
    ASSERT_TRUE(w.write_bits(0, 3));
    ASSERT_TRUE(w.write_bits(1, 1));
    ASSERT_TRUE(w.flush());
    EXPECT_EQ(out, (Bytes{0x2f, 0x02, 0x40, 0x00, 0x10, 0x01}));
    // 64 bits on an empty buffer go out at once; on a partly filled one they carry over.
    Bytes full;
    vp8l::LosslessBitWriter<Unchecked> f(full, Unchecked{});
    ASSERT_TRUE(f.write_bits(0x0123456789ABCDEFULL, 64));
    EXPECT_EQ(full, (Bytes{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}));
    EXPECT_EQ(f.nbits, 0);
    ASSERT_TRUE(f.write_bits(1, 3));
    ASSERT_TRUE(f.write_bits(~0ULL, 64));
    ASSERT_TRUE(f.flush());
    EXPECT_EQ(full.size(), 17U);
    EXPECT_EQ(full[8], 0xF9);
    EXPECT_EQ(full[16], 0x07);
}

// The 40 header bits cost 8 units (bytes 1..5 cost 1, 2, 1, 3, 1); a budget of 7 stops there.
TEST(WebpLosslessBitWriter, CheckpointUnits) {
    for (const std::uint64_t budget : {std::uint64_t{8}, std::uint64_t{7}}) {
        const pictor::WorkBudgetToken token(budget, pictor::ResourceLimit::EncodeWorkUnits);
        Bytes out;
        vp8l::LosslessBitWriter<Checked> w(out, Checked{&token});
        bool ok = true;
        for (const unsigned n : {8U, 14U, 14U, 1U, 3U}) ok = ok && w.write_bits(0, n).has_value();
        EXPECT_EQ(ok, budget == 8) << budget;
    }
    // A KiB of bits costs 2047 units, however it is split.
    const pictor::WorkBudgetToken counting(0, pictor::ResourceLimit::Unlimited);
    Bytes out;
    vp8l::LosslessBitWriter<Checked> w(out, Checked{&counting});
    for (int i = 0; i < 1024 * 8 / 13; ++i) ASSERT_TRUE(w.write_bits(0, 13));
    ASSERT_TRUE(w.write_bits(0, 1024 * 8 % 13));
    EXPECT_EQ(counting.tick(), 2047U + 1U);  // and one unit for the KiB appended
}

// Simple codes in their exact bits, and codes of every shape read back by the decoder with
// the symbols written through the (rewritten) codes.
TEST(WebpLosslessStreamWriter, StoredCodesReadBack) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> counts;
        const char* bits;  // simple codes: the exact bits
    };
    std::vector<std::uint32_t> unused(40, 0);
    std::vector<std::uint32_t> zero_one(256, 0);
    zero_one[0] = 4;
    zero_one[1] = 9;
    std::vector<std::uint32_t> five(256, 0);
    five[5] = 3;
    std::vector<std::uint32_t> lone_prefix(280, 0);
    lone_prefix[262] = 50;
    std::vector<std::uint32_t> busy(2328, 0);
    std::mt19937 rng(8);
    for (std::size_t i = 0; i < 400; ++i) busy[rng() % busy.size()] += 1 + rng() % 900;
    std::vector<std::uint32_t> trailing(280, 0);
    trailing[2] = 5;
    trailing[3] = 5;
    trailing[4] = 1;
    const Case cases[] = {
        {"unused tree", unused, "1000"},
        {"symbols 0 and 1", zero_one, "11" "0" "0" "10000000"},
        {"symbol 5", five, "10" "1" "10100000"},
        {"one symbol above 255", lone_prefix, nullptr},
        {"many symbols", busy, nullptr},
        {"long zero tail", trailing, nullptr},
    };
    for (const Case& c : cases) {
        vp8l::TokenStreamScratch scratch;
        std::vector<std::uint8_t> lengths(c.counts.size());
        std::vector<std::uint16_t> codes(c.counts.size());
        ASSERT_TRUE(vp8l::build_huffman_tree(std::span<const std::uint32_t>(c.counts), std::span(lengths), std::span(codes),
                                             scratch.huffman_work, 15, Unchecked{}));
        Bytes out;
        vp8l::LosslessBitWriter<Unchecked> w(out, Unchecked{});
        ASSERT_TRUE(vp8l::store_prefix_code(w, std::span(lengths), std::span(codes), scratch));
        const std::size_t code_bits = out.size() * 8 + w.nbits;
        std::vector<std::uint16_t> symbols;
        for (std::size_t s = 0; s < c.counts.size(); ++s) {
            if (c.counts[s] != 0) symbols.push_back(static_cast<std::uint16_t>(s));
        }
        for (const std::uint16_t s : symbols) ASSERT_TRUE(w.write_bits(codes[s], lengths[s]));
        ASSERT_TRUE(w.write_bits(0x5A, 8));  // a marker after the symbols
        ASSERT_TRUE(w.flush());
        if (c.bits) {
            EXPECT_EQ(bit_string(out, code_bits), c.bits) << c.what;
        }
        const std::size_t used = symbols.size();
        if (used == 1) {
            EXPECT_EQ(lengths[symbols[0]], 0) << c.what << ": one symbol costs no bits";
        }
        if (used >= 2) {
            EXPECT_TRUE(HuffmanTree::check_lengths(std::vector<std::uint16_t>(lengths.begin(), lengths.end())));
        }

        LosslessDecoder dec(out);
        auto tree = dec.read_prefix_code(static_cast<std::uint32_t>(c.counts.size()), 10);
        ASSERT_TRUE(tree.has_value()) << c.what;
        for (const std::uint16_t s : symbols) {
            dec.br.fill();
            EXPECT_EQ(tree->read_symbol(dec.br), s) << c.what;
        }
        EXPECT_EQ(dec.br.read_bits(8), 0x5AU) << c.what << ": reader and writer in step";
    }
}

// A group made of cache hits only: its green code holds one symbol above 255 and must cost
// nothing, or every decoder falls out of step.
TEST(WebpLosslessStreamWriter, CacheHitsOnlyGroup) {
    const std::uint32_t width = 40, height = 30;
    const std::vector<std::uint32_t> pixels(width * height, 0);  // slot 0 starts as 0: a hit at once
    vp8l::BackwardRefs refs(pixels.size(), vp8l::BackwardRef::cache(0));
    vp8l::TokenStreamScratch scratch;
    Bytes out;
    vp8l::LosslessBitWriter<Unchecked> w(out, Unchecked{});
    ASSERT_TRUE(vp8l::write_token_stream(w, pixels.size(), width, refs, vp8l::ImageStreamConfig{}, 1, scratch));
    ASSERT_TRUE(w.write_bits(0xA5, 8));
    ASSERT_TRUE(w.flush());
    LosslessDecoder dec(out);
    std::vector<std::uint32_t> back(pixels.size(), 7);
    ASSERT_TRUE(dec.decode_image_stream(width, height, true, back).has_value());
    EXPECT_EQ(back, pixels);
    dec.br.fill();
    EXPECT_EQ(dec.br.read_bits(8), 0xA5U);
}

// Whole streams, main image and sub-image, at odd bit positions, read back exactly.
TEST(WebpLosslessStreamWriter, StreamsRoundTripFromAnyBitPosition) {
    std::mt19937 rng(11);
    for (const bool is_main : {true, false}) {
        for (const unsigned lead : {0U, 5U}) {
            const std::uint32_t width = 50, height = 20;
            std::vector<std::uint32_t> pixels(width * height);
            for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 7 == 0 ? rng() : (i >= width ? pixels[i - width] : 0xFF00FF00u);
            vp8l::TokenStreamScratch scratch;
            Bytes out, candidate;
            vp8l::LosslessBitWriter<Unchecked> w(out, Unchecked{});
            ASSERT_TRUE(w.write_bits(0, lead));
            const vp8l::ImageStreamConfig config{is_main, 3, 80, static_cast<std::uint8_t>(is_main ? 11 : 0)};
            ASSERT_TRUE(vp8l::write_image_stream(w, std::span<const std::uint32_t>(pixels), width, config, candidate, scratch));
            ASSERT_TRUE(w.flush());
            LosslessDecoder dec(out);
            dec.br.read_bits(lead);
            std::vector<std::uint32_t> back(pixels.size());
            ASSERT_TRUE(dec.decode_image_stream(width, height, is_main, back).has_value());
            EXPECT_EQ(back, pixels) << is_main << " " << lead;
        }
    }
}
