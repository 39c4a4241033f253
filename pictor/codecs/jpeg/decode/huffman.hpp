// The decoder's Huffman table: built once from a DHT's code counts and symbols, decoded
// through a 10-bit lookahead with a canonical bit-by-bit search behind it, and a value table
// that gives a short code's symbol with its magnitude in one look-up. The four standard
// tables are built once per process and shared by every file that carries them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/decode/bit_reader.hpp"

namespace pictor::codecs::jpeg::decode::huffman {

// The one-lookup table of every Huffman table, indexed by the next `kValueBits` bits. An
// entry holds the code's symbol and, when the code and the magnitude bits its symbol's low
// nibble asks for both lie within those bits, the signed value they code:
//   length | kHasValue | symbol << 8 | value << 16
// where length is the code length plus the magnitude size when the value is there, the code
// length alone otherwise. 0: no code of at most `kValueBits` bits starts the window (a longer
// code, or one whose symbol the table lacks), so the symbol is searched for the usual way.
// The length (at most `kValueBits`) is the entry's low six bits: a 64-bit shift by the whole
// entry's low six bits needs no masking first, which keeps the step from one code to the
// next short.
// Eleven bits: a window of twelve no longer fits the first-level cache with the other tables
// and is slower; ten leaves more codes with their magnitudes to the two-step path.
inline constexpr std::uint32_t kValueBits = 11;
inline constexpr std::uint32_t kLengthMask = 63;
inline constexpr std::uint32_t kHasValue = 1u << 6;
using ValueTable = std::array<std::int32_t, std::size_t{1} << kValueBits>;

struct HuffTable {
    std::vector<std::uint8_t> values;           // the symbols in DHT order
    std::array<std::uint16_t, 1024> lookahead;  // length << 8 | symbol; 0x0B00 when no code of <= 10 bits
    std::array<std::int32_t, 18> maxcode;       // per length; -1 without codes; [17] = 0x7FFFFF sentinel
    std::array<std::int32_t, 18> valoffset;     // index of the first symbol of a length minus its first code
    ValueTable value_lut;                       // see `ValueTable`

    // Never fails: counts whose codes overflow their length give an empty table, which
    // fails only when a symbol is asked of it.
    static HuffTable build(std::span<const std::uint8_t, 16> counts, std::span<const std::uint8_t> symbols);

    // No code of any length.
    bool empty() const noexcept;

    // Canonical search starting with n bits (1..17).
    std::expected<std::uint8_t, error::CodecError> decode_slow(bit_reader::BitReader& reader, std::uint32_t n) const;
};

// One symbol: the lookahead inline for codes of ten bits or fewer, the table's own search
// for longer codes, the end of the data and its errors. Inline: every coefficient of every
// scan goes through it.
inline std::expected<std::uint8_t, error::CodecError> decode_symbol(const HuffTable& table,
                                                                    bit_reader::BitReader& reader) {
    if (reader.bits <= 9) reader.fill(0);
    if (reader.bits < 10) return table.decode_slow(reader, 1);
    const std::uint16_t e = table.lookahead[reader.peek(10)];
    if (e < 0x0B00) {
        reader.consume(e >> 8);
        return static_cast<std::uint8_t>(e & 0xFF);
    }
    return table.decode_slow(reader, e >> 8);
}

using SharedTable = std::shared_ptr<const HuffTable>;

// The standard tables, built on first use and never freed.
const SharedTable& standard_dc_luma_table();
const SharedTable& standard_dc_chroma_table();
const SharedTable& standard_ac_luma_table();
const SharedTable& standard_ac_chroma_table();

// Which standard table a DHT's class, counts and symbols equal, if any (class 0: DC,
// class 1: AC; other classes never match).
const SharedTable* standard_table_for(std::uint8_t table_class, std::span<const std::uint8_t, 16> counts,
                                      std::span<const std::uint8_t> symbols);

}  // namespace pictor::codecs::jpeg::decode::huffman
