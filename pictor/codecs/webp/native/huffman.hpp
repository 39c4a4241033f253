// The entropy layer of the lossless decoder: a bit reader that takes bits least significant
// first from the payload, and the canonical prefix codes read from the stream, built into a
// lookup structure (a direct table for codes of up to 10 bits, subtrees beyond).
//
// Symbol decoding never refills: the callers refill at fixed points and a code that needs
// more bits than are buffered fails. The first failure of a read is kept in the reader
// (`failed`, `error`), so the pixel loop can test once per step instead of once per symbol;
// after a failure the reads return harmless values and the caller abandons the decode.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/webp/native/decoding_error.hpp"

namespace pictor::codecs::webp::native::huffman {

using decoding_error::DecodingError;

class LosslessBitReader {
public:
    explicit LosslessBitReader(std::span<const std::uint8_t> source) noexcept
        : data_(source.data()), size_(source.size()) {}
    // A reader over the same bytes that starts `bit_offset` bits in.
    static LosslessBitReader at(std::span<const std::uint8_t> source, std::uint64_t bit_offset) noexcept {
        LosslessBitReader r(source);
        r.pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(bit_offset / 8, source.size()));
        r.fill();
        const unsigned skip = static_cast<unsigned>(bit_offset % 8);
        if (r.nbits_ >= skip) r.consume(skip);
        return r;
    }
    std::span<const std::uint8_t> source() const noexcept { return {data_, size_}; }
    // Bits of the stream taken so far.
    std::uint64_t bit_position() const noexcept { return std::uint64_t{pos_} * 8 - nbits_; }

    // Tops the buffer up to at least 56 bits unless the payload runs out. Bits above nbits are
    // either zero or the coming stream bits; no result depends on them.
    void fill() noexcept {
        const std::size_t left = size_ - pos_;
        if (left >= 8) {
            buffer_ |= bytes::load_le64(data_ + pos_) << nbits_;
            const unsigned take = (63 - nbits_) / 8;
            pos_ += take;
            nbits_ += 8 * take;
        } else {
            while (nbits_ <= 55 && pos_ < size_) {
                buffer_ |= std::uint64_t{data_[pos_++]} << nbits_;
                nbits_ += 8;
            }
        }
    }

    // n <= 32 bits, first bit read in bit 0; BitStreamError when the payload lacks them.
    std::uint32_t read_bits(unsigned n) noexcept {
        if (nbits_ < n) {
            fill();
            if (nbits_ < n) {
                fail(DecodingError::BitStreamError);
                return 0;
            }
        }
        const auto v = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1));
        consume(n);
        return v;
    }

    std::uint64_t peek() const noexcept { return buffer_; }
    unsigned nbits() const noexcept { return nbits_; }
    void consume(unsigned n) noexcept {
        buffer_ >>= n;
        nbits_ -= n;
    }

    void fail(DecodingError e) noexcept {
        if (!failed_) {
            failed_ = true;
            error_ = e;
        }
        // Nothing more is read once a failure is recorded.
        buffer_ = 0;
        nbits_ = 0;
        pos_ = size_;
    }
    bool failed() const noexcept { return failed_; }
    DecodingError error() const noexcept { return error_; }
    std::expected<void, DecodingError> status() const noexcept {
        if (failed_) return std::unexpected(error_);
        return {};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::uint64_t buffer_ = 0;
    unsigned nbits_ = 0;
    bool failed_ = false;
    DecodingError error_ = DecodingError::BitStreamError;
};

// Lookup-table element: 0 empty; (length << 16) | symbol a leaf; 1..0xFFFF (only in the table
// of a TableWithTree) a link to a subtree root, tree index + 1.
// Tree-area node: 0 unset; 1..2^31-1 a leaf holding symbol + 1; bit 31 set an inner node whose
// children lie at t + d and t + d + 1 for the offset d in bits 0..30.
class HuffmanTree {
public:
    enum class Kind : std::uint8_t { SingleSymbol, TwoSymbols, Table2Bit, Table3Bit, Table4Bit, TableWithTree };

    static constexpr unsigned kMaxTableBits = 10;

    static HuffmanTree single(std::uint16_t symbol) noexcept;
    static HuffmanTree two(std::uint16_t symbol0, std::uint16_t symbol1) noexcept;

    // Builds the canonical code of the lengths (index = symbol, 0 = unused, each <= 15).
    // HuffmanError for no used symbol or a code that is incomplete or over-subscribed.
    // `max_table_bits` (<= 10) bounds the direct table; longer codes go to subtrees.
    static std::expected<HuffmanTree, DecodingError> build_implicit(std::span<const std::uint16_t> lengths,
                                                                    unsigned max_table_bits = kMaxTableBits);
    // The checks of build_implicit alone, for codes that are read but not kept.
    static std::expected<void, DecodingError> check_lengths(std::span<const std::uint16_t> lengths);

    Kind kind() const noexcept { return kind_; }
    bool is_single() const noexcept { return kind_ == Kind::SingleSymbol; }
    std::uint16_t symbol0() const noexcept { return symbol0_; }
    std::uint16_t symbol1() const noexcept { return symbol1_; }
    unsigned table_bits() const noexcept { return table_bits_; }
    std::size_t node_count() const noexcept { return nodes_.size(); }

    // Decodes one symbol from the buffered bits (no refill).
    std::uint16_t read_symbol(LosslessBitReader& br) const noexcept {
        switch (kind_) {
            case Kind::SingleSymbol: return symbol0_;
            case Kind::TwoSymbols: {
                if (br.nbits() == 0) {
                    br.fail(DecodingError::BitStreamError);
                    return 0;
                }
                const bool one = (br.peek() & 1) != 0;
                br.consume(1);
                return one ? symbol1_ : symbol0_;
            }
            default: break;
        }
        const std::uint32_t* table = kind_ == Kind::TableWithTree ? nodes_.data() : small_.data();
        const std::uint32_t e = table[br.peek() & mask_];
        if (e >= 0x10000) [[likely]] {
            const unsigned length = e >> 16;
            if (length > br.nbits()) {
                br.fail(DecodingError::BitStreamError);
                return 0;
            }
            br.consume(length);
            return static_cast<std::uint16_t>(e);
        }
        return read_symbol_slowpath(br, e);
    }

    std::uint16_t read_symbol_slowpath(LosslessBitReader& br, std::uint32_t link) const noexcept;

private:
    Kind kind_ = Kind::SingleSymbol;
    std::uint8_t table_bits_ = 0;
    std::uint16_t symbol0_ = 0;
    std::uint16_t symbol1_ = 0;
    std::uint32_t mask_ = 0;
    std::array<std::uint32_t, 16> small_{};
    std::vector<std::uint32_t> nodes_;  // TableWithTree: table, then the tree area
};

// Offsets of inner tree nodes must fit 31 bits.
std::expected<std::uint32_t, DecodingError> checked_huffman_branch_offset(std::uint64_t d) noexcept;

}  // namespace pictor::codecs::webp::native::huffman
