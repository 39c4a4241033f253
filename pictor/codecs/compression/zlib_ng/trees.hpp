// Huffman trees of the DEFLATE block writer: the DEFLATE symbol tables, the fixed
// codes, length-limited code construction with its exact tie-breaks, and the run
// coding of code lengths in a dynamic block header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pictor/codecs/compression/zlib_ng/bit_writer.hpp"
#include "pictor/codecs/compression/zlib_ng/common.hpp"

namespace pictor::codecs::compression::zlib_ng {

inline constexpr int kLiteralCodes = 286;   // literal/length alphabet coded dynamically
inline constexpr int kDistanceCodes = 30;
inline constexpr int kBitLengthCodes = 19;  // code-length alphabet
inline constexpr int kMaxBits = 15;
inline constexpr int kMaxBitLengthBits = 7;
inline constexpr int kEndBlock = 256;
inline constexpr int kRep3To6 = 16;
inline constexpr int kRepZero3To10 = 17;
inline constexpr int kRepZero11To138 = 18;

// DEFLATE tables: length symbols 257..285 (index 0..28), distance symbols 0..29.
extern const std::array<std::uint8_t, 29> kLengthExtraBits;
extern const std::array<std::uint16_t, 29> kLengthBase;
extern const std::array<std::uint8_t, 30> kDistanceExtraBits;
extern const std::array<std::uint16_t, 30> kDistanceBase;
extern const std::array<std::uint8_t, 19> kBitLengthExtraBits;
// Order in which the code-length code lengths are sent.
extern const std::array<std::uint8_t, 19> kBitLengthOrder;

// Length symbol index (0..28) of a match length 3..258.
std::uint8_t length_symbol(std::uint64_t length) noexcept;
// Distance symbol (0..29) of a distance 1..32,768.
std::uint8_t distance_symbol(std::uint64_t distance) noexcept;

// The fixed Huffman code: lengths of literal/length symbols 0..287 and their
// bit-reversed codes; distance codes are the 5-bit symbol reversed.
struct FixedCodes {
    std::array<std::uint8_t, 288> literal_lengths;
    std::array<std::uint16_t, 288> literal_codes;
    std::array<std::uint16_t, 30> distance_codes;
};
const FixedCodes& fixed_codes() noexcept;

// What build_tree needs to know of a tree.
struct TreeDescriptor {
    int elements;                          // E
    int max_length;                        // M
    const std::uint8_t* extra_bits;        // extra bits of symbols extra_base.. (may be empty)
    int extra_base;
    int extra_count;
    const std::uint8_t* fixed_lengths;     // lengths that price a fixed block, or nullptr
};
extern const TreeDescriptor kLiteralTree;
extern const TreeDescriptor kDistanceTree;
extern const TreeDescriptor kBitLengthTree;

inline constexpr int kMaxHeap = 2 * kLiteralCodes + 1;

// A built tree: code length and bit-reversed code per symbol, the largest used
// symbol, and the cost in bits of coding the counted symbols (with their extra bits)
// with this tree and with the fixed code.
struct BuiltTree {
    std::array<std::uint8_t, kLiteralCodes> lengths{};
    std::array<std::uint16_t, kLiteralCodes> codes{};
    int max_code = -1;
    std::int64_t dynamic_cost = 0;
    std::int64_t fixed_cost = 0;
};

// Builds the length-limited Huffman code of `freqs` (E entries).
BuiltTree build_tree(std::span<const std::uint32_t> freqs, const TreeDescriptor& desc);

// Sifts heap entry k down (heap slots count from 1). Node a is smaller than b when
// its frequency is lower, or equal with a depth no greater.
void pq_down(int* heap, int heap_len, const std::uint32_t* freq, const std::uint8_t* depth, int k) noexcept;

// Counts the code-length symbols that send lengths[0..max_code] would use.
template <class Tick>
bool scan_tree_with(std::span<const std::uint8_t> lengths, int max_code, std::uint32_t* bl_freq, Tick& tick);

// Sends lengths[0..max_code] with the code-length tree.
template <class Tick>
bool send_tree_with(std::span<const std::uint8_t> lengths, int max_code, const BuiltTree& bl_tree, BitWriter& w,
                    Tick& tick);

}  // namespace pictor::codecs::compression::zlib_ng
