// The least-significant-bit-first packer every lossless bitstream is written through, with its
// work-budget accounting: a byte boundary crossed by the bits written costs 1 + min(tz(k), 18)
// units for the k-th byte (so 1024 bytes cost 2047 units, however the bits are split into
// calls), and every KiB appended to the output costs one more.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <expected>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/budget.hpp"

namespace pictor::codecs::webp::encode::vp8l {

using Status = std::expected<void, error::CodecError>;

template <class Check>
struct LosslessBitWriter {
    std::vector<std::uint8_t>* output = nullptr;
    Check check{};
    std::uint64_t buffer = 0;  // pending bits, the oldest in bit 0
    std::uint8_t nbits = 0;    // 0..63 between calls
    std::uint64_t bits_written = 0;   // saturating totals behind the budget units
    std::uint64_t bytes_written = 0;

    LosslessBitWriter(std::vector<std::uint8_t>& out, Check c) : output(&out), check(c) {}

    // Appends the low `n` bits of `v` (n <= 64, no bits of v at or above n).
    Status write_bits(std::uint64_t v, unsigned n) {
        const unsigned old = nbits;
        unsigned appended = 0;
        buffer |= old < 64 ? v << old : 0;
        const unsigned total = old + n;
        if (total >= 64) {
            append_word(buffer);
            appended = 8;
            buffer = old == 0 ? 0 : v >> (64 - old);
            nbits = static_cast<std::uint8_t>(total - 64);
        } else {
            nbits = static_cast<std::uint8_t>(total);
        }
        if constexpr (Check::kActive) {
            PICTOR_TRY(checkpoint_bits(n));
            PICTOR_TRY(checkpoint_output_bytes(appended));
        }
        return {};
    }

    // Pads with zero bits to a byte boundary and appends everything pending.
    Status flush() {
        std::uint64_t appended = 0;
        if (nbits % 8 != 0) nbits = static_cast<std::uint8_t>((nbits + 7) / 8 * 8);
        if (nbits == 64) {
            append_word(buffer);
            appended = 8;
            nbits = 0;
            buffer = 0;
        }
        if (nbits > 0) {
            for (unsigned i = 0; i < nbits / 8U; ++i) output->push_back(static_cast<std::uint8_t>(buffer >> (8 * i)));
            appended += nbits / 8U;
            nbits = 0;
            buffer = 0;
        }
        if constexpr (Check::kActive) PICTOR_TRY(checkpoint_output_bytes(appended));
        return {};
    }

    // Budget units for `n` more bits; the bits stay written when a unit fails.
    Status checkpoint_bits(std::uint64_t n) {
        if constexpr (Check::kActive) {
            const std::uint64_t b0 = bits_written / 8;
            bits_written = bits_written > UINT64_MAX - n ? UINT64_MAX : bits_written + n;
            const std::uint64_t b1 = bits_written / 8;
            for (std::uint64_t k = b0 + 1; k <= b1; ++k) {
                const unsigned units = 1 + std::min(static_cast<unsigned>(std::countr_zero(k)), 18U);
                for (unsigned u = 0; u < units; ++u) PICTOR_TRY(check());
            }
        }
        return {};
    }

    Status checkpoint_output_bytes(std::uint64_t n) {
        if constexpr (Check::kActive) {
            const std::uint64_t before = bytes_written / 1024;
            bytes_written = bytes_written > UINT64_MAX - n ? UINT64_MAX : bytes_written + n;
            for (std::uint64_t k = before; k < bytes_written / 1024; ++k) PICTOR_TRY(check());
        }
        return {};
    }

private:
    void append_word(std::uint64_t w) {
        std::uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(w >> (8 * i));
        output->insert(output->end(), b, b + 8);
    }
};

}  // namespace pictor::codecs::webp::encode::vp8l
