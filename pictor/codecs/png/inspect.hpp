// PNG header inspection (an ImageInfo without decoding any pixel, APNG frame counts
// included) and the structural verification of the chunk stream.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"

namespace pictor::codecs::png::inspect {

using pictor::codecs::error::CodecError;

// Reads the chunks up to the first IDAT (or IEND) and fills an ImageInfo. Errors are
// returned bare; the inspection front end adds its context word and stage.
std::expected<pictor::types::ImageInfo, CodecError> inspect(std::span<const std::uint8_t> data);

// Walks every chunk after IHDR (offset 33) with every checksum checked: success at the
// first IEND when an IDAT came before it. Meant for data that inspect() accepted.
std::expected<void, CodecError> verify(std::span<const std::uint8_t> data);

// Inspection's chunk reader: the chunk at `offset`, with its CRC checked for every type
// except IDAT.
struct ReadChunk {
    std::span<const std::uint8_t> payload;
    std::uint32_t length = 0;
    std::array<std::uint8_t, 4> chunk_type{};
    std::uint64_t next_offset = 0;
};
std::expected<ReadChunk, CodecError> read_chunk(std::span<const std::uint8_t> data, std::uint64_t offset);

// The layout a colour type and bit depth decode to; Malformed "invalid PNG color type and
// bit-depth combination" for pairs PNG does not allow.
std::expected<pictor::types::ImageMode, CodecError> png_mode(std::uint8_t color_type, std::uint8_t bit_depth);

// An APNG sequence number must equal `expected`, which then advances.
std::expected<void, CodecError> consume_sequence(std::uint32_t sequence_number, std::uint32_t& expected);

}  // namespace pictor::codecs::png::inspect
