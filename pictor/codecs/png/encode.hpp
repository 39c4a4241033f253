// The PNG writer: a DecodedImage to a non-interlaced PNG file, one filter chosen per row by
// the smallest sum of absolute residuals, the filtered rows compressed by the library's own
// zlib encoder, and a fixed set of optional ancillary chunks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pictor/capabilities.hpp"
#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::png::encode {

using pictor::codecs::error::CodecError;

// The compression choice of the options record.
struct PngCompression {
    enum class Kind : std::uint8_t { NoCompression = 0, Default = 1, Best = 2, Level = 3 };
    Kind kind = Kind::Default;
    std::uint8_t level = 6;  // used by Level only

    static PngCompression no_compression() { return {Kind::NoCompression, 0}; }
    static PngCompression default_level() { return {Kind::Default, 6}; }
    static PngCompression best() { return {Kind::Best, 9}; }
    static PngCompression with_level(std::uint8_t n) { return {Kind::Level, n}; }

    friend bool operator==(const PngCompression&, const PngCompression&) = default;
};

// Options of a PNG save. Value-initialised, it is the default record: no ancillary chunk,
// both optional flags unset, compression unset (level 6).
struct PngEncodeOptions {
    bool write_gamma = false;          // gAMA 45455
    bool write_srgb = false;           // sRGB, intent 0
    bool write_physical_size = false;  // pHYs 2835 x 2835 per metre
    bool write_comment = false;        // tEXt "Comment" = "vellum"
    bool write_time = false;           // tIME 2026-07-04 00:00:00
    // True: the Average filter joins the candidates and the level is 9 whatever `compression` says.
    std::optional<bool> optimize;
    // Carried for callers; the writer never reads it.
    std::optional<bool> reserved;
    std::optional<PngCompression> compression;

    friend bool operator==(const PngEncodeOptions&, const PngEncodeOptions&) = default;
};

// An encoder's optional limit on the length of the file it writes, with the operation that
// a LimitExceeded error reports. Shared by the PNG and BMP writers.
struct OutputLimit {
    std::uint64_t limit = 0;
    pictor::capabilities::CodecOperation operation = pictor::capabilities::CodecOperation::StillEncode;
};

// The zlib level the options ask for (9 with optimize, else from `compression`, else 6).
std::uint8_t compression_level(const PngEncodeOptions& options) noexcept;

// The file as a byte vector (no output limit); `encode` takes no token.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const pictor::types::DecodedImage& image,
                                                            const PngEncodeOptions& options);
std::expected<std::vector<std::uint8_t>, CodecError> encode_with_token(const pictor::types::DecodedImage& image,
                                                                       const PngEncodeOptions& options,
                                                                       const pictor::WorkBudgetToken* token);

// Appends the file to `out` and returns the number of bytes written. On error `out` may hold
// a partial file.
std::expected<std::uint64_t, CodecError> write_encoded(const pictor::types::DecodedImage& image,
                                                       const PngEncodeOptions& options,
                                                       const pictor::WorkBudgetToken* token,
                                                       std::optional<OutputLimit> limit,
                                                       std::vector<std::uint8_t>& out);

// Sum of the absolute residuals of `row` under filter type 0..4 (each residual read as a
// signed byte), saturating. `previous` empty: the first row (a row of zeros above).
std::expected<std::uint64_t, CodecError> filter_score(std::span<const std::uint8_t> row,
                                                      std::span<const std::uint8_t> previous,
                                                      std::uint32_t distance, std::uint8_t filter,
                                                      const pictor::WorkBudgetToken* token);

// The exact length of the file for a compressed stream of `compressed_len` bytes, or
// Dimensions "PNG output length overflows".
std::expected<std::uint64_t, CodecError> png_output_len(const pictor::types::DecodedImage& image,
                                                        const PngEncodeOptions& options,
                                                        std::uint64_t compressed_len);

}  // namespace pictor::codecs::png::encode
