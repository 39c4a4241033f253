#include "pictor/codecs/jpeg/decode/fast_block.hpp"

namespace pictor::codecs::jpeg::decode::fast_block {

error::CodecError fault_error(Fault f) {
    switch (f) {
        case Fault::dc_category: return error::CodecError::malformed("invalid JPEG DC coefficient category");
        case Fault::ac_run: return error::CodecError::malformed("invalid JPEG AC run-length symbol");
        case Fault::empty_table: return error::CodecError::malformed("invalid empty JPEG Huffman table");
        case Fault::missing_symbol:
        case Fault::none: break;
    }
    return error::CodecError::malformed("JPEG Huffman code references a missing symbol");
}

void Reader::refill_slow() noexcept {
    while (bits <= 48 && pos < end) {
        const std::uint8_t b = data[pos++];
        if (b != 0xFF) {
            acc = (acc << 8) | b;
            bits += 8;
            continue;
        }
        while (pos < end && data[pos] == 0xFF) ++pos;
        if (pos >= end) break;
        if (data[pos] != 0x00) break;  // a marker: its code byte stays unread
        ++pos;
        acc = (acc << 8) | 0xFF;
        bits += 8;
    }
}

Fault decode_slow(const huffman::HuffTable& t, Reader& r, std::uint32_t n, std::uint8_t& symbol) noexcept {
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
    if (len >= 17) {
        // Longer than any code: category 0 for DC, end of block for AC.
        if (t.empty()) return Fault::empty_table;
        symbol = 0;
        return Fault::none;
    }
    const std::int64_t index = numeric::saturating_add<std::int32_t>(code, t.valoffset[len]);
    if (index < 0 || index >= static_cast<std::int64_t>(t.values.size())) return Fault::missing_symbol;
    symbol = t.values[static_cast<std::size_t>(index)];
    return Fault::none;
}

}  // namespace pictor::codecs::jpeg::decode::fast_block
