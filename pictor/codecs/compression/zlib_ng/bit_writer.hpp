// The DEFLATE bit writer: values are written least significant bit first; Huffman
// codes are kept bit-reversed so they too are written LSB first. Whole bytes go to
// the output vector; what remains (0 to 7 bits) is the pending byte, appended by
// finish() once the last block is written.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "pictor/codecs/bytes.hpp"

namespace pictor::codecs::compression::zlib_ng {

class BitWriter {
public:
    BitWriter() = default;
    // Continues after `prefix` (for example a zlib header), on a byte boundary.
    explicit BitWriter(std::vector<std::uint8_t> prefix) : out_(std::move(prefix)), len_(out_.size()) {}

    // Writes the n low bits of value (n <= 32, no bits set above them).
    void write_bits(std::uint64_t value, unsigned n) {
        assert(n <= 32 && (value >> n) == 0);
        buf_ |= value << cnt_;
        cnt_ += n;
        if (cnt_ >= 32) {
            reserve(4);
            put_u32(static_cast<std::uint32_t>(buf_));
            buf_ >>= 32;
            cnt_ -= 32;
        }
    }

    // Bits pending in the partly filled byte (0 to 7).
    unsigned pending_bit_count() const noexcept { return cnt_ & 7u; }

    // Appends the partly filled byte, if any, so that the next write starts a byte.
    void align_to_byte() {
        flush_whole_bytes();
        if (cnt_ > 0) {
            reserve(1);
            out_[len_++] = static_cast<std::uint8_t>(buf_);
            buf_ = 0;
            cnt_ = 0;
        }
    }

    // Appends raw bytes; the writer must be on a byte boundary (after align_to_byte).
    void append_bytes(std::span<const std::uint8_t> bytes) {
        flush_whole_bytes();
        assert(cnt_ == 0);
        reserve(bytes.size());
        if (!bytes.empty()) std::memcpy(out_.data() + len_, bytes.data(), bytes.size());
        len_ += bytes.size();
    }

    // Bytes written so far (whole bytes only).
    std::size_t byte_length() const noexcept { return len_ + cnt_ / 8; }

    // Appends the pending byte, if any, and hands over the output.
    std::vector<std::uint8_t> finish() && {
        align_to_byte();
        out_.resize(len_);
        return std::move(out_);
    }

private:
    void flush_whole_bytes() {
        reserve(8);
        while (cnt_ >= 8) {
            out_[len_++] = static_cast<std::uint8_t>(buf_);
            buf_ >>= 8;
            cnt_ -= 8;
        }
    }
    void put_u32(std::uint32_t v) {
        bytes::store_le32(out_.data() + len_, v);
        len_ += 4;
    }
    // Grows the writable part in steps of an eighth of what is written (at least
    // 4 KiB): the vector's capacity still doubles when it runs out, but the bytes
    // zero-filled ahead of the writing, and so touched, stay close to the output.
    void reserve(std::size_t extra) {
        if (out_.size() - len_ < extra) {
            const std::size_t step = len_ / 8 > 4096 ? len_ / 8 : 4096;
            out_.resize(len_ + extra + step);
        }
    }

    std::vector<std::uint8_t> out_;  // [0, len_) written; the rest is spare room
    std::size_t len_ = 0;
    std::uint64_t buf_ = 0;  // pending bits, least significant first
    unsigned cnt_ = 0;       // number of pending bits (< 32 between calls)
};

}  // namespace pictor::codecs::compression::zlib_ng
