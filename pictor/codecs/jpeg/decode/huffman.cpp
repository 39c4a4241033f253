/*
 * Builds the decoding tables of a JPEG Huffman table from its 16 per-length code counts and its
 * symbol list, decodes a symbol by canonical search, and keeps built copies of the four standard
 * tables. build assigns canonical codes length by length and fills three structures: maxcode and
 * valoffset for the search, a 10-bit lookahead that gives length and symbol, and a kValueBits-wide
 * value table whose entries can also carry a coefficient's magnitude. Counts that overflow the
 * code space yield the empty table. Every search of that table ends at length 17, and empty() then
 * reports it.
 */
#include "pictor/codecs/jpeg/decode/huffman.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

#include "pictor/codecs/jpeg/tables.hpp"
#include "pictor/fork_safe.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::jpeg::decode::huffman {

using bit_reader::BitReader;
using error::CodecError;

namespace {

bool equal_definition(const tables::HuffmanDefinition& definition, std::span<const std::uint8_t, 16> counts,
                std::span<const std::uint8_t> symbols) {
    return std::ranges::equal(definition.bits, counts) && std::ranges::equal(definition.values, symbols);
}

HuffTable empty_table() {
    HuffTable t;
    t.values = {0};
    t.lookahead.fill(0x0B00);
    t.maxcode.fill(-1);
    // The sentinel stops the search loop at 17 bits, because any 17-bit code is below it.
    t.maxcode[17] = 0x7FFFFF;
    t.valoffset.fill(0);
    t.value_lut.fill(0);
    return t;
}

// The value-table entries of one code: every window that starts with it.
void fill_values(ValueTable& lut, std::uint64_t code, std::uint32_t len, std::uint8_t symbol) {
    // Every window whose first len bits are this code gets an entry. When the magnitude bits also
    // fit in the spare bits, the entry holds the total length len + size, kHasValue, the symbol in
    // bits 8 to 15 and the signed value from bit 16.
    const std::uint32_t size = symbol & 15, spare = kValueBits - len;
    const std::uint32_t from = static_cast<std::uint32_t>(code) << spare;
    for (std::uint32_t i = 0; i < (std::uint32_t{1} << spare); ++i) {
        std::uint32_t entry = len | std::uint32_t{symbol} << 8;
        if (size != 0 && size <= spare) {
            // The size bits just after the code are decoded as a signed value. Example: with size
            // 2, v = 01 gives 1 - 3 = -2 and v = 10 gives 2.
            const std::uint32_t v = (i >> (spare - size)) & ((std::uint32_t{1} << size) - 1);
            const std::int32_t value =
                (v >> (size - 1)) != 0 ? static_cast<std::int32_t>(v)
                                       : static_cast<std::int32_t>(v) - static_cast<std::int32_t>((1u << size) - 1);
            entry = (len + size) | kHasValue | std::uint32_t{symbol} << 8 | static_cast<std::uint32_t>(value) << 16;
        }
        lut[from + i] = static_cast<std::int32_t>(entry);
    }
}

}  // namespace

HuffTable HuffTable::build(std::span<const std::uint8_t, 16> counts, std::span<const std::uint8_t> symbols) {
    HuffTable t;
    t.maxcode.fill(-1);
    t.maxcode[17] = 0x7FFFFF;
    t.valoffset.fill(0);
    // A lookahead entry of 0x0B00 sends the decoder to the search starting at 11 bits.
    t.lookahead.fill(0x0B00);
    t.value_lut.fill(0);
    std::uint64_t code = 0;
    std::size_t k = 0;
    for (std::uint32_t len = 1; len <= 16; ++len) {
        const std::uint32_t n = counts[len - 1];
        if (n > 0) {
            const std::uint64_t first = code;
            // A code that no longer fits its length means the counts overflow the code space.
            if (code + n - 1 >= (std::uint64_t{1} << len)) return empty_table();
            // valoffset is k - first, so code + valoffset[len] is the index of the code's symbol.
            t.valoffset[len] = numeric::saturating_add<std::int32_t>(static_cast<std::int32_t>(k),
                                                                     -static_cast<std::int32_t>(first));
            for (std::uint32_t i = 0; i < n; ++i, ++k, ++code) {
                // A code past the end of the symbol list gets no entries. The search then reports
                // it as a missing symbol.
                if (len <= kValueBits && k < symbols.size()) fill_values(t.value_lut, code, len, symbols[k]);
                if (len <= 10 && k < symbols.size()) {
                    const std::uint32_t shift = 10 - len;
                    // The length sits in the high byte and the symbol in the low byte. A length of
                    // 10 or less keeps the entry below 0x0B00, which marks a hit.
                    const auto entry = static_cast<std::uint16_t>((len << 8) | symbols[k]);
                    const std::uint64_t from = code << shift;
                    std::fill_n(t.lookahead.begin() + static_cast<std::ptrdiff_t>(from), std::size_t{1} << shift,
                                entry);
                }
            }
            // maxcode holds the last code of this length.
            t.maxcode[len] = static_cast<std::int32_t>(code - 1);
        }
        if (len < 16) code <<= 1;
    }
    t.values.assign(symbols.begin(), symbols.end());
    return t;
}

bool HuffTable::empty() const noexcept {
    // The table counts as empty when no length 1 to 16 has a code.
    return std::all_of(maxcode.begin() + 1, maxcode.begin() + 17, [](std::int32_t m) { return m < 0; });
}

std::expected<std::uint8_t, CodecError> HuffTable::decode_slow(BitReader& reader, std::uint32_t n) const {
    if (reader.bits < n) reader.fill(n);
    std::int32_t code = static_cast<std::int32_t>(reader.read(n));
    std::uint32_t len = n;
    while (code > maxcode[len]) {
        if (reader.bits == 0) reader.fill(1);
        code = static_cast<std::int32_t>((static_cast<std::uint32_t>(code) << 1) | reader.read(1));
        ++len;
    }
    // The search here works as in the fast block decoder, on a BitReader instead of the register
    // reader.
    if (len >= 17) {
        // Longer than any code: category 0 for DC, end of block for AC.
        if (empty()) return std::unexpected(CodecError::malformed("invalid empty JPEG Huffman table"));
        return std::uint8_t{0};
    }
    const std::int64_t index = numeric::saturating_add<std::int32_t>(code, valoffset[len]);
    if (index < 0 || index >= static_cast<std::int64_t>(values.size())) {
        return std::unexpected(CodecError::malformed("JPEG Huffman code references a missing symbol"));
    }
    return values[static_cast<std::size_t>(index)];
}

namespace {

SharedTable make_standard(const tables::HuffmanDefinition& s) {
    return std::make_shared<const HuffTable>(HuffTable::build(s.bits, s.values));
}

}  // namespace

const SharedTable& standard_dc_luma_table() {
    // The cell's get builds the table from its builder on first use, and later calls return the
    // held SharedTable.
    static constinit pictor::fork_safe::OnceValue<SharedTable> cell;
    return cell.get([] { return make_standard(tables::kDcLuminance); });
}
const SharedTable& standard_dc_chroma_table() {
    static constinit pictor::fork_safe::OnceValue<SharedTable> cell;
    return cell.get([] { return make_standard(tables::kDcChrominance); });
}
const SharedTable& standard_ac_luma_table() {
    static constinit pictor::fork_safe::OnceValue<SharedTable> cell;
    return cell.get([] { return make_standard(tables::kAcLuminance); });
}
const SharedTable& standard_ac_chroma_table() {
    static constinit pictor::fork_safe::OnceValue<SharedTable> cell;
    return cell.get([] { return make_standard(tables::kAcChrominance); });
}

// Returns the shared standard table whose class, counts and symbols all match exactly, and null
// for anything else. The symbol counts of 12 and 162 reject other tables before the comparison.
const SharedTable* standard_table_for(std::uint8_t table_class, std::span<const std::uint8_t, 16> counts,
                                      std::span<const std::uint8_t> symbols) {
    if (table_class == 0) {
        if (symbols.size() != 12) return nullptr;
        if (equal_definition(tables::kDcLuminance, counts, symbols)) return &standard_dc_luma_table();
        if (equal_definition(tables::kDcChrominance, counts, symbols)) return &standard_dc_chroma_table();
    } else if (table_class == 1) {
        if (symbols.size() != 162) return nullptr;
        if (equal_definition(tables::kAcLuminance, counts, symbols)) return &standard_ac_luma_table();
        if (equal_definition(tables::kAcChrominance, counts, symbols)) return &standard_ac_chroma_table();
    }
    return nullptr;
}

}  // namespace pictor::codecs::jpeg::decode::huffman
