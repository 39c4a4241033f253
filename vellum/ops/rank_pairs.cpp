// Two output rows of the small medians with fixed networks: see rank_pairs.hpp.
#include "vellum/ops/rank_pairs.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/prefetch.hpp"
#include "vellum/ops/rank_fixed.hpp"
#include "vellum/ops/rank_networks.hpp"

#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace vellum::ops::rank_filter {

namespace {

// One wire: 64 samples (one 512-bit register, two 256-bit or four 128-bit ones).
typedef std::uint8_t Wire __attribute__((vector_size(64)));
constexpr std::size_t BLOCK = sizeof(Wire);
// How far past the padded rows a pair's scratch is read (the last block whole; its
// extra lanes are never stored).
constexpr std::size_t READ_SLACK = BLOCK;

[[gnu::always_inline]] inline Wire load(const std::uint8_t* p) {
    Wire w;
    std::memcpy(&w, p, BLOCK);
    return w;
}

// The comparator: the smaller samples to a, the larger to b (byte minima and
// maxima; unsigned, as the wires are).
[[gnu::always_inline]] inline void exchange(Wire& a, Wire& b) {
    const Wire x = a, y = b;
    a = x < y ? x : y;
    b = x < y ? y : x;
}

template <const auto& NET, std::size_t... I>
[[gnu::always_inline]] inline void run_fixed(Wire* w, std::index_sequence<I...>) {
    (exchange(w[NET[I].first], w[NET[I].second]), ...);
}

// Shared wire dx (SIZE - 1) + r is row r of the sorted shared rows at column dx of
// the window, the order pair_selections' chains come in.
template <class P, std::uint32_t SIZE, std::size_t CH>
[[gnu::always_inline]] inline void pair_rows(const std::uint8_t* cols, std::size_t stride, std::size_t row_bytes,
                                             const std::uint8_t* const* own_rows, std::uint8_t* const* out) {
    // One address per shared row: the columns of a window lie at constant offsets
    // from it.
    const std::uint8_t* shared[SIZE - 1];
    for (std::size_t r = 0; r + 1 < SIZE; ++r) shared[r] = cols + r * stride;
    for (std::size_t i = 0; i < row_bytes; i += BLOCK) {
        Wire w[P::SHARED_N];
#pragma GCC unroll 64
        for (std::size_t wire = 0; wire < P::SHARED_N; ++wire)
            w[wire] = load(shared[wire % (SIZE - 1)] + wire / (SIZE - 1) * CH + i);
        run_fixed<P::SHARED>(w, std::make_index_sequence<P::SHARED_COUNT>{});
        const std::size_t len = row_bytes - i < BLOCK ? row_bytes - i : BLOCK;
#pragma GCC unroll 2
        for (std::size_t o = 0; o < 2; ++o) {
            Wire q[P::M + SIZE];
#pragma GCC unroll 64
            for (std::size_t j = 0; j < P::M; ++j) q[j] = w[P::OUTS[j]];
#pragma GCC unroll 64
            for (std::size_t dx = 0; dx < SIZE; ++dx) q[P::M + dx] = load(own_rows[o] + dx * CH + i);
            run_fixed<P::OWN>(q, std::make_index_sequence<P::OWN_COUNT>{});
            if (len == BLOCK)
                std::memcpy(out[o] + i, &q[P::OWN_OUT], BLOCK);
            else
                std::memcpy(out[o] + i, &q[P::OWN_OUT], len);
        }
    }
}

// The size - 1 shared rows' columns sorted upward: the network of batcher_network,
// its wires constant.
template <std::size_t N>
constexpr auto column_sort() {
    constexpr std::size_t COUNT = batcher_network(N).size();
    const std::vector<Comparator> v = batcher_network(N);
    std::array<Comparator, COUNT> a{};
    for (std::size_t k = 0; k < COUNT; ++k) a[k] = v[k];
    return a;
}
template <std::size_t N>
constexpr auto COLUMN_SORT = column_sort<N>();

// The first len samples at p, the rest of the wire 0.
[[gnu::always_inline]] inline Wire load_part(const std::uint8_t* p, std::size_t len) {
    Wire w{};
    std::memcpy(&w, p, len);
    return w;
}

// A row's `pad` bytes on each side: its first and last pixels repeated.
[[gnu::always_inline]] inline void pad_ends(std::uint8_t* row, std::size_t pad, std::size_t row_bytes, std::size_t ch) {
    for (std::size_t k = 0; k < pad; k += ch) {
        std::memcpy(row + k, row + pad, ch);
        std::memcpy(row + pad + row_bytes + k, row + pad + row_bytes - ch, ch);
    }
}

// The rows of one pair: the shared rows sorted into the scratch (a sorted column
// of repeated end pixels is the sorted end column, so the padding follows the
// sort), the own rows copied beside them, then the selection.
template <std::uint32_t SIZE, std::size_t RANK, std::size_t CH>
[[gnu::always_inline]] inline void median_pair(const std::uint8_t* const* rows, std::size_t row_bytes,
                                               std::uint8_t* scratch, std::uint8_t* const* out) {
    constexpr std::size_t SHARED = SIZE - 1, ch = CH;
    const std::size_t pad = SIZE / 2 * ch, stride = row_bytes + 2 * pad;
    for (std::size_t i = 0; i < row_bytes; i += BLOCK) {
        const std::size_t len = row_bytes - i < BLOCK ? row_bytes - i : BLOCK;
        // The two rows the previous pair did not read come from memory: asked for
        // a few blocks ahead.
        prefetch::ahead(rows[SIZE - 1], i + 8 * BLOCK, BLOCK);
        prefetch::ahead(rows[SIZE], i + 8 * BLOCK, BLOCK);
        Wire w[SHARED];
#pragma GCC unroll 8
        for (std::size_t r = 0; r < SHARED; ++r)
            w[r] = len == BLOCK ? load(rows[1 + r] + i) : load_part(rows[1 + r] + i, len);
        run_fixed<COLUMN_SORT<SHARED>>(w, std::make_index_sequence<COLUMN_SORT<SHARED>.size()>{});
        // Whole blocks as single stores; the last, partial one exactly (the next
        // row's samples follow it).
        if (len == BLOCK) {
#pragma GCC unroll 8
            for (std::size_t r = 0; r < SHARED; ++r) std::memcpy(scratch + r * stride + pad + i, &w[r], BLOCK);
        } else {
            for (std::size_t r = 0; r < SHARED; ++r) std::memcpy(scratch + r * stride + pad + i, &w[r], len);
        }
    }
    std::uint8_t* own[2] = {scratch + SHARED * stride, scratch + (SHARED + 1) * stride};
    std::memcpy(own[0] + pad, rows[0], row_bytes);
    std::memcpy(own[1] + pad, rows[SIZE], row_bytes);
    for (std::size_t r = 0; r < SHARED + 2; ++r) pad_ends(scratch + r * stride, pad, row_bytes, ch);
    pair_rows<FixedPair<SIZE, RANK>, SIZE, CH>(scratch, stride, row_bytes, own, out);
}

// Pixels of 1 to 4 bytes, each its own instance (the window's columns then lie at
// constant offsets).
template <std::uint32_t SIZE, std::size_t RANK>
[[gnu::always_inline]] inline void median_pair_any(const std::uint8_t* const* rows, std::size_t row_bytes,
                                                   std::size_t ch, std::uint8_t* scratch, std::uint8_t* const* out) {
    switch (ch) {
        case 1: return median_pair<SIZE, RANK, 1>(rows, row_bytes, scratch, out);
        case 2: return median_pair<SIZE, RANK, 2>(rows, row_bytes, scratch, out);
        case 3: return median_pair<SIZE, RANK, 3>(rows, row_bytes, scratch, out);
        default: return median_pair<SIZE, RANK, 4>(rows, row_bytes, scratch, out);
    }
}

// One clone per instruction level: 64-sample wires are single registers with
// AVX-512 and pairs or quads of registers below it.
PICTOR_CLONED_WIDE(void, median5_pair,
                   (const std::uint8_t* const* rows, std::size_t row_bytes, std::size_t ch, std::uint8_t* scratch,
                    std::uint8_t* const* out),
                   (rows, row_bytes, ch, scratch, out)) {
    median_pair_any<5, 12>(rows, row_bytes, ch, scratch, out);
}

PICTOR_CLONED_WIDE(void, median7_pair,
                   (const std::uint8_t* const* rows, std::size_t row_bytes, std::size_t ch, std::uint8_t* scratch,
                    std::uint8_t* const* out),
                   (rows, row_bytes, ch, scratch, out)) {
    median_pair_any<7, 24>(rows, row_bytes, ch, scratch, out);
}

}  // namespace

bool has_median_pair(std::uint32_t size, std::size_t rank) {
    return (size == 5 && rank == 12) || (size == 7 && rank == 24);
}

void median_rows_fixed(const std::uint8_t* src, std::uint32_t w, std::uint32_t h, std::size_t ch, std::uint32_t size,
                       std::size_t rank, std::uint8_t* out, std::size_t y0, std::size_t y1) {
    assert(has_median_pair(size, rank));
    const std::size_t row_bytes = std::size_t{w} * ch, stride = row_bytes + (size - 1) * ch;
    // The padded rows of a pair (each written in full before it is read), the
    // slack after them (zero), then a spare output row for a range of odd length.
    const std::size_t rows_bytes = stride * (size + 1);
    const std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[rows_bytes + READ_SLACK + row_bytes]);
    std::memset(scratch.get() + rows_bytes, 0, READ_SLACK);
    std::uint8_t* spare = scratch.get() + rows_bytes + READ_SLACK;
    const std::uint8_t* rows[8];
    for (std::size_t y = y0; y < y1; y += 2) {
        for (std::uint32_t k = 0; k <= size; ++k) {
            const std::int64_t yy = static_cast<std::int64_t>(y) - size / 2 + k;
            rows[k] = src + static_cast<std::size_t>(std::clamp<std::int64_t>(yy, 0, std::int64_t{h} - 1)) * row_bytes;
        }
        std::uint8_t* const outs[2] = {out + y * row_bytes, y + 1 < y1 ? out + (y + 1) * row_bytes : spare};
        if (size == 5 && rank == 12)
            median5_pair(rows, row_bytes, ch, scratch.get(), outs);
        else
            median7_pair(rows, row_bytes, ch, scratch.get(), outs);
    }
}

}  // namespace vellum::ops::rank_filter
