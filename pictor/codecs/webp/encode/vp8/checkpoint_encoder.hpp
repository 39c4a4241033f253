// The boolean encoder as the partition writers drive it: with a token it spends work units as
// booleans are coded and bytes emitted; without one (`Unchecked`) it is the plain encoder and
// every result is a success the compiler folds away. Both code the same booleans.
//
// Units: one check for every multiple of 1024 bytes emitted; after the boolean, one check when
// the count of booleans is a multiple of 8 and one more for each further doubling that divides
// it, up to 2^MaxExponent (18 in the first partition, 21 in the token partition). The closing
// zeros of `finish` count their bytes only.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/encode/vp8/bool_encoder.hpp"

namespace pictor::codecs::webp::encode::vp8 {

template <class Check, int MaxExponent>
class CheckpointEncoder {
public:
    using Result = std::expected<void, error::CodecError>;

    explicit CheckpointEncoder(Check check) : check_(check) {}

    Result encode_bool(bool bit, std::uint8_t prob) {
        if constexpr (!Check::kActive) {
            enc_.encode_bool(bit, prob);
            return {};
        } else {
            const std::size_t before = enc_.size();
            enc_.encode_bool(bit, prob);
            PICTOR_TRY(count_bytes(before));
            ++booleans_;
            if (booleans_ % 8 == 0) {
                PICTOR_TRY(check_());
                for (int k = 4; k <= MaxExponent && booleans_ % (std::uint64_t{1} << k) == 0; ++k) PICTOR_TRY(check_());
            }
            return {};
        }
    }

    Result encode_literal(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) PICTOR_TRY(encode_bool(((value >> i) & 1U) != 0, 128));
        return {};
    }

    Result write_signed(std::int32_t value, int count) {
        PICTOR_TRY(encode_bool(value != 0, 128));
        if (value == 0) return {};
        const auto magnitude = static_cast<std::uint32_t>(value < 0 ? -value : value);
        PICTOR_TRY(encode_literal(magnitude, count));
        return encode_bool(value < 0, 128);
    }

    std::expected<std::vector<std::uint8_t>, error::CodecError> finish() {
        const std::size_t before = enc_.size();
        std::vector<std::uint8_t> out = enc_.finish();
        if constexpr (Check::kActive) {
            const std::uint64_t after = bytes_ + (out.size() - before);
            for (std::uint64_t k = bytes_ / 1024 + 1; k * 1024 <= after; ++k) PICTOR_TRY(check_());
        }
        return out;
    }

private:
    Result count_bytes(std::size_t before) {
        const std::uint64_t after = bytes_ + (enc_.size() - before);
        for (std::uint64_t k = bytes_ / 1024 + 1; k * 1024 <= after; ++k) PICTOR_TRY(check_());
        bytes_ = after;
        return {};
    }

    BoolEncoder enc_;
    Check check_;
    std::uint64_t booleans_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace pictor::codecs::webp::encode::vp8
