// Rows of a nearest-neighbour resize: see nearest_rows.hpp.
#include "vellum/ops/resize/nearest_rows.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "pictor/cpu_clones.hpp"

#if PICTOR_HAS_CLONES
// GCC 12's AVX-512 intrinsics pass a deliberately undefined register as the merge
// operand of their unmasked forms, which -Wmaybe-uninitialized (optimised builds)
// and -Wuninitialized (-Og) report wherever they are inlined: false reports, off
// for this file only.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#endif

namespace vellum::ops::resize::nearest_rows {

namespace {

constexpr std::size_t BLOCK = 64;
constexpr std::size_t LANE = 16;
constexpr std::size_t WINDOW = 128;

// out(x) = row(cols[x]) for n pixels of P bytes, each a fixed-size copy. The odd
// sizes copy the next power of two (one move instead of two or three), which also
// writes the first bytes of the next result pixel, rewritten right after: the last
// pixel of the row is copied exactly (the next row may belong to another thread),
// and so is a pixel read from the source row's last one (its wide read would leave
// the row).
template <std::size_t P>
void gather(const std::uint8_t* row, std::uint8_t* out, const std::uint32_t* cols, std::size_t n, std::uint32_t in_w) {
    constexpr std::size_t WIDE = P == 3 ? 4 : P == 6 ? 8 : P == 12 ? 16 : P;
    if constexpr (WIDE != P) {
        const std::uint32_t last = in_w - 1;
        std::size_t x = 0;
        for (; x + 1 < n; ++x) {
            const std::uint8_t* s = row + std::size_t{cols[x]} * P;
            if (cols[x] != last) std::memcpy(out + x * P, s, WIDE);
            else std::memcpy(out + x * P, s, P);
        }
        if (x < n) std::memcpy(out + x * P, row + std::size_t{cols[x]} * P, P);
    } else {
        for (std::size_t x = 0; x < n; ++x) std::memcpy(out + x * P, row + std::size_t{cols[x]} * P, P);
    }
}

void gather_any(const std::uint8_t* row, std::uint8_t* out, const std::uint32_t* cols, std::size_t n,
                std::uint32_t in_w, std::size_t pixel) {
    switch (pixel) {
        case 1: return gather<1>(row, out, cols, n, in_w);
        case 2: return gather<2>(row, out, cols, n, in_w);
        case 3: return gather<3>(row, out, cols, n, in_w);
        case 4: return gather<4>(row, out, cols, n, in_w);
        case 6: return gather<6>(row, out, cols, n, in_w);
        case 8: return gather<8>(row, out, cols, n, in_w);
        case 12: return gather<12>(row, out, cols, n, in_w);
        case 16: return gather<16>(row, out, cols, n, in_w);
        default:
            for (std::size_t x = 0; x < n; ++x) std::memcpy(out + x * pixel, row + std::size_t{cols[x]} * pixel, pixel);
    }
}

// Every pixel of a row of n pixels of P bytes written twice side by side.
PICTOR_CLONED_TEMPLATE((template <std::size_t P>), (P), void, doubled_row,
                       (const std::uint8_t* s, std::uint8_t* o, std::size_t n), (s, o, n)) {
    for (std::size_t x = 0; x < n; ++x)
        for (std::size_t k = 0; k < P; ++k) {
            o[2 * x * P + k] = s[x * P + k];
            o[(2 * x + 1) * P + k] = s[x * P + k];
        }
}

void doubled_any(const std::uint8_t* s, std::uint8_t* o, std::size_t n, std::size_t pixel) {
    switch (pixel) {
        case 1: return doubled_row<1>(s, o, n);
        case 2: return doubled_row<2>(s, o, n);
        case 3: return doubled_row<3>(s, o, n);
        case 4: return doubled_row<4>(s, o, n);
        case 6: return doubled_row<6>(s, o, n);
        case 8: return doubled_row<8>(s, o, n);
        case 12: return doubled_row<12>(s, o, n);
        case 16: return doubled_row<16>(s, o, n);
        default:
            for (std::size_t x = 0; x < n; ++x) {
                std::memcpy(o + 2 * x * pixel, s + x * pixel, pixel);
                std::memcpy(o + (2 * x + 1) * pixel, s + x * pixel, pixel);
            }
    }
}

#if PICTOR_HAS_CLONES
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v4")

inline __mmask64 first_bytes(std::size_t n) { return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1; }

// One block's 64 result bytes from its window: permuted by double words (DWORDS)
// or words, from the window's first 64 bytes (NARROW) or all 128.
template <bool DWORDS, bool NARROW>
[[gnu::always_inline]] inline __m512i block_bytes(const std::uint8_t* row, const RowPlan::Block& b,
                                                  const RowPlan::Entry& e) {
    const std::uint8_t* s = row + b.base;
    __m512i units;
    if constexpr (DWORDS) units = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e.units)));
    else units = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(e.units)));
    const __m512i order = _mm512_loadu_si512(e.bytes);
    __m512i v;
    if constexpr (NARROW) {
        const __m512i lo =
            b.readable >= BLOCK ? _mm512_loadu_si512(s) : _mm512_maskz_loadu_epi8(first_bytes(b.readable), s);
        v = DWORDS ? _mm512_permutexvar_epi32(units, lo) : _mm512_permutexvar_epi16(units, lo);
    } else {
        __m512i lo, hi;
        if (b.readable >= WINDOW) {
            lo = _mm512_loadu_si512(s);
            hi = _mm512_loadu_si512(s + BLOCK);
        } else {
            lo = _mm512_maskz_loadu_epi8(first_bytes(b.readable), s);
            hi = b.readable > BLOCK ? _mm512_maskz_loadu_epi8(first_bytes(b.readable - BLOCK), s + BLOCK)
                                    : _mm512_setzero_si512();
        }
        v = DWORDS ? _mm512_permutex2var_epi32(lo, units, hi) : _mm512_permutex2var_epi16(lo, units, hi);
    }
    return _mm512_shuffle_epi8(v, order);
}

template <bool DWORDS, bool NARROW>
void fill_blocks(const std::uint8_t* row, std::uint8_t* out, const RowPlan::Block* blocks, std::size_t count,
                 const RowPlan::Entry* entries, std::size_t out_bytes) {
    const std::size_t whole = out_bytes / BLOCK;
    for (std::size_t i = 0; i < whole; ++i)
        _mm512_storeu_si512(out + i * BLOCK, block_bytes<DWORDS, NARROW>(row, blocks[i], entries[blocks[i].entry]));
    if (whole < count)
        _mm512_mask_storeu_epi8(out + whole * BLOCK, first_bytes(out_bytes - whole * BLOCK),
                                block_bytes<DWORDS, NARROW>(row, blocks[whole], entries[blocks[whole].entry]));
}

#pragma GCC pop_options
#endif

}  // namespace

RowPlan::RowPlan(const std::vector<std::uint32_t>& cols, std::uint32_t in_w, std::size_t pixel)
    : cols_(cols), in_w_(in_w), pixel_(pixel), out_bytes_(cols.size() * pixel) {
    const std::size_t n = cols.size();
    same_ = n == in_w;
    for (std::size_t x = 0; same_ && x < n; ++x) same_ = cols[x] == x;
    doubles_ = n == 2 * std::size_t{in_w};
    for (std::size_t x = 0; doubles_ && x < n; ++x) doubles_ = cols[x] == x / 2;
#if PICTOR_HAS_CLONES
    // Double words where every lane allows (one cheaper permute), else words.
    if (!same_ && !(doubles_ && pixel != 3) && !plan_blocks(4)) plan_blocks(2);
#endif
}

bool RowPlan::plan_blocks(std::size_t unit) {
    const std::size_t row_bytes = std::size_t{in_w_} * pixel_;
    if (out_bytes_ == 0 || row_bytes > UINT32_MAX) return false;
    const std::size_t count = (out_bytes_ + BLOCK - 1) / BLOCK;
    // The source byte of result byte o.
    auto source_of = [&](std::size_t o) { return std::size_t{cols_[o / pixel_]} * pixel_ + o % pixel_; };
    std::vector<Block> blocks(count);
    bool narrow = true;
    for (std::size_t b = 0; b < count; ++b) {
        const std::size_t o0 = b * BLOCK, o1 = std::min(out_bytes_, o0 + BLOCK);
        std::size_t lo = SIZE_MAX, hi = 0;
        for (std::size_t o = o0; o < o1; ++o) {
            const std::size_t s = source_of(o);
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        const std::size_t base = lo / unit * unit;
        if (hi - base >= WINDOW) return false;  // too spread out: pixel by pixel
        narrow = narrow && hi - base < BLOCK;
        blocks[b].base = static_cast<std::uint32_t>(base);
        blocks[b].readable = static_cast<std::uint32_t>(std::min(WINDOW, row_bytes - base));
    }
    // Units of a lane, and the highest first unit of a lane: all of its units must
    // stay inside the window.
    const std::size_t per_lane = LANE / unit;
    const std::size_t last_unit = (narrow ? BLOCK : WINDOW) / unit - per_lane;
    std::unordered_map<std::string_view, std::uint32_t> seen;
    std::vector<Entry> entries;
    entries.reserve(count);
    for (std::size_t b = 0; b < count; ++b) {
        Entry e{};
        const std::size_t o0 = b * BLOCK, o1 = std::min(out_bytes_, o0 + BLOCK);
        const std::size_t base = blocks[b].base;
        for (std::size_t l = 0; l < BLOCK / LANE; ++l) {
            const std::size_t a = o0 + l * LANE, z = std::min(o1, a + LANE);
            std::size_t first = 0;
            if (a < z) {
                std::size_t lo = SIZE_MAX, hi = 0;
                for (std::size_t o = a; o < z; ++o) {
                    lo = std::min(lo, source_of(o));
                    hi = std::max(hi, source_of(o));
                }
                first = std::min((lo - base) / unit, last_unit);
                if (hi - base - unit * first >= LANE) return false;  // a lane's bytes too spread out
                for (std::size_t o = a; o < z; ++o)
                    e.bytes[l * LANE + (o - a)] = static_cast<std::uint8_t>(source_of(o) - base - unit * first);
            }
            for (std::size_t i = 0; i < per_lane; ++i) e.units[per_lane * l + i] = static_cast<std::uint8_t>(first + i);
        }
        // Blocks with the same permutes share an entry (the table is looked up by
        // its bytes, which live in `entries`: reserved, so they do not move).
        entries.push_back(e);
        const std::string_view key(reinterpret_cast<const char*>(&entries.back()), sizeof(Entry));
        const auto [it, fresh] = seen.emplace(key, static_cast<std::uint32_t>(entries.size() - 1));
        if (!fresh) entries.pop_back();
        blocks[b].entry = it->second;
    }
    entries.shrink_to_fit();  // a periodic map keeps a handful of the entries reserved
    blocks_ = std::move(blocks);
    entries_ = std::move(entries);
    narrow_ = narrow;
    dwords_ = unit == 4;
    return true;
}

void RowPlan::fill(const std::uint8_t* row, std::uint8_t* out) const {
    if (same_) {
        std::memcpy(out, row, out_bytes_);
        return;
    }
    // A doubling of whole-power-of-two (and 6- and 12-byte) pixels runs the
    // doubling loop at every level: its x86-64-v3 clone measured 5 to 30% faster
    // than the blocks (about as fast as storing the bytes); 3-byte pixels take the
    // blocks, about a fifth faster than the loop.
    if (doubles_ && pixel_ != 3) {
        doubled_any(row, out, in_w_, pixel_);
        return;
    }
#if PICTOR_HAS_CLONES
    if (!blocks_.empty() && pictor::cpu::at_least(pictor::cpu::Level::X86_64_V4)) {
        const Block* b = blocks_.data();
        const Entry* e = entries_.data();
        const std::size_t n = blocks_.size();
        if (dwords_) {
            if (narrow_) fill_blocks<true, true>(row, out, b, n, e, out_bytes_);
            else fill_blocks<true, false>(row, out, b, n, e, out_bytes_);
        } else {
            if (narrow_) fill_blocks<false, true>(row, out, b, n, e, out_bytes_);
            else fill_blocks<false, false>(row, out, b, n, e, out_bytes_);
        }
        return;
    }
#endif
    if (doubles_) doubled_any(row, out, in_w_, pixel_);
    else gather_any(row, out, cols_.data(), cols_.size(), in_w_, pixel_);
}

void fill_rows(const RowPlan& plan, const std::uint8_t* src, std::size_t in_row, const std::uint32_t* rows,
               std::uint8_t* out, std::size_t out_row, std::size_t y0, std::size_t y1) {
    for (std::size_t y = y0; y < y1;) {
        std::size_t run = 1;
        while (y + run < y1 && rows[y + run] == rows[y]) ++run;
        std::uint8_t* first = out + y * out_row;
        plan.fill(src + rows[y] * in_row, first);
        for (std::size_t k = 1; k < run; ++k) std::memcpy(first + k * out_row, first, out_row);
        y += run;
    }
}

}  // namespace vellum::ops::resize::nearest_rows
