/*
 * Out-of-line parts of the fast block decoder: the conversion of a block Fault into a codec error,
 * and the canonical Huffman search that the inline lookahead falls back to for long codes, the end
 * of the data, or codes with no match.
 */
#include "pictor/codecs/jpeg/decode/fast_block.hpp"

namespace pictor::codecs::jpeg::decode::fast_block {

error::CodecError fault_error(Fault f) {
    switch (f) {
        case Fault::dc_category: return error::CodecError::malformed("invalid JPEG DC coefficient category");
        case Fault::ac_run: return error::CodecError::malformed("invalid JPEG AC run-length symbol");
        case Fault::empty_table: return error::CodecError::malformed("invalid empty JPEG Huffman table");
        case Fault::missing_symbol:
        // The missing_symbol and none cases share the message below.
        case Fault::none: break;
    }
    return error::CodecError::malformed("JPEG Huffman code references a missing symbol");
}

// The search starts from n bits and adds one bit at a time while the code exceeds maxcode for its
// length. The sentinel maxcode[17] stops it at 17 bits. Where the data has ended, ensure supplies
// zero bits.
Reader decode_slow(const huffman::HuffTable& t, Reader r, std::uint32_t n, std::uint8_t& symbol,
                   Fault& fault) noexcept {
    r.ensure(n);
    std::int32_t code = static_cast<std::int32_t>(r.peek(n));
    r.consume(n);
    std::uint32_t len = n;
    while (code > t.maxcode[len]) {
        r.ensure(1);
        code = static_cast<std::int32_t>((static_cast<std::uint32_t>(code) << 1) | r.peek(1));
        r.consume(1);
        ++len;
    }
    fault = Fault::none;
    // Reaching 17 bits means no code matched.
    if (len >= 17) {
        // Longer than any code: category 0 for DC, end of block for AC.
        if (t.empty()) {
            fault = Fault::empty_table;
        } else {
            symbol = 0;
        }
        return r;
    }
    // Adding valoffset[len] turns the code into an index into values. An index out of range, for
    // example when the counts promise more codes than there are symbols, becomes missing_symbol.
    const std::int64_t index = numeric::saturating_add<std::int32_t>(code, t.valoffset[len]);
    if (index < 0 || index >= static_cast<std::int64_t>(t.values.size())) {
        fault = Fault::missing_symbol;
        return r;
    }
    symbol = t.values[static_cast<std::size_t>(index)];
    return r;
}

}  // namespace pictor::codecs::jpeg::decode::fast_block
