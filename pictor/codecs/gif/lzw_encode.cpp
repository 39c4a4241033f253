#include "pictor/codecs/gif/lzw_encode.hpp"

#include <cstring>
#include <memory>

namespace pictor::codecs::gif::lzw_encode {

using error::CodecError;
using error::check_cancelled;

namespace {

constexpr std::uint32_t kClear = 256;
constexpr std::uint32_t kEnd = 257;
constexpr std::uint32_t kFirstFree = 258;

// The dictionary (prefix code, next byte) -> code. Only lookups and insertions are made, so
// any map gives the same codes; this one is an open-addressed table whose generation stamp
// empties it in constant time at each clear code.
class Dictionary {
public:
    Dictionary() { std::memset(stamp_, 0, sizeof stamp_); }

    void clear() noexcept { ++generation_; }

    // The code of (prefix, byte), or 0 (never a string code) when absent; `slot` receives the
    // place for an insertion.
    std::uint32_t find(std::uint32_t prefix, std::uint8_t byte, std::uint32_t& slot) const noexcept {
        const std::uint32_t key = prefix << 8 | byte;
        std::uint32_t s = (key * 2654435761u) >> (32 - kBits);
        for (;;) {
            if (stamp_[s] != generation_) {
                slot = s;
                return 0;
            }
            if (key_[s] == key) return code_[s];
            s = (s + 1) & (kSize - 1);
        }
    }

    void insert(std::uint32_t slot, std::uint32_t prefix, std::uint8_t byte, std::uint32_t code) noexcept {
        stamp_[slot] = generation_;
        key_[slot] = prefix << 8 | byte;
        code_[slot] = static_cast<std::uint16_t>(code);
    }

private:
    static constexpr std::uint32_t kBits = 13;
    static constexpr std::uint32_t kSize = 1u << kBits;  // at most 3,838 entries: load below one half
    std::uint32_t generation_ = 1;
    std::uint32_t stamp_[kSize];
    std::uint32_t key_[kSize];
    std::uint16_t code_[kSize];
};

// Least-significant bit first into the output.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void put(std::uint32_t code, std::uint32_t width) {
        acc_ |= std::uint64_t{code} << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    void flush() {
        if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_));
        acc_ = 0;
        bits_ = 0;
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t acc_ = 0;
    std::uint32_t bits_ = 0;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, CodecError> encode_lzw_with_token(std::span<const std::uint8_t> indices,
                                                                           const WorkBudgetToken* token) {
    std::vector<std::uint8_t> out;
    out.reserve(indices.size() / 2 + 16);
    BitWriter bits(out);
    auto dict = std::make_unique<Dictionary>();
    std::uint32_t width = 9;
    std::uint32_t next = kFirstFree;

    bits.put(kClear, width);
    if (indices.empty()) {
        // Nothing to code: the end code follows the clear code.
        bits.put(kEnd, width);
        bits.flush();
        return out;
    }
    std::uint32_t prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
        if (token) PICTOR_TRY(check_cancelled(token));
        const std::uint8_t b = indices[i];
        std::uint32_t slot = 0;
        if (const std::uint32_t code = dict->find(prefix, b, slot); code != 0) {
            prefix = code;
            continue;
        }
        bits.put(prefix, width);
        if (next > 4095) {
            bits.put(kClear, width);
            dict->clear();
            width = 9;
            next = kFirstFree;
        } else {
            dict->insert(slot, prefix, b, next);
            ++next;
            if (width <= 11 && next > (1u << width)) ++width;
        }
        prefix = b;
    }
    bits.put(prefix, width);
    // The decoder adds an entry for that last code; when it fills a width step the decoder
    // reads one bit more from then on.
    const std::uint32_t end_width = (width <= 11 && next == (1u << width)) ? width + 1 : width;
    bits.put(kEnd, end_width);
    bits.flush();
    return out;
}

}  // namespace pictor::codecs::gif::lzw_encode
