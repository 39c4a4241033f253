// The zlib stream decoder: RFC 1950 wrapper around RFC 1951 DEFLATE data.
//
// Its functions belong to namespace pictor::codecs::compression::deflate, which also holds
// the encoder's stream driver (in the encoder's own files); the decoder's half lives in
// this file pair so that decoder and encoder stay apart.
//
// The decoder is table-driven (two-level lookup tables, a 64-bit bit buffer) but gives
// the results of a bit-at-a-time reader that searches a list of codes: the same output,
// the same error for every defect (including which error a truncated stream gives: a
// read past the DEFLATE data is NeedMore, even where the bits read so far already form
// no code, as long as the table's longest code would reach past the end), and the same
// work-budget ticks.
//
// A dynamic block whose distance code lengths are all zero is valid DEFLATE (an
// all-literal block) and is accepted; such a block fails only if it then decodes a
// distance symbol, with "Huffman code is not present in the table".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::compression::deflate {

// The result of a successful inflate: the output bytes and whether the output limit
// stopped the decoder (then `bytes` holds exactly `limit` bytes, the rest of the stream
// was not read and the Adler-32 trailer was not checked).
struct InflateOutput {
    std::vector<std::uint8_t> bytes;
    bool limit_reached = false;
    // Bytes after the zlib trailer (only the prefix form below reports them).
    std::uint64_t trailing_bytes = 0;
};

// Inflates the whole zlib stream in `data` (2-byte header, DEFLATE data, 4-byte trailer
// taken as the last four bytes of `data`), producing at most `limit` bytes. With a token,
// one unit of work is checked once per call, once per block, after a dynamic block's
// tables, every 1024 output bytes within a block, at the end of each compressed block or
// stored block, and per 5,552 bytes of the checksum; nullptr: no checks.
std::expected<InflateOutput, error::CodecError> decompress_zlib_with_limit_and_token(
    std::span<const std::uint8_t> data, std::uint64_t limit, const pictor::WorkBudgetToken* token);

// As above, except that the stream may be followed by other bytes: the trailer is
// the four bytes after the end of the DEFLATE data (the last four bytes of `data`
// when fewer than four follow that end), and the bytes after it are counted in
// `trailing_bytes`, never read.
std::expected<InflateOutput, error::CodecError> decompress_zlib_prefix_with_limit_and_token(
    std::span<const std::uint8_t> data, std::uint64_t limit, const pictor::WorkBudgetToken* token);

// Receives inflated output in order, in pieces; returns false to stop inflating.
using InflateSink = std::function<bool(std::span<const std::uint8_t>)>;

struct InflateSinkResult {
    std::uint64_t total_bytes = 0;  // handed to the sink
    bool limit_reached = false;
    bool stopped = false;  // the sink returned false; nothing after that was checked
    std::uint64_t trailing_bytes = 0;
};

// The prefix form above, handing the output to `sink` as it is made instead of
// returning it: the decoder holds only its 32 KiB window and a little more, so
// a caller that consumes the output row by row never holds all of it. The
// results, errors and work-budget units are those of the prefix form (the
// checksum's units come after all output); the Adler-32 trailer is checked
// over what the sink received.
std::expected<InflateSinkResult, error::CodecError> decompress_zlib_prefix_to_sink(
    std::span<const std::uint8_t> data, std::uint64_t limit, const pictor::WorkBudgetToken* token,
    const InflateSink& sink);

// The whole-input form (decompress_zlib_with_limit_and_token: the trailer is the last
// four bytes of `data`) handing its output to `sink` in the same way, with the same
// results, errors and work-budget units.
std::expected<InflateSinkResult, error::CodecError> decompress_zlib_to_sink(
    std::span<const std::uint8_t> data, std::uint64_t limit, const pictor::WorkBudgetToken* token,
    const InflateSink& sink);

// Adler-32 (RFC 1950) of `data`. With a token the data is taken in chunks of at most
// 5,552 bytes, one unit checked before each chunk and one after the last (one in all for
// empty data); without a token nothing is checked and the call cannot fail.
std::expected<std::uint32_t, error::CodecError> adler32_with_optional_token(
    std::span<const std::uint8_t> data, const pictor::WorkBudgetToken* token);

}  // namespace pictor::codecs::compression::deflate
