/*
 * Turns a list of DEFLATE tokens (literals and length/distance matches) into DEFLATE blocks on a
 * BitWriter. emit_blocks rebuilds the uncompressed bytes from the tokens, because stored blocks
 * need them. It then cuts the tokens into groups of `bound`, and for each group emit_block counts
 * symbol frequencies, builds trees and writes whichever of stored, fixed or dynamic its size
 * estimates find smallest. Every writer calls a Tick callable; when that returns false the writer
 * returns false at once, leaving partial output. The templates are instantiated explicitly for
 * NoTick and TokenTick.
 */
#include "pictor/codecs/compression/zlib_ng/block_writer.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "pictor/codecs/bytes.hpp"

namespace pictor::codecs::compression::zlib_ng {

namespace {

// A stored block's LEN field is 16 bits, so a larger block cannot be stored.
constexpr std::uint64_t kStoredMax = 65535;
// Stored bytes are appended in pieces of this size, with one tick after each piece.
constexpr std::size_t kPiece = 1024;

// Code of a length symbol and its extra bits, and the same for a distance, in one
// value each (code first, extra bits after it).
struct MatchBits {
    std::uint32_t len_bits;
    unsigned len_n;
    std::uint32_t dist_bits;
    unsigned dist_n;
};

// Puts the code in the low bits and the offset from the symbol's base just above it, so LSB-first
// writing sends the code before its extra bits. For example, length 14 is symbol 266 with base 13,
// so the extra value 1 goes above that symbol's code. Each result stays within write_bits' 32-bit
// limit: at most 15+5 bits for a length and 15+13 for a distance.
inline MatchBits match_bits(std::uint64_t length, std::uint64_t distance, const std::uint16_t* lcodes,
                            const std::uint8_t* llens, const std::uint16_t* dcodes, const std::uint8_t* dlens) {
    const unsigned ls = length_symbol(length);
    const unsigned lsym = 257 + ls;
    const unsigned lx = kLengthExtraBits[ls];
    const unsigned ds = distance_symbol(distance);
    const unsigned dx = kDistanceExtraBits[ds];
    MatchBits m;
    m.len_bits = lcodes[lsym] | (static_cast<std::uint32_t>(length - kLengthBase[ls]) << llens[lsym]);
    m.len_n = llens[lsym] + lx;
    m.dist_bits = dcodes[ds] | (static_cast<std::uint32_t>(distance - kDistanceBase[ds]) << dlens[ds]);
    m.dist_n = dlens[ds] + dx;
    return m;
}

// Every fixed distance code is 5 bits long, so this table stands in for dlens in match_bits.
const std::array<std::uint8_t, 30> kFiveBits = [] {
    std::array<std::uint8_t, 30> a{};
    a.fill(5);
    return a;
}();

}  // namespace

void FixedTokenWriter::match(std::uint64_t length, std::uint64_t distance) {
    const FixedCodes& f = fixed_codes();
    const MatchBits m = match_bits(length, distance, f.literal_codes.data(), f.literal_lengths.data(),
                                   f.distance_codes.data(), kFiveBits.data());
    w.write_bits(m.len_bits, m.len_n);
    w.write_bits(m.dist_bits, m.dist_n);
}

// Each match copies from bytes already rebuilt, so a match's distance must not exceed the bytes
// before it. For example, "ab" followed by length 4, distance 2 gives "ababab".
std::vector<std::uint8_t> rebuild_bytes(std::span<const DeflateToken> tokens) {
    std::uint64_t n = 0;
    for (const auto& t : tokens) n += t.covered();
    std::vector<std::uint8_t> out(n);
    std::uint64_t pos = 0;
    for (const auto& t : tokens) {
        if (t.is_literal()) {
            out[pos++] = t.literal;
        } else {
            // Byte by byte: an overlapping copy repeats the pattern.
            for (std::uint64_t i = 0; i < t.length; ++i, ++pos) out[pos] = out[pos - t.distance];
        }
    }
    return out;
}

// One tick per piece: 2,500 bytes make three appends and three ticks, and empty input makes none.
template <class Tick>
bool write_aligned_bytes_with(BitWriter& w, std::span<const std::uint8_t> bytes, Tick& tick) {
    for (std::size_t off = 0; off < bytes.size(); off += kPiece) {
        const std::size_t k = std::min(kPiece, bytes.size() - off);
        w.append_bytes(bytes.subspan(off, k));
        if (!tick()) return false;
    }
    return true;
}

// Writes BFINAL with BTYPE 00, pads to a byte, then writes LEN and its ones' complement NLEN.
// Sizes above 65535 would be cut to 16 bits, so callers keep within kStoredMax.
template <class Tick>
bool write_stored_block_with(BitWriter& w, std::span<const std::uint8_t> bytes, bool final, Tick& tick) {
    const std::uint64_t s = bytes.size();
    w.write_bits(final ? 1 : 0, 3);
    w.align_to_byte();
    std::uint8_t hdr[4];
    bytes::store_le16(hdr, static_cast<std::uint16_t>(s));
    bytes::store_le16(hdr + 2, static_cast<std::uint16_t>(~s));
    w.append_bytes(hdr);
    return write_aligned_bytes_with(w, bytes, tick);
}

// Bit 0 is BFINAL and bits 1-2 are BTYPE 01. A tick comes before each token.
template <class Tick>
bool emit_fixed_block_with(std::span<const DeflateToken> tokens, bool final, BitWriter& w, Tick& tick) {
    w.write_bits((final ? 1u : 0u) | (1u << 1), 3);
    FixedTokenWriter fw{w};
    for (const auto& t : tokens) {
        if (!tick()) return false;
        if (t.is_literal()) {
            fw.literal(t.literal);
        } else {
            fw.match(t.length, t.distance);
        }
    }
    fw.end_block();
    return true;
}

// Writes only the tokens; the caller has already sent the block header and trees and appends
// end-of-block afterwards.
template <class Tick>
bool emit_tokens_with(std::span<const DeflateToken> tokens, const BuiltTree& ltree, const BuiltTree& dtree,
                      BitWriter& w, Tick& tick) {
    const std::uint16_t* lc = ltree.codes.data();
    const std::uint8_t* ll = ltree.lengths.data();
    const std::uint16_t* dc = dtree.codes.data();
    const std::uint8_t* dl = dtree.lengths.data();
    for (const auto& t : tokens) {
        if (!tick()) return false;
        if (t.is_literal()) {
            w.write_bits(lc[t.literal], ll[t.literal]);
        } else {
            const MatchBits m = match_bits(t.length, t.distance, lc, ll, dc, dl);
            w.write_bits(m.len_bits, m.len_n);
            w.write_bits(m.dist_bits, m.dist_n);
        }
    }
    return true;
}

// HLIT, HDIST and HCLEN are sent as counts less 257, 1 and 4. max_code is the highest code sent,
// so those counts are max_code-256, max_code, and bl_index-3. The code-length lengths follow in
// kBitLengthOrder, 3 bits each.
template <class Tick>
bool send_trees_with(const BuiltTree& ltree, const BuiltTree& dtree, const BuiltTree& bltree, int bl_index,
                     BitWriter& w, Tick& tick) {
    w.write_bits(static_cast<unsigned>(ltree.max_code - 256), 5);
    w.write_bits(static_cast<unsigned>(dtree.max_code), 5);
    w.write_bits(static_cast<unsigned>(bl_index - 3), 4);
    for (int i = 0; i <= bl_index; ++i) w.write_bits(bltree.lengths[kBitLengthOrder[i]], 3);
    if (!send_tree_with(std::span<const std::uint8_t>(ltree.lengths), ltree.max_code, bltree, w, tick)) return false;
    return send_tree_with(std::span<const std::uint8_t>(dtree.lengths), dtree.max_code, bltree, w, tick);
}

template <class Tick>
bool emit_block(std::span<const DeflateToken> block, std::span<const std::uint8_t> data, std::uint64_t& byte_pos,
                bool final, BitWriter& w, Tick& tick) {
    if (!tick()) return false;

    // Frequencies.
    std::array<std::uint32_t, kLiteralCodes> lfreq{};
    std::array<std::uint32_t, kDistanceCodes> dfreq{};
    // The number of uncompressed bytes the group covers, which sets its stored size and its slice
    // of `data`.
    std::uint64_t stored_len = 0;
    for (const auto& t : block) {
        if (t.is_literal()) {
            ++lfreq[t.literal];
            ++stored_len;
        } else {
            ++lfreq[257 + length_symbol(t.length)];
            ++dfreq[distance_symbol(t.distance)];
            stored_len += t.length;
        }
    }
    // The end-of-block symbol is always sent once, so it needs a code.
    lfreq[kEndBlock] = 1;
    if (!tick()) return false;

    const BuiltTree ltree = build_tree(lfreq, kLiteralTree);
    const BuiltTree dtree = build_tree(dfreq, kDistanceTree);
    if (!tick()) return false;

    std::array<std::uint32_t, kBitLengthCodes> blfreq{};
    if (!scan_tree_with(std::span<const std::uint8_t>(ltree.lengths), ltree.max_code, blfreq.data(), tick))
        return false;
    if (!scan_tree_with(std::span<const std::uint8_t>(dtree.lengths), dtree.max_code, blfreq.data(), tick))
        return false;
    const BuiltTree bltree = build_tree(blfreq, kBitLengthTree);
    // Finds the last nonzero code-length length in transmission order; it is at least 3, because
    // HCLEN always sends at least four.
    int bl = 3;
    for (int i = kBitLengthCodes - 1; i >= 3; --i) {
        if (bltree.lengths[kBitLengthOrder[i]] != 0) {
            bl = i;
            break;
        }
    }
    if (!tick()) return false;

    // The costs are in bits. For dynamic blocks, 27 = 3 header bits + 14 count bits + 3 bits for
    // the (bl+1)th length + 7 to round up to bytes. For fixed blocks, 10 = 3 header bits + 7
    // rounding.
    const std::int64_t O = ltree.dynamic_cost + dtree.dynamic_cost + bltree.dynamic_cost;
    const std::int64_t F = ltree.fixed_cost + dtree.fixed_cost;
    const std::uint64_t dynamic_size = static_cast<std::uint64_t>(O + 3 * bl + 27) / 8;
    const std::uint64_t fixed_size = static_cast<std::uint64_t>(F + 10) / 8;
    // byte_pos moves on whichever encoding is chosen, so the next group's slice starts after this
    // one.
    const auto bytes = data.subspan(byte_pos, stored_len);
    byte_pos += stored_len;

    // A stored block wins ties against both coded estimates, but only if its 4 LEN/NLEN bytes plus
    // the data fit. When the coded forms tie, fixed is preferred over dynamic.
    if (stored_len <= kStoredMax && stored_len + 4 <= std::min(fixed_size, dynamic_size)) {
        return write_stored_block_with(w, bytes, final, tick);
    }
    if (fixed_size <= dynamic_size) return emit_fixed_block_with(block, final, w, tick);
    w.write_bits((final ? 1u : 0u) | (2u << 1), 3);
    if (!send_trees_with(ltree, dtree, bltree, bl, w, tick)) return false;
    if (!emit_tokens_with(block, ltree, dtree, w, tick)) return false;
    send_code(ltree, w);
    return true;
}

template <class Tick>
bool emit_blocks_over(std::span<const DeflateToken> tokens, std::span<const std::uint8_t> data,
                      std::uint64_t bound, BitWriter& w, Tick& tick) {
    const std::uint64_t n = tokens.size();
    if (bound == 0) bound = 1;
    // A `bound` of 0 is treated as 1, and no tokens still gives one empty final block. For
    // example, 10 tokens with bound 4 give blocks [0,4), [4,8) and [8,10), and only the last is
    // marked final.
    const std::uint64_t blocks = n == 0 ? 1 : (n + bound - 1) / bound;
    std::uint64_t byte_pos = 0;
    for (std::uint64_t k = 0; k < blocks; ++k) {
        const std::uint64_t t0 = k * bound;
        const std::uint64_t t1 = std::min(t0 + bound, n);
        if (!emit_block(tokens.subspan(t0, t1 - t0), data, byte_pos, k + 1 == blocks, w, tick)) return false;
    }
    return true;
}

template <class Tick>
bool emit_blocks_with(std::span<const DeflateToken> tokens, std::uint64_t bound, BitWriter& w, Tick& tick) {
    const std::vector<std::uint8_t> data = rebuild_bytes(tokens);
    return emit_blocks_over(tokens, data, bound, w, tick);
}

// NoTick never stops the writing, so the result is dropped.
void emit_blocks(std::span<const DeflateToken> tokens, std::uint64_t bound, BitWriter& w) {
    NoTick t;
    emit_blocks_with(tokens, bound, w, t);
}

// Explicit instantiations, so the template definitions can stay in this file.
#define PICTOR_ZLIB_NG_INSTANTIATE(Tick)                                                                       \
    template bool emit_blocks_with<Tick>(std::span<const DeflateToken>, std::uint64_t, BitWriter&, Tick&);      \
    template bool emit_block<Tick>(std::span<const DeflateToken>, std::span<const std::uint8_t>, std::uint64_t&, \
                                   bool, BitWriter&, Tick&);                                                    \
    template bool emit_blocks_over<Tick>(std::span<const DeflateToken>, std::span<const std::uint8_t>,          \
                                         std::uint64_t, BitWriter&, Tick&);                                     \
    template bool emit_fixed_block_with<Tick>(std::span<const DeflateToken>, bool, BitWriter&, Tick&);          \
    template bool emit_tokens_with<Tick>(std::span<const DeflateToken>, const BuiltTree&, const BuiltTree&,     \
                                         BitWriter&, Tick&);                                                    \
    template bool send_trees_with<Tick>(const BuiltTree&, const BuiltTree&, const BuiltTree&, int, BitWriter&, \
                                        Tick&);                                                                 \
    template bool write_stored_block_with<Tick>(BitWriter&, std::span<const std::uint8_t>, bool, Tick&);        \
    template bool write_aligned_bytes_with<Tick>(BitWriter&, std::span<const std::uint8_t>, Tick&);

PICTOR_ZLIB_NG_INSTANTIATE(NoTick)
PICTOR_ZLIB_NG_INSTANTIATE(TokenTick)
#undef PICTOR_ZLIB_NG_INSTANTIATE

}  // namespace pictor::codecs::compression::zlib_ng
