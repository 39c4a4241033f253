/*
 * Encodes input given as row_count rows of row_length bytes into a zlib stream at levels 0 to 9.
 * The public entry checks the token, then the level, then the row geometry, and hands levels 6 to
 * 8 to their own token-aware routines in zlib_ng. Every other level goes through run_level with a
 * tick functor: NoTick when there is no token, otherwise TokenTick, whose false return aborts the
 * run and whose recorded error is returned. Level 0 writes stored blocks and level 1 writes
 * fixed-code blocks here, behind the zlib header 0x78 0x01. Levels 2 to 5 and 9 pair a matcher
 * with a row-feeding routine and pass both to zn::stream_matcher.
 */
#include "pictor/codecs/compression/deflate.hpp"

#include <algorithm>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/compression/zlib_ng.hpp"

namespace pictor::codecs::compression::deflate {

namespace zn = pictor::codecs::compression::zlib_ng;
using error::CodecError;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint64_t kBlockBound = 32767;
// Level 0 closes a block only once at least this many bytes are pending at a row boundary. With
// 100,000-byte rows, the first row yields a 65,535-byte block, then a 34,465-byte block, because
// 34,465 is still at least 32,768.
constexpr std::uint64_t kStoredFlush = 32768;  // pending bytes that make a level-0 block
// The largest LEN a stored block's 16-bit field can hold. Level 0 caps every block at it, and
// write_stored_block_bounded_with_token rejects larger data.
constexpr std::uint64_t kStoredMax = 65535;
// stored_block copies in pieces of this size and ticks after each one. A 65,535-byte block costs
// 64 ticks, and an empty block costs none.
constexpr std::size_t kPiece = 1024;

// Writes a whole header byte (BFINAL in bit 0, BTYPE 00, padding zero), so the output must already
// be byte-aligned, as it is after the zlib header and after earlier stored blocks. LEN and NLEN
// are truncated to 16 bits, so callers must keep data at or below kStoredMax.
template <class Tick>
bool stored_block(Bytes& out, std::span<const std::uint8_t> data, bool final, Tick& tick) {
    const std::size_t s = data.size();
    out.push_back(final ? 0x01 : 0x00);
    bytes::append_le16(out, static_cast<std::uint16_t>(s));
    bytes::append_le16(out, static_cast<std::uint16_t>(~s));
    for (std::size_t off = 0; off < s; off += kPiece) {
        const std::size_t k = std::min(kPiece, s - off);
        out.insert(out.end(), data.begin() + off, data.begin() + off + k);
        if (!tick()) return false;
    }
    return true;
}

// zn::adler32_ticked fills `a` from the whole input. On a failing tick nothing is appended;
// otherwise the sum is written big-endian, as zlib's trailer requires.
template <class Tick>
bool append_trailer(Bytes& out, std::span<const std::uint8_t> input, Tick& tick) {
    std::uint32_t a = 0;
    if (!zn::adler32_ticked(input, a, tick)) return false;
    bytes::append_be32(out, a);
    return true;
}

// Level 0: stored blocks only, flushed at row boundaries once 32,768 bytes are pending.
template <class Tick>
bool level0(std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count, Bytes& out,
            Tick& tick) {
    // CMF 0x78 and FLG 0x01 give 30,721 = 31 × 991, which passes the FCHECK rule the decoder
    // applies.
    out = {0x78, 0x01};
    // Reserves the input, plus five header bytes per 32,768 input bytes, plus 16 for the zlib
    // header, the final block's header and the trailer. For 100,000 input bytes that is 100,000 +
    // 15 + 16.
    out.reserve(input.size() + input.size() / kStoredFlush * 5 + 16);
    // `done` is the count of bytes already placed in stored blocks; `avail` is the count the rows
    // fed so far make available.
    std::uint64_t done = 0, avail = 0;
    for (std::uint64_t r = 0; r < zn::rows_to_feed(row_length, row_count); ++r) {
        if (!tick()) return false;
        avail += row_length;
        // Block boundaries depend on where rows end, which is why the level-0 output depends on
        // row_length. With 50,000-byte rows, every row closes one 50,000-byte block.
        while (avail - done >= kStoredFlush) {
            if (!tick()) return false;
            const std::uint64_t end = std::min(done + kStoredMax, avail);
            if (!stored_block(out, input.subspan(done, end - done), false, tick)) return false;
            done = end;
        }
    }
    // The final block takes whatever is left, which may be nothing: a five-byte block with LEN 0
    // when the last flush emptied the pending bytes.
    if (!stored_block(out, input.subspan(done), true, tick)) return false;
    return append_trailer(out, input, tick);
}

// Level 1 codes each token with the fixed code as soon as it is found: the tokens of
// the calls without the finish flag form one non-final block (when there are any),
// those of the finishing call the final block.
template <class Tick>
struct Level1Sink {
    // Shared with the BitWriter that level1 later finishes; the sink only appends bits to it.
    zn::BitWriter& w;
    Tick& tick;
    // Cleared by a failing tick inside a token callback. The token is still written, and
    // SinkAwareTick ends the run at its next check.
    bool ok = true;
    // Whether the non-final fixed block's header has been written. It stays false when the run
    // produces no tokens before finishing, so no empty non-final block appears.
    bool first_open = false;
    bool finishing = false;
    // Writes the value 2 in three bits (BFINAL 0, BTYPE 01) before the first token that comes
    // before finishing. Once finishing is set it writes nothing, so later tokens land in the final
    // block.
    void open() {
        if (!finishing && !first_open) {
            w.write_bits(0u | (1u << 1), 3);
            first_open = true;
        }
    }
    void literal(std::uint8_t b) {
        if (!tick()) ok = false;
        open();
        zn::FixedTokenWriter{w}.literal(b);
    }
    void match(std::uint64_t len, std::uint64_t dist) {
        if (!tick()) ok = false;
        open();
        zn::FixedTokenWriter{w}.match(len, dist);
    }
    // Closes the non-final block, if one was opened, with end-of-block, then opens the final fixed
    // block with the value 3 (BFINAL 1, BTYPE 01).
    void begin_finish() {
        if (first_open) zn::FixedTokenWriter{w}.end_block();
        finishing = true;
        w.write_bits(1u | (1u << 1), 3);
    }
};

// Stops the level-1 run at the first failing tick of the sink as well.
template <class Tick>
struct SinkAwareTick {
    Tick& inner;
    // Held by reference, so a failure recorded inside a sink callback is seen at the run's next
    // tick. The && short-circuits, so the inner tick is not charged again after that.
    const bool& sink_ok;
    bool operator()() { return sink_ok && inner(); }
};

template <class Tick>
bool level1(std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count, Bytes& out,
            Tick& tick) {
    // Room for the longest stream (fixed codes spend at most 9 bits per byte), so the
    // output is never copied while it grows; pages are touched only as written.
    Bytes prefix;
    // A fixed code spends at most 9 bits per byte, so input × 9/8 plus room for the header and
    // trailer suffices. For 8,000 bytes that is 9,000 + 1,024.
    prefix.reserve(input.size() + input.size() / 8 + 1024);
    prefix.push_back(0x78);
    prefix.push_back(0x01);
    // The BitWriter takes over the buffer that already holds the zlib header and appends its bits
    // after it.
    zn::BitWriter w(std::move(prefix));
    Level1Sink<Tick> sink{w, tick};
    SinkAwareTick<Tick> t{tick, sink.ok};
    // Fails on either a tick that run_level1 saw or one recorded inside the sink.
    if (!zn::run_level1(input, row_length, row_count, sink, t) || !sink.ok) return false;
    // Writes the end-of-block code that closes the last block before the stream is finished.
    zn::FixedTokenWriter{w}.end_block();
    if (!zn::finish_stream(w, input, tick)) return false;
    // `out` is assigned only on success; on failure it is left as the caller passed it.
    out = std::move(w).finish();
    return true;
}

// Only levels 2 to 5 and 9 reach this from the public entry: 0 and 1 are taken by run_level, 6 to
// 8 return earlier, and levels above 9 are rejected. Levels 2 to 4 share Level3Matcher with
// different arguments, and each case hands stream_matcher the matcher together with the routine
// that feeds it rows.
template <class Tick>
bool matcher_level(std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count,
                   std::uint8_t level, Bytes& out, Tick& tick) {
    // Builds a Level3Matcher from the four arguments as they stand and streams it with
    // feed_early_matcher.
    const auto early = [&](std::uint64_t chain, std::uint64_t nice, std::uint64_t insert_limit, bool fast) {
        zn::Level3Matcher m(input, chain, nice, insert_limit, fast);
        return zn::stream_matcher(
            m, [&](zn::Level3Matcher& mm) { return zn::feed_early_matcher(mm, row_length, row_count, tick); }, level,
            input, kBlockBound, out, tick);
    };
    switch (level) {
        case 2: return early(4, 8, 4, true);
        case 3: return early(6, 16, 6, false);
        case 4: return early(24, 32, 12, false);
        case 5: {
            zn::Level6Matcher m(input, 32, 32);
            return zn::stream_matcher(
                m, [&](zn::Level6Matcher& mm) { return zn::feed_level6(mm, row_length, row_count, tick); }, level,
                input, kBlockBound, out, tick);
        }
        case 9: {
            zn::Level9Matcher m(input);
            return zn::stream_matcher(
                m, [&](zn::Level9Matcher& mm) { return zn::feed_lazy_rows(mm, row_length, row_count, tick); },
                level, input, kBlockBound, out, tick);
        }
        default: return false;
    }
}

template <class Tick>
bool run_level(std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count,
               std::uint8_t level, Bytes& out, Tick& tick) {
    switch (level) {
        case 0: return level0(input, row_length, row_count, out, tick);
        case 1: return level1(input, row_length, row_count, out, tick);
        default: return matcher_level(input, row_length, row_count, level, out, tick);
    }
}

}  // namespace

// The token is checked first, so a cancelled token fails even with bad arguments; the level is
// then checked before the row geometry. The numeric arguments for levels 7 and 8 are passed
// through to zlib_ng unchanged.
std::expected<std::vector<std::uint8_t>, CodecError> compress_zlib_png_repeated(std::span<const std::uint8_t> input,
                                                                               std::uint64_t row_length,
                                                                               std::uint64_t row_count,
                                                                               std::uint8_t level,
                                                                               const pictor::WorkBudgetToken* token) {
    if (auto r = error::check_cancelled(token); !r) return std::unexpected(r.error());
    if (level > 9) {
        return std::unexpected(CodecError::parameter("invalid compression input: compression level is outside 0..=9"));
    }
    if (auto r = zn::check_rows(input.size(), row_length, row_count); !r) return std::unexpected(r.error());
    if (level == 6) return zn::compress_level6_repeated(input, row_length, row_count, token, kBlockBound);
    if (level == 7) return zn::compress_slow_level_with_token(input, row_length, row_count, 32, 8, 128, 256, token);
    if (level == 8) return zn::compress_slow_level_with_token(input, row_length, row_count, 128, 32, 258, 1024, token);

    Bytes out;
    // Without a token, NoTick is used and no work units are counted.
    if (!token) {
        zn::NoTick t;
        run_level(input, row_length, row_count, level, out, t);
        return out;
    }
    // TokenTick starts with an empty error; when a run fails, the error it recorded is moved into
    // the result.
    zn::TokenTick t{token, {}};
    if (!run_level(input, row_length, row_count, level, out, t)) return std::unexpected(std::move(*t.error));
    return out;
}

std::expected<std::uint32_t, CodecError> adler32_with_token(std::span<const std::uint8_t> data,
                                                            const pictor::WorkBudgetToken* token) {
    return zn::adler32_with(data, token);
}

std::expected<void, CodecError> write_stored_block_bounded_with_token(std::vector<std::uint8_t>& out,
                                                                      std::span<const std::uint8_t> data, bool final,
                                                                      const pictor::WorkBudgetToken* token) {
    // Checked before stored_block, which would otherwise truncate LEN to 16 bits; a 70,000-byte
    // span is rejected here. The block is appended to `out` without clearing it, so the caller
    // keeps `out` byte-aligned.
    if (data.size() > kStoredMax) {
        return std::unexpected(CodecError::parameter("invalid compression input: stored block exceeds 65535 bytes"));
    }
    zn::TokenTick t{token, {}};
    if (!stored_block(out, data, final, t)) return std::unexpected(std::move(*t.error));
    return {};
}

}  // namespace pictor::codecs::compression::deflate
