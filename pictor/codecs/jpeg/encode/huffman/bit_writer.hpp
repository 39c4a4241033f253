// The JPEG scan bit writer: bits most significant first, a 0x00 after every 0xFF byte, the
// last byte padded with 1-bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pictor::codecs::jpeg::encode::huffman {

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) noexcept : out_(&out) {}
    // Bytes still staged reach the vector; pending bits (not yet a byte) are dropped, as a
    // writer that is never flushed always dropped them.
    ~BitWriter() { drain_staged(); }
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    // Appends the low n bits of `bits` (n <= 32, no higher bits set). When they overflow the
    // 64-bit accumulator, its bits and the oldest new ones go out as one word.
    void put(std::uint32_t bits, std::uint32_t n) {
        if (nbits_ + n > 64) {
            const std::uint32_t take = 64 - nbits_, rest = n - take;  // 1 <= take < n, rest < 32
            write_word((acc_ << take) | (std::uint64_t{bits} >> rest));
            acc_ = bits & ((std::uint64_t{1} << rest) - 1);
            nbits_ = rest;
            return;
        }
        acc_ = (acc_ << n) | bits;
        nbits_ += n;
        if (nbits_ == 64) write_full();
    }

    // Appends 64 bits as one word: joined with the pending bits, the oldest 64 go out at once
    // (byte by byte only when one of them is 0xFF) and the rest stay pending.
    void put64(std::uint64_t word) {
        if (nbits_ == 0) {
            write_word(word);
            return;
        }
        const std::uint64_t joined = (acc_ << (64 - nbits_)) | (word >> nbits_);
        acc_ = word & ((std::uint64_t{1} << nbits_) - 1);
        write_word(joined);
    }

    // Appends the low n bits of `bits` (n < 64, no higher bits set).
    void put_bits(std::uint64_t bits, std::uint32_t n) {
        if (n > 32) {
            put(static_cast<std::uint32_t>(bits >> 32), n - 32);
            put(static_cast<std::uint32_t>(bits), 32);
        } else if (n > 0) {
            put(static_cast<std::uint32_t>(bits), n);
        }
    }

    // Pads the pending bits with 1-bits to a byte boundary and writes them.
    // Afterwards every byte is in the output vector.
    void flush() {
        if (nbits_ != 0) {
            const std::uint32_t pad = (8 - nbits_ % 8) % 8;
            acc_ = (acc_ << pad) | ((std::uint64_t{1} << pad) - 1);
            nbits_ += pad;
            if (nbits_ == 64) {
                write_full();
            } else {
                drain();
            }
        }
        drain_staged();
    }

    // The output vector with every written byte in it (staged bytes are moved there first).
    std::vector<std::uint8_t>& out() {
        drain_staged();
        return *out_;
    }
    std::uint32_t pending_bits() const noexcept { return nbits_; }

private:
    // Written bytes gather here and reach the vector in blocks, so that a word costs a few
    // stores instead of a vector insertion. There is always room for one word fully stuffed.
    static constexpr std::size_t kStage = 512;
    void make_room() {
        if (staged_ > kStage - 16) drain_staged();
    }
    void drain_staged() {
        out_->insert(out_->end(), stage_, stage_ + staged_);
        staged_ = 0;
    }
    void emit(std::uint8_t byte) {
        stage_[staged_++] = byte;
        if (byte == 0xFF) stage_[staged_++] = 0x00;
    }
    // Moves whole bytes out, oldest first, until fewer than 8 bits remain.
    void drain() {
        make_room();
        while (nbits_ >= 8) {
            nbits_ -= 8;
            emit(static_cast<std::uint8_t>(acc_ >> nbits_));
        }
    }
    // 64 pending bits: in one step unless a byte needs stuffing.
    void write_full() {
        write_word(acc_);
        acc_ = 0;
        nbits_ = 0;
    }
    // Eight bytes, most significant first; the pending bits are not touched.
    void write_word(std::uint64_t word) {
        make_room();
        const std::uint64_t inv = ~word;
        const bool has_ff = ((inv - 0x0101010101010101ULL) & ~inv & 0x8080808080808080ULL) != 0;
        if (has_ff) {
            for (int i = 0; i < 8; ++i) emit(static_cast<std::uint8_t>(word >> (56 - 8 * i)));
            return;
        }
        for (int i = 0; i < 8; ++i) stage_[staged_ + i] = static_cast<std::uint8_t>(word >> (56 - 8 * i));
        staged_ += 8;
    }

    std::vector<std::uint8_t>* out_;
    std::uint8_t stage_[kStage];
    std::size_t staged_ = 0;
    std::uint64_t acc_ = 0;
    std::uint32_t nbits_ = 0;
};

}  // namespace pictor::codecs::jpeg::encode::huffman
