// TIFF writer: one DecodedImage becomes a little-endian classic TIFF with one
// page and one strip, uncompressed or compressed with LZW, Deflate or PackBits,
// optionally with horizontal differencing (Predictor 2).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pictor/byte_sink.hpp"
#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::tiff::encode {

using error::CodecError;
using error::CodecResult;

enum class TiffCompression : std::uint8_t { None = 0, Lzw = 1, Deflate = 2, PackBits = 3 };

// The writer's options; value-initialised, both absent: uncompressed, no predictor.
struct TiffEncodeOptions {
    std::optional<bool> predictor;
    std::optional<TiffCompression> compression;
    friend bool operator==(const TiffEncodeOptions&, const TiffEncodeOptions&) = default;
};

// The compression code written into tag 259 (absent: 1).
std::uint16_t compression_code(std::optional<TiffCompression> compression) noexcept;

// The whole file, or the first error.
CodecResult<std::vector<std::uint8_t>> encode(const types::DecodedImage& image, std::optional<bool> predictor,
                                              std::optional<TiffCompression> compression);
// Same, checking one unit of work first.
CodecResult<std::vector<std::uint8_t>> encode_with_token(const types::DecodedImage& image,
                                                         std::optional<bool> predictor,
                                                         std::optional<TiffCompression> compression,
                                                         const WorkBudgetToken& token);
// The shared body (token nullptr: no checks).
CodecResult<std::vector<std::uint8_t>> encode_page_with_token(const types::DecodedImage& image,
                                                              std::optional<bool> predictor,
                                                              std::optional<TiffCompression> compression,
                                                              const WorkBudgetToken* token);

// The length of an uncompressed file after all of the writer's checks (their errors); none
// for a compressed one, whose length is known only once it is made.
CodecResult<std::optional<std::uint64_t>> uncompressed_length(const types::DecodedImage& image,
                                                              std::optional<bool> predictor,
                                                              std::optional<TiffCompression> compression);
// An uncompressed file fed to `sink`: begin with the length, the structure, then the image's
// pixel bytes in one piece. Every check comes before the first byte.
CodecResult<void> write_uncompressed(const types::DecodedImage& image, std::optional<bool> predictor,
                                     std::optional<TiffCompression> compression, ByteSink& sink);

// TIFF LZW (codes most significant bit first, 9 to 12 bits, width growing one code early).
CodecResult<std::vector<std::uint8_t>> encode_lzw(std::span<const std::uint8_t> data,
                                                  const WorkBudgetToken* token = nullptr);
// PackBits, each whole row of `row_length` bytes on its own.
CodecResult<std::vector<std::uint8_t>> encode_packbits(std::span<const std::uint8_t> data, std::size_t row_length,
                                                       const WorkBudgetToken* token = nullptr);

// Little-endian appenders and IFD entry writers.
struct Endian {
    static void push_u16(std::vector<std::uint8_t>& out, std::uint16_t v);
    static void push_u32(std::vector<std::uint8_t>& out, std::uint32_t v);
};
void write_entry(std::vector<std::uint8_t>& out, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                 std::uint32_t value);
void write_short_entry(std::vector<std::uint8_t>& out, std::uint16_t tag, std::uint16_t value);

}  // namespace pictor::codecs::tiff::encode
