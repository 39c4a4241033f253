/*
 * Decodes the compressed blocks (strips or tiles) of a TIFF image and undoes the
 * horizontal-differencing predictor. LZW is read in both bit orders, and PackBits and Deflate are
 * also handled; Deflate works only when the inflate header is present at build time. Each codec
 * has an append form that adds a block's bytes to the end of a caller's vector and stops at the
 * expected size. The decode_* wrappers run an append form into a fresh vector with a bounded
 * reserve. When a work-budget token is given, cancellation is checked per LZW code, per PackBits
 * packet, per predictor row and every 1024 bytes or values in long inner loops.
 */
#include "pictor/codecs/tiff/block.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#if __has_include("pictor/codecs/compression/inflate.hpp")
#include "pictor/codecs/compression/inflate.hpp"
// Set when the inflate header exists; append_deflate_block then decodes instead of returning
// not_implemented.
#define PICTOR_TIFF_HAVE_INFLATE 1
#else
#define PICTOR_TIFF_HAVE_INFLATE 0
#endif

namespace pictor::codecs::tiff::block {

using error::check_cancelled;

namespace {

// Work-unit spacing inside long inner loops.
constexpr std::size_t kUnitBytes = 1024;

// Room reserved up front for a block's output. The expected size comes from the
// directory, which a hostile file controls, so only what the block's own bytes could
// plausibly produce is reserved; the vector grows past that as real output arrives.
std::size_t initial_reserve(std::size_t expected, std::size_t block_size) {
    // Example: a directory claiming 10,485,760 bytes for a 1,000-byte block reserves only
    // min(10,485,760, 12,096) = 12,096 bytes.
    return std::min(expected, block_size * 8 + 4096);
}

CodecError malformed(const char* message) { return CodecError::malformed(message); }

// The dictionary and scratch stack of one LZW decode, kept together so that one
// allocation serves the whole block.
struct LzwTables {
    // Per code: the code of the string this entry extends by one byte.
    std::array<std::uint16_t, kLzwTableSize> prefix{};
    // Per code: the last byte of that code's string.
    std::array<std::uint8_t, kLzwTableSize> suffix{};
    // Scratch space where spell_lzw lays a string out in reverse before it is copied out.
    std::array<std::uint8_t, kLzwTableSize> stack{};
    LzwTables() {
        // Codes 0..255 stand for their own byte; their prefix is never read because spelling stops
        // below 256.
        for (std::size_t i = 0; i < 256; ++i) suffix[i] = static_cast<std::uint8_t>(i);
    }
};

// Spells `code` backwards onto `stack`; returns the number of suffix bytes pushed and
// sets `first` to the byte the string begins with.
std::size_t spell_lzw(std::uint16_t code, const std::uint16_t* prefix, const std::uint8_t* suffix,
                      std::uint8_t* stack, std::uint8_t& first) {
    std::size_t depth = 0;
    std::uint16_t cur = code;
    // Prefix links always point at a smaller code, so the walk ends below 256; the
    // bound on the depth only guards against a corrupted table.
    while (cur >= 256 && depth < kLzwTableSize) {
        // The last byte is pushed first, so the stack holds the string reversed and is popped to
        // emit it in order.
        stack[depth++] = suffix[cur];
        cur = prefix[cur];
    }
    // The walk ends on a literal code, and that literal is the string's first byte.
    first = static_cast<std::uint8_t>(cur);
    return depth;
}

// Reads `width` bits at `bit_pos`, most significant bit first. The caller has made sure
// the bits exist.
inline std::uint32_t read_bits_msb(std::span<const std::uint8_t> block, std::uint64_t bit_pos, unsigned width) {
    // Bytes past the block's end read as zero; the caller's bounds check keeps the wanted bits
    // inside it.
    std::size_t byte = static_cast<std::size_t>(bit_pos >> 3);
    std::uint32_t window = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        window <<= 8;
        if (byte + i < block.size()) window |= block[byte + i];
    }
    // Example: bit_pos 13 and width 9 give byte 1, bit offset 5 and shift 24 - 5 - 9 = 10. Offset
    // 7 plus width 12 still fits the 24-bit window.
    unsigned shift = 24 - static_cast<unsigned>(bit_pos & 7) - width;
    return (window >> shift) & ((1u << width) - 1);
}

// Same, least significant bit first (the early variant of TIFF LZW).
inline std::uint32_t read_bits_lsb(std::span<const std::uint8_t> block, std::uint64_t bit_pos, unsigned width) {
    std::size_t byte = static_cast<std::size_t>(bit_pos >> 3);
    std::uint32_t window = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        // Bytes are placed little-endian, so the code's low bits sit at the window's bottom after
        // skipping the bit offset.
        if (byte + i < block.size()) window |= static_cast<std::uint32_t>(block[byte + i]) << (8 * i);
    }
    // Example: bit_pos 9 and width 9 read from byte 1, shift right by 1 and mask 0x1FF.
    return (window >> (bit_pos & 7)) & ((1u << width) - 1);
}

}  // namespace

// Emits the string for `code` but never grows `out` past `expected`; a string may be cut off
// partway. It returns the string's first byte, which the caller needs for the next dictionary
// entry.
template <class Out>
std::uint8_t append_lzw(std::uint16_t code, const std::uint16_t* prefix, const std::uint8_t* suffix,
                        std::uint8_t* stack, Out& out, std::size_t expected) {
    std::uint8_t first = 0;
    std::size_t depth = spell_lzw(code, prefix, suffix, stack, first);
    if (out.size() < expected) out.push_back(first);
    while (depth > 0 && out.size() < expected) out.push_back(stack[--depth]);
    return first;
}

// Same as append_lzw, plus a cancellation check every 1024 bytes appended in this one call. A null
// token takes the unchecked form.
template <class Out>
CodecResult<std::uint8_t> append_lzw_with_token(std::uint16_t code, const std::uint16_t* prefix,
                                                const std::uint8_t* suffix, std::uint8_t* stack,
                                                Out& out, std::size_t expected,
                                                const WorkBudgetToken* token) {
    if (token == nullptr) return append_lzw(code, prefix, suffix, stack, out, expected);
    std::uint8_t first = 0;
    std::size_t depth = spell_lzw(code, prefix, suffix, stack, first);
    std::size_t appended = 0;
    auto push = [&](std::uint8_t b) -> CodecResult<void> {
        out.push_back(b);
        if (++appended % kUnitBytes == 0) PICTOR_TRY(check_cancelled(token));
        return {};
    };
    if (out.size() < expected) PICTOR_TRY(push(first));
    while (depth > 0 && out.size() < expected) PICTOR_TRY(push(stack[--depth]));
    return first;
}

// A Clear code (256) written least significant bit first in 9 bits puts 0x00 in byte 0 and a 1 in
// the low bit of byte 1; that pattern picks the early reader.
bool lzw_block_is_lsb_first(std::span<const std::uint8_t> block) noexcept {
    return block.size() >= 2 && block[0] == 0x00 && (block[1] & 0x01) != 0;
}

template <class Out>
CodecResult<void> append_lzw_block(std::span<const std::uint8_t> block, std::size_t expected,
                                   Out& out, const WorkBudgetToken* token) {
    // The dictionary routines bound the vector's own length; here that bound is what the
    // vector already held plus this block's share.
    const std::size_t base = out.size();
    // From here on `expected` is an absolute length. Example: with 500 bytes already held and
    // 1,000 expected, decoding stops at 1,500.
    expected += base;
    const bool lsb_first = lzw_block_is_lsb_first(block);
    // Writers of the early variant widened the code one entry later than the TIFF 6.0
    // convention, so its reader widens when the next code reaches 2^width rather than
    // 2^width - 1.
    const std::uint32_t late = lsb_first ? 1 : 0;

    // A fresh dictionary on the heap for each block, so no entries carry over between blocks.
    auto tables = std::make_unique<LzwTables>();

    unsigned width = 9;
    // The first free code; codes below it are the 256 literals and the two control codes.
    std::uint32_t next = 258;
    bool has_prev = false;
    std::uint16_t prev = 0;
    std::uint64_t bit_pos = 0;
    const std::uint64_t total_bits = static_cast<std::uint64_t>(block.size()) * 8;

    for (;;) {
        PICTOR_TRY(check_cancelled(token));
        // Success comes only from reaching the expected output, so running out of bits first is an
        // error.
        if (total_bits < bit_pos + width) return std::unexpected(malformed("TIFF LZW stream ended before the expected output"));
        const auto code = static_cast<std::uint16_t>(lsb_first ? read_bits_lsb(block, bit_pos, width)
                                                               : read_bits_msb(block, bit_pos, width));
        bit_pos += width;

        // A Clear code resets the code width and the next free code. Old entries stay in the table
        // and are overwritten as codes are reused. The code after a Clear must be a literal.
        if (code == kLzwClear) {
            width = 9;
            next = 258;
            has_prev = false;
            continue;
        }
        // Decoding returns as soon as the output is full, so an end code is only ever read when
        // output is still short.
        if (code == kLzwEndOfInformation) {
            return std::unexpected(malformed("TIFF LZW end code preceded the expected output"));
        }
        if (!has_prev) {
            if (code >= 256) return std::unexpected(malformed("TIFF LZW stream starts with an invalid code"));
            if (out.size() < expected) out.push_back(static_cast<std::uint8_t>(code));
            // Stops once the target is met, even after a single byte.
            if (out.size() >= expected) return {};
            prev = code;
            has_prev = true;
            continue;
        }

        std::uint8_t first = 0;
        // A known code emits its own string.
        if (code < next) {
            PICTOR_TRY_ASSIGN(first, append_lzw_with_token(code, tables->prefix.data(), tables->suffix.data(),
                                                           tables->stack.data(), out, expected, token));
        } else if (code == next) {
            PICTOR_TRY_ASSIGN(first, append_lzw_with_token(prev, tables->prefix.data(), tables->suffix.data(),
                                                           tables->stack.data(), out, expected, token));
            if (out.size() < expected) out.push_back(first);
        } else {
            return std::unexpected(malformed("TIFF LZW code exceeds the current dictionary"));
        }
        // Returns once the target is met without reading more codes, so a missing end code or
        // trailing bytes do no harm.
        if (out.size() >= expected) return {};

        // Once the table is full, no entries are added and codes stay at the current width until a
        // Clear.
        if (next < kLzwTableSize) {
            tables->prefix[next] = prev;
            tables->suffix[next] = first;
            ++next;
            // Width grows 9 -> 10 -> 11 -> 12 and stops at 12. For MSB-first streams this happens
            // when next reaches 511, 1023 and 2047; for the early variant it happens at 512, 1024
            // and 2048.
            if (width <= 11 && next == (1u << width) - 1 + late) ++width;
        }
        // The next entry will be this code's string extended by the first byte of the string that
        // follows.
        prev = code;
    }
}

template <class Out>
CodecResult<void> append_packbits_block(std::span<const std::uint8_t> block, std::size_t expected,
                                        Out& out, const WorkBudgetToken* token) {
    const std::size_t base = out.size();
    std::size_t made = 0;
    std::size_t p = 0;
    while (p < block.size() && made < expected) {
        PICTOR_TRY(check_cancelled(token));
        // The header byte is signed: 0..127 means n + 1 literal bytes follow, -127..-1 means the
        // next byte repeats 1 - n times, and -128 is a no-op.
        const auto n = static_cast<std::int8_t>(block[p]);
        if (n >= 0) {
            const std::size_t len = static_cast<std::size_t>(n) + 1;
            // The whole literal must be present even when only part of it is taken; `p` always
            // skips the full packet.
            if (p + 1 + len > block.size()) return std::unexpected(malformed("TIFF PackBits literal packet is truncated"));
            const std::size_t take = std::min(len, expected - made);
            out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(p + 1),
                       block.begin() + static_cast<std::ptrdiff_t>(p + 1 + take));
            p += len + 1;
        } else if (n == -128) {
            p += 1;
        } else {
            if (p + 1 >= block.size()) return std::unexpected(malformed("TIFF PackBits repeat packet is truncated"));
            // Example: header 0xFE is -2, giving 1 - (-2) = 3 copies.
            const std::size_t len = static_cast<std::size_t>(1 - static_cast<int>(n));
            const std::size_t take = std::min(len, expected - made);
            out.insert(out.end(), take, block[p + 1]);
            p += 2;
        }
        // Counts only this block's output, measured from what the vector already held.
        made = out.size() - base;
    }
    // Bytes after the expected output are ignored because the loop exits; a short stream is an
    // error.
    if (made != expected) {
        return std::unexpected(malformed("TIFF PackBits stream ended before the expected output"));
    }
    return {};
}

template <class Out>
CodecResult<void> append_deflate_block(std::span<const std::uint8_t> block, std::uint64_t expected,
                                       Out& out, const WorkBudgetToken* token) {
#if PICTOR_TIFF_HAVE_INFLATE
    // The output goes straight to the vector's end as it is inflated; the limit-reached flag
    // does not matter: output past the block's size is not needed.
    const compression::deflate::InflateSink sink = [&out](std::span<const std::uint8_t> piece) {
        // Returning true lets inflation go on; the size bound is the `expected` limit passed to
        // the decompressor.
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
    };
    auto r = compression::deflate::decompress_zlib_to_sink(block, expected, token, sink);
    // The error is passed on with a context word naming the stage.
    if (!r) return std::unexpected(std::move(r).error().context("decode TIFF Deflate stream"));
    return {};
#else
    (void)block;
    (void)expected;
    (void)out;
    (void)token;
    // Deflate blocks fail as not_implemented rather than malformed when no inflate decoder is
    // built.
    return std::unexpected(CodecError::not_implemented("decode TIFF Deflate stream: zlib decoder is not built"));
#endif
}

namespace {

// A new vector with the room a block's own bytes could plausibly fill, given to one of
// the append forms.
template <class Append>
CodecResult<std::vector<std::uint8_t>> into_new_vector(std::span<const std::uint8_t> block, std::uint64_t expected,
                                                       Append&& append) {
    std::vector<std::uint8_t> out;
    // The 64-bit expected size is clamped to SIZE_MAX before the reserve bound is applied, so it
    // cannot wrap where size_t is narrower.
    out.reserve(initial_reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, SIZE_MAX)), block.size()));
    PICTOR_TRY(append(out));
    return out;
}

}  // namespace

// The vector starts empty, so the append form's base is zero and `expected` is the block's whole
// size.
CodecResult<std::vector<std::uint8_t>> decode_lzw(std::span<const std::uint8_t> block, std::size_t expected,
                                                  const WorkBudgetToken* token) {
    return into_new_vector(block, expected, [&](auto& out) { return append_lzw_block(block, expected, out, token); });
}

CodecResult<std::vector<std::uint8_t>> decode_packbits(std::span<const std::uint8_t> block, std::size_t expected,
                                                       const WorkBudgetToken* token) {
    return into_new_vector(block, expected,
                           [&](auto& out) { return append_packbits_block(block, expected, out, token); });
}

CodecResult<std::vector<std::uint8_t>> decode_deflate(std::span<const std::uint8_t> block, std::uint64_t expected,
                                                      const WorkBudgetToken* token) {
    return into_new_vector(block, expected,
                           [&](auto& out) { return append_deflate_block(block, expected, out, token); });
}

template <class Out>
CodecResult<void> append_block(std::uint64_t compression, std::span<const std::uint8_t> block,
                               std::uint64_t expected, Out& out, const WorkBudgetToken* token) {
    // Switches on the TIFF compression value. Both Deflate codes share one decoder, and LZW and
    // PackBits take the size as size_t.
    switch (compression) {
        case kCompressionLzw:
            return append_lzw_block(block, static_cast<std::size_t>(expected), out, token);
        case kCompressionDeflate:
        case kCompressionAdobeDeflate:
            return append_deflate_block(block, expected, out, token);
        case kCompressionPackBits:
            return append_packbits_block(block, static_cast<std::size_t>(expected), out, token);
        default:
            return std::unexpected(malformed("TIFF compression method is unsupported"));
    }
}

CodecResult<std::vector<std::uint8_t>> decode_block(std::uint64_t compression, std::span<const std::uint8_t> block,
                                                    std::uint64_t expected, const WorkBudgetToken* token) {
    return into_new_vector(block, expected,
                           [&](auto& out) { return append_block(compression, block, expected, out, token); });
}

namespace {

template <class Word>
inline Word load(const std::uint8_t* p, bool big_endian) {
    // Example: the bytes 0x12 0x34 load as 0x1234 big-endian and as 0x3412 little-endian.
    Word v = 0;
    if (big_endian) {
        for (std::size_t i = 0; i < sizeof(Word); ++i) v = static_cast<Word>((v << 8) | p[i]);
    } else {
        for (std::size_t i = sizeof(Word); i-- > 0;) v = static_cast<Word>((v << 8) | p[i]);
    }
    return v;
}

template <class Word>
inline void store(std::uint8_t* p, Word v, bool big_endian) {
    for (std::size_t i = 0; i < sizeof(Word); ++i) {
        // Byte i counts from the value's least significant end; big-endian puts that byte last.
        const std::size_t at = big_endian ? sizeof(Word) - 1 - i : i;
        p[at] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Restores one row of `Word`-sized samples; `per_value` is called after each value (for
// the token's per-1024 checks).
template <class Word, class PerValue>
CodecResult<void> restore_row(std::uint8_t* row, std::size_t row_bytes, std::size_t samples, bool big_endian,
                              PerValue&& per_value) {
    // A trailing partial word at the row's end is left untouched.
    const std::size_t values = row_bytes / sizeof(Word);
    // Each value adds the value `samples` places earlier, which is the same channel of the
    // previous pixel. The first pixel stays as stored, and sums wrap modulo 2^bits.
    for (std::size_t i = samples; i < values; ++i) {
        std::uint8_t* cur = row + i * sizeof(Word);
        const std::uint8_t* left = row + (i - samples) * sizeof(Word);
        const Word sum = static_cast<Word>(load<Word>(cur, big_endian) + load<Word>(left, big_endian));
        store<Word>(cur, sum, big_endian);
        // The count restarts for each row, so the checks fall every 1024 restored values within a
        // row.
        PICTOR_TRY(per_value(i - samples + 1));
    }
    return {};
}

template <class PerRow, class PerValue>
CodecResult<void> reverse_predictor_impl(std::span<std::uint8_t> buffer, std::size_t row_bytes, std::size_t samples,
                                         unsigned bits, bool big_endian, PerRow&& per_row, PerValue&& per_value) {
    // An empty row or zero samples leave the buffer as it is; this also keeps the division below
    // from being by zero.
    if (row_bytes == 0 || samples == 0) return {};
    // A partial row at the buffer's end is not restored.
    const std::size_t rows = buffer.size() / row_bytes;
    for (std::size_t r = 0; r < rows; ++r) {
        PICTOR_TRY(per_row());
        std::uint8_t* row = buffer.data() + r * row_bytes;
        switch (bits) {
            case 8:
                for (std::size_t i = samples; i < row_bytes; ++i) {
                    // Example: with one sample per pixel, the row 10, 5, 3 becomes 10, 15, 18.
                    row[i] = static_cast<std::uint8_t>(row[i] + row[i - samples]);
                    PICTOR_TRY(per_value(i - samples + 1));
                }
                break;
            case 16:
                PICTOR_TRY(restore_row<std::uint16_t>(row, row_bytes, samples, big_endian, per_value));
                break;
            case 32:
                PICTOR_TRY(restore_row<std::uint32_t>(row, row_bytes, samples, big_endian, per_value));
                break;
            default:
                // Depths other than 8, 16 and 32 return at the first row, before anything is
                // changed.
                return {};
        }
    }
    return {};
}

}  // namespace

// The no-op callbacks never fail, so the result can be discarded.
void reverse_horizontal_predictor(std::span<std::uint8_t> buffer, std::size_t row_bytes, std::size_t samples,
                                  unsigned bits_per_sample, bool big_endian) {
    auto none = []() -> CodecResult<void> { return {}; };
    auto none_v = [](std::size_t) -> CodecResult<void> { return {}; };
    (void)reverse_predictor_impl(buffer, row_bytes, samples, bits_per_sample, big_endian, none, none_v);
}

CodecResult<void> reverse_horizontal_predictor_with_token(std::span<std::uint8_t> buffer, std::size_t row_bytes,
                                                          std::size_t samples, unsigned bits_per_sample,
                                                          bool big_endian, const WorkBudgetToken* token) {
    if (token == nullptr) {
        reverse_horizontal_predictor(buffer, row_bytes, samples, bits_per_sample, big_endian);
        return {};
    }
    // Cancellation is checked before each row, and inside a row after every 1024 restored values.
    auto per_row = [&]() -> CodecResult<void> { return check_cancelled(token); };
    auto per_value = [&](std::size_t restored) -> CodecResult<void> {
        if (restored % kUnitBytes == 0) return check_cancelled(token);
        return {};
    };
    return reverse_predictor_impl(buffer, row_bytes, samples, bits_per_sample, big_endian, per_row, per_value);
}

// The append forms fill a caller's vector of either kind: a standalone block's, or a decoded
// image's pixel bytes.
#define PICTOR_TIFF_APPEND_FORMS(Out)                                                                              \
    template std::uint8_t append_lzw<Out>(std::uint16_t, const std::uint16_t*, const std::uint8_t*, std::uint8_t*,  \
                                          Out&, std::size_t);                                                      \
    template CodecResult<std::uint8_t> append_lzw_with_token<Out>(std::uint16_t, const std::uint16_t*,              \
                                                                  const std::uint8_t*, std::uint8_t*, Out&,         \
                                                                  std::size_t, const WorkBudgetToken*);             \
    template CodecResult<void> append_lzw_block<Out>(std::span<const std::uint8_t>, std::size_t, Out&,              \
                                                     const WorkBudgetToken*);                                       \
    template CodecResult<void> append_packbits_block<Out>(std::span<const std::uint8_t>, std::size_t, Out&,         \
                                                          const WorkBudgetToken*);                                  \
    template CodecResult<void> append_deflate_block<Out>(std::span<const std::uint8_t>, std::uint64_t, Out&,        \
                                                         const WorkBudgetToken*);                                   \
    template CodecResult<void> append_block<Out>(std::uint64_t, std::span<const std::uint8_t>, std::uint64_t, Out&, \
                                                 const WorkBudgetToken*);
// Explicit instantiations let other translation units append into either a std::vector or a
// decoded image's PixelBytes without seeing these template bodies.
PICTOR_TIFF_APPEND_FORMS(std::vector<std::uint8_t>)
PICTOR_TIFF_APPEND_FORMS(types::PixelBytes)
#undef PICTOR_TIFF_APPEND_FORMS

}  // namespace pictor::codecs::tiff::block
