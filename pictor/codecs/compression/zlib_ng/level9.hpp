// The match finder of level 9: lazy like the level 7 and 8 finder (a match is held
// back one position and emitted only when the next position finds nothing longer;
// matches shorter than 6 bytes count as none), with a rolling three-byte hash of
// 32,768 heads and a search that jumps to the most distant of several hash chains.
//
// The search is the encoder's hottest loop. Most walks end within a few candidates,
// so the search examines the first ones itself, with nothing to set up. A walk that
// goes on (long chains: text, repetitive rows) is handed to the chase, which walks
// the chain in the tables' own stored values (see position_table.hpp) with the quick
// check's words held in registers: a candidate that cannot improve then costs one
// chain load and one or two compares. Both give exactly the same choices.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pictor/codecs/compression/zlib_ng/common.hpp"
#include "pictor/codecs/compression/zlib_ng/position_table.hpp"
#include "pictor/codecs/compression/zlib_ng/token_buffer.hpp"

namespace pictor::codecs::compression::zlib_ng {

class Level9Matcher {
public:
    explicit Level9Matcher(std::span<const std::uint8_t> input);

    void process(std::uint64_t end, bool finish);
    template <class Tick>
    bool process_with(std::uint64_t end, bool finish, Tick& tick);

    // Row-boundary step: reseeds the rolling hash from the two bytes at p.
    void row_boundary() noexcept { roll_ = (static_cast<std::uint64_t>(at(pos_)) << 5) ^ at(pos_ + 1); }

    std::uint64_t position() const noexcept { return pos_; }
    std::vector<DeflateToken> take_tokens() && { return std::move(tokens_).take(); }
    const std::vector<DeflateToken>& tokens() const noexcept { return tokens_.tokens(); }
    TokenBuffer& token_buffer() noexcept { return tokens_; }

private:
    // What the search hands back: the best length and its start.
    struct Found {
        std::uint64_t best;
        std::uint64_t start;
    };

    // Bytes past the input read as 0 (the hash seeds and the distant-chain pre-pass
    // may look past it near the end).
    std::uint8_t at(std::uint64_t i) const noexcept { return byte_or_zero(input_.data(), input_.size(), i); }
    // Inserts q with the rolling hash carried in `roll`; returns the previous head.
    // Inserted positions lie at least three bytes before the available end.
    static std::uint64_t insert(const PositionTables::Slots& t, const std::uint8_t* w, std::uint64_t n,
                                std::uint64_t& roll, std::uint64_t q) noexcept {
        roll = ((roll & 0x3FF) << 5) ^ w[q + 2];
#if defined(__GNUC__)
        if (q + 3 < n) __builtin_prefetch(t.head + (((roll & 0x3FF) << 5) ^ w[q + 3]));
#endif
        return t.insert(roll, q);
    }
    // The start of the search: the chain and offset of the most distant head among
    // the three-byte strings of the previous match (prev >= 3).
    void distant_head(std::uint64_t p, std::uint64_t prev, std::uint64_t& c, std::uint64_t& o) const noexcept;
    // After a longer match of `len` at d: the chain of whichever string of the match
    // reaches farthest back, as the next candidate `next` and its offset `o` into
    // the match. False when one reaches the base B + i, which ends the walk.
    bool farthest_chain(std::uint64_t d, std::uint64_t len, std::uint64_t B, std::uint64_t& next,
                        std::uint64_t& o) const noexcept {
        next = d;
        o = 0;
        for (std::uint64_t i = 0; i + 3 <= len; ++i) {
            const std::uint64_t x = tables_.chain(d + i);
            if (x < next) {
                if (x <= B + i) return false;
                next = x;
                o = i;
            }
        }
        return true;
    }
    template <class Tick>
    bool search(std::uint64_t p, std::uint64_t h, std::uint64_t L, std::uint64_t prev, std::uint64_t match_start,
                Found& out, Tick& tick);

    // The rest of a long walk, from candidate c (offset o, `steps` left, out holding the
    // best so far), in the tables' stored values with the quick check's words held.
    template <class Tick>
    [[gnu::noinline]] bool chase(std::uint64_t p, std::uint64_t L, std::uint64_t B, std::uint64_t c,
                                 std::uint64_t o, std::uint64_t steps, Found& out, Tick& tick);

    std::span<const std::uint8_t> input_;
    PositionTables tables_{32768};
    TokenBuffer tokens_;
    std::uint64_t pos_ = 0;
    std::uint64_t prev_length_ = 2;
    std::uint64_t match_start_ = 0;
    bool pending_literal_ = false;
    std::uint64_t roll_ = 0;
};

}  // namespace pictor::codecs::compression::zlib_ng
