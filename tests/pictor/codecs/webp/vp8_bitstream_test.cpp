// The lossy bitstream layer: the transcribed tables against their published checks, the
// boolean decoder against a byte-at-a-time model of the format description's decoder
// (partitions of 0 to 5 bytes and longer, end-of-data behaviour), and the frame header's
// errors and limits.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <random>

#include "pictor/codecs/webp/native/vp8.hpp"
#include "pictor/codecs/webp/native/vp8_arithmetic_decoder.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"
#include "pictor/overwrite_vector.hpp"
#include "vp8_test_writer.hpp"

using namespace webp_test;
namespace vp8 = pictor::codecs::webp::native::vp8;
using pictor::codecs::webp::native::decoding_error::DecodingError;
using pictor::codecs::webp::native::vp8_arithmetic_decoder::ArithmeticDecoder;

namespace {

template <typename A>
long sum_of(const A& a) {
    long s = 0;
    for (const auto& x : a) {
        if constexpr (requires { x.begin(); }) {
            s += sum_of(x);
        } else {
            s += x;
        }
    }
    return s;
}

template <typename A>
long count_of(const A& a, int v) {
    long n = 0;
    for (const auto& x : a) {
        if constexpr (requires { x.begin(); }) {
            n += count_of(x, v);
        } else {
            n += x == v;
        }
    }
    return n;
}

}  // namespace

TEST(Vp8Tables, MatchTheirPublishedChecks) {
    EXPECT_EQ(sum_of(vt::kKfBmodeProbs), 77557);
    EXPECT_EQ(vt::kKfBmodeProbs[0][0][0], 231);
    EXPECT_EQ(vt::kKfBmodeProbs[9][9][8], 24);
    EXPECT_EQ(sum_of(vt::kCoeffUpdateProbs), 268469);
    EXPECT_EQ(count_of(vt::kCoeffUpdateProbs, 255), 898);
    EXPECT_EQ(sum_of(vt::kDefaultCoeffProbs), 174918);
    EXPECT_EQ(count_of(vt::kDefaultCoeffProbs, 128), 416);
    EXPECT_EQ(sum_of(vt::kDcQLookup), 8168);
    EXPECT_EQ(sum_of(vt::kAcQLookup), 12723);
    EXPECT_EQ(vt::kDcQLookup[117], 132);
    EXPECT_EQ(vt::kDcQLookup[118], 134);
    EXPECT_EQ(vt::kDcQLookup[127], 157);
    EXPECT_EQ(vt::kAcQLookup[127], 284);
    int dc_repeats = 0;
    for (std::size_t i = 1; i < 128; ++i) {
        EXPECT_GE(vt::kDcQLookup[i], vt::kDcQLookup[i - 1]);
        EXPECT_GT(vt::kAcQLookup[i], vt::kAcQLookup[i - 1]);
        dc_repeats += vt::kDcQLookup[i] == vt::kDcQLookup[i - 1];
    }
    EXPECT_EQ(dc_repeats, 10);
    EXPECT_EQ(sum_of(vt::kCoeffBands), 76);
    const int pcat_sums[6] = {159, 310, 461, 606, 742, 2039};
    for (std::size_t c = 0; c < 6; ++c) {
        EXPECT_EQ(sum_of(vt::kPcat[c]), pcat_sums[c]);
        EXPECT_NE(vt::kPcat[c][vt::kPcatBits[c] - 1], 0);
        EXPECT_EQ(vt::kPcat[c][vt::kPcatBits[c]], 0);  // each list ends right after its bits
    }
}

TEST(Vp8Tables, ZigzagIsTheAntiDiagonalWalk) {
    std::vector<std::uint8_t> walk;
    for (int s = 0; s <= 6; ++s) {
        std::vector<std::uint8_t> diag;
        for (int row = 0; row < 4; ++row) {
            const int col = s - row;
            if (col >= 0 && col < 4) diag.push_back(static_cast<std::uint8_t>(4 * row + col));
        }
        if (s % 2 == 0) std::reverse(diag.begin(), diag.end());  // even diagonals go up-right
        walk.insert(walk.end(), diag.begin(), diag.end());
    }
    EXPECT_EQ(walk, std::vector<std::uint8_t>(vt::kZigzag.begin(), vt::kZigzag.end()));
}

TEST(Vp8Tables, TreesDecodeTheirCodes) {
    // The tree codes of the format description, as bit strings read with probability 128
    // from a written stream: every leaf is reached by its code.
    struct Code {
        std::uint8_t leaf;
        const char* bits;
    };
    const Code bmodes[] = {{vt::B_DC_PRED, "0"},        {vt::B_TM_PRED, "10"},       {vt::B_VE_PRED, "110"},
                           {vt::B_HE_PRED, "11100"},    {vt::B_RD_PRED, "111010"},   {vt::B_VR_PRED, "111011"},
                           {vt::B_LD_PRED, "11110"},    {vt::B_VL_PRED, "111110"},   {vt::B_HD_PRED, "1111110"},
                           {vt::B_HU_PRED, "1111111"}};
    const Code tokens[] = {{vt::kTokenEob, "0"}, {0, "10"},       {1, "110"},      {2, "11100"},
                           {3, "111010"},        {4, "111011"},   {5, "111100"},   {6, "111101"},
                           {7, "1111100"},       {8, "1111101"},  {9, "1111110"},  {10, "1111111"}};
    auto with_128 = [](auto shape) {
        for (auto& n : shape) n.prob = 128;
        return shape;
    };
    const auto btree = with_128(vt::kBmodeTreeShape);
    const auto ctree = with_128(vt::kCoeffTreeShape);
    for (const auto& [codes, tree_is_bmode] : {std::pair{std::vector<Code>(std::begin(bmodes), std::end(bmodes)), true},
                                               std::pair{std::vector<Code>(std::begin(tokens), std::end(tokens)), false}}) {
        for (const Code& c : codes) {
            BoolEncoder e;
            for (const char* b = c.bits; *b; ++b) e.flag(*b == '1');
            const Bytes bytes = e.finish();
            ArithmeticDecoder d;
            d.init(bytes);
            const std::uint8_t got = tree_is_bmode ? d.read_with_tree(btree.data()) : d.read_with_tree(ctree.data());
            EXPECT_EQ(got, c.leaf) << c.bits;
        }
    }
}

namespace {

// The format description's decoder, one byte at a time, over the bytes followed by zeros;
// `shifts` counts the normalisation shifts, i.e. the bits consumed.
struct ModelDecoder {
    explicit ModelDecoder(const Bytes& b) : bytes(b) {
        value = (byte(0) << 8) | byte(1);
        pos = 2;
    }
    std::uint32_t byte(std::size_t i) const { return i < bytes.size() ? bytes[i] : 0; }
    bool read(std::uint8_t p) {
        const std::uint32_t split = 1 + (((range - 1) * p) >> 8);
        const std::uint32_t big = split << 8;
        bool bit;
        if (value >= big) {
            range -= split;
            value -= big;
            bit = true;
        } else {
            range = split;
            bit = false;
        }
        while (range < 128) {
            value <<= 1;
            range <<= 1;
            ++shifts;
            if (++bit_count == 8) {
                bit_count = 0;
                value |= byte(pos++);
            }
        }
        return bit;
    }
    Bytes bytes;
    std::uint32_t value = 0, range = 255;
    int bit_count = 0;
    std::size_t pos = 0;
    std::uint64_t shifts = 0;
};

}  // namespace

TEST(Vp8ArithmeticDecoder, MatchesTheByteModelUntilPastTheEnd) {
    // Partitions of 0 to 9 bytes, then longer ones whose last bulk load of seven bytes ends at
    // each distance from the end: every bit read before the past-the-end
    // state equals the model's over the bytes and zeros; that state begins exactly with the
    // first read that needs a bit beyond the one zero byte allowed after the data, and every
    // read in it gives 0. (A first byte of 0xFF, which no encoder writes, puts the model's
    // value above its range; the bytes here start lower, as every encoder's do.)
    std::mt19937 rng(5);
    for (std::size_t len : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 22, 64, 301}) {
        for (int trial = 0; trial < 12; ++trial) {
            Bytes data(len);
            for (auto& b : data) b = static_cast<std::uint8_t>(trial == 0 ? 0xFE : trial == 1 ? 0 : rng());
            if (!data.empty() && data[0] == 0xFF) data[0] = 0xFE;
            ModelDecoder model(data);
            ArithmeticDecoder d;
            d.init(data);
            bool past = false;
            for (int i = 0; i < static_cast<int>(len) * 40 + 200; ++i) {
                const std::uint8_t p = static_cast<std::uint8_t>(trial % 3 == 0 ? 128 : 1 + rng() % 255);
                const bool expect_past = model.shifts > 8 * len;
                const bool want = model.read(p);
                const bool got = d.read_bool(p);
                if (expect_past) past = true;
                ASSERT_EQ(d.past_end(), past) << "len " << len << " read " << i;
                if (past) {
                    ASSERT_FALSE(got) << "len " << len << " read " << i;
                } else {
                    ASSERT_EQ(got, want) << "len " << len << " read " << i;
                }
            }
            EXPECT_TRUE(d.past_end());
        }
    }
}

TEST(Vp8ArithmeticDecoder, LiteralsSignedValuesAndTreesAcrossTheTail) {
    // Streams of literals, optional signed values and tree walks at extreme and random
    // probabilities, of every length: the values come back whether the bytes end with the
    // stream (the last ones loaded one at a time) or are followed by more data (every load a
    // bulk one), so a read that crosses from the bulk loads into the last bytes gives the
    // same result.
    struct Op {
        int kind;  // 0 literal, 1 signed value, 2 tree walk
        int value;
        std::array<vt::ProbNode, 11> tree;
    };
    std::mt19937 rng(11);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<Op> ops;
        BoolEncoder e;
        const int n = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) {
            Op op{static_cast<int>(rng() % 3), 0, vt::kCoeffTreeShape};
            if (op.kind == 0) {
                op.value = static_cast<int>(rng() % 256);
                e.literal(static_cast<std::uint32_t>(op.value), 8);
            } else if (op.kind == 1) {
                op.value = static_cast<int>(rng() % 255) - 127;
                e.optional_signed(op.value, 7);
            } else {
                for (auto& node : op.tree) {
                    const std::uint32_t r = rng() % 4;
                    node.prob = static_cast<std::uint8_t>(r == 0 ? 1 : r == 1 ? 255 : 1 + rng() % 255);
                }
                op.value = static_cast<int>(rng() % 12);
                e.tree(op.tree, static_cast<std::uint8_t>(op.value));
            }
            ops.push_back(op);
        }
        const Bytes bytes = e.finish();
        for (bool padded : {false, true}) {
            Bytes data = bytes;
            if (padded) data.insert(data.end(), 9, 0x5A);
            ArithmeticDecoder d;
            d.init(data);
            for (const Op& op : ops) {
                const int got = op.kind == 0   ? d.read_literal(8)
                                : op.kind == 1 ? d.read_optional_signed_value(7)
                                               : d.read_with_tree(op.tree.data());
                ASSERT_EQ(got, op.value) << "trial " << trial << (padded ? " padded" : "");
            }
            EXPECT_FALSE(d.past_end());
        }
    }
}

TEST(Vp8ArithmeticDecoder, OptionalSignedZeroConsumesOneBit) {
    BoolEncoder e;
    e.optional_signed(0, 7);
    e.literal(0xA5, 8);
    const Bytes bytes = e.finish();
    ArithmeticDecoder d;
    d.init(bytes);
    EXPECT_EQ(d.read_optional_signed_value(7), 0);
    EXPECT_EQ(d.read_literal(8), 0xA5);
}

TEST(Vp8ArithmeticDecoder, EmptyPartitionGivesOnlyTheZeroByte) {
    ArithmeticDecoder d;
    d.init({});
    // The zero byte fills the 8-bit window: the first flag halves the range without a shift,
    // the second shifts one bit out, and the third needs a bit that is not there.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(d.read_flag());
        EXPECT_FALSE(d.past_end()) << i;
    }
    EXPECT_FALSE(d.read_flag());
    EXPECT_TRUE(d.past_end());
    EXPECT_EQ(d.read_literal(8), 0);
    EXPECT_TRUE(d.past_end());
}

// ---- frame header --------------------------------------------------------------------------

namespace {

// A small frame whose macroblocks are all skipped, so its token partition is never read.
Bytes skipped_frame(std::uint16_t w, std::uint16_t h) {
    Vp8Options o;
    o.width = w;
    o.height = h;
    o.skip_prob_present = true;
    o.skip_prob = 1;
    o.skip_percent = 100;
    return write_vp8(o);
}

std::size_t first_partition_end(const Bytes& payload) {
    return 10 + ((payload[0] | payload[1] << 8 | payload[2] << 16) >> 5);
}

DecodingError frame_error_of(const Bytes& payload) {
    auto r = vp8::decode_frame(payload);
    EXPECT_FALSE(r.has_value());
    return r ? DecodingError::IoError : r.error();
}

// An inter frame: the tag and a first partition of the fields up to the quantiser indices.
Bytes inter_frame(bool cut) {
    BoolEncoder e;
    e.flag(false);          // segmentation
    e.flag(false);          // filter type
    e.literal(0, 6 + 3);    // level, sharpness
    e.flag(false);          // no filter deltas
    e.literal(0, 2);        // one partition
    e.literal(10, 7);       // y_ac_qi
    for (int i = 0; i < 5; ++i) e.flag(false);
    const Bytes part = e.finish();
    Bytes out;
    pictor_test::append_le24(out, static_cast<std::uint32_t>(part.size()) << 5 | 1u);
    if (!cut) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace

TEST(Vp8FrameHeader, ErrorsOfTheHeaderAndPartitions) {
    const Bytes good = skipped_frame(20, 20);
    ASSERT_TRUE(vp8::decode_frame(good).has_value());

    struct Case {
        const char* what;
        Bytes payload;
        DecodingError want;
    };
    std::vector<Case> cases;
    cases.push_back({"tag only", Bytes(good.begin(), good.begin() + 2), DecodingError::IoError});
    {
        Bytes b = good;
        b[4] = 0x02;
        cases.push_back({"start code", b, DecodingError::Vp8MagicInvalid});
    }
    cases.push_back({"cut inside the size", Bytes(good.begin(), good.begin() + 8), DecodingError::IoError});
    cases.push_back({"first partition past the payload",
                     Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(first_partition_end(good)) - 1),
                     DecodingError::IoError});
    {
        BoolEncoder e;
        e.flag(true);  // colour space 1
        const Bytes part = e.finish();
        Bytes b(good.begin(), good.begin() + 10);
        b[0] = static_cast<std::uint8_t>((b[0] & 0x1F) | (part.size() << 5));
        b[1] = b[2] = 0;
        b.insert(b.end(), part.begin(), part.end());
        cases.push_back({"colour space", b, DecodingError::ColorSpaceInvalid});
    }
    {
        // A first partition of one byte runs out before the header's end.
        Bytes b(good.begin(), good.begin() + 11);
        b[0] = static_cast<std::uint8_t>((b[0] & 0x1F) | (1 << 5));
        b[1] = b[2] = 0;
        cases.push_back({"first partition runs out", b, DecodingError::BitStreamError});
    }
    cases.push_back({"inter frame", inter_frame(false), DecodingError::UnsupportedFeature});
    cases.push_back({"inter frame cut before its quantisers", inter_frame(true), DecodingError::IoError});
    {
        Vp8Options o;
        o.width = o.height = 40;
        o.partitions_log2 = 2;
        Bytes b = write_vp8(o);
        // The partition sizes follow the first partition; the first one is made too long.
        const std::size_t at = first_partition_end(b);
        b[at] = 0xFF;
        b[at + 1] = 0xFF;
        b[at + 2] = 0x0F;
        cases.push_back({"token partition size past the payload", b, DecodingError::IoError});
        cases.push_back({"partition sizes cut", Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(at) + 4),
                         DecodingError::IoError});
    }
    {
        Vp8Options o;
        o.width = o.height = 64;
        o.skip_prob_present = false;
        Bytes b = write_vp8(o);
        b.resize(first_partition_end(b) + 3);  // tokens cut short
        cases.push_back({"token partition runs out", b, DecodingError::BitStreamError});
    }
    {
        Bytes b = good;
        b[6] = 0xFF, b[7] = 0x3F, b[8] = 0xFF, b[9] = 0x3F;  // 16383 x 16383
        cases.push_back({"over the pixel limit", b, DecodingError::ImageTooLarge});
    }
    for (const auto& c : cases) EXPECT_EQ(frame_error_of(c.payload), c.want) << c.what;
}

TEST(Vp8FrameHeader, SizesAndEmptyLastPartition) {
    // The scale bits are not part of the size; a last partition of zero bytes is fine when no
    // token is read; a zero size gives empty planes.
    Bytes b = skipped_frame(16, 8);
    b[7] |= 0xC0;
    b[9] |= 0x40;
    b.resize(first_partition_end(b));
    auto f = vp8::decode_frame(b);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->width, 16);
    EXPECT_EQ(f->height, 8);
    EXPECT_EQ(f->y_plane.size(), 256u);
    EXPECT_EQ(f->u_plane.size(), 64u);

    Bytes z = skipped_frame(16, 16);
    z[6] = z[7] = 0;
    auto e = vp8::decode_frame(z);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->width, 0);
    EXPECT_TRUE(e->y_plane.empty());
}

TEST(Vp8FrameHeader, PlanesAreWrittenInFullWithoutZeroFill) {
    // The planes are allocated without zero-fill: every byte must come from the decode.
    // Frames of odd sizes, with and without a loop filter, whole and with their token
    // partition cut short (a cut that still decodes), decode to the same planes and the
    // same RGB whatever the fresh memory held.
    struct Case {
        std::uint16_t w, h;
        int level;
        std::size_t cut;  // bytes dropped from the end
    };
    const Case cases[] = {{1, 1, 0, 0}, {17, 9, 10, 0}, {33, 47, 0, 0}, {40, 72, 20, 0}, {40, 72, 10, 2}, {23, 31, 5, 1}};
    for (const Case& c : cases) {
        Vp8Options o;
        o.width = c.w;
        o.height = c.h;
        o.skip_prob_present = false;
        o.density = 50;
        o.max_value = 300;
        o.level = c.level;
        o.seed = 7u + c.w;
        Bytes b = write_vp8(o);
        ASSERT_GT(b.size(), c.cut + 16);
        b.resize(b.size() - c.cut);
        std::vector<std::uint8_t> rgb[2];
        std::optional<vp8::Frame> frames[2];
        for (int k = 0; k < 2; ++k) {
            pictor::overwrite::poison_for_tests(k == 0 ? 0x00 : 0xFF);
            auto f = vp8::decode_frame(b);
            pictor::overwrite::poison_for_tests(-1);
            ASSERT_TRUE(f.has_value()) << c.w << "x" << c.h << " cut " << c.cut;
            rgb[k].resize(std::size_t{c.w} * c.h * 3);
            f->fill_rgb(rgb[k]);
            frames[k] = std::move(*f);
        }
        EXPECT_EQ(frames[0]->y_plane, frames[1]->y_plane) << c.w << "x" << c.h << " cut " << c.cut;
        EXPECT_EQ(frames[0]->u_plane, frames[1]->u_plane) << c.w << "x" << c.h << " cut " << c.cut;
        EXPECT_EQ(frames[0]->v_plane, frames[1]->v_plane) << c.w << "x" << c.h << " cut " << c.cut;
        EXPECT_EQ(rgb[0], rgb[1]) << c.w << "x" << c.h << " cut " << c.cut;
    }
}

TEST(Vp8FrameHeader, SkippedMacroblocksPredictFromTheFillers) {
    // A frame without residuals is built from prediction alone, so the first macroblock's
    // samples are those of its mode over the 127 (above) and 129 (left) fillers.
    Vp8Options o;
    o.width = o.height = 16;
    o.skip_prob = 1;
    o.skip_percent = 100;
    for (std::uint32_t seed = 1; seed < 40; ++seed) {
        o.seed = seed;
        auto f = vp8::decode_frame(write_vp8(o));
        ASSERT_TRUE(f.has_value());
        // No loop filter (level 0) and no residual: chroma is one of 128 (DC), 127 (V),
        // 129 (H) or TM's 129 + 127 - 127 = 129 everywhere.
        const std::uint8_t u = f->u_plane[0];
        EXPECT_TRUE(u == 128 || u == 127 || u == 129) << int{u};
        for (std::uint8_t v : f->u_plane) EXPECT_EQ(v, u);
    }
}

TEST(Vp8FrameHeader, TokenPartitionCutAtEveryLength) {
    // A frame whose every macroblock carries coefficients (B_PRED and whole-block modes, Y2
    // blocks, chroma), its token partition cut at every length, so the data stops at every
    // point of a macroblock's blocks. A cut either decodes (the decoder supplies one zero
    // byte past the end, and after the cut the zeros steer the reads, so a cut near the end
    // may need no more data) or fails with BitStreamError; every cut in the first half of
    // the partition runs out.
    Vp8Options o;
    o.width = 32;
    o.height = 16;
    o.skip_prob_present = false;
    o.density = 60;
    o.level = 20;
    o.seed = 9;
    const Bytes full = write_vp8(o);
    ASSERT_TRUE(vp8::decode_frame(full).has_value());
    const std::size_t tokens_start = first_partition_end(full);
    ASSERT_LT(tokens_start + 64, full.size());
    const std::size_t half = tokens_start + (full.size() - tokens_start) / 2;
    for (std::size_t len = tokens_start; len < full.size(); ++len) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        const auto r = vp8::decode_frame(cut);
        if (len < half) {
            EXPECT_FALSE(r.has_value()) << len;
        }
        if (!r) {
            EXPECT_EQ(r.error(), DecodingError::BitStreamError) << len;
        }
    }
}

TEST(Vp8FrameHeader, TokenReadsDoNotDependOnWhereThePartitionEnds) {
    // Bytes after a complete frame lengthen its last partition. With none, the last few bytes
    // of the coefficients are loaded one at a time; with eight or more, every load is a bulk
    // one. Each frame decodes to the same planes either way, whatever the alignment of the
    // bulk loads against the partition's end (one to seven extra bytes), with one partition
    // and with four, and with large values (the category walks) and dense zero runs.
    struct Case {
        const char* what;
        unsigned partitions_log2;
        int max_value;
        bool zero_runs_to_end;
    };
    const Case cases[] = {{"one partition", 0, 2114, false},
                          {"four partitions", 2, 2114, false},
                          {"small values, zero runs", 0, 3, true}};
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            Vp8Options o;
            o.width = 40;
            o.height = 72;
            o.partitions_log2 = c.partitions_log2;
            o.skip_prob_present = false;
            o.density = 50;
            o.max_value = c.max_value;
            o.zero_runs_to_end = c.zero_runs_to_end;
            o.level = 10;
            o.seed = seed;
            const Bytes full = write_vp8(o);
            const auto want = vp8::decode_frame(full);
            ASSERT_TRUE(want.has_value()) << c.what << " seed " << seed;
            for (std::size_t extra = 1; extra <= 12; ++extra) {
                Bytes longer = full;
                for (std::size_t k = 0; k < extra; ++k) longer.push_back(static_cast<std::uint8_t>(0x5A + 37 * k));
                const auto got = vp8::decode_frame(longer);
                ASSERT_TRUE(got.has_value()) << c.what << " seed " << seed << " extra " << extra;
                EXPECT_EQ(got->y_plane, want->y_plane) << c.what << " seed " << seed << " extra " << extra;
                EXPECT_EQ(got->u_plane, want->u_plane) << c.what << " seed " << seed << " extra " << extra;
                EXPECT_EQ(got->v_plane, want->v_plane) << c.what << " seed " << seed << " extra " << extra;
            }
        }
    }
}
