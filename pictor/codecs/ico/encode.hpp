// The ICO writer: one entry at the image's own size (at most 256 x 256), stored as a PNG
// stream by default or as a 24/32-bit bitmap followed by an all-opaque AND mask on request.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::ico::encode {

using pictor::codecs::error::CodecError;

// Value-initialised, it is the default record: no sizes, PNG-backed.
struct IcoEncodeOptions {
    // Empty, or exactly one (width, height) pair equal to the source size; nothing is scaled.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> sizes;
    // False: the entry is a PNG stream. True: a headerless bitmap with an AND mask.
    bool bmp_backed = false;

    friend bool operator==(const IcoEncodeOptions&, const IcoEncodeOptions&) = default;
};

std::expected<std::vector<std::uint8_t>, CodecError> encode_with_token(const pictor::types::DecodedImage& image,
                                                                       const IcoEncodeOptions& options,
                                                                       const pictor::WorkBudgetToken* token);

// The entry size for a source of width x height and the requested sizes.
std::expected<std::pair<std::uint32_t, std::uint32_t>, CodecError> source_entry_size(
    std::uint32_t width, std::uint32_t height, std::span<const std::pair<std::uint16_t, std::uint16_t>> sizes);

// The complete file: header, one directory entry, the payload.
std::expected<std::vector<std::uint8_t>, CodecError> encode_directory(std::uint32_t width, std::uint32_t height,
                                                                      std::span<const std::uint8_t> payload,
                                                                      std::uint16_t bit_count,
                                                                      const pictor::WorkBudgetToken* token);

}  // namespace pictor::codecs::ico::encode
