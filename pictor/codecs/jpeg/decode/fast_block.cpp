#include "pictor/codecs/jpeg/decode/fast_block.hpp"

namespace pictor::codecs::jpeg::decode::fast_block {

namespace {

// The first symbol of a 12-bit window by the table's canonical codes (lengths 1..12).
SingleAcTable build_single(const huffman::HuffTable& t) {
    SingleAcTable table{};
    for (std::uint32_t w = 0; w < 4096; ++w) {
        for (std::uint32_t len = 1; len <= 12; ++len) {
            const std::int32_t code = static_cast<std::int32_t>(w >> (12 - len));
            if (t.maxcode[len] < 0 || code > t.maxcode[len]) continue;
            const std::int64_t index = std::int64_t{code} + t.valoffset[len];
            if (index < 0 || index >= static_cast<std::int64_t>(t.values.size())) break;
            const std::uint32_t rs = t.values[static_cast<std::size_t>(index)];
            const std::uint32_t run = rs >> 4, size = rs & 15;
            if (rs == 0x00) {
                table[w] = static_cast<std::uint16_t>(len << 8 | kSingleEndOfBlock << 12);
            } else if (rs == 0xF0) {
                table[w] = static_cast<std::uint16_t>(len << 8 | kSingleZeroRun << 12);
            } else if (size != 0 && len + size <= 12) {
                table[w] = static_cast<std::uint16_t>(size | run << 4 | (len + size) << 8 | kSingleCoefficient << 12);
            }
            break;
        }
    }
    return table;
}

}  // namespace

const SingleAcTable* single_ac_table(const huffman::HuffTable& ac) noexcept {
    if (ac.fast_ac == &huffman::standard_ac_luma_fast_ac()) {
        static const SingleAcTable luma = build_single(*huffman::standard_ac_luma_table());
        return &luma;
    }
    if (ac.fast_ac == &huffman::standard_ac_chroma_fast_ac()) {
        static const SingleAcTable chroma = build_single(*huffman::standard_ac_chroma_table());
        return &chroma;
    }
    return nullptr;
}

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
    if (len >= 17) {
        // Longer than any code: category 0 for DC, end of block for AC.
        if (t.empty()) {
            fault = Fault::empty_table;
        } else {
            symbol = 0;
        }
        return r;
    }
    const std::int64_t index = numeric::saturating_add<std::int32_t>(code, t.valoffset[len]);
    if (index < 0 || index >= static_cast<std::int64_t>(t.values.size())) {
        fault = Fault::missing_symbol;
        return r;
    }
    symbol = t.values[static_cast<std::size_t>(index)];
    return r;
}

}  // namespace pictor::codecs::jpeg::decode::fast_block
