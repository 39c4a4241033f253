// FillOrder 2: strips and tiles whose bytes hold their bits least significant first.
// Every byte is bit-reversed as it is read, before any decompression, so the rest of
// the decoder sees the usual order whatever the compression, depth or layout.
#pragma once

#include <cstdint>
#include <span>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::tiff::fill_order {

// The byte with its bits in the opposite order.
std::uint8_t reversed(std::uint8_t byte) noexcept;

// Writes the bytes of `in`, each bit-reversed, to `out` (of the same length).
void reverse_into(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) noexcept;

// Bit-reverses every byte of `buf` in place; with a token, one unit of work per
// 1024 bytes, as the other byte rewrites of a decode.
error::CodecResult<void> reverse_in_place(types::PixelBytes& buf, const WorkBudgetToken* token);

}  // namespace pictor::codecs::tiff::fill_order
