// The block coder of the streaming encoders: each block of an MCU is Huffman-coded with the
// standard tables into a bit buffer of its own, and the buffers are then appended to the scan
// in MCU order a 64-bit word at a time. AC values in -127..127 take their whole bit string
// (code and magnitude bits) from the ready-made tables in one load.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "pictor/codecs/jpeg/encode/block_bit_buffer.hpp"
#include "pictor/codecs/jpeg/encode/huffman/bit_writer.hpp"
#include "pictor/codecs/jpeg/encode/huffman/derived_table.hpp"
#include "pictor/codecs/jpeg/encode/packet_kernels.hpp"


namespace pictor::codecs::jpeg::encode {

using RawBlockBuffer = BlockBitBuffer;

// The tables of one component class (luminance or chrominance).
struct RawClassTables {
    const huffman::DerivedTable* dc;
    const huffman::DerivedTable* ac;
    const huffman::CoefficientReadyTable* ready;
};

// The standard luminance (0) and chrominance (1) classes.
inline RawClassTables raw_class_tables(std::uint8_t table_class) noexcept {
    namespace t = huffman::standard_derived_tables;
    if (table_class == 0) {
        return {&t::TABLES[t::kDcLuminance], &t::TABLES[t::kAcLuminance], &huffman::STANDARD_AC_LUMA_COEFFICIENT_READY};
    }
    return {&t::TABLES[t::kDcChrominance], &t::TABLES[t::kAcChrominance],
            &huffman::STANDARD_AC_CHROMA_COEFFICIENT_READY};
}

// The bit state of a RawBlockBuffer held in locals while one block is coded, so that the
// compiler keeps it in registers (stores to the word array could otherwise alias it).
class LocalBlockBits {
public:
    explicit LocalBlockBits(RawBlockBuffer& buf) noexcept
        : buf_(buf), acc_(buf.acc), nbits_(buf.nbits), count_(buf.count) {}
    ~LocalBlockBits() {
        buf_.acc = acc_;
        buf_.nbits = nbits_;
        buf_.count = count_;
    }
    LocalBlockBits(const LocalBlockBits&) = delete;
    LocalBlockBits& operator=(const LocalBlockBits&) = delete;

    // The rule of RawBlockBuffer::put.
    void put(std::uint32_t value, std::uint32_t n) {
        if (nbits_ + n < 64) {
            acc_ = (acc_ << n) | value;
            nbits_ += n;
            return;
        }
        const std::uint32_t take = 64 - nbits_;
        const std::uint32_t rest = n - take;
        if (count_ == buf_.words.size()) std::abort();  // internal fault: "baseline JPEG block exceeded raw entropy capacity"
        buf_.words[count_++] = (acc_ << take) | (std::uint64_t{value} >> rest);
        acc_ = rest == 0 ? 0 : value & ((std::uint64_t{1} << rest) - 1);
        nbits_ = rest;
    }

private:
    RawBlockBuffer& buf_;
    std::uint64_t acc_;
    std::uint32_t nbits_;
    std::uint32_t count_;
};

// One present block: its 64 quantised coefficients in zig-zag order and its component's DC
// predictor, into any bit sink with put(bits, n). The AC positions are visited from a mask of
// the non-zero ones, so the scan stops at the block's last non-zero coefficient; EOB follows
// unless that is position 63.
template <class Bits>
[[gnu::always_inline]] inline void code_block_into(Bits& buf, const std::int16_t* zz, std::int32_t& pred,
                                                   const RawClassTables& t) {
    const std::int32_t dc = zz[0];
    const std::int32_t diff = dc - pred;
    pred = dc;
    const std::uint32_t magnitude = diff < 0 ? 0U - static_cast<std::uint32_t>(diff) : static_cast<std::uint32_t>(diff);
    const std::uint32_t dc_size = huffman::magnitude_size(magnitude);
    buf.put((t.dc->codes[dc_size] << dc_size) | huffman::magnitude_bits(diff, dc_size), t.dc->lengths[dc_size] + dc_size);

    std::uint64_t nonzero = packet::nonzero_mask(zz) & ~std::uint64_t{1};
    std::uint32_t last = 0;
    while (nonzero != 0) {
        const auto k = static_cast<std::uint32_t>(std::countr_zero(nonzero));
        nonzero &= nonzero - 1;
        std::uint32_t run = k - last - 1;
        while (run >= 16) [[unlikely]] {
            buf.put(t.ac->codes[0xF0], t.ac->lengths[0xF0]);
            run -= 16;
        }
        const std::int32_t v = zz[k];
        if (v >= -127 && v <= 127) [[likely]] {
            const std::uint32_t entry = (*t.ready)[run * 255 + static_cast<std::uint32_t>(v + 127)];
            buf.put(entry >> 8, entry & 0xFF);
        } else {
            const std::uint32_t mag = v < 0 ? 0U - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
            const std::uint32_t size = huffman::magnitude_size(mag);
            const std::uint32_t symbol = run * 16 + size;
            buf.put((t.ac->codes[symbol] << size) | huffman::magnitude_bits(v, size), t.ac->lengths[symbol] + size);
        }
        last = k;
    }
    if (last != 63) buf.put(t.ac->codes[0x00], t.ac->lengths[0x00]);
}

// A block of the MCU that lies wholly outside its component: DC difference 0 and EOB, the
// predictor untouched, so a decoder repeats the previous block's DC.
template <class Bits>
[[gnu::always_inline]] inline void code_absent_block_into(Bits& buf, const RawClassTables& t) {
    buf.put(t.dc->codes[0], t.dc->lengths[0]);
    buf.put(t.ac->codes[0x00], t.ac->lengths[0x00]);
}

// The two above into a block's own buffer.
inline void raw_code_block(RawBlockBuffer& block, const std::int16_t* zz, std::int32_t& pred,
                           const RawClassTables& t) {
    LocalBlockBits buf(block);
    code_block_into(buf, zz, pred, t);
}

inline void raw_code_absent_block(RawBlockBuffer& buf, const RawClassTables& t) { code_absent_block_into(buf, t); }

// Before the first MCU of a restart interval: the scan is padded to a byte boundary, RSTn
// follows (n cycling 0..7) and every predictor restarts at 0.
template <class Predictors>
void raw_restart(huffman::BitWriter& w, std::uint8_t& next_marker, Predictors& predictors) {
    w.flush();
    w.out().push_back(0xFF);
    w.out().push_back(static_cast<std::uint8_t>(0xD0 + next_marker));
    next_marker = static_cast<std::uint8_t>((next_marker + 1) & 7);
    for (auto& p : predictors) p = 0;
}

}  // namespace pictor::codecs::jpeg::encode
