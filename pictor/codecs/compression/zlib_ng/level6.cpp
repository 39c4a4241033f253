/*
 * Tokenizer of Level6Matcher with one step of lookahead. After choosing the candidate at the
 * current position, it searches at the position just past it. fizzle may then pull that next match
 * backward, shortening the current candidate, and the next candidate is reused on the following
 * pass. Positions covered by a match are inserted before that lookahead search. feed_level6 calls
 * refill_boundary_with between rows and ends with a finishing call, and the templates are
 * instantiated at the end for NoTick and TokenTick.
 */
#include "pictor/codecs/compression/zlib_ng/level6.hpp"

namespace pictor::codecs::compression::zlib_ng {

Level6Matcher::Level6Matcher(std::span<const std::uint8_t> input, std::uint64_t chain_limit,
                             std::uint64_t nice_length)
    : input_(input),
      chain_limit_(chain_limit),
      nice_length_(nice_length) {}

template <class Tick>
bool Level6Matcher::slide_window_if_needed_with(Tick& tick) {
    // Slides only once pos_ is at least kSlideTrigger past the table base. The ticks fall before
    // and after the slide, so a failing first tick leaves the tables unslid.
    if (pos_ - tables_.base() < kSlideTrigger) return true;
    if (!tick()) return false;
    tables_.slide();
    return tick();
}

// Inlined into the processing loop, where the candidate records then live in
// registers: handed back through memory, each pass stalled reading a record the
// search had just stored in pieces.
#if defined(__GNUC__)
#define PICTOR_INLINE_SEARCH __attribute__((always_inline)) inline
#else
#define PICTOR_INLINE_SEARCH inline
#endif

template <class Tick>
PICTOR_INLINE_SEARCH bool Level6Matcher::find_match_with(std::uint64_t q, std::uint64_t L, MatchCandidate& out, Tick& tick) {
    if (!tick()) return false;
    // out keeps this default unless a match of 4 or more is found. process_with then emits
    // cur.length literals starting at cur.position.
    out = MatchCandidate{0, 1, q, q};
    if (L < 4) return true;
    // Prefetches the head slot for q + 1, the next position likely hashed, while this search runs.
    // It needs 5 bytes ahead so that hash stays within the lookahead.
    if (L >= 5) tables_.prefetch_head(mult_hash(input_.data() + q + 1));
    const std::uint64_t h = insert(q);
    // Rejects an empty head (0), a head at or after q, and a head beyond kMaxDistance.
    if (h == 0 || h >= q || q - h > kMaxDistance) return true;
    const std::uint8_t* w = input_.data();
    const std::uint64_t wn = input_.size();
    std::uint64_t best = 2;
    std::uint64_t start = 0;
    std::uint64_t c = h;
    std::uint64_t steps = chain_limit_;
    const std::uint64_t stop = L < nice_length_ ? L : nice_length_;
    std::uint64_t m = L < kMaxMatch ? L : kMaxMatch;
    // process_with passes the lookahead measured from pos_, which can exceed what lies ahead of q.
    // This clamp keeps match_length inside the input.
    if (m > wn - q) m = wn - q;
    const std::uint64_t limit = q > kMaxDistance ? q - kMaxDistance : 0;
    // The walk also stops at any chain entry at or after q.
    while (c < q) {
        if (!tick()) return false;
        if (candidate_quick_check(w, wn, c, q, best)) {
            const std::uint64_t len = match_length(w + c, w + q, m);
            // A candidate that is not longer does not end the walk here; the chain continues.
            if (len > best) {
                best = len;
                start = c;
                if (best >= stop) break;
            }
        }
        if (steps <= 1) break;
        --steps;
        c = tables_.chain(c);
        if (c <= limit) break;
    }
    if (best >= 4) {
        out.start = start;
        out.length = best;
    }
    return true;
}

MatchCandidate Level6Matcher::find_match(std::uint64_t q, std::uint64_t lookahead) {
    MatchCandidate c;
    NoTick t;
    find_match_with(q, lookahead, c, t);
    return c;
}

void Level6Matcher::fizzle(MatchCandidate& cur, MatchCandidate& next) const noexcept {
    const std::uint8_t* w = input_.data();
    const std::uint64_t cl = cur.length;
    if (cl < 2 || cl > next.start + 1 || cl > next.position + 1) return;
    if (w[next.start - cl + 1] != w[next.position - cl + 1]) return;
    std::uint64_t c = cl, n = next.length, s = next.start, q = next.position, moved = 0;
    while (s >= 2 && n < 256 && c >= 1 && w[s - 1] == w[q - 1]) {
        --s;
        --q;
        ++n;
        --c;
        ++moved;
    }
    if (moved > 0 && c <= 1 && n != 2) {
        cur.length = c;
        next.start = s;
        next.length = n;
        next.position = q;
        // origin moves one past the original next position, which the search already inserted. The
        // insertion loop in process_with then starts there rather than at the moved position.
        next.origin = next.origin + 1;
    }
}

template <class Tick>
bool Level6Matcher::process_with(std::uint64_t e, bool finish, Tick& tick) {
    bool saved = false;
    MatchCandidate next;
    for (;;) {
        if (!tick()) return false;
        if (!slide_window_if_needed_with(tick)) return false;
        const std::uint64_t L = e - pos_;
        if (L == 0) return true;
        if (L < kMinLookahead && !finish) return true;

        MatchCandidate cur;
        // Near the end the saved candidate is dropped and pos_ is searched again with the shorter
        // lookahead.
        if (saved && L >= kMinLookahead) {
            cur = next;
        } else {
            if (!find_match_with(pos_, L, cur, tick)) return false;
        }
        saved = false;

        // This uses the same rule as level 3's slow mode: only the last position when the match
        // exceeds 16 * insert_limit_, otherwise each position from position + 1, or from origin
        // after a fizzle.
        if (cur.length >= 4 && L > cur.length + 4) {
            if (cur.length > 16 * insert_limit_) {
                insert(cur.position + cur.length - 1);
            } else {
                const std::uint64_t from = cur.origin > cur.position + 1 ? cur.origin : cur.position + 1;
                for (std::uint64_t q = from; q < cur.position + cur.length; ++q) insert(q);
            }
        }

        // The next position must lie below base + kSlideTrigger, so the slide at the top of the
        // next pass cannot fall between finding next and using it.
        if (L > kMinLookahead && cur.position + cur.length < tables_.base() + kSlideTrigger) {
            if (!find_match_with(cur.position + cur.length, L, next, tick)) return false;
            saved = true;
            if (next.length >= 4) fizzle(cur, next);
        }

        if (cur.length >= 4) {
            tokens_.push(DeflateToken::make_match(cur.length, cur.position - cur.start));
        } else {
            // After a fizzle, cur.length may be 0. Nothing is then emitted and pos_ stays put, so
            // the next pass starts at the saved next.
            for (std::uint64_t i = 0; i < cur.length; ++i)
                tokens_.push(DeflateToken::make_literal(input_[cur.position + i]));
        }
        pos_ += cur.length;
    }
}

void Level6Matcher::process(std::uint64_t end, bool finish) {
    NoTick t;
    process_with(end, finish, t);
}

template <class Tick>
bool Level6Matcher::refill_boundary_with(Tick& tick) {
    // The slide check comes first, so the insertion of pos_ - 1 lands in the slid tables. The pos_
    // > 0 guard keeps the subtraction from wrapping.
    if (!slide_window_if_needed_with(tick)) return false;
    if (pos_ > 0) insert(pos_ - 1);
    return true;
}

void Level6Matcher::refill_boundary() {
    NoTick t;
    refill_boundary_with(t);
}

template <class Tick>
bool feed_level6(Level6Matcher& m, std::uint64_t row_length, std::uint64_t row_count, Tick& tick) {
    std::uint64_t avail = 0;
    for (std::uint64_t r = 0; r < rows_to_feed(row_length, row_count); ++r) {
        // The boundary step runs before every row except the first. Each processing call is
        // bracketed by one tick on each side.
        if (avail > 0 && !m.refill_boundary_with(tick)) return false;
        avail += row_length;
        if (!tick()) return false;
        if (!m.process_with(avail, false, tick)) return false;
        if (!tick()) return false;
    }
    if (!m.process_with(avail, true, tick)) return false;
    // Two units after the finishing call, as when the tables were released there.
    if (!tick()) return false;
    return tick();
}

template <class Tick>
bool tokenize_level6_with(std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count,
                          std::uint64_t chain_limit, std::uint64_t nice_length, std::vector<DeflateToken>& out,
                          Tick& tick) {
    Level6Matcher m(input, chain_limit, nice_length);
    if (!feed_level6(m, row_length, row_count, tick)) return false;
    // The tokens move out only on success; a failing tick leaves out unchanged.
    out = std::move(m).take_tokens();
    return true;
}

std::vector<DeflateToken> tokenize_level6(std::span<const std::uint8_t> input, std::uint64_t row_length,
                                          std::uint64_t row_count, std::uint64_t chain_limit,
                                          std::uint64_t nice_length) {
    std::vector<DeflateToken> out;
    NoTick t;
    tokenize_level6_with(input, row_length, row_count, chain_limit, nice_length, out, t);
    return out;
}

// Explicit instantiations for NoTick and TokenTick make the templates defined in this file usable
// elsewhere.
template bool Level6Matcher::process_with<NoTick>(std::uint64_t, bool, NoTick&);
template bool Level6Matcher::process_with<TokenTick>(std::uint64_t, bool, TokenTick&);
template bool Level6Matcher::refill_boundary_with<NoTick>(NoTick&);
template bool Level6Matcher::refill_boundary_with<TokenTick>(TokenTick&);
template bool Level6Matcher::find_match_with<NoTick>(std::uint64_t, std::uint64_t, MatchCandidate&, NoTick&);
template bool Level6Matcher::find_match_with<TokenTick>(std::uint64_t, std::uint64_t, MatchCandidate&, TokenTick&);
template bool feed_level6<NoTick>(Level6Matcher&, std::uint64_t, std::uint64_t, NoTick&);
template bool feed_level6<TokenTick>(Level6Matcher&, std::uint64_t, std::uint64_t, TokenTick&);
template bool tokenize_level6_with<NoTick>(std::span<const std::uint8_t>, std::uint64_t, std::uint64_t,
                                           std::uint64_t, std::uint64_t, std::vector<DeflateToken>&, NoTick&);
template bool tokenize_level6_with<TokenTick>(std::span<const std::uint8_t>, std::uint64_t, std::uint64_t,
                                              std::uint64_t, std::uint64_t, std::vector<DeflateToken>&,
                                              TokenTick&);

}  // namespace pictor::codecs::compression::zlib_ng
