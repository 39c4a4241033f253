// A writer of lossy (VP8) key frames for the decoder tests: the boolean encoder of the
// format description, tree coding over the decoder's node tables, and a frame writer that
// draws random modes and coefficients under chosen header settings (segments, filter,
// partitions, quantiser deltas, probability updates, skip flags). The frames are meant to be
// decoded by both our decoder and the dwebp oracle; the writer keeps the same neighbour
// contexts a decoder does, so every frame it writes is well formed.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "pictor/codecs/webp/native/vp8_tables.hpp"
#include "tests/pictor/test_support.hpp"

namespace webp_test {

namespace vt = pictor::codecs::webp::native::vp8_tables;
using Bytes = std::vector<std::uint8_t>;

// Arithmetic (boolean) encoder: each put writes one bit whose chance of being zero is prob/256.
// Pending low bits live in bottom_, finished bytes in out_, and bit_count_ counts the shifts left
// before the top byte of bottom_ is complete; finish must be called once, after the last put.
class BoolEncoder {
public:
    void put(std::uint8_t prob, bool bit) {
        // The zero's share of the range: with range 255 and prob 128, split = 1 + (254 * 128 >> 8)
        // = 128; a one takes the part above it.
        const std::uint32_t split = 1 + (((range_ - 1) * prob) >> 8);
        if (bit) {
            bottom_ += split;
            range_ -= split;
        } else {
            range_ = split;
        }
        // Renormalise so range_ stays in 128..255; when bit 31 of bottom_ is set, that bit is a
        // carry into bytes already written, so it goes to add_one before the shift drops it.
        while (range_ < 128) {
            range_ <<= 1;
            if (bottom_ & (1u << 31)) add_one();
            bottom_ <<= 1;
            // bit_count_ starts at 24, so the first byte goes out after 24 shifts and later ones
            // every 8; the byte sent is cleared from bottom_.
            if (!--bit_count_) {
                out_.push_back(static_cast<std::uint8_t>(bottom_ >> 24));
                bottom_ &= (1u << 24) - 1;
                bit_count_ = 8;
            }
        }
    }
    void flag(bool bit) { put(128, bit); }
    // Most significant bit first: v = 5, n = 3 writes true, false, true.
    void literal(std::uint32_t v, unsigned n) {
        for (unsigned i = n; i-- > 0;) flag(((v >> i) & 1) != 0);
    }
    // A presence flag, then the magnitude in n bits, then a sign flag; -3 with n = 4 writes true,
    // 0011, true, and zero writes one false flag.
    void optional_signed(int v, unsigned n) {
        flag(v != 0);
        if (v == 0) return;
        literal(static_cast<std::uint32_t>(v < 0 ? -v : v), n);
        flag(v < 0);
    }
    // Writes the path to leaf `value` from node `first`.
    template <std::size_t N>
    void tree(const std::array<vt::ProbNode, N>& t, std::uint8_t value, std::uint8_t first = 0) {
        // The (probability, bit) pairs from node `first` down to the leaf; the throw catches a
        // value the tree cannot reach from there.
        std::vector<std::pair<std::uint8_t, bool>> path;
        if (!find(t.data(), N, first, value, path)) throw std::logic_error("value not in tree");
        for (auto [p, b] : path) put(p, b);
    }
    // Propagates a pending carry, shifts the remaining bits of bottom_ to the top and appends four
    // bytes of them, so the decoder has data past the last coded bit.
    Bytes finish() {
        int c = bit_count_;
        std::uint32_t v = bottom_;
        if (v & (1u << (32 - c))) add_one();
        v <<= c & 7;
        c >>= 3;
        while (--c >= 0) v <<= 8;
        for (int i = 0; i < 4; ++i) {
            out_.push_back(static_cast<std::uint8_t>(v >> 24));
            v <<= 8;
        }
        return out_;
    }

private:
    // Depth-first search: a child with bit 0x80 set is a leaf holding its value in the low 7 bits,
    // any other child is a node index, followed only when below n. Each step is pushed before
    // descending and popped on failure, so on success path holds exactly the route.
    static bool find(const vt::ProbNode* t, std::size_t n, std::uint8_t node, std::uint8_t value,
                     std::vector<std::pair<std::uint8_t, bool>>& path) {
        for (bool bit : {false, true}) {
            const std::uint8_t next = bit ? t[node].right : t[node].left;
            path.emplace_back(t[node].prob, bit);
            if (next & 0x80) {
                if ((next & 0x7F) == value) return true;
            } else if (next < n && find(t, n, next, value, path)) {
                return true;
            }
            path.pop_back();
        }
        return false;
    }
    // Carry into written bytes: trailing 255s become 0 and the byte before them goes up by one,
    // e.g. 12 FF FF becomes 13 00 00.
    void add_one() {
        std::size_t i = out_.size();
        while (i > 0 && out_[i - 1] == 255) out_[--i] = 0;
        if (i > 0) ++out_[i - 1];
    }
    Bytes out_;
    std::uint32_t range_ = 255;
    std::uint32_t bottom_ = 0;
    // Shifts left before the next byte is emitted.
    int bit_count_ = 24;
};

// Header settings and the random draw of one frame; equal options give equal bytes, since mt19937
// is deterministic.
struct Vp8Options {
    std::uint16_t width = 16, height = 16;
    // Written in 2 bits: 1, 2, 4 or 8 token partitions.
    unsigned partitions_log2 = 0;
    bool segmentation = false, update_map = false, update_data = false, absolute = false;
    std::array<int, 4> segment_q{}, segment_lf{};
    std::array<std::uint8_t, 3> segment_probs{255, 255, 255};
    bool simple_filter = false;
    int level = 0, sharpness = 0;
    bool lf_adjust = false;
    std::array<int, 4> ref_delta{}, mode_delta{};
    int qi = 40;
    std::array<int, 5> q_delta{};  // y_dc, y2_dc, y2_ac, uv_dc, uv_ac
    bool prob_updates = false;
    bool skip_prob_present = true;
    std::uint8_t skip_prob = 200;
    int skip_percent = 25;  // macroblocks flagged as skipped when the frame has a skip probability
    bool key_frame = true;
    int density = 30;       // percent of coded positions that carry a non-zero value
    int max_value = 2114;   // largest absolute coefficient drawn (before dequantisation)
    bool zero_runs_to_end = false;  // sometimes code zeros up to position 15 instead of end of block
    std::uint32_t seed = 1;
};

namespace detail {

// Token for a coefficient magnitude: 0 to 4 are their own tokens, larger values take token 5 + c
// for the highest category c whose base v reaches.
inline std::uint8_t value_token(int v) {
    if (v <= 4) return static_cast<std::uint8_t>(v);
    for (int c = 5; c >= 0; --c)
        if (v >= vt::kCategoryBase[static_cast<std::size_t>(c)]) return static_cast<std::uint8_t>(5 + c);
    return 0;
}

}  // namespace detail

// A random key frame under `o`: the VP8 chunk payload.
inline Bytes write_vp8(const Vp8Options& o) {
    // Every random choice draws from this one generator, so the order of the draws below fixes the
    // output.
    std::mt19937 rng(o.seed);
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    // Macroblocks rounded up: a width of 17 gives 2 columns.
    const std::uint32_t mbw = (o.width + 15u) / 16u, mbh = (o.height + 15u) / 16u;
    const std::uint32_t parts = 1u << o.partitions_log2;

    BoolEncoder h;
    h.flag(false);  // colour space
    h.flag(false);  // clamping type
    h.flag(o.segmentation);
    // The tree the map is written with carries the probabilities the decoder will hold; 255 is not
    // sent and stays as the shape's value.
    std::array<vt::ProbNode, 3> segment_tree = vt::kSegmentTreeShape;
    if (o.segmentation) {
        h.flag(o.update_map);
        h.flag(o.update_data);
        if (o.update_data) {
            h.flag(o.absolute);
            for (int q : o.segment_q) h.optional_signed(q, 7);
            for (int l : o.segment_lf) h.optional_signed(l, 6);
        }
        if (o.update_map) {
            for (std::size_t i = 0; i < 3; ++i) {
                h.flag(o.segment_probs[i] != 255);
                if (o.segment_probs[i] != 255) h.literal(o.segment_probs[i], 8);
                segment_tree[i].prob = o.segment_probs[i];
            }
        }
    }
    h.flag(o.simple_filter);
    h.literal(static_cast<std::uint32_t>(o.level), 6);
    h.literal(static_cast<std::uint32_t>(o.sharpness), 3);
    h.flag(o.lf_adjust);
    if (o.lf_adjust) {
        h.flag(true);
        for (int d : o.ref_delta) h.optional_signed(d, 6);
        for (int d : o.mode_delta) h.optional_signed(d, 6);
    }
    h.literal(o.partitions_log2, 2);
    h.literal(static_cast<std::uint32_t>(o.qi), 7);
    for (int d : o.q_delta) h.optional_signed(d, 4);
    h.flag(false);  // refresh entropy probs
    // Each of the 4 x 8 x 3 x 11 probabilities gets an update flag under its own update
    // probability; with prob_updates about a fifth are replaced by a random 1..255 sent as 8 bits,
    // and tokens below use the updated table as a decoder would.
    vt::CoeffProbs probs = vt::kDefaultCoeffProbs;
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 8; ++j)
            for (std::size_t k = 0; k < 3; ++k)
                for (std::size_t t = 0; t < 11; ++t) {
                    const bool update = o.prob_updates && chance(20);
                    h.put(vt::kCoeffUpdateProbs[i][j][k][t], update);
                    if (update) {
                        probs[i][j][k][t] = static_cast<std::uint8_t>(1 + rng() % 255);
                        h.literal(probs[i][j][k][t], 8);
                    }
                }
    h.flag(o.skip_prob_present);
    if (o.skip_prob_present) h.literal(o.skip_prob, 8);

    auto coeff_tree = [&](std::size_t plane, std::size_t band, std::size_t ctx) {
        std::array<vt::ProbNode, 11> t = vt::kCoeffTreeShape;
        for (std::size_t n = 0; n < 11; ++n) t[n].prob = probs[plane][band][ctx][n];
        return t;
    };

    // One encoder per partition; macroblock row mby goes to partition mby % parts, so with 4
    // partitions row 5 goes to partition 1.
    std::vector<BoolEncoder> tokens(parts);
    // Neighbour contexts: modes holds subblock modes (12..15, the bottom row, serve the macroblock
    // below; 0..3 serve the one to the right); nz holds non-zero flags, 0 for Y2, 1..4 luma, 5..6
    // U, 7..8 V.
    struct Ctx {
        std::array<std::uint8_t, 16> modes{};
        std::array<std::uint8_t, 9> nz{};
    };
    std::vector<Ctx> above(mbw);
    // Draws and writes one 4x4 block; plane 0 starts at position 1. Returns whether any position
    // was coded, which the caller keeps as the neighbours' non-zero flag.
    auto block = [&](BoolEncoder& e, std::size_t plane, int ctx) -> bool {
        const int first = plane == 0 ? 1 : 0;
        std::array<int, 16> c{};
        int last = -1;
        for (int i = first; i < 16; ++i) {
            if (chance(o.density)) {
                // A quarter of values reach up to max_value, the rest are 1..3.
                const int mag = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % static_cast<std::uint32_t>(o.max_value))
                                               : 1 + static_cast<int>(rng() % 3);
                c[static_cast<std::size_t>(i)] = rng() % 2 ? -mag : mag;
                last = i;
            }
        }
        // end is the last non-zero position, or 15 so that zeros run to the end and no
        // end-of-block token follows.
        const int end = o.zero_runs_to_end && chance(30) ? 15 : last;
        bool after_zero = false;
        for (int i = first; i <= end; ++i) {
            const auto t = coeff_tree(plane, vt::kCoeffBands[static_cast<std::size_t>(i)], static_cast<std::size_t>(ctx));
            const int v = c[static_cast<std::size_t>(i)];
            const int mag = v < 0 ? -v : v;
            const std::uint8_t token = detail::value_token(mag);
            // After a zero the walk starts at node 1, the decoder's starting node after a zero.
            e.tree(t, token, after_zero ? 1 : 0);
            if (token >= 5) {
                const std::size_t cat = token - 5u;
                const int extra = mag - vt::kCategoryBase[cat];
                // Extra bits go most significant first, each under the next entry of the
                // category's probability row.
                for (unsigned b = vt::kPcatBits[cat]; b-- > 0;) {
                    e.put(vt::kPcat[cat][vt::kPcatBits[cat] - 1 - b], ((extra >> b) & 1) != 0);
                }
            }
            if (mag != 0) e.flag(v < 0);
            after_zero = mag == 0;
            // Context for the next position: 0 after a zero, 1 after a one, 2 after anything
            // larger.
            ctx = mag == 0 ? 0 : mag == 1 ? 1 : 2;
        }
        if (end < 15) {
            // The end-of-block band is that of position end + 1, but not below first: a plane-0
            // block with nothing coded has end = -1 and uses position 1.
            const auto t = coeff_tree(plane, vt::kCoeffBands[static_cast<std::size_t>(end + 1 < first ? first : end + 1)],
                                      static_cast<std::size_t>(ctx));
            e.tree(t, vt::kTokenEob, 0);
        }
        return end >= first;
    };

    for (std::uint32_t mby = 0; mby < mbh; ++mby) {
        BoolEncoder& e = tokens[mby % parts];
        Ctx left;
        for (std::uint32_t mbx = 0; mbx < mbw; ++mbx) {
            Ctx& up = above[mbx];
            // A random segment 0..3, written only when the map is updated.
            if (o.segmentation && o.update_map) h.tree(segment_tree, static_cast<std::uint8_t>(rng() % 4));
            const bool skip = o.skip_prob_present && chance(o.skip_percent);
            if (o.skip_prob_present) h.put(o.skip_prob, skip);
            const std::uint8_t ymode = static_cast<std::uint8_t>(rng() % 5);
            h.tree(vt::kKfYmodeTree, ymode);
            if (ymode == vt::B_PRED) {
                for (std::size_t y = 0; y < 4; ++y)
                    for (std::size_t x = 0; x < 4; ++x) {
                        std::array<vt::ProbNode, 9> t = vt::kBmodeTreeShape;
                        // Probabilities chosen by the modes above and to the left; both are
                        // updated at once so the next subblock sees this one.
                        for (std::size_t n = 0; n < 9; ++n) t[n].prob = vt::kKfBmodeProbs[up.modes[12 + x]][left.modes[y]][n];
                        const std::uint8_t m = static_cast<std::uint8_t>(rng() % 10);
                        h.tree(t, m);
                        up.modes[12 + x] = m;
                        left.modes[y] = m;
                    }
            } else {
                static constexpr std::array<std::uint8_t, 4> kCtx = {vt::B_DC_PRED, vt::B_VE_PRED, vt::B_HE_PRED,
                                                                     vt::B_TM_PRED};
                // Whole-block modes still leave a subblock mode for neighbours that use B_PRED,
                // picked from kCtx by ymode.
                for (std::size_t i = 0; i < 4; ++i) up.modes[12 + i] = left.modes[i] = kCtx[ymode];
            }
            h.tree(vt::kKfUvModeTree, static_cast<std::uint8_t>(rng() % 4));
            // A skipped macroblock writes no tokens and clears its non-zero flags; the Y2 flag is
            // kept under B_PRED, which has no Y2 block.
            if (skip) {
                if (ymode != vt::B_PRED) up.nz[0] = left.nz[0] = 0;
                for (std::size_t i = 1; i < 9; ++i) up.nz[i] = left.nz[i] = 0;
                continue;
            }
            // With a Y2 block (plane 1), luma blocks use plane 0 from position 1; under B_PRED
            // they use plane 3 from position 0.
            std::size_t yplane = 3;
            if (ymode != vt::B_PRED) {
                up.nz[0] = left.nz[0] = block(e, 1, up.nz[0] + left.nz[0]) ? 1 : 0;
                yplane = 0;
            }
            auto blocks = [&](std::size_t base, std::size_t n, std::size_t plane) {
                for (std::size_t y = 0; y < n; ++y)
                    for (std::size_t x = 0; x < n; ++x) {
                        // Context is the sum of the above and left flags, 0 to 2.
                        const bool has = block(e, plane, up.nz[base + x] + left.nz[base + y]);
                        up.nz[base + x] = left.nz[base + y] = has ? 1 : 0;
                    }
            };
            blocks(1, 4, yplane);
            blocks(5, 2, 2);
            blocks(7, 2, 2);
        }
    }

    const Bytes first = h.finish();
    Bytes out;
    // Frame tag, 24 bits little-endian: bit 0 clear for a key frame, version 0, bit 4 show frame,
    // first partition size from bit 5.
    pictor_test::append_le24(out, static_cast<std::uint32_t>(first.size()) << 5 | 1u << 4 | (o.key_frame ? 0u : 1u));
    // Key frame start code, followed by the 16-bit width and height.
    out.insert(out.end(), {0x9D, 0x01, 0x2A});
    pictor_test::append_le16(out, o.width);
    pictor_test::append_le16(out, o.height);
    out.insert(out.end(), first.begin(), first.end());
    std::vector<Bytes> part_bytes;
    for (auto& t : tokens) part_bytes.push_back(t.finish());
    // Sizes of all partitions but the last, which runs to the end of the data.
    for (std::uint32_t i = 0; i + 1 < parts; ++i) pictor_test::append_le24(out, static_cast<std::uint32_t>(part_bytes[i].size()));
    for (const Bytes& p : part_bytes) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace webp_test
