/*
 * Decodes a GIF LZW code stream into palette indices and puts interlaced rows back in order. One
 * templated loop, run, reads variable-width codes through BitReader, keeps the string table in
 * Dictionary and hands each decoded string to a sink. PixelSink writes the bytes into a buffer
 * sized to the pixel count, while CountSink only adds up their lengths, so check_lzw follows the
 * same codes and errors as decode without allocating pixels. Both sinks clip at their capacity,
 * and the loop returns success as soon as the count reaches it.
 */
#include "pictor/codecs/gif/lzw_decode.hpp"

#include <algorithm>
#include <cstring>

namespace pictor::codecs::gif::lzw_decode {

using error::CodecError;
using error::check_cancelled;

namespace {

constexpr std::uint32_t kDictionarySize = 4096;

// The dictionary: every string is its prefix code's string plus one byte. Its length and
// first byte are kept beside it, so a string is written straight into its place in the
// output, back to front, without a scratch stack.
struct Dictionary {
    std::uint16_t prefix[kDictionarySize];
    std::uint8_t suffix[kDictionarySize];
    std::uint8_t first[kDictionarySize];
    std::uint16_t length[kDictionarySize];
};

// Reads codes least-significant bit first.
class BitReader {
public:
    // total_ is the stream length in bits, held in 64 bits so that a large span's size times 8
    // cannot wrap.
    explicit BitReader(std::span<const std::uint8_t> data) : data_(data), total_(std::uint64_t{data.size()} * 8) {}

    bool has(std::uint32_t width) const noexcept { return pos_ + width <= total_; }

    // Caller checked has(width); width is at most 12, so three bytes hold the code.
    std::uint32_t read(std::uint32_t width) noexcept {
        // pos_ is a bit offset, so byte is where the code starts and shift is its bit inside that
        // byte; shift plus width is at most 7 + 12 = 19, which is under the 24 bits loaded.
        const std::size_t byte = static_cast<std::size_t>(pos_ >> 3);
        const std::uint32_t shift = static_cast<std::uint32_t>(pos_ & 7);
        std::uint32_t v;
        if (byte + 3 <= data_.size()) {
            v = std::uint32_t{data_[byte]} | std::uint32_t{data_[byte + 1]} << 8 | std::uint32_t{data_[byte + 2]} << 16;
        } else {
            // Within the last two bytes of the data, only the bytes that exist are loaded and the
            // rest read as zero; has() has already shown that the code's own bits exist.
            v = 0;
            for (std::size_t i = 0; byte + i < data_.size() && i < 3; ++i) v |= std::uint32_t{data_[byte + i]} << (8 * i);
        }
        pos_ += width;
        return (v >> shift) & ((1u << width) - 1);
    }

private:
    std::span<const std::uint8_t> data_;
    std::uint64_t total_;
    std::uint64_t pos_ = 0;
};

// Writes each string into the output, cut at the pixel count.
struct PixelSink {
    std::uint8_t* out;
    std::uint64_t count = 0;
    std::uint64_t capacity;

    void put(const Dictionary& d, std::uint32_t code) noexcept {
        const std::uint64_t len = d.length[code];
        // n is what still fits: a string of length 5 with 2 places left gives n = 2, so the loop
        // first walks 3 prefixes to drop the last 3 bytes and then writes the string's first 2.
        const std::uint64_t n = std::min<std::uint64_t>(len, capacity - count);
        // The bytes past the capacity are the string's tail: step over them first.
        for (std::uint64_t skip = len - n; skip > 0; --skip) code = d.prefix[code];
        // Writing starts one past the string's last place and moves backward, because following
        // prefixes yields the bytes last to first.
        std::uint8_t* p = out + count + n;
        for (std::uint64_t i = 0; i < n; ++i) {
            *--p = d.suffix[code];
            code = d.prefix[code];
        }
        count += n;
    }
    void put_byte(std::uint8_t b) noexcept { out[count++] = b; }
};

// Counts the pixels each string would add, without writing them.
struct CountSink {
    std::uint64_t count = 0;
    std::uint64_t capacity;

    void put(const Dictionary& d, std::uint32_t code) noexcept {
        // Adds exactly what PixelSink::put would write, so both sinks reach their capacity on the
        // same code.
        count += std::min<std::uint64_t>(d.length[code], capacity - count);
    }
    void put_byte(std::uint8_t) noexcept { ++count; }
};

template <class Sink>
std::expected<void, CodecError> run(std::span<const std::uint8_t> data, std::uint8_t m, Sink& sink,
                                    const WorkBudgetToken* token) {
    // Example: m = 2 gives clear 4, end 5, first free code 6 and 3-bit codes.
    if (m < 2 || m > 8) return std::unexpected(CodecError::malformed("invalid GIF LZW minimum code size"));
    const std::uint32_t clear = 1u << m;
    const std::uint32_t end = clear + 1;
    std::uint32_t next = clear + 2;
    std::uint32_t width = m + 1u;

    // Only the root entries below clear are filled here; a code from clear + 2 up is read only
    // when below next, and each such entry has been written since next was last reset.
    Dictionary d;
    for (std::uint32_t c = 0; c < clear; ++c) {
        d.prefix[c] = 0;
        d.suffix[c] = static_cast<std::uint8_t>(c);
        d.first[c] = static_cast<std::uint8_t>(c);
        d.length[c] = 1;
    }

    const auto truncated = [] { return std::unexpected(CodecError::malformed("truncated GIF LZW bitstream")); };
    BitReader bits(data);
    // The loop reads before it tests, so the first code's bits are checked here and each later
    // code's at the loop's bottom, with the width current then.
    if (!bits.has(width)) return truncated();
    if (token && token->cancelled()) return std::unexpected(CodecError::cancelled());

    bool first_code = true;
    std::uint32_t prev = 0;
    for (;;) {
        if (token) {
            if (auto u = check_cancelled(token); !u) return std::unexpected(std::move(u).error());
        }
        const std::uint32_t code = bits.read(width);
        if (code == clear) {
            width = m + 1u;
            next = clear + 2;
            first_code = true;
        } else if (code == end) {
            // The end code is accepted only when the frame is exactly full; before that it is an
            // error.
            if (sink.count == sink.capacity) return {};
            return std::unexpected(CodecError::malformed("GIF LZW stream ended before filling the frame"));
        } else if (first_code) {
            // After a clear code the first code must be a root and there must be room for it; with
            // a pixel count of zero, a stream that starts with a literal fails here.
            if (code >= clear || sink.count >= sink.capacity) {
                return std::unexpected(CodecError::malformed("invalid first GIF LZW code"));
            }
            sink.put_byte(static_cast<std::uint8_t>(code));
            if (sink.count == sink.capacity) return {};
            first_code = false;
            prev = code;
        } else {
            std::uint8_t f;
            if (code < next) {
                sink.put(d, code);
                f = d.first[code];
            } else if (code == next) {
                sink.put(d, prev);
                f = d.first[prev];
                // The extra byte is skipped when prev's string has already filled the output.
                if (sink.count < sink.capacity) sink.put_byte(f);
            } else {
                return std::unexpected(CodecError::malformed("GIF LZW code references a future dictionary entry"));
            }
            if (sink.count == sink.capacity) return {};
            // Once all 4096 entries exist, no entry is added and the width stays at 12 until a
            // clear code.
            if (next < kDictionarySize) {
                d.prefix[next] = static_cast<std::uint16_t>(prev);
                d.suffix[next] = f;
                d.first[next] = d.first[prev];
                d.length[next] = static_cast<std::uint16_t>(d.length[prev] + 1);
                ++next;
                // With m = 2, adding entry 7 makes next 8, so later codes are read 4 bits wide;
                // the width never passes 12.
                if (width <= 11 && next == (1u << width)) ++width;
            }
            prev = code;
        }
        if (!bits.has(width)) return truncated();
    }
}

std::expected<types::PixelBytes, CodecError> decode(std::span<const std::uint8_t> data, std::uint8_t m,
                                                            std::uint64_t pixel_count, const WorkBudgetToken* token) {
    // Refuse a bad code size before sizing the output.
    if (m < 2 || m > 8) return std::unexpected(CodecError::malformed("invalid GIF LZW minimum code size"));
    // Zero-filled, exactly pixel_count bytes; a successful run has written every one of them.
    types::PixelBytes out(static_cast<std::size_t>(pixel_count), 0);
    PixelSink sink{out.data(), 0, pixel_count};
    if (auto r = run(data, m, sink, token); !r) return std::unexpected(std::move(r).error());
    return out;
}

}  // namespace

std::expected<types::PixelBytes, CodecError> decode_lzw(std::span<const std::uint8_t> data,
                                                                std::uint8_t min_code_size, std::uint64_t pixel_count) {
    return decode(data, min_code_size, pixel_count, nullptr);
}

std::expected<types::PixelBytes, CodecError> decode_lzw_with_token(std::span<const std::uint8_t> data,
                                                                           std::uint8_t min_code_size,
                                                                           std::uint64_t pixel_count,
                                                                           const WorkBudgetToken* token) {
    return decode(data, min_code_size, pixel_count, token);
}

std::expected<void, CodecError> check_lzw(std::span<const std::uint8_t> data, std::uint8_t min_code_size,
                                          std::uint64_t pixel_count, const WorkBudgetToken* token) {
    // The minimum code size is checked inside run, and no pixel buffer is made.
    CountSink sink{0, pixel_count};
    return run(data, min_code_size, sink, token);
}

std::uint32_t interlaced_row(std::uint32_t r, std::uint32_t height) noexcept {
    // For height 10: pass 0 gets (10 + 7) / 8 = 2 rows (0, 8), pass 1 gets (10 + 3) / 8 = 1 (row
    // 4), pass 2 gets (10 + 1) / 4 = 2 (rows 2, 6), and stream rows 5 to 9 map to 1, 3, 5, 7, 9.
    const std::uint32_t pass0 = (height + 7) / 8;
    if (r < pass0) return r * 8;
    r -= pass0;
    const std::uint32_t pass1 = (height + 3) / 8;
    if (r < pass1) return 4 + r * 8;
    r -= pass1;
    const std::uint32_t pass2 = (height + 1) / 4;
    if (r < pass2) return 2 + r * 4;
    r -= pass2;
    return 1 + r * 2;
}

types::PixelBytes deinterlace(std::span<const std::uint8_t> indices, std::uint32_t width,
                                      std::uint32_t height) {
    // The output has the input's size; copying stops at the first row whose source or destination
    // would pass either buffer's end, and rows not copied stay zero.
    types::PixelBytes out(indices.size(), 0);
    const std::size_t w = width;
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::size_t src = std::size_t{r} * w;
        const std::size_t dst = std::size_t{interlaced_row(r, height)} * w;
        if (src + w > indices.size() || dst + w > out.size()) break;
        std::memcpy(out.data() + dst, indices.data() + src, w);
    }
    return out;
}

}  // namespace pictor::codecs::gif::lzw_decode
