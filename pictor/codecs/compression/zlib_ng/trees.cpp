/*
 * Builds the Huffman side of Deflate blocks: constant length and distance tables with their symbol
 * lookups, the fixed codes, length-limited code trees with their bit costs, and the run coding of
 * code-length lists. build_tree turns symbol frequencies into code lengths and bit-reversed
 * canonical codes through assign_codes. It also reports what the used symbols would cost under
 * those lengths and under the descriptor's fixed lengths. scan_tree_with and send_tree_with share
 * walk_runs, so the items counted into bit-length frequencies are exactly the items written.
 */
#include "pictor/codecs/compression/zlib_ng/trees.hpp"

#include <cassert>

#include "pictor/fork_safe.hpp"

namespace pictor::codecs::compression::zlib_ng {

const std::array<std::uint8_t, 29> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const std::array<std::uint8_t, 30> kDistanceExtraBits = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const std::array<std::uint16_t, 30> kDistanceBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                     33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const std::array<std::uint8_t, 19> kBitLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 0, 0, 2, 3, 7};
const std::array<std::uint8_t, 19> kBitLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                       11, 4, 12, 3, 13, 2, 14, 1, 15};

namespace {

struct SymbolTables {
    std::array<std::uint8_t, 259> length_symbol{};   // by length 0..258
    std::array<std::uint8_t, 512> distance_symbol{}; // zlib-style split table
};

constexpr SymbolTables make_symbol_tables() {
    SymbolTables t{};
    for (int s = 0; s < 28; ++s) {
        // Each length symbol s covers base to base + 2^extra - 1: symbol 9 has base 13 and 1 extra
        // bit, so lengths 13 and 14 map to 9.
        for (int l = kLengthBase[s]; l < kLengthBase[s] + (1 << kLengthExtraBits[s]); ++l) t.length_symbol[l] = s;
    }
    // Symbol 27 (base 227, 5 extra bits) also reaches 258 in the loop above, so 258 is given its
    // own symbol afterwards.
    t.length_symbol[258] = 28;
    // Distances 1..256 by d - 1; larger ones by 256 + ((d - 1) >> 7).
    for (int s = 0; s < 30; ++s) {
        const int base = kDistanceBase[s];
        const int span = 1 << kDistanceExtraBits[s];
        for (int d = base; d < base + span; ++d) {
            if (d <= 256) {
                t.distance_symbol[d - 1] = s;
            } else {
                // Every range above 256 starts one past a multiple of 128, so a slot holds a
                // single symbol: for d = 300, 299 >> 7 = 2 gives slot 258, which symbol 16 (257 to
                // 384) fills; the largest distance, 32,768, lands in slot 511.
                t.distance_symbol[256 + ((d - 1) >> 7)] = s;
            }
        }
    }
    return t;
}

const SymbolTables kSymbols = make_symbol_tables();

// Bit-reversed code values from code lengths (canonical Huffman).
void assign_codes(const std::uint8_t* lengths, int max_code, const std::uint16_t* count, std::uint16_t* codes) {
    std::uint16_t next[kMaxBits + 1] = {};
    unsigned code = 0;
    // next[bits] becomes the first code of each length: with the fixed literal lengths (24 of 7
    // bits, 152 of 8, 112 of 9) it is 0 for 7 bits, (0 + 24) << 1 = 48 for 8 and (48 + 152) << 1 =
    // 400 for 9; count[0] must be 0 or every code would shift.
    for (int bits = 1; bits <= kMaxBits; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = static_cast<std::uint16_t>(code);
    }
    for (int n = 0; n <= max_code; ++n) {
        const int len = lengths[n];
        if (len == 0) continue;
        // Codes of one length are handed out in symbol order and then reversed over len bits, as
        // Deflate sends Huffman codes most significant bit first.
        unsigned v = next[len]++;
        unsigned r = 0;
        for (int i = 0; i < len; ++i) {
            r = (r << 1) | (v & 1);
            v >>= 1;
        }
        codes[n] = static_cast<std::uint16_t>(r);
    }
}

FixedCodes make_fixed_codes() {
    FixedCodes f{};
    std::uint16_t count[kMaxBits + 1] = {};
    for (int n = 0; n < 288; ++n) {
        const std::uint8_t l = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
        f.literal_lengths[n] = l;
        ++count[l];
    }
    count[0] = 0;
    assign_codes(f.literal_lengths.data(), 287, count, f.literal_codes.data());
    // Every fixed distance code is 5 bits long, so its code is n itself reversed over 5 bits.
    for (int n = 0; n < 30; ++n) {
        unsigned v = static_cast<unsigned>(n), r = 0;
        for (int i = 0; i < 5; ++i) {
            r = (r << 1) | (v & 1);
            v >>= 1;
        }
        f.distance_codes[n] = static_cast<std::uint16_t>(r);
    }
    return f;
}

const std::array<std::uint8_t, 286> kFixedLiteralLengths = [] {
    std::array<std::uint8_t, 286> a{};
    for (int n = 0; n < 286; ++n) a[n] = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
    return a;
}();
const std::array<std::uint8_t, 30> kFixedDistanceLengths = [] {
    std::array<std::uint8_t, 30> a{};
    a.fill(5);
    return a;
}();

}  // namespace

std::uint8_t length_symbol(std::uint64_t length) noexcept { return kSymbols.length_symbol[length]; }

// distance must be at least 1: the slot is distance - 1 up to 256, and the shared 128-wide slot
// past it.
std::uint8_t distance_symbol(std::uint64_t distance) noexcept {
    return distance <= 256 ? kSymbols.distance_symbol[distance - 1]
                           : kSymbols.distance_symbol[256 + ((distance - 1) >> 7)];
}

const FixedCodes& fixed_codes() noexcept {
    static constinit pictor::fork_safe::OnceValue<FixedCodes> cell;
    return cell.get([] { return make_fixed_codes(); });
}

// Symbols from 257 on carry the length extra bits, which build_tree adds to both costs; the
// bit-length tree has no fixed lengths, so its fixed cost stays 0.
const TreeDescriptor kLiteralTree = {kLiteralCodes, kMaxBits, kLengthExtraBits.data(), 257, 29,
                                     kFixedLiteralLengths.data()};
const TreeDescriptor kDistanceTree = {kDistanceCodes, kMaxBits, kDistanceExtraBits.data(), 0, 30,
                                      kFixedDistanceLengths.data()};
const TreeDescriptor kBitLengthTree = {kBitLengthCodes, kMaxBitLengthBits, kBitLengthExtraBits.data(), 0, 19,
                                       nullptr};

// Sifts heap[k] down a 1-based min-heap of heap_len entries; on equal frequency the node of lesser
// depth counts as smaller, so shallow subtrees are merged first.
void pq_down(int* heap, int heap_len, const std::uint32_t* freq, const std::uint8_t* depth, int k) noexcept {
    auto smaller = [&](int a, int b) {
        return freq[a] < freq[b] || (freq[a] == freq[b] && depth[a] <= depth[b]);
    };
    const int v = heap[k];
    int j = k << 1;
    while (j <= heap_len) {
        if (j < heap_len && smaller(heap[j + 1], heap[j])) ++j;
        if (smaller(v, heap[j])) break;
        heap[k] = heap[j];
        k = j;
        j <<= 1;
    }
    heap[k] = v;
}

BuiltTree build_tree(std::span<const std::uint32_t> freqs, const TreeDescriptor& desc) {
    const int E = desc.elements;
    const int M = desc.max_length;
    assert(static_cast<int>(freqs.size()) >= E && E <= kLiteralCodes);

    std::uint32_t freq[kMaxHeap] = {};
    int father[kMaxHeap] = {};
    std::uint16_t len[kMaxHeap] = {};
    std::uint8_t depth[kMaxHeap] = {};
    int heap[kMaxHeap] = {};
    for (int s = 0; s < E; ++s) freq[s] = freqs[s];

    BuiltTree out;
    std::int64_t O = 0, F = 0;
    const std::uint8_t* T = desc.fixed_lengths;

    int hl = 0;
    int mc = -1;
    // Only used symbols enter the heap; mc ends as the highest used one, and symbols above it get
    // no length or code.
    for (int s = 0; s < E; ++s) {
        if (freq[s] != 0) {
            heap[++hl] = s;
            mc = s;
            depth[s] = 0;
        }
    }
    // At least two codes: force symbols in when fewer are used.
    while (hl < 2) {
        int node;
        // With one used symbol the forced one is mc + 1 when mc is below 2, else 0; with none, 0
        // and 1 are forced. Its frequency 1 is taken off both costs now: two leaves get 1 bit each
        // and symbols 0 to 2 have no extra bits, so its later addition cancels.
        if (mc < 2) {
            node = ++mc;
        } else {
            node = 0;
        }
        heap[++hl] = node;
        freq[node] = 1;
        depth[node] = 0;
        O -= 1;
        if (T) F -= T[node];
    }
    for (int i = hl / 2; i >= 1; --i) pq_down(heap, hl, freq, depth, i);

    // Inner nodes are numbered from E up, above every symbol, which is what n > mc tests later.
    // Each round stores the two rarest nodes downward from the top of heap and puts their parent
    // back, so heap[hm..2E] ends with the root at hm and the rarest node at 2E.
    int next = E;
    int hm = 2 * E + 1;
    do {
        const int a = heap[1];
        heap[1] = heap[hl--];
        pq_down(heap, hl, freq, depth, 1);
        const int b = heap[1];
        heap[--hm] = a;
        heap[--hm] = b;
        freq[next] = freq[a] + freq[b];
        depth[next] = static_cast<std::uint8_t>((depth[a] >= depth[b] ? depth[a] : depth[b]) + 1);
        father[a] = father[b] = next;
        heap[1] = next;
        ++next;
        pq_down(heap, hl, freq, depth, 1);
    } while (hl >= 2);
    heap[--hm] = heap[1];

    // Code lengths from the tree, cut at M.
    std::uint16_t count[kMaxBits + 1] = {};
    int overflow = 0;
    len[heap[hm]] = 0;
    // A father is always stored below its children, so walking up from hm + 1 finds its length
    // already set.
    for (int h = hm + 1; h <= 2 * E; ++h) {
        const int n = heap[h];
        int bits = len[father[n]] + 1;
        if (bits > M) {
            bits = M;
            ++overflow;
        }
        len[n] = static_cast<std::uint16_t>(bits);
        if (n > mc) continue;  // inner node
        ++count[bits];
        int x = 0;
        // Only symbols in the descriptor's extra range add extra bits: for literals, symbol 257 +
        // i adds kLengthExtraBits[i].
        if (n >= desc.extra_base && n - desc.extra_base < desc.extra_count) x = desc.extra_bits[n - desc.extra_base];
        O += static_cast<std::int64_t>(freq[n]) * (bits + x);
        if (T) F += static_cast<std::int64_t>(freq[n]) * (T[n] + x);
    }
    if (overflow > 0) {
        // Each pass turns a leaf at the deepest length below M into a node over itself and one
        // leaf from length M; the number of leaves stays the same and overflow drops by 2.
        do {
            int bits = M - 1;
            while (count[bits] == 0) --bits;
            --count[bits];
            count[bits + 1] += 2;
            --count[M];
            overflow -= 2;
        } while (overflow > 0);
        // The new counts are dealt out again from the rarest entry at heap[2E] upward, longest
        // lengths first; inner nodes are skipped, and the dynamic cost is corrected by each change
        // times its frequency.
        int h = 2 * E + 1;
        for (int bits = M; bits != 0; --bits) {
            int k = count[bits];
            while (k != 0) {
                const int m = heap[--h];
                if (m > mc) continue;
                if (len[m] != bits) {
                    O += (static_cast<std::int64_t>(bits) - len[m]) * freq[m];
                    len[m] = static_cast<std::uint16_t>(bits);
                }
                --k;
            }
        }
    }

    // Unused symbols never entered the heap and keep length 0.
    for (int n = 0; n <= mc; ++n) out.lengths[n] = static_cast<std::uint8_t>(len[n]);
    // count holds used symbols only (the root is never counted), so count[0] is 0 as assign_codes
    // needs.
    assign_codes(out.lengths.data(), mc, count, out.codes.data());
    out.max_code = mc;
    out.dynamic_cost = O;
    out.fixed_cost = F;
    return out;
}

namespace {

// Walks the runs of lengths[0..max_code] and hands each coded item to `emit`:
// emit(symbol, extra_value, extra_bits, repeat_count) where repeat_count > 1 only
// for a plain length sent several times.
template <class Tick, class Emit>
bool walk_runs(std::span<const std::uint8_t> lengths, int max_code, Tick& tick, Emit&& emit) {
    int prev = -1;
    int next = lengths[0];
    int count = 0;
    // A nonzero run may reach 7 equal lengths (one plain length plus a repeat of 3 to 6), a zero
    // run 138; runs shorter than min_count are sent plainly.
    int max_count = 7, min_count = 4;
    if (next == 0) {
        max_count = 138;
        min_count = 3;
    }
    for (int n = 0; n <= max_code; ++n) {
        const int cur = next;
        // -1 past max_code matches no length, so the last run always ends there.
        next = n < max_code ? lengths[n + 1] : -1;
        if (++count < max_count && cur == next) continue;
        if (!tick()) return false;
        if (count < min_count) {
            emit(cur, 0, 0, count);
        } else if (cur != 0) {
            // A nonzero run is sent once plainly unless the previous item already carried its
            // length: five 8s after a 7 give 8, then the repeat with extra 5 - 1 - 3 = 1.
            if (cur != prev) {
                emit(cur, 0, 0, 1);
                --count;
            }
            emit(kRep3To6, count - 3, 2, 1);
        } else if (count <= 10) {
            emit(kRepZero3To10, count - 3, 3, 1);
        } else {
            emit(kRepZero11To138, count - 11, 7, 1);
        }
        count = 0;
        prev = cur;
        // When a run stopped at its cap and the same length follows, prev already holds it, so the
        // next run needs no plain length and repeats 3 to 6 at once.
        if (next == 0) {
            max_count = 138;
            min_count = 3;
        } else if (cur == next) {
            max_count = 6;
            min_count = 3;
        } else {
            max_count = 7;
            min_count = 4;
        }
    }
    return true;
}

}  // namespace

template <class Tick>
bool scan_tree_with(std::span<const std::uint8_t> lengths, int max_code, std::uint32_t* bl_freq, Tick& tick) {
    // Adds each item's symbol, times its repeats, to bl_freq; the extra bits have no symbol of
    // their own.
    return walk_runs(lengths, max_code, tick, [&](int sym, int, int, int times) { bl_freq[sym] += times; });
}

template <class Tick>
bool send_tree_with(std::span<const std::uint8_t> lengths, int max_code, const BuiltTree& bl_tree, BitWriter& w,
                    Tick& tick) {
    return walk_runs(lengths, max_code, tick, [&](int sym, int extra, int extra_bits, int times) {
        // A plain length is written once per repeat; a repeat symbol then writes its extra value
        // in extra_bits bits.
        for (int i = 0; i < times; ++i) w.write_bits(bl_tree.codes[sym], bl_tree.lengths[sym]);
        if (extra_bits) w.write_bits(static_cast<unsigned>(extra), extra_bits);
    });
}

template bool scan_tree_with<NoTick>(std::span<const std::uint8_t>, int, std::uint32_t*, NoTick&);
template bool scan_tree_with<TokenTick>(std::span<const std::uint8_t>, int, std::uint32_t*, TokenTick&);
template bool send_tree_with<NoTick>(std::span<const std::uint8_t>, int, const BuiltTree&, BitWriter&, NoTick&);
template bool send_tree_with<TokenTick>(std::span<const std::uint8_t>, int, const BuiltTree&, BitWriter&,
                                        TokenTick&);

}  // namespace pictor::codecs::compression::zlib_ng
