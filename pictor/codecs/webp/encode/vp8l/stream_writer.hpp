// Writes one entropy-coded image (the main image or a sub-image) into a lossless bitstream:
// every candidate coding of the reference search is written in full into a buffer that starts
// from the writer's pending bits, and the shortest is kept (the earlier one on a tie).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/vp8l/backward_refs.hpp"
#include "pictor/codecs/webp/encode/vp8l/bit_writer.hpp"
#include "pictor/codecs/webp/encode/vp8l/cluster.hpp"
#include "pictor/codecs/webp/encode/vp8l/prefix_codes.hpp"

namespace pictor::codecs::webp::encode::vp8l {

struct ImageStreamConfig {
    bool is_main = true;             // may carry meta prefix codes and a colour cache
    std::uint8_t histogram_bits = 3;  // tile bits of the meta prefix codes
    std::uint32_t effort = 80;        // 0..100
    std::uint8_t max_cache_bits = 11;
};

// Reused working store of the stream writer; `sub_scratch` serves the nested histogram image.
struct TokenStreamScratch {
    std::vector<GroupCodes> group_codes;
    RefWork ref_work;
    ClusterWork cluster_work;
    std::vector<CodeLengthToken> code_length_tokens;
    HuffmanWork huffman_work;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint32_t> histogram_image;
    std::vector<std::uint8_t> sub_stream_bytes;
    std::unique_ptr<TokenStreamScratch> sub_scratch;
};

template <class Check>
Status write_image_stream(LosslessBitWriter<Check>& writer, std::span<const std::uint32_t> pixels,
                          std::uint32_t width, const ImageStreamConfig& config,
                          std::vector<std::uint8_t>& candidate_bytes, TokenStreamScratch& scratch);

// Writes one candidate: colour-cache bits, meta prefix codes, the groups' codes and the symbols.
template <class Check>
Status write_token_stream(LosslessBitWriter<Check>& writer, std::size_t pixel_count, std::uint32_t width,
                          const BackwardRefs& refs, const ImageStreamConfig& config, std::uint8_t cache_bits,
                          TokenStreamScratch& scratch);

// Stores one prefix code (simple or normal form) and rewrites its lengths and codes to what a
// decoder derives from it: a code of one symbol costs no bits.
template <class Check>
Status store_prefix_code(LosslessBitWriter<Check>& writer, std::span<std::uint8_t> lengths,
                         std::span<std::uint16_t> codes, TokenStreamScratch& scratch);

}  // namespace pictor::codecs::webp::encode::vp8l
