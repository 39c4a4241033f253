// The DEFLATE block writer: turns a token list into stored, fixed-Huffman or
// dynamic-Huffman blocks, choosing per block whichever is shortest.
//
// Routines named *_with take a tick policy (NoTick, or TokenTick around a
// WorkBudgetToken) and return false as soon as a tick fails; the TokenTick then
// holds the error.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pictor/codecs/compression/zlib_ng/bit_writer.hpp"
#include "pictor/codecs/compression/zlib_ng/common.hpp"
#include "pictor/codecs/compression/zlib_ng/trees.hpp"

namespace pictor::codecs::compression::zlib_ng {

// The bytes a token list stands for.
std::vector<std::uint8_t> rebuild_bytes(std::span<const DeflateToken> tokens);

// All blocks of a token list, at most `bound` tokens each, the last one final.
void emit_blocks(std::span<const DeflateToken> tokens, std::uint64_t bound, BitWriter& w);
template <class Tick>
bool emit_blocks_with(std::span<const DeflateToken> tokens, std::uint64_t bound, BitWriter& w, Tick& tick);

// The same when the bytes the tokens stand for are at hand (`data` must be exactly
// those bytes); saves rebuilding them.
template <class Tick>
bool emit_blocks_over(std::span<const DeflateToken> tokens, std::span<const std::uint8_t> data,
                      std::uint64_t bound, BitWriter& w, Tick& tick);

// One block holding `block`, whose bytes are those of `data` from `byte_pos` on
// (advanced past them): stored, fixed or dynamic, whichever is shortest.
template <class Tick>
bool emit_block(std::span<const DeflateToken> block, std::span<const std::uint8_t> data, std::uint64_t& byte_pos,
                bool final, BitWriter& w, Tick& tick);

// The blocks of a match finder's TokenBuffer written as they fill (see
// TokenBuffer::stream_to); `data` is the whole input.
template <class Tick>
struct BlockStream {
    BitWriter& w;
    std::span<const std::uint8_t> data;
    Tick& tick;
    std::uint64_t byte_pos = 0;

    static bool sink(void* self, std::span<const DeflateToken> block, bool final) {
        auto& s = *static_cast<BlockStream*>(self);
        return emit_block(block, s.data, s.byte_pos, final, s.w, s.tick);
    }
};

// One fixed-Huffman block holding `tokens`.
template <class Tick>
bool emit_fixed_block_with(std::span<const DeflateToken> tokens, bool final, BitWriter& w, Tick& tick);

// The tokens of a dynamic block with the given trees (without the end-of-block code).
template <class Tick>
bool emit_tokens_with(std::span<const DeflateToken> tokens, const BuiltTree& ltree, const BuiltTree& dtree,
                      BitWriter& w, Tick& tick);

// The tree header of a dynamic block (after its 3 header bits). `bl_index` is the
// position in the send order of the last code-length code length sent.
template <class Tick>
bool send_trees_with(const BuiltTree& ltree, const BuiltTree& dtree, const BuiltTree& bltree, int bl_index,
                     BitWriter& w, Tick& tick);

// The end-of-block code of a tree.
inline void send_code(const BuiltTree& tree, BitWriter& w) {
    w.write_bits(tree.codes[kEndBlock], tree.lengths[kEndBlock]);
}

// A stored block: header bits, padding to the byte, LEN, NLEN and the bytes.
template <class Tick>
bool write_stored_block_with(BitWriter& w, std::span<const std::uint8_t> bytes, bool final, Tick& tick);

// Appends bytes on a byte boundary in pieces of at most 1,024, one tick per piece.
template <class Tick>
bool write_aligned_bytes_with(BitWriter& w, std::span<const std::uint8_t> bytes, Tick& tick);

// Direct writer of fixed-Huffman tokens, for the level-1 path that codes tokens as
// they are found.
struct FixedTokenWriter {
    BitWriter& w;
    void literal(std::uint8_t b) {
        const FixedCodes& f = fixed_codes();
        w.write_bits(f.literal_codes[b], f.literal_lengths[b]);
    }
    void match(std::uint64_t length, std::uint64_t distance);
    void end_block() { w.write_bits(0, 7); }
};

}  // namespace pictor::codecs::compression::zlib_ng
