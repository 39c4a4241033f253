#include "pictor/codecs/gif/lzw_encode.hpp"

#include <cstring>
#include <memory>

#include "pictor/codecs/gif/lzw_decode.hpp"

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

// Bytes into a plain list.
struct RawSink {
    std::vector<std::uint8_t>& out;
    void put(std::uint8_t b) { out.push_back(b); }
    void finish() {}
};

// Bytes cut into sub-blocks of at most 255, each after its length, then the zero terminator.
struct SubBlockSink {
    std::vector<std::uint8_t>& out;
    std::size_t length_at = 0;
    std::uint32_t count = 0;
    void put(std::uint8_t b) {
        if (count == 0) {
            length_at = out.size();
            out.push_back(0);
        }
        out.push_back(b);
        if (++count == 255) {
            out[length_at] = 255;
            count = 0;
        }
    }
    void finish() {
        if (count != 0) out[length_at] = static_cast<std::uint8_t>(count);
        out.push_back(0);
    }
};

// Least-significant bit first into the sink.
template <class Sink>
class BitWriter {
public:
    explicit BitWriter(Sink& sink) : sink_(sink) {}

    void put(std::uint32_t code, std::uint32_t width) {
        acc_ |= std::uint64_t{code} << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            sink_.put(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    void flush() {
        if (bits_ > 0) sink_.put(static_cast<std::uint8_t>(acc_));
        acc_ = 0;
        bits_ = 0;
        sink_.finish();
    }

private:
    Sink& sink_;
    std::uint64_t acc_ = 0;
    std::uint32_t bits_ = 0;
};

// Compresses the indices in the order `rows` gives: row r of the output is source row rows(r).
template <class Sink, class RowOrder>
std::expected<void, CodecError> compress(std::span<const std::uint8_t> indices, std::size_t width, std::size_t height,
                                         RowOrder rows, Sink& sink, const WorkBudgetToken* token) {
    BitWriter<Sink> bits(sink);
    auto dict = std::make_unique<Dictionary>();
    std::uint32_t code_width = 9;
    std::uint32_t next = kFirstFree;

    bits.put(kClear, code_width);
    if (indices.empty() || width == 0) {
        // Nothing to code: the end code follows the clear code.
        bits.put(kEnd, code_width);
        bits.flush();
        return {};
    }
    std::uint32_t prefix = indices[rows(0) * width];
    bool first = true;
    for (std::size_t r = 0; r < height; ++r) {
        const std::uint8_t* row = indices.data() + rows(r) * width;
        for (std::size_t x = first ? 1 : 0; x < width; ++x) {
            if (token) PICTOR_TRY(check_cancelled(token));
            const std::uint8_t b = row[x];
            std::uint32_t slot = 0;
            if (const std::uint32_t code = dict->find(prefix, b, slot); code != 0) {
                prefix = code;
                continue;
            }
            bits.put(prefix, code_width);
            if (next > 4095) {
                bits.put(kClear, code_width);
                dict->clear();
                code_width = 9;
                next = kFirstFree;
            } else {
                dict->insert(slot, prefix, b, next);
                ++next;
                if (code_width <= 11 && next > (1u << code_width)) ++code_width;
            }
            prefix = b;
        }
        first = false;
    }
    bits.put(prefix, code_width);
    // The decoder adds an entry for that last code; when it fills a width step the decoder
    // reads one bit more from then on.
    const std::uint32_t end_width = (code_width <= 11 && next == (1u << code_width)) ? code_width + 1 : code_width;
    bits.put(kEnd, end_width);
    bits.flush();
    return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, CodecError> encode_lzw_with_token(std::span<const std::uint8_t> indices,
                                                                           const WorkBudgetToken* token) {
    std::vector<std::uint8_t> out;
    out.reserve(indices.size() / 2 + 16);
    RawSink sink{out};
    // One row holding every index.
    PICTOR_TRY(compress(indices, indices.size(), 1, [](std::size_t r) { return r; }, sink, token));
    return out;
}

std::expected<void, CodecError> append_image_data(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> indices,
                                                  std::uint32_t width, std::uint32_t height, bool interlaced,
                                                  const WorkBudgetToken* token) {
    out.push_back(kMinCodeSize);
    SubBlockSink sink{out};
    if (interlaced) {
        return compress(indices, width, height, [&](std::size_t r) {
            return std::size_t{lzw_decode::interlaced_row(static_cast<std::uint32_t>(r), height)};
        }, sink, token);
    }
    return compress(indices, width, height, [](std::size_t r) { return r; }, sink, token);
}

}  // namespace pictor::codecs::gif::lzw_encode
