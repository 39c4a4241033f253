// Whole-stream entries of the matcher-based levels: a zlib header, the blocks, and
// the trailer. The production entries write each block as soon as the match finder
// has filled it (stream_matcher), so no call holds more than one block of tokens;
// stream_from_tokens writes a whole token list at once (the token-list entries).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/compression/zlib_ng/bit_writer.hpp"
#include "pictor/codecs/compression/zlib_ng/block_writer.hpp"
#include "pictor/codecs/compression/zlib_ng/common.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::compression::zlib_ng {

template <class T>
using CodecResult = std::expected<T, CodecError>;

// The two zlib header bytes of a compression level 0..9.
std::array<std::uint8_t, 2> zlib_header(std::uint8_t level) noexcept;

// Succeeds when row_length x row_count equals the input length (without overflow):
// the matchers read exactly the rows they are told about.
CodecResult<void> check_rows(std::uint64_t input_length, std::uint64_t row_length, std::uint64_t row_count);

// Adler-32 of data with one tick before each chunk of at most 5,552 bytes and one at
// the end (nullptr: no ticks, cannot fail).
CodecResult<std::uint32_t> adler32_with(std::span<const std::uint8_t> data, const pictor::WorkBudgetToken* token);
template <class Tick>
bool adler32_ticked(std::span<const std::uint8_t> data, std::uint32_t& out, Tick& tick);

// Appends the pending byte and the big-endian Adler-32 of `input`.
template <class Tick>
bool finish_stream(BitWriter& w, std::span<const std::uint8_t> input, Tick& tick);

// Level 6 (chain 128, nice 128) with the given block bound: 32,767 for PNG, 16,383 for TIFF.
CodecResult<std::vector<std::uint8_t>> compress_level6_repeated(std::span<const std::uint8_t> input,
                                                                 std::uint64_t row_length, std::uint64_t row_count,
                                                                 const pictor::WorkBudgetToken* token,
                                                                 std::uint64_t block_bound);

// Levels 7 and 8 (lazy, good, nice and chain of the level).
CodecResult<std::vector<std::uint8_t>> compress_slow_level(std::span<const std::uint8_t> input,
                                                            std::uint64_t row_length, std::uint64_t row_count,
                                                            std::uint64_t lazy, std::uint64_t good,
                                                            std::uint64_t nice, std::uint64_t chain);
CodecResult<std::vector<std::uint8_t>> compress_slow_level_with_token(
    std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count, std::uint64_t lazy,
    std::uint64_t good, std::uint64_t nice, std::uint64_t chain, const pictor::WorkBudgetToken* token);

// A finished stream at `level` from its token list, cut into blocks of `bound` tokens.
template <class Tick>
bool stream_from_tokens(std::uint8_t level, std::span<const DeflateToken> tokens,
                        std::span<const std::uint8_t> input, std::uint64_t bound, std::vector<std::uint8_t>& out,
                        Tick& tick);

// The finished stream at `level` of matcher `m` driven by `feed(m)`: the header, the
// blocks of at most `bound` tokens each written as soon as they fill (the matcher
// holds one block of tokens at a time), and the trailer.
template <class M, class Feed, class Tick>
bool stream_matcher(M& m, Feed&& feed, std::uint8_t level, std::span<const std::uint8_t> input, std::uint64_t bound,
                    std::vector<std::uint8_t>& out, Tick& tick) {
    const auto hdr = zlib_header(level);
    std::vector<std::uint8_t> prefix;
    // Room for the longest stream the block choice can give (no block comes out more
    // than an eighth longer than its bytes), so that the output is never copied while
    // it grows. Address space only: pages are touched as the stream is written.
    prefix.reserve(input.size() + input.size() / 8 + 1024);
    prefix.push_back(hdr[0]);
    prefix.push_back(hdr[1]);
    BitWriter w(std::move(prefix));
    BlockStream<Tick> blocks{w, input, tick};
    m.token_buffer().stream_to(bound, &BlockStream<Tick>::sink, &blocks);
    if (!feed(m) || !m.token_buffer().finish()) return false;
    if (!tick()) return false;
    if (!finish_stream(w, input, tick)) return false;
    if (!tick()) return false;
    out = std::move(w).finish();
    return true;
}

}  // namespace pictor::codecs::compression::zlib_ng
