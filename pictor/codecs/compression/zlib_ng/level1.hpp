// The level-1 match finder: one head lookup per position, no chain, greedy.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pictor/codecs/compression/zlib_ng/common.hpp"
#include "pictor/codecs/compression/zlib_ng/position_table.hpp"

namespace pictor::codecs::compression::zlib_ng {

// Sets head[hash(q)] = q and returns the previous head. Requires q + 4 <= input length.
inline std::uint64_t quick_insert_level1(std::span<const std::uint8_t> input, std::uint64_t q,
                                         std::uint64_t* head) noexcept {
    const std::uint32_t hv = mult_hash(input.data() + q);
    const std::uint64_t h = head[hv];
    head[hv] = q;
    return h;
}

// The level-1 head table as a plain array of positions (the single-step entry).
struct Level1ArrayHead {
    std::uint64_t* head;
    std::uint64_t replace(std::span<const std::uint8_t> input, std::uint64_t q) noexcept {
        return quick_insert_level1(input, q, head);
    }
};

// The level-1 head table of the encoder: 16-bit entries that slide with the position.
// A slide only clears positions more than 32,506 bytes back, which level 1 rejects as
// too far exactly as it rejects the empty slot (read as position 0) that replaces them.
struct Level1SlidingHead {
    PositionTables tables{kHashSize, false};
    std::uint64_t replace(std::span<const std::uint8_t> input, std::uint64_t q) noexcept {
        return tables.replace_head(mult_hash(input.data() + q), q);
    }
};

struct TailDecision {
    bool replace = false;    // the run at distance 1 replaces the hashed match
    std::uint64_t run = 0;   // length of that run
};

// Far into the input, at a position just past the reach of the head candidate, a run
// of the previous byte at distance 1 that is at least as long as the hashed match
// (length `current`) replaces it.
TailDecision level1_window_tail_distance_one(std::span<const std::uint8_t> input, std::uint64_t p,
                                             std::uint64_t lookahead, std::uint64_t current) noexcept;

// One level-1 step at position p (advanced past the token), appending to `sink`
// (anything with literal(byte) and match(length, distance)).
template <class Head, class Sink>
inline void level1_step(std::span<const std::uint8_t> input, std::uint64_t e, std::uint64_t& p, Head& head,
                        Sink& sink) {
    const std::uint8_t* in = input.data();
    const std::uint64_t L = e - p;
    if (L > 3) {
        const std::uint64_t h = head.replace(input, p);
        std::uint64_t d = p - h;
        if (d != 0 && d <= kMaxDistance && load_u16(in + h) == load_u16(in + p)) {
            const std::uint64_t m = L < kMaxMatch ? L : kMaxMatch;
            std::uint64_t len = match_length(in + h, in + p, m);
            if (len >= 4) {
                if (p >= 65274 && (p & kChainMask) >= 32507 && in[p - 1] == in[p]) {
                    const TailDecision t = level1_window_tail_distance_one(input, p, L, len);
                    if (t.replace) {
                        len = t.run;
                        d = 1;
                    }
                }
                sink.match(len, d);
                p += len;
                return;
            }
        }
    }
    sink.literal(in[p]);
    p += 1;
}

// Appends tokens to a vector.
struct TokenListSink {
    std::vector<DeflateToken>& tokens;
    void literal(std::uint8_t b) { tokens.push_back(DeflateToken::make_literal(b)); }
    void match(std::uint64_t len, std::uint64_t dist) { tokens.push_back(DeflateToken::make_match(len, dist)); }
};

// One token at the current position, appended to `tokens`.
void tokenize_level1_position(std::span<const std::uint8_t> input, std::uint64_t e, std::uint64_t& p,
                              std::uint64_t* head, std::vector<DeflateToken>& tokens);

// Feeds the input row by row through the level-1 finder. `sink` receives the tokens;
// sink.begin_finish() is called once before the finishing call's tokens. With a
// failing tick it stops and returns false.
template <class Sink, class Tick>
bool run_level1(std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count, Sink& sink,
                Tick& tick) {
    Level1SlidingHead head;
    std::uint64_t p = 0;
    std::uint64_t avail = 0;
    for (std::uint64_t r = 0; r < rows_to_feed(row_length, row_count); ++r) {
        if (avail > 0 && p > 0) {
            head.tables.slide_if_due(p);
            head.replace(input, p - 1);
        }
        avail += row_length;
        while (avail - p >= kMinLookahead) {
            if (!tick()) return false;
            head.tables.slide_if_due(p);
            level1_step(input, avail, p, head, sink);
        }
    }
    sink.begin_finish();
    while (p < avail) {
        if (!tick()) return false;
        head.tables.slide_if_due(p);
        level1_step(input, avail, p, head, sink);
    }
    return true;
}

// Level-1 tokens: those of the calls without the finish flag, then those of the
// finishing call.
struct Level1Tokens {
    std::vector<DeflateToken> first;
    std::vector<DeflateToken> second;
};
Level1Tokens tokenize_level1(std::span<const std::uint8_t> input, std::uint64_t row_length,
                             std::uint64_t row_count);

}  // namespace pictor::codecs::compression::zlib_ng
