// The zlib stream encoder: ten compression levels (0 to 9), each producing one exact
// byte sequence for a given input, row split and level.
//
// The input is described as a run of equal rows (a PNG's filtered scanlines, a TIFF
// strip's rows): the match finder is fed row by row and consumes input only while at
// least 262 bytes lie ahead of it, so the output depends on the row length as well as
// on the bytes. Every stream inflates back to the input.
//
// The zlib decoder of the same module lives in inflate.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::compression::deflate {

// The finished zlib stream of `input` (row_length x row_count bytes) at `level`.
// With a token, one unit of work is checked at each step of the encoder (nullptr: no
// checks). Fails with Parameter on a level above 9 or when the input length is not
// row_length x row_count; with a token, also with the token's error.
std::expected<std::vector<std::uint8_t>, error::CodecError> compress_zlib_png_repeated(
    std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count, std::uint8_t level,
    const pictor::WorkBudgetToken* token = nullptr);

// Adler-32 of data; with a token one unit before each chunk of 5,552 bytes and one
// at the end.
std::expected<std::uint32_t, error::CodecError> adler32_with_token(std::span<const std::uint8_t> data,
                                                                    const pictor::WorkBudgetToken* token);

// Appends one byte-aligned stored block (at most 65,535 bytes) to `out`; with a token
// one unit per piece of 1,024 bytes.
std::expected<void, error::CodecError> write_stored_block_bounded_with_token(std::vector<std::uint8_t>& out,
                                                                            std::span<const std::uint8_t> data,
                                                                            bool final,
                                                                            const pictor::WorkBudgetToken* token);

}  // namespace pictor::codecs::compression::deflate
