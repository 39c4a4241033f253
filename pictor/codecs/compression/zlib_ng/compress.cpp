/*
 * Builds whole zlib streams: two header bytes picked by level, then DEFLATE blocks from a matcher
 * or a token list, then the byte-aligned big-endian Adler-32 of the input. Each public entry first
 * checks that the row length times the row count equals the input length. It then runs one
 * template with NoTick when no token is given, or with TokenTick when one is. When the TokenTick
 * run returns false, its kept error becomes the unexpected result. Ticks fall before each checksum
 * chunk, between the blocks and the trailer, and once at the end.
 */
#include "pictor/codecs/compression/zlib_ng/compress.hpp"

#include <algorithm>
#include <type_traits>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/compression/adler32.hpp"
#include "pictor/codecs/compression/zlib_ng/block_writer.hpp"
#include "pictor/codecs/compression/zlib_ng/lazy.hpp"
#include "pictor/codecs/compression/zlib_ng/level6.hpp"

namespace pictor::codecs::compression::zlib_ng {

namespace {
// The token bound of every level 7/8 block; level 6 takes its bound from the caller instead.
constexpr std::uint64_t kPngBlockBound = 32767;
constexpr std::uint64_t kLevel6Chain = 128;
constexpr std::uint64_t kLevel6Nice = 128;

// Called only after a TokenTick routine returned false, so t.error is engaged; the kept error is
// moved into the result.
template <class T>
CodecResult<T> tick_error(TokenTick& t) {
    return std::unexpected(std::move(*t.error));
}
}  // namespace

std::array<std::uint8_t, 2> zlib_header(std::uint8_t level) noexcept {
    // Four header pairs: levels 0-1, 2-5, 6, and 7 or more, which includes any value past 9.
    if (level <= 1) return {0x78, 0x01};
    if (level <= 5) return {0x78, 0x5E};
    if (level == 6) return {0x78, 0x9C};
    return {0x78, 0xDA};
}

CodecResult<void> check_rows(std::uint64_t input_length, std::uint64_t row_length, std::uint64_t row_count) {
    std::uint64_t total = 0;
    // The builtin flags a product that wraps past 2^64 - 1, so an overflowing row count fails
    // instead of matching input_length by accident.
    if (__builtin_mul_overflow(row_length, row_count, &total) || total != input_length) {
        return std::unexpected(CodecError::parameter(
            "invalid compression input: input length is not row length times row count"));
    }
    return {};
}

template <class Tick>
bool adler32_ticked(std::span<const std::uint8_t> data, std::uint32_t& out, Tick& tick) {
    std::uint32_t a = 1;
    // With a chunk of 5,552 bytes, 12,000 bytes give chunks of 5,552, 5,552 and 896, so four ticks
    // in all. Empty input gives only the final tick, and the result is 1.
    for (std::size_t off = 0; off < data.size(); off += adler32::kChunk) {
        if (!tick()) return false;
        const std::size_t k = std::min(adler32::kChunk, data.size() - off);
        a = adler32::update(a, data.subspan(off, k));
    }
    if (!tick()) return false;
    out = a;
    return true;
}

CodecResult<std::uint32_t> adler32_with(std::span<const std::uint8_t> data, const pictor::WorkBudgetToken* token) {
    // Without a token the plain checksum runs in one pass and cannot fail.
    if (!token) return adler32::adler32(data);
    TokenTick t{token, {}};
    std::uint32_t v = 0;
    if (!adler32_ticked(data, v, t)) return tick_error<std::uint32_t>(t);
    return v;
}

template <class Tick>
bool finish_stream(BitWriter& w, std::span<const std::uint8_t> input, Tick& tick) {
    // The trailer must start on a byte, so pending bits are padded out first.
    w.align_to_byte();
    std::uint32_t a = 0;
    // NoTick's ticks never fail, so the chunked loop is skipped.
    if constexpr (std::is_same_v<Tick, NoTick>) {
        a = adler32::adler32(input);
    } else {
        if (!adler32_ticked(input, a, tick)) return false;
    }
    std::uint8_t be[4];
    bytes::store_be32(be, a);
    w.append_bytes(be);
    return true;
}

template <class Tick>
bool stream_from_tokens(std::uint8_t level, std::span<const DeflateToken> tokens,
                        std::span<const std::uint8_t> input, std::uint64_t bound, std::vector<std::uint8_t>& out,
                        Tick& tick) {
    const auto hdr = zlib_header(level);
    // The writer starts holding the two header bytes, so the first block follows them directly.
    BitWriter w(std::vector<std::uint8_t>{hdr[0], hdr[1]});
    if (!emit_blocks_over(tokens, input, bound, w, tick)) return false;
    if (!tick()) return false;
    if (!finish_stream(w, input, tick)) return false;
    if (!tick()) return false;
    out = std::move(w).finish();
    return true;
}

namespace {
template <class Tick>
bool level6_stream(std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count,
                   std::uint64_t bound, std::vector<std::uint8_t>& out, Tick& tick) {
    Level6Matcher m(input, kLevel6Chain, kLevel6Nice);
    // The feed lambda captures the same tick that BlockStream uses, so a failed tick in matching
    // or in block writing ends the stream.
    return stream_matcher(
        m, [&](Level6Matcher& mm) { return feed_level6(mm, row_length, row_count, tick); }, 6, input, bound, out,
        tick);
}

template <class Tick>
bool slow_stream(std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count,
                 std::uint64_t lazy, std::uint64_t good, std::uint64_t nice, std::uint64_t chain,
                 std::vector<std::uint8_t>& out, Tick& tick) {
    SlowMatcher m(input, lazy, good, nice, chain);
    // The level-7 header pair also covers level 8, since both fall in the 7-or-more group.
    return stream_matcher(
        m, [&](SlowMatcher& mm) { return feed_lazy_rows(mm, row_length, row_count, tick); }, 7, input,
        kPngBlockBound, out, tick);
}
}  // namespace

CodecResult<std::vector<std::uint8_t>> compress_level6_repeated(std::span<const std::uint8_t> input,
                                                                 std::uint64_t row_length, std::uint64_t row_count,
                                                                 const pictor::WorkBudgetToken* token,
                                                                 std::uint64_t block_bound) {
    if (auto r = check_rows(input.size(), row_length, row_count); !r) return std::unexpected(r.error());
    std::vector<std::uint8_t> out;
    // A NoTick run cannot fail, so its bool result is not checked.
    if (!token) {
        NoTick t;
        level6_stream(input, row_length, row_count, block_bound, out, t);
        return out;
    }
    TokenTick t{token, {}};
    if (!level6_stream(input, row_length, row_count, block_bound, out, t)) return tick_error<std::vector<std::uint8_t>>(t);
    return out;
}

CodecResult<std::vector<std::uint8_t>> compress_slow_level(std::span<const std::uint8_t> input,
                                                            std::uint64_t row_length, std::uint64_t row_count,
                                                            std::uint64_t lazy, std::uint64_t good,
                                                            std::uint64_t nice, std::uint64_t chain) {
    // nullptr selects the NoTick path of the token entry.
    return compress_slow_level_with_token(input, row_length, row_count, lazy, good, nice, chain, nullptr);
}

CodecResult<std::vector<std::uint8_t>> compress_slow_level_with_token(
    std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count, std::uint64_t lazy,
    std::uint64_t good, std::uint64_t nice, std::uint64_t chain, const pictor::WorkBudgetToken* token) {
    if (auto r = check_rows(input.size(), row_length, row_count); !r) return std::unexpected(r.error());
    std::vector<std::uint8_t> out;
    if (!token) {
        NoTick t;
        slow_stream(input, row_length, row_count, lazy, good, nice, chain, out, t);
        return out;
    }
    TokenTick t{token, {}};
    if (!slow_stream(input, row_length, row_count, lazy, good, nice, chain, out, t))
        return tick_error<std::vector<std::uint8_t>>(t);
    return out;
}

// Explicit instantiations for both tick policies, because these templates are declared in
// compress.hpp but defined only here.
template bool adler32_ticked<NoTick>(std::span<const std::uint8_t>, std::uint32_t&, NoTick&);
template bool adler32_ticked<TokenTick>(std::span<const std::uint8_t>, std::uint32_t&, TokenTick&);
template bool finish_stream<NoTick>(BitWriter&, std::span<const std::uint8_t>, NoTick&);
template bool finish_stream<TokenTick>(BitWriter&, std::span<const std::uint8_t>, TokenTick&);
template bool stream_from_tokens<NoTick>(std::uint8_t, std::span<const DeflateToken>, std::span<const std::uint8_t>,
                                         std::uint64_t, std::vector<std::uint8_t>&, NoTick&);
template bool stream_from_tokens<TokenTick>(std::uint8_t, std::span<const DeflateToken>,
                                            std::span<const std::uint8_t>, std::uint64_t,
                                            std::vector<std::uint8_t>&, TokenTick&);

}  // namespace pictor::codecs::compression::zlib_ng
