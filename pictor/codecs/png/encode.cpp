/*
 * Turns a validated DecodedImage into a complete PNG byte stream. layout_for maps the image to a
 * PNG colour type, bit depth, row length and filter distance. write_encoded then scores candidate
 * filters for each row with score, writes every row into one buffer prefixed by its filter byte,
 * and compresses that buffer. It computes the exact file length with png_output_len to check the
 * optional limit, and only then appends chunks. A ChunkWriter shares the output vector and token
 * across every chunk write and keeps the running byte count that write_encoded returns.
 */
#include "pictor/codecs/png/encode.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/compression/deflate.hpp"
#include "pictor/codecs/png/crc.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::png::encode {

using pictor::codecs::error::check_cancelled;
using pictor::numeric::checked_add;
using pictor::numeric::checked_mul;
using pictor::types::ColorType;
using pictor::types::DecodedImage;
using pictor::types::ImageError;
using pictor::types::ImageFormat;
using pictor::types::ImageMode;
using pictor::types::ResourceLimit;

namespace {

// The eight bytes every PNG file starts with; write_encoded emits them first and png_output_len
// counts them as its leading 8.
constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// The largest value write_chunk can store in its 32-bit big-endian length field, so
// write_idat_chunks splits the compressed stream at this size.
constexpr std::uint64_t kMaxChunkPayload = 4'294'967'295ull;

// Filter types.
constexpr std::uint8_t kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4;

// How an image's samples are written.
struct PngLayout {
    // Colour type written to IHDR, by the PNG standard's numbering: 0 grey, 2 RGB, 3 palette, 4
    // grey with alpha, 6 RGB with alpha.
    std::uint8_t colour_type = 0;
    std::uint8_t bit_depth = 8;
    // Bytes of one unfiltered row, without the filter-type byte that write_encoded puts in front
    // of it.
    std::uint64_t row_bytes = 0;
    // Bytes between a byte and the matching byte of the pixel on its left, which Sub, Average and
    // Paeth read; 1 when a pixel is smaller than a byte.
    std::uint32_t distance = 1;
};

// Every length overflow in this file is reported as this Dimensions error.
CodecError overflow() { return CodecError::dimensions("PNG output length overflows"); }

// Mode is checked before colour type, so L1, P8 and L16 win whatever color_type says; anything
// else must be one of the four 8-bit colour types or is rejected as unsupported. Example: an L1
// image 10 pixels wide packs into (10 + 7) / 8 = 2 bytes per row, while an Rgb8 image 10 wide
// needs 30.
std::expected<PngLayout, CodecError> layout_for(const DecodedImage& image) {
    const std::uint64_t w = image.width;
    switch (image.mode) {
        case ImageMode::L1: return PngLayout{0, 1, (w + 7) / 8, 1};
        case ImageMode::P8: return PngLayout{3, 8, w, 1};
        case ImageMode::L16: return PngLayout{0, 16, 2 * w, 2};
        default: break;
    }
    switch (image.color_type) {
        case ColorType::L8: return PngLayout{0, 8, w, 1};
        case ColorType::La8: return PngLayout{4, 8, 2 * w, 2};
        case ColorType::Rgb8: return PngLayout{2, 8, 3 * w, 3};
        case ColorType::Rgba8: return PngLayout{6, 8, 4 * w, 4};
        default: break;
    }
    return std::unexpected(CodecError::unsupported("PNG cannot encode this image mode"));
}

// Picks whichever of left (a), above (b) and upper-left (c) is nearest to a + b - c, ties going to
// a, then b. Example: a = 100, b = 50, c = 40 gives p = 110 and distances 10, 60, 70, so a; a =
// 10, b = 20, c = 15 gives 5, 5, 0, so c.
inline std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) noexcept {
    const int p = int{a} + int{b} - int{c};
    const int pa = std::abs(p - int{a});
    const int pb = std::abs(p - int{b});
    const int pc = std::abs(p - int{c});
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// The predictor of byte i under filter F; `prev` is a row of zeros for the first row.
template <std::uint8_t F>
inline std::uint8_t predictor(const std::uint8_t* row, const std::uint8_t* prev, std::size_t i,
                              std::size_t distance) noexcept {
    // Bytes left of the row start (i < distance) read as zero, both in this row and in the row
    // above.
    const std::uint8_t a = i >= distance ? row[i - distance] : 0;
    const std::uint8_t b = prev[i];
    const std::uint8_t c = i >= distance ? prev[i - distance] : 0;
    if constexpr (F == kNone) return 0;
    if constexpr (F == kSub) return a;
    if constexpr (F == kUp) return b;
    // Summing in unsigned keeps the carry, so 200 and 100 average to 150 instead of wrapping in
    // eight bits.
    if constexpr (F == kAverage) return static_cast<std::uint8_t>((unsigned{a} + unsigned{b}) / 2);
    if constexpr (F == kPaeth) return paeth(a, b, c);
    (void)c;
    return 0;
}

// Sum of |residual| over bytes [begin, end), residuals read as signed bytes.
template <std::uint8_t F>
std::uint64_t score_range(const std::uint8_t* row, const std::uint8_t* prev, std::size_t distance, std::size_t begin,
                          std::size_t end) noexcept {
    std::uint64_t sum = 0;
    for (std::size_t i = begin; i < end; ++i) {
        // The residual wraps modulo 256 and is then read as signed, so a residual byte of 0xFE
        // adds 2 and 0x80 adds 128, the most any byte can add.
        const auto r = static_cast<std::int8_t>(static_cast<std::uint8_t>(row[i] - predictor<F>(row, prev, i, distance)));
        sum += static_cast<std::uint64_t>(r < 0 ? -int{r} : int{r});
    }
    return sum;
}

// Writes the same wrapped residuals that score_range measures, at the same indices of out, so out
// must hold at least end bytes.
template <std::uint8_t F>
void filter_range(const std::uint8_t* row, const std::uint8_t* prev, std::size_t distance, std::size_t begin,
                  std::size_t end, std::uint8_t* out) noexcept {
    for (std::size_t i = begin; i < end; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - predictor<F>(row, prev, i, distance));
    }
}

// Turns a runtime filter number into the compiled instantiation; any value above 4 falls to Paeth.
std::uint64_t score_dispatch(std::uint8_t filter, const std::uint8_t* row, const std::uint8_t* prev,
                             std::size_t distance, std::size_t begin, std::size_t end) noexcept {
    switch (filter) {
        case kNone: return score_range<kNone>(row, prev, distance, begin, end);
        case kSub: return score_range<kSub>(row, prev, distance, begin, end);
        case kUp: return score_range<kUp>(row, prev, distance, begin, end);
        case kAverage: return score_range<kAverage>(row, prev, distance, begin, end);
        default: return score_range<kPaeth>(row, prev, distance, begin, end);
    }
}

// Uses the same mapping as score_dispatch, so the filter that was scored is the filter that gets
// written.
void filter_dispatch(std::uint8_t filter, const std::uint8_t* row, const std::uint8_t* prev, std::size_t distance,
                     std::size_t begin, std::size_t end, std::uint8_t* out) noexcept {
    switch (filter) {
        case kNone: filter_range<kNone>(row, prev, distance, begin, end, out); break;
        case kSub: filter_range<kSub>(row, prev, distance, begin, end, out); break;
        case kUp: filter_range<kUp>(row, prev, distance, begin, end, out); break;
        case kAverage: filter_range<kAverage>(row, prev, distance, begin, end, out); break;
        default: filter_range<kPaeth>(row, prev, distance, begin, end, out); break;
    }
}

// Runs `body(begin, end)` over [0, n); with a token, one unit before every byte whose index is
// a nonzero multiple of 1,024.
template <class Body>
std::expected<void, CodecError> in_token_pieces(std::size_t n, const pictor::WorkBudgetToken* token, Body body) {
    // Without a token the whole range runs in one call, even when n is 0.
    if (token == nullptr) {
        body(std::size_t{0}, n);
        return {};
    }
    // Example: n = 2,500 runs [0,1024), [1024,2048) and [2048,2500), with a cancellation check
    // before the second and third pieces; n = 0 runs nothing.
    for (std::size_t begin = 0; begin < n;) {
        if (begin != 0) PICTOR_TRY(check_cancelled(token));
        const std::size_t end = std::min<std::size_t>(n, begin + 1024);
        body(begin, end);
        begin = end;
    }
    return {};
}

// Adds up the per-piece sums. prev must be at least as long as row, which filter_score and
// write_encoded ensure by using a zero row above the first row.
std::expected<std::uint64_t, CodecError> score(std::span<const std::uint8_t> row, const std::uint8_t* prev,
                                               std::size_t distance, std::uint8_t filter,
                                               const pictor::WorkBudgetToken* token) {
    std::uint64_t total = 0;
    PICTOR_TRY(in_token_pieces(row.size(), token, [&](std::size_t b, std::size_t e) {
        // A row holds fewer than 2^35 bytes, so the sum (at most 128 per byte) cannot overflow.
        total += score_dispatch(filter, row.data(), prev, distance, b, e);
    }));
    return total;
}

// The running output of one file.
struct ChunkWriter {
    // Only appended to; bytes already in the vector before the writer starts are not counted in
    // length.
    std::vector<std::uint8_t>& out;
    const pictor::WorkBudgetToken* token;
    // Bytes this writer has appended, kept with overflow checks; write_encoded returns it as the
    // file length.
    std::uint64_t length = 0;

    // Only counts bytes: callers append first, so when this reports an overflow the bytes are
    // already in out.
    std::expected<void, CodecError> add(std::uint64_t n) {
        const auto next = checked_add(length, n);
        if (!next) return std::unexpected(overflow());
        length = *next;
        return {};
    }

    // Cancellation is checked before appending, so a cancelled call adds nothing for this span.
    std::expected<void, CodecError> emit(std::span<const std::uint8_t> bytes) {
        PICTOR_TRY(check_cancelled(token));
        out.insert(out.end(), bytes.begin(), bytes.end());
        return add(bytes.size());
    }

    // Writes length, type, payload and a CRC over type plus payload, with the integers big-endian.
    // Cancellation is checked before the header and again before the payload, so a cancelled call
    // can leave a header in out without its payload.
    std::expected<void, CodecError> write_chunk(const char (&type)[5], std::span<const std::uint8_t> payload) {
        const std::array<std::uint8_t, 4> type_bytes = {static_cast<std::uint8_t>(type[0]),
                                                        static_cast<std::uint8_t>(type[1]),
                                                        static_cast<std::uint8_t>(type[2]),
                                                        static_cast<std::uint8_t>(type[3])};
        PICTOR_TRY(check_cancelled(token));
        const auto n = static_cast<std::uint32_t>(payload.size());
        std::uint8_t head[8] = {0, 0, 0, 0, type_bytes[0], type_bytes[1], type_bytes[2], type_bytes[3]};
        bytes::store_be32(head, n);
        out.insert(out.end(), std::begin(head), std::end(head));
        PICTOR_TRY(add(8));
        PICTOR_TRY(check_cancelled(token));
        out.insert(out.end(), payload.begin(), payload.end());
        PICTOR_TRY(add(payload.size()));
        const std::uint32_t crc = crc::chunk_crc(type_bytes, payload);
        std::uint8_t tail[4];
        bytes::store_be32(tail, crc);
        return emit(tail);
    }
};

// The requested ancillary chunks, in the order gAMA, sRGB, pHYs, tEXt, tIME. The PNG format
// wants gAMA and sRGB before any PLTE chunk, so the writer calls this twice: with `colour`
// set before the palette (gAMA, sRGB) and with it clear after the palette (the rest).
std::expected<void, CodecError> write_requested_ancillary_chunks(const PngEncodeOptions& options, bool colour,
                                                                 ChunkWriter& w) {
    if (colour) {
        if (options.write_gamma) {
            const std::uint8_t gama[4] = {0x00, 0x00, 0xB1, 0x8F};  // 45455
            PICTOR_TRY(w.write_chunk("gAMA", gama));
        }
        if (options.write_srgb) {
            const std::uint8_t srgb[1] = {0};
            PICTOR_TRY(w.write_chunk("sRGB", srgb));
        }
        // Returning here keeps the first call from writing pHYs, tEXt or tIME.
        return {};
    }
    if (options.write_physical_size) {
        const std::uint8_t phys[9] = {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1};  // 2835 per metre
        PICTOR_TRY(w.write_chunk("pHYs", phys));
    }
    if (options.write_comment) {
        const std::uint8_t text[14] = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'v', 'e', 'l', 'l', 'u', 'm'};
        PICTOR_TRY(w.write_chunk("tEXt", text));
    }
    if (options.write_time) {
        const std::uint8_t time[7] = {0x07, 0xEA, 7, 4, 0, 0, 0};  // 2026-07-04 00:00:00
        PICTOR_TRY(w.write_chunk("tIME", time));
    }
    return {};
}

// Writes the stream in order as IDAT chunks of at most kMaxChunkPayload bytes; a stream one byte
// longer than that becomes two chunks, the second holding one byte. An empty stream writes no
// IDAT, which is also what png_output_len assumes.
std::expected<void, CodecError> write_idat_chunks(std::span<const std::uint8_t> stream, ChunkWriter& w) {
    while (!stream.empty()) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(stream.size(), kMaxChunkPayload));
        PICTOR_TRY(w.write_chunk("IDAT", stream.first(n)));
        stream = stream.subspan(n);
    }
    return {};
}

}  // namespace

// optimize is checked first, so optimize = true with NoCompression still gives 9; a Level record
// passes its level through as given.
std::uint8_t compression_level(const PngEncodeOptions& options) noexcept {
    if (options.optimize.value_or(false)) return 9;
    if (!options.compression) return 6;
    switch (options.compression->kind) {
        case PngCompression::Kind::NoCompression: return 0;
        case PngCompression::Kind::Default: return 6;
        case PngCompression::Kind::Best: return 9;
        case PngCompression::Kind::Level: return options.compression->level;
    }
    // Reached only when kind holds a value outside the four enumerators.
    return 6;
}

std::expected<std::uint64_t, CodecError> filter_score(std::span<const std::uint8_t> row,
                                                      std::span<const std::uint8_t> previous, std::uint32_t distance,
                                                      std::uint8_t filter, const pictor::WorkBudgetToken* token) {
    // A previous row longer than row is accepted, and its extra bytes are never read.
    if (!previous.empty() && previous.size() < row.size()) {
        return std::unexpected(CodecError::parameter("PNG previous row is shorter than the row"));
    }
    std::vector<std::uint8_t> zeros;
    const std::uint8_t* prev = previous.data();
    // An empty previous means the first row; a zero row of row's length lets every predictor read
    // a byte above.
    if (previous.empty()) {
        zeros.assign(row.size(), 0);
        prev = zeros.data();
    }
    return score(row, prev, distance, filter, token);
}

// The tRNS payload of a grey or RGB image's colour key: each sample as a big-endian
// 16-bit value at the file's bit depth (a 1-bit image's key 255 is 1). Empty without a
// key.
std::vector<std::uint8_t> color_key_payload(const DecodedImage& image) {
    std::vector<std::uint8_t> out;
    for (std::uint16_t k : image.source.color_key) {
        // Any nonzero key of a 1-bit image is written as 1; other modes write the key unchanged,
        // high byte first.
        const std::uint16_t v = image.mode == ImageMode::L1 ? (k != 0 ? 1 : 0) : k;
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return out;
}

// Adds up the bytes write_encoded will emit; each chunk costs 12 bytes of length, type and CRC on
// top of its payload. An overflow at any step empties acc, and the error is reported once at the
// end.
std::expected<std::uint64_t, CodecError> png_output_len(const DecodedImage& image, const PngEncodeOptions& options,
                                                        std::uint64_t compressed_len) {
    // 8 signature bytes, plus IHDR's 12 bytes of framing and 13 bytes of payload.
    std::uint64_t n = 8 + 25;
    std::optional<std::uint64_t> acc = n;
    auto plus = [&](std::uint64_t v) {
        if (acc) acc = checked_add(*acc, v);
    };
    if (image.mode == ImageMode::P8) {
        // P8 without a palette is charged for the 768-byte all-zero PLTE that write_encoded
        // writes; the palette's tRNS is counted only when it has alpha entries.
        plus(12 + (image.palette ? image.palette->rgb.size() : 768));
        if (image.palette && !image.palette->alpha.empty()) plus(12 + image.palette->alpha.size());
    }
    // Two bytes per key sample, matching color_key_payload.
    if (!image.source.color_key.empty()) plus(12 + 2 * image.source.color_key.size());
    if (options.write_gamma) plus(16);
    if (options.write_srgb) plus(13);
    if (options.write_physical_size) plus(21);
    if (options.write_comment) plus(12 + 14);
    if (options.write_time) plus(19);
    plus(compressed_len);
    // Ceiling division, matching write_idat_chunks: 1,000 compressed bytes make one IDAT with 12
    // bytes of framing, and 0 bytes make no IDAT.
    const std::uint64_t chunks = compressed_len / kMaxChunkPayload + (compressed_len % kMaxChunkPayload != 0);
    const auto framing = checked_mul<std::uint64_t>(12, chunks);
    if (!framing) return std::unexpected(overflow());
    plus(*framing);
    // The empty IEND chunk.
    plus(12);
    if (!acc) return std::unexpected(overflow());
    return *acc;
}

// Validates the image, filters and compresses the rows, and checks the limit against the exact
// length before appending anything, so failures up to that point leave out as it was. Chunks go in
// this order: signature, IHDR, gAMA and sRGB, PLTE with its tRNS, the colour-key tRNS, pHYs, tEXt,
// tIME, the IDAT chunks and IEND.
std::expected<std::uint64_t, CodecError> write_encoded(const DecodedImage& image, const PngEncodeOptions& options,
                                                       const pictor::WorkBudgetToken* token,
                                                       std::optional<OutputLimit> limit,
                                                       std::vector<std::uint8_t>& out) {
    PICTOR_TRY(check_cancelled(token));
    if (auto valid = image.validate(); !valid) return std::unexpected(CodecError::from_image_error(valid.error()));
    PICTOR_TRY_ASSIGN(const PngLayout layout, layout_for(image));

    // Samples as written: 16-bit samples are stored least significant byte first and written
    // big-endian.
    const std::span<const std::uint8_t> pixels = image.pixel_bytes();
    std::span<const std::uint8_t> samples = pixels;
    std::vector<std::uint8_t> swapped;
    if (image.mode == ImageMode::L16) {
        swapped.resize(pixels.size());
        for (std::size_t i = 0; i + 1 < pixels.size(); i += 2) {
            if (token != nullptr) PICTOR_TRY(check_cancelled(token));
            swapped[i] = pixels[i + 1];
            swapped[i + 1] = pixels[i];
        }
        samples = swapped;
    }

    // Filtered rows: a filter-type byte, then the row's residuals.
    const std::size_t row_bytes = static_cast<std::size_t>(layout.row_bytes);
    const std::size_t height = image.height;
    // Each filtered row is one filter byte followed by row_bytes residuals. Example: an Rgb8 image
    // 4 pixels wide has row_bytes 12 and stride 13, so three rows fill 39 bytes.
    const std::size_t stride = row_bytes + 1;
    const bool optimize = options.optimize.value_or(false);
    std::vector<std::uint8_t> filtered(stride * height);
    const std::vector<std::uint8_t> zero_row(row_bytes, 0);
    if (samples.size() >= row_bytes) {
        for (std::size_t y = 0; y < height; ++y) {
            PICTOR_TRY(check_cancelled(token));
            const std::span<const std::uint8_t> row = samples.subspan(y * row_bytes, row_bytes);
            // Filters read the unfiltered row above from samples, not from the filtered buffer;
            // the first row reads zero_row.
            const std::uint8_t* prev = y == 0 ? zero_row.data() : samples.data() + (y - 1) * row_bytes;
            std::uint8_t best = kNone;
            // Palette rows always keep filter None; every other mode scores the candidates.
            if (image.mode != ImageMode::P8) {
                std::uint64_t best_score = 0;
                bool first = true;
                // Scores are compared with a strict less-than, so on a tie the earlier candidate
                // in this order wins, None first.
                for (std::uint8_t f : {kNone, kUp, kSub, kAverage, kPaeth}) {
                    // Average is a candidate only when optimize is set.
                    if (f == kAverage && !optimize) continue;
                    PICTOR_TRY_ASSIGN(const std::uint64_t s, score(row, prev, layout.distance, f, token));
                    if (first || s < best_score) {
                        best = f;
                        best_score = s;
                        first = false;
                    }
                }
            }
            std::uint8_t* dst = filtered.data() + y * stride;
            dst[0] = best;
            // The filter byte sits at dst[0], and the residuals follow from dst + 1.
            PICTOR_TRY(in_token_pieces(row_bytes, token, [&](std::size_t b, std::size_t e) {
                filter_dispatch(best, row.data(), prev, layout.distance, b, e, dst + 1);
            }));
        }
    }

    const std::uint8_t level = compression_level(options);
    PICTOR_TRY_ASSIGN(const std::vector<std::uint8_t> stream,
                      compression::deflate::compress_zlib_png_repeated(filtered, stride, height, level, token));
    if (token != nullptr) PICTOR_TRY(check_cancelled(token));

    // IHDR payload: width and height big-endian in bytes 0 to 7, then bit depth and colour type;
    // the last three bytes are the compression, filter and interlace methods, all 0.
    std::uint8_t ihdr[13] = {0, 0, 0, 0, 0, 0, 0, 0, layout.bit_depth, layout.colour_type, 0, 0, 0};
    bytes::store_be32(ihdr, image.width);
    bytes::store_be32(ihdr + 4, image.height);

    PICTOR_TRY_ASSIGN(const std::uint64_t total, png_output_len(image, options, stream.size()));
    // Checked against the computed total before the first byte is appended.
    if (limit && limit->limit < total) {
        return std::unexpected(CodecError::from_image_error(ImageError::limit_exceeded(
            ImageFormat::Png, limit->operation, ResourceLimit::EncodedOutputBytes, limit->limit, total)));
    }
    // The whole file is reserved up front from the same total.
    out.reserve(out.size() + static_cast<std::size_t>(total));

    ChunkWriter w{out, token};
    PICTOR_TRY(w.emit(kSignature));
    PICTOR_TRY(w.write_chunk("IHDR", ihdr));
    PICTOR_TRY(write_requested_ancillary_chunks(options, true, w));
    if (image.mode == ImageMode::P8) {
        if (image.palette) {
            PICTOR_TRY(w.write_chunk("PLTE", image.palette->rgb));
            if (!image.palette->alpha.empty()) PICTOR_TRY(w.write_chunk("tRNS", image.palette->alpha));
        } else {
            // P8 without a palette gets 768 zero bytes, already counted by png_output_len.
            const std::vector<std::uint8_t> black(768, 0);
            PICTOR_TRY(w.write_chunk("PLTE", black));
        }
    }
    // A grey or RGB image's colour key (validation has matched it to the mode).
    if (!image.source.color_key.empty()) PICTOR_TRY(w.write_chunk("tRNS", color_key_payload(image)));
    PICTOR_TRY(write_requested_ancillary_chunks(options, false, w));
    PICTOR_TRY(write_idat_chunks(stream, w));
    PICTOR_TRY(w.write_chunk("IEND", {}));
    // Only the bytes appended by this call, which equals total once every chunk is written.
    return w.length;
}

std::expected<std::vector<std::uint8_t>, CodecError> encode_with_token(const DecodedImage& image,
                                                                       const PngEncodeOptions& options,
                                                                       const pictor::WorkBudgetToken* token) {
    std::vector<std::uint8_t> out;
    // No output limit is applied on this path.
    PICTOR_TRY(write_encoded(image, options, token, std::nullopt, out));
    return out;
}

std::expected<std::vector<std::uint8_t>, CodecError> encode(const DecodedImage& image,
                                                            const PngEncodeOptions& options) {
    // Same as encode_with_token with a null token.
    return encode_with_token(image, options, nullptr);
}

}  // namespace pictor::codecs::png::encode
