/*
 * Decodes one baseline Huffman-coded 8x8 block into `block`. The DC category and its magnitude
 * bits give a difference that is added to the caller's running predictor. AC run/size symbols then
 * place values in zigzag order until an end-of-block symbol or the last coefficient. The predictor
 * belongs to the caller and carries from one block of a component to the next. The result is true
 * when the first AC symbol already ends the block, so every AC coefficient is zero.
 */
#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/codecs/jpeg/tables.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

using error::CodecError;

namespace {

// A magnitude category's s bits to the signed value they code.
inline std::int32_t extend(std::uint32_t v, std::uint32_t s) noexcept {
    // Category 0 has no magnitude bits, and it would also make the shift below by s - 1 undefined.
    if (s == 0) return 0;
    if (v & (std::uint32_t{1} << (s - 1))) return static_cast<std::int32_t>(v);
    // A clear top bit codes a negative value: s = 3, v = 2 (binary 010) gives 2 - 7 = -5, while v
    // = 5 (binary 101) stays 5.
    return static_cast<std::int32_t>(v) - static_cast<std::int32_t>((std::uint32_t{1} << s) - 1);
}

}  // namespace

std::expected<bool, CodecError> decode_block(bit_reader::BitReader& reader, const huffman::HuffTable& dc,
                                             const huffman::HuffTable& ac, std::int32_t& predictor,
                                             CoefficientBlock& block) {
    // Only nonzero coefficients are written below, so every other position must start at zero.
    block.fill(0);
    PICTOR_TRY_ASSIGN(const std::uint8_t category, huffman::decode_symbol(dc, reader));
    if (category > 15) return std::unexpected(CodecError::malformed("invalid JPEG DC coefficient category"));
    if (category != 0) {
        const std::int32_t diff = extend(reader.read_bits(category), category);
        // Saturating, so a long run of large differences cannot overflow the int32 predictor.
        predictor = numeric::saturating_add(predictor, diff);
    }
    block[0] = predictor;

    PICTOR_TRY_ASSIGN(std::uint8_t rs, huffman::decode_symbol(ac, reader));
    if (rs == 0x00) return true;
    std::uint32_t k = 1;
    for (;;) {
        const std::uint32_t r = rs >> 4, s = rs & 15;
        if (rs == 0x00) break;
        if (s == 0) {
            if (r != 15) return std::unexpected(CodecError::malformed("invalid JPEG AC run-length symbol"));
            // Symbol 0xF0 skips sixteen zero coefficients without reading magnitude bits.
            k += 16;
            if (k >= 64) break;
        } else {
            k += r;
            // A run past the last coefficient ends the block; its magnitude bits stay unread.
            if (k > 63) break;
            // kZigzag maps scan position k to the natural row-major index in the block.
            block[tables::kZigzag[k]] = extend(reader.read_bits(s), s);
            if (++k >= 64) break;
        }
        PICTOR_TRY_ASSIGN(rs, huffman::decode_symbol(ac, reader));
    }
    return false;
}

}  // namespace pictor::codecs::jpeg::decode::implementation
