// The lossless (VP8L) decoder over one payload: the frame header, the entropy-coded images
// (main image and the sub-images of the transforms and of the meta prefix codes) with their
// colour cache, prefix-code groups, literals, cache references and LZ77 backward references,
// and the inverse transforms (lossless_transform.cpp).
//
// Pixels are handled as 32-bit ARGB values, (A << 24) | (R << 16) | (G << 8) | B, which is also
// the value the colour cache hashes; the caller turns the result into RGBA or RGB bytes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/webp/native/decoding_error.hpp"
#include "pictor/codecs/webp/native/huffman.hpp"

namespace pictor::codecs::webp::native::lossless {

// Blocks of 2^bits pixels needed to cover v pixels.
inline std::uint32_t div_round_up(std::uint32_t v, unsigned bits) noexcept {
    return (v + (std::uint32_t{1} << bits) - 1) >> bits;
}

using decoding_error::DecodingError;
using huffman::HuffmanTree;
using huffman::LosslessBitReader;

// Code-length code order: the i-th three-bit length read belongs to this code-length symbol.
inline constexpr std::array<std::uint8_t, 19> kCodeLengthCodeOrder = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                                                      7,  8,  9, 10, 11, 12, 13, 14, 15};

// Base alphabet sizes of the five codes of a group: green (+ cache size), red, blue, alpha,
// distance.
inline constexpr std::array<std::uint16_t, 5> kAlphabetSize = {256 + 24, 256, 256, 256, 40};

// Distance codes 1..120 stand for these (dx, dy) neighbours: the distance is dx + dy * xsize.
inline constexpr std::array<std::array<std::int8_t, 2>, 120> kDistanceMap = {{
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1}, {2, 2},  {-2, 2},
    {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3}, {3, 2},  {-3, 2}, {0, 4},  {4, 0},
    {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3}, {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5},  {3, 4},
    {-3, 4}, {4, 3},  {-4, 3}, {5, 0},  {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2},  {-5, 2},
    {4, 4},  {-4, 4}, {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1},  {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6}, {6, 3},  {-6, 3},
    {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1}, {4, 6},  {-4, 6}, {6, 4},  {-6, 4},
    {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7}, {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5},  {-6, 5},
    {8, 0},  {4, 7},  {-4, 7}, {7, 4},  {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7},  {-5, 7},
    {7, 5},  {-7, 5}, {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6},  {8, 7},
}};

// Distance of code `code` (>= 1) in an image `xsize` wide.
std::uint64_t plane_distance(std::uint64_t code, std::uint32_t xsize) noexcept;

// Slot of an ARGB value in a cache of 2^bits entries.
inline std::uint32_t cache_slot(std::uint32_t argb, unsigned bits) noexcept {
    return static_cast<std::uint32_t>(argb * 0x1E35A7BDu) >> (32 - bits);
}

struct ColorCache {
    std::vector<std::uint32_t> colors;
    unsigned bits = 0;
    void insert(std::uint32_t argb) noexcept { colors[cache_slot(argb, bits)] = argb; }
};

// Five codes: green/length/cache, red, blue, alpha, distance. A group whose four colour codes
// use no bits and whose green symbol is a literal fills its blocks without reading.
struct HuffmanGroup {
    std::array<HuffmanTree, 5> codes;
    bool constant = false;
    std::uint32_t constant_argb = 0;

    std::size_t heap_bytes() const noexcept {
        std::size_t n = 0;
        for (const auto& c : codes) n += c.node_count() * sizeof(std::uint32_t);
        return n;
    }
};

// The coding information of one entropy-coded image. `entropy_image` holds, per block, the
// index into `groups`; only the groups some block uses are kept.
//
// A stream with many groups keeps them unbuilt (`lazy`): each kept group remembers where its
// codes start in the stream, is built when a block needs it and dropped after the last block
// row that uses it. When the built groups' tables pass a budget, all are dropped at the next
// block row and rebuilt as blocks need them, so a stream cannot keep tens of thousands of
// large tables alive at once.
struct HuffmanInfo {
    std::vector<std::uint32_t> entropy_image;
    std::vector<HuffmanGroup> groups;
    std::uint32_t group_count = 0;  // groups read from the stream
    bool lazy = false;
    std::vector<bool> built;                      // lazy: group k is built
    std::vector<std::uint64_t> code_bit_offset;   // lazy: where group k's codes start
    std::vector<std::vector<std::uint32_t>> release_after_row;  // lazy: groups whose last block row is r
    std::size_t built_bytes = 0;                  // lazy: table bytes of the built groups
    std::uint8_t cache_bits = 0;
    std::optional<ColorCache> cache;
    std::uint32_t block_xsize = 0;
    std::uint32_t block_mask = 0xFFFF;
    std::uint8_t block_bits = 0;
};

struct TransformSlot {
    std::uint8_t tag = 4;  // 4: empty, else the transform type
    std::uint8_t size_bits = 0;
    std::uint16_t table_size = 0;
    std::vector<std::uint32_t> data;  // predictor / cross-colour sub-image
};

struct FrameHeader {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool alpha = false;
};

class LosslessDecoder {
public:
    explicit LosslessDecoder(std::span<const std::uint8_t> payload) noexcept : br(payload) {}

    // The 5-byte header (signature and version are the container's business); stores the
    // size read.
    std::expected<FrameHeader, DecodingError> read_frame_header();
    // The transforms, then the main image, then the inverse transforms: width * height ARGB
    // pixels at the size the header (or the caller, for implicit sizes) set.
    std::expected<std::vector<std::uint32_t>, DecodingError> decode_pixels();

    // Pieces, public for the tests.
    std::expected<std::uint16_t, DecodingError> read_transforms();
    std::expected<void, DecodingError> decode_image_stream(std::uint32_t xsize, std::uint32_t ysize, bool is_main,
                                                           std::span<std::uint32_t> out);
    void apply_transforms(std::span<std::uint32_t> pixels, std::uint32_t coded_width) const;
    std::expected<std::uint8_t, DecodingError> read_color_cache();
    std::expected<HuffmanInfo, DecodingError> read_huffman_codes(bool is_main, std::uint32_t xsize,
                                                                 std::uint32_t ysize, std::uint8_t cache_bits);
    // max_table_bits 0: the code is read and checked but not built (a placeholder returns).
    std::expected<HuffmanTree, DecodingError> read_prefix_code(std::uint32_t alphabet, unsigned max_table_bits);
    // Reads the five codes of one group at the reader's position; `keep` false only checks them.
    std::expected<HuffmanGroup, DecodingError> read_group(std::uint8_t cache_bits, unsigned max_table_bits, bool keep);
    // Builds lazy group k from its place in the stream.
    std::expected<void, DecodingError> build_lazy_group(HuffmanInfo& info, std::uint32_t k);
    std::expected<void, DecodingError> read_huffman_code_lengths(const std::array<std::uint16_t, 19>& cl_lengths,
                                                                 std::uint32_t num_symbols,
                                                                 std::span<std::uint16_t> lengths);

    std::array<TransformSlot, 4> transforms{};
    LosslessBitReader br;
    std::uint8_t transform_count = 0;
    std::array<std::uint32_t, 256> color_table{};
    std::array<std::uint8_t, 4> transform_order{};
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // Streams whose main image uses more groups than this build them lazily.
    std::uint32_t eager_group_limit = 256;
    // Table bytes the lazily built groups may hold before they are all dropped.
    std::size_t lazy_table_budget = std::size_t{128} << 20;
};

// ARGB pixels to R, G, B, A bytes, or to R, G, B bytes.
void argb_to_rgba(std::span<const std::uint32_t> argb, std::uint8_t* out) noexcept;
void argb_to_rgb(std::span<const std::uint32_t> argb, std::uint8_t* out) noexcept;

}  // namespace pictor::codecs::webp::native::lossless
