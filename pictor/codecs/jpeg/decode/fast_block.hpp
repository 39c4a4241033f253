// The block decoder of the direct paths: the same bits and coefficients as `decode_block`,
// with the reader held in locals, every symbol (DC and AC, of any table) taken with its
// magnitude from one look-up of the table's value table, and the choice of reconstruction
// made per block (a DC-only fill, the inverse DCT that dequantises on the fly and can skip
// the empty right half of its first pass, or the saturating form for a DC product past 32
// bits). The block loop is inline: each direct path expands it once per block position of
// its MCU, with no call per coefficient; codes of up to 16 bits are found inline, and only
// the rare canonical search (the end of the data, a missing symbol, no code at all) is a call.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/decode/huffman.hpp"
#include "pictor/codecs/jpeg/decode/idct.hpp"
#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/codecs/jpeg/tables.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::jpeg::decode::fast_block {

#if defined(__GNUC__)
#define PICTOR_JPEG_INLINE inline __attribute__((always_inline))
#else
#define PICTOR_JPEG_INLINE inline
#endif

// What can go wrong inside a block; turned into the decoder's messages once, outside the loops.
enum class Fault : std::uint8_t { none, dc_category, ac_run, empty_table, missing_symbol };

error::CodecError fault_error(Fault f);

// The entropy reader of one segment: the rules of `BitReader` (whole bytes taken while 48
// bits or fewer are held, 0xFF 0x00 gives 0xFF, fill bytes dropped, a marker's code byte left
// unread, zero bits with `padded` set where data is needed past the end), kept in a plain
// struct the compiler holds in registers. The held bits sit at the top of `acc`, the next
// bit highest, with zeros below them: a peek is one shift by a constant and a consume one
// shift, so the chain from one code to the next is short.
struct Reader {
    const std::uint8_t* data = nullptr;
    std::uint64_t pos = 0;
    std::uint64_t end = 0;
    std::uint64_t acc = 0;
    std::uint32_t bits = 0;
    bool padded = false;

    static Reader over(std::span<const std::uint8_t> bytes, const implementation::Segment& s) noexcept {
        Reader r;
        r.data = bytes.data();
        r.end = std::min<std::uint64_t>(s.second, bytes.size());
        r.pos = std::min<std::uint64_t>(s.first, r.end);
        return r;
    }

    // One byte below the held bits (fewer than 57 are held).
    PICTOR_JPEG_INLINE void append(std::uint8_t b) noexcept {
        acc |= std::uint64_t{b} << (56 - bits);
        bits += 8;
    }

    // The byte-at-a-time refill, for the bytes around a 0xFF and the last bytes of a segment.
    // Inline like everything the block loop calls with the reader: a reader whose address
    // reached another function would have to live in memory instead of registers.
    PICTOR_JPEG_INLINE void refill_slow() noexcept {
        while (bits <= 48 && pos < end) {
            const std::uint8_t b = data[pos++];
            if (b != 0xFF) {
                append(b);
                continue;
            }
            while (pos < end && data[pos] == 0xFF) ++pos;
            if (pos >= end) break;
            if (data[pos] != 0x00) break;  // a marker: its code byte stays unread
            ++pos;
            append(0xFF);
        }
    }

    // Refill without padding. Eight bytes free of 0xFF are taken in one step; the result is
    // the same as appending them one by one.
    PICTOR_JPEG_INLINE void refill() noexcept {
        if (bits > 48) return;
        if (end - pos >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data + pos, 8);
            // Bytes in stream order from the most significant end.
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
            const std::uint32_t n = (56 - bits) >> 3;  // bytes that bring the count to 49..56
            const std::uint64_t taken = word >> (64 - 8 * n);
            // A 0xFF among the n bytes needs the careful path.
            const std::uint64_t ones = ~taken;
            const std::uint64_t lo = 0x0101010101010101ull >> (8 * (8 - n));
            const std::uint64_t hi = lo << 7;
            if (((ones - lo) & ~ones & hi) == 0) {
                acc |= taken << (64 - bits - 8 * n);
                bits += 8 * n;
                pos += n;
                return;
            }
        }
        refill_slow();
    }

    // Zero bits where `need` bits are wanted and the data has stopped (the bits below the
    // held ones are zero already).
    PICTOR_JPEG_INLINE void ensure(std::uint32_t need) noexcept {
        if (bits >= need) return;
        refill();
        if (bits < need) {
            bits = 49;
            padded = true;
        }
    }

    // The next n bits (1..32).
    PICTOR_JPEG_INLINE std::uint32_t peek(std::uint32_t n) const noexcept {
        return static_cast<std::uint32_t>(acc >> (64 - n));
    }
    PICTOR_JPEG_INLINE void consume(std::uint32_t n) noexcept {
        acc <<= n;
        bits -= n;
    }
    // Consumes the length held in the low six bits of a value-table entry.
    PICTOR_JPEG_INLINE void consume_entry(std::uint32_t e) noexcept {
        acc <<= (e & huffman::kLengthMask);
        bits -= e & huffman::kLengthMask;
    }
};

// A magnitude category's s bits to the signed value they code (s >= 1).
PICTOR_JPEG_INLINE std::int32_t extend(std::uint32_t v, std::uint32_t s) noexcept {
    const std::int32_t high = static_cast<std::int32_t>((v >> (s - 1)) & 1);
    return static_cast<std::int32_t>(v) - ((1 - high) * static_cast<std::int32_t>((std::uint32_t{1} << s) - 1));
}

// The canonical search from a start length, with the table's own rules at its end. The
// reader goes in and comes back by value (see `refill_slow`).
Reader decode_slow(const huffman::HuffTable& t, Reader r, std::uint32_t n, std::uint8_t& symbol, Fault& fault) noexcept;

// A code longer than ten bits (or a short one whose symbol the table lacks), when 16 bits
// are held: the canonical search over those bits without a call, giving what `decode_slow`
// gives from 11 bits. False, with the reader untouched, where it has to decide: no code of
// 16 bits or fewer matches, the symbol is missing, or fewer than 16 bits are held.
PICTOR_JPEG_INLINE bool decode_long(const huffman::HuffTable& t, Reader& r, std::uint8_t& symbol) noexcept {
    if (r.bits < 16) return false;
    const std::uint32_t window = r.peek(16);
    for (std::uint32_t len = 11; len <= 16; ++len) {
        const auto code = static_cast<std::int32_t>(window >> (16 - len));
        if (code > t.maxcode[len]) continue;
        const std::int64_t index = numeric::saturating_add<std::int32_t>(code, t.valoffset[len]);
        if (index < 0 || index >= static_cast<std::int64_t>(t.values.size())) return false;
        symbol = t.values[static_cast<std::size_t>(index)];
        r.consume(len);
        return true;
    }
    return false;
}

// One symbol: the 10-bit lookahead, or the search when fewer than 10 bits are left or the
// code is longer.
PICTOR_JPEG_INLINE Fault decode_symbol(const huffman::HuffTable& t, Reader& r, std::uint8_t& symbol) noexcept {
    if (r.bits <= 9) r.refill();
    std::uint32_t n = 1;
    if (r.bits >= 10) [[likely]] {
        const std::uint16_t e = t.lookahead[r.peek(10)];
        if (e < 0x0B00) [[likely]] {
            r.consume(e >> 8);
            symbol = static_cast<std::uint8_t>(e);
            return Fault::none;
        }
        n = e >> 8;
        if (decode_long(t, r, symbol)) return Fault::none;
    }
    Fault fault = Fault::none;
    r = decode_slow(t, r, n, symbol, fault);
    return fault;
}

// What one block position of a path needs.
struct BlockTables {
    const huffman::HuffTable* dc = nullptr;
    const huffman::HuffTable* ac = nullptr;
    const implementation::DequantTable* q = nullptr;
};

// Scratch of one path, reused for every block.
struct Scratch {
    alignas(64) implementation::CoefficientBlock coefficients{};
    alignas(64) implementation::CoefficientBlock workspace{};
};

typedef std::int32_t Zero4Vector __attribute__((vector_size(16)));
inline constexpr Zero4Vector kZero4{};

// Decodes one block and writes its 8x8 samples at (x, y) of `out` (row stride `stride`).
PICTOR_JPEG_INLINE Fault decode_block_to(Reader& r, const BlockTables& t, std::int32_t& predictor, Scratch& s,
                                        std::span<std::uint8_t> out, std::size_t stride, std::size_t x,
                                        std::size_t y) noexcept {
    std::int32_t* c = s.coefficients.data();
    // Cleared with plain vector stores (a memset of this size becomes a slow string store).
    for (int i = 0; i < 64; i += 4) std::memcpy(c + i, &kZero4, sizeof(Zero4Vector));

    // Each symbol is one look-up of the table's value table: a short code with its magnitude
    // bits gives the coefficient at once; otherwise the code alone, or (long codes, the end of
    // the data) the canonical search. The bits consumed are the same as symbol by symbol.
    using huffman::kHasValue;
    using huffman::kValueBits;
    std::uint32_t e = 0;
    if (r.bits < kValueBits) r.refill();
    if (r.bits >= kValueBits) [[likely]] e = static_cast<std::uint32_t>(t.dc->value_lut[r.peek(kValueBits)]);
    // A DC symbol is a category of at most 15: a high nibble is a fault, whatever the entry.
    if ((e & 0xF000) != 0) return Fault::dc_category;
    if ((e & kHasValue) != 0) {
        r.consume_entry(e);
        predictor = numeric::saturating_add(predictor, static_cast<std::int32_t>(e) >> 16);
    } else {
        std::uint8_t category;
        if (e != 0) {
            r.consume_entry(e);
            category = static_cast<std::uint8_t>(e >> 8);
        } else {
            if (Fault f = decode_symbol(*t.dc, r, category); f != Fault::none) return f;
            if (category > 15) return Fault::dc_category;
        }
        if (category != 0) {
            r.ensure(category);
            const std::int32_t diff = extend(r.peek(category), category);
            r.consume(category);
            predictor = numeric::saturating_add(predictor, diff);
        }
    }
    c[0] = predictor;

    // Non-zero once an AC coefficient was written (the OR of their positions) or a zero run
    // was read, which sends the block through the inverse DCT like any block with AC terms.
    // One OR per coefficient: the loop is as short as the chain from one code to the next.
    std::uint32_t marks = 0;
    const huffman::ValueTable& lut = t.ac->value_lut;
    std::uint32_t k = 1;
    while (k <= 63) {
        e = 0;
        if (r.bits < kValueBits) r.refill();
        if (r.bits >= kValueBits) [[likely]] e = static_cast<std::uint32_t>(lut[r.peek(kValueBits)]);
        if ((e & kHasValue) != 0) [[likely]] {
            k += (e >> 12) & 15;
            // A run past the last coefficient ends the block; its magnitude bits stay unread.
            if (k > 63) [[unlikely]] {
                r.consume((e & huffman::kLengthMask) - ((e >> 8) & 15));
                break;
            }
            c[tables::kZigzag[k]] = static_cast<std::int32_t>(e) >> 16;
            r.consume_entry(e);
            marks |= k;
            ++k;
            continue;
        }
        std::uint32_t rs;
        if (e != 0) {
            r.consume_entry(e);
            rs = (e >> 8) & 0xFF;
        } else {
            std::uint8_t symbol = 0;
            if (Fault f = decode_symbol(*t.ac, r, symbol); f != Fault::none) return f;
            rs = symbol;
        }
        if (rs == 0x00) break;
        const std::uint32_t run = rs >> 4, size = rs & 15;
        if (size == 0) {
            if (run != 15) return Fault::ac_run;
            k += 16;
            marks |= 1;
            continue;
        }
        k += run;
        // A run past the last coefficient ends the block; its magnitude bits stay unread.
        if (k > 63) break;
        r.ensure(size);
        c[tables::kZigzag[k]] = extend(r.peek(size), size);
        r.consume(size);
        marks |= k;
        ++k;
    }
    const bool dc_only = marks == 0;

    const implementation::DequantTable& q = *t.q;
    if (dc_only) {
        const std::uint8_t v = idct::dc_only_sample(numeric::saturating_mul(c[0], q[0]));
        std::uint8_t* top = out.data() + y * stride + x;
        for (std::size_t row = 0; row < 8; ++row) std::memset(top + row * stride, v, 8);
        return Fault::none;
    }
    const std::int64_t dc = std::int64_t{c[0]} * q[0];
    if (dc >= INT32_MIN && dc <= INT32_MAX) [[likely]] {
        idct::jpeg_idct_islow_dequantized_to_u8_safe(s.coefficients, q, s.workspace, out, stride, x, y,
                                                    true);
    } else {
        for (std::size_t i = 0; i < 64; ++i) c[i] = numeric::saturating_mul(c[i], q[i]);
        idct::jpeg_idct_islow_to_u8_safe(s.coefficients, s.workspace, out, stride, x, y);
    }
    return Fault::none;
}

}  // namespace pictor::codecs::jpeg::decode::fast_block
