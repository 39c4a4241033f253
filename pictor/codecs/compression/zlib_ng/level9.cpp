#include "pictor/codecs/compression/zlib_ng/level9.hpp"

#include <cassert>
#include <type_traits>

namespace pictor::codecs::compression::zlib_ng {

namespace {

constexpr std::uint64_t kLevel9ShortestMatch = 6;  // shorter matches count as none
constexpr std::uint64_t kLevel9LongChain = 4096;
constexpr std::uint64_t kLevel9ShortChain = 1024;  // once the previous match is 32 or longer
constexpr std::uint64_t kLevel9GoodLength = 32;
constexpr std::uint64_t kLevel9LazyLimit = 258;
constexpr std::uint64_t kLevel9ShortWalk = 8;  // candidates examined before a walk becomes a chase

// The quick check's words: W = 2, 4 or 8 bytes (best length below 4, below 8, from 8).
template <int W>
inline std::uint64_t level9_word(const std::uint8_t* s) noexcept {
    if constexpr (W == 2) {
        return load_u16(s);
    } else if constexpr (W == 4) {
        return load_le32(s);
    } else {
        return load_le64(s);
    }
}

// A chain walk between two improvements, in the tables' stored values: the candidate
// is v (its position base + v - 1), it is compared from d = v + kb (kb = base - 1 - o,
// modulo 2^64), and the walk goes on while lo < v < lo + 1 + span, that is while the
// position lies above the limit and below p + o. An improvement leaves its start and
// length in d and len.
struct Level9Walk {
    const std::uint8_t* w;
    const std::uint16_t* chain;
    std::uint64_t p, best, m;
    std::uint64_t v, kb, lo, span, steps;
    std::uint64_t d, len;
};

enum class Level9WalkEnd { Done, Improved, Stopped };

// Moves to the next candidate along the chain, counting the step; false when the
// walk ends (steps used up, or the candidate is out of range).
inline bool level9_advance(const std::uint16_t* chain, Level9Walk& s) noexcept {
    if (s.steps <= 1) return false;
    --s.steps;
    s.v = chain[(s.v - 1) & kChainMask];
    return s.v - s.lo - 1 < s.span;
}

// Examines candidates from s.v on while none beats `best`: the quick check, then the
// match length up to m. On an improvement s.v is the improving candidate and d, len
// its start and length. `Check` holds the quick check for the current best length.
// Kept out of line so that its loop has the registers to itself.
template <class Check, class Tick>
[[gnu::noinline]] Level9WalkEnd level9_walk(Level9Walk& s, const Check check, Tick& tick) {
    const std::uint8_t* const w = s.w;
    const std::uint8_t* const pp = s.w + s.p;
    const std::uint16_t* const chain = s.chain;
    const std::uint64_t best = s.best, m = s.m, kb = s.kb, lo = s.lo, span = s.span;
    std::uint64_t v = s.v, steps = s.steps;
    for (;;) {
        if (!tick()) return Level9WalkEnd::Stopped;
        const std::uint64_t d = v + kb;
        if (check(w + d)) {
            const std::uint64_t len = match_length(w + d, pp, m);
            if (len > best) [[unlikely]] {
                s.v = v;
                s.steps = steps;
                s.d = d;
                s.len = len;
                return Level9WalkEnd::Improved;
            }
        }
        if (steps <= 1) return Level9WalkEnd::Done;
        --steps;
        v = chain[(v - 1) & kChainMask];
        if (v - lo - 1 >= span) return Level9WalkEnd::Done;
    }
}

// The quick check with W-byte words (W = 2, 4 or 8 for a best length below 4, below 8,
// from 8): the word at the start and the word ending at the best length.
template <int W>
struct Level9WordCheck {
    std::uint64_t k, first, last;
    Level9WordCheck(const std::uint8_t* pp, std::uint64_t best)
        : k(best - (W - 1)), first(level9_word<W>(pp)), last(level9_word<W>(pp + k)) {}
    bool operator()(const std::uint8_t* dp) const noexcept {
        // The word ending at the best length differs most often: it goes first.
        return level9_word<W>(dp + k) == last && level9_word<W>(dp) == first;
    }
};

// Below 8 the two words of the quick check cover bytes 0 to best without a gap, so
// one masked 8-byte compare is the same check (when 8 bytes can be read at p).
struct Level9PrefixCheck {
    std::uint64_t mask, bytes;
    Level9PrefixCheck(const std::uint8_t* pp, std::uint64_t best)
        : mask(best >= 7 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * (best + 1))) - 1),
          bytes(load_le64(pp) & mask) {}
    bool operator()(const std::uint8_t* dp) const noexcept { return ((load_le64(dp) ^ bytes) & mask) == 0; }
};

// The walk when no candidate can pass the quick check (its words would reach past
// the input): nothing improves, only the work of each candidate is counted.
template <class Tick>
Level9WalkEnd level9_walk_blind(Level9Walk& s, Tick& tick) {
    if constexpr (std::is_same_v<Tick, NoTick>) {
        return Level9WalkEnd::Done;
    } else {
        for (;;) {
            if (!tick()) return Level9WalkEnd::Stopped;
            if (!level9_advance(s.chain, s)) return Level9WalkEnd::Done;
        }
    }
}

}  // namespace

Level9Matcher::Level9Matcher(std::span<const std::uint8_t> input)
    : input_(input) {
    roll_ = (static_cast<std::uint64_t>(at(0)) << 5) ^ at(1);
}

void Level9Matcher::distant_head(std::uint64_t p, std::uint64_t prev, std::uint64_t& c,
                                 std::uint64_t& o) const noexcept {
    const std::uint8_t* w = input_.data();
    const bool inside = p + prev < input_.size();
    std::uint64_t t = inside ? (static_cast<std::uint64_t>(w[p + 1]) << 5) ^ w[p + 2]
                             : (static_cast<std::uint64_t>(at(p + 1)) << 5) ^ at(p + 2);
    for (std::uint64_t i = 3; i <= prev; ++i) {
        t = ((t & 0x3FF) << 5) ^ (inside ? w[p + i] : at(p + i));
        const std::uint64_t x = tables_.head(t);
        if (x < c) {
            o = i - 2;
            c = x;
            if (c == 0) break;  // nothing lies below an empty head
        }
    }
}

template <class Tick>
bool Level9Matcher::search(std::uint64_t p, std::uint64_t h, std::uint64_t L, std::uint64_t prev,
                           std::uint64_t match_start, Found& out, Tick& tick) {
    const std::uint8_t* w = input_.data();
    const std::uint64_t n = input_.size();
    std::uint64_t best = prev > 2 ? prev : 2;
    std::uint64_t steps = prev >= kLevel9GoodLength ? kLevel9ShortChain : kLevel9LongChain;
    const std::uint64_t B = p > kMaxDistance ? p - kMaxDistance : 0;
    const std::uint64_t m = L < kMaxMatch ? L : kMaxMatch;
    std::uint64_t start = match_start;
    std::uint64_t o = 0;
    std::uint64_t c = h;

    // Start from the most distant head among the three-byte strings of the previous match.
    if (prev >= 3) distant_head(p, prev, c, o);
    std::uint64_t limit = B + o;
    // Most walks end within a few candidates: they run here. A walk that goes on past
    // kLevel9ShortWalk candidates is handed to the chase, whose loop costs less per
    // candidate but more to set up.
    std::uint64_t examined = 0;
    if (c > limit) {
        for (;;) {
            if (c >= p + o) break;
            if (++examined > kLevel9ShortWalk) {
                out = {best, start};
                return chase(p, L, B, c, o, steps, out, tick);
            }
            if (!tick()) return false;
            const std::uint64_t d = c - o;
            if (candidate_quick_check(w, n, d, p, best)) {
                const std::uint64_t len = match_length(w + d, w + p, m);
                if (len > best) {
                    start = d;
                    best = len;
                    if (len >= L || len >= kMaxMatch) break;
                    if (len >= 4 && d + len < p) {
                        // Follow the chain of whichever string of the match reaches
                        // farthest back, and examine its candidate without counting a step.
                        std::uint64_t next;
                        if (!farthest_chain(d, len, B, next, o)) {
                            out = {best, start};
                            return true;
                        }
                        c = next;
                        limit = B + o;
                        continue;
                    }
                }
            }
            if (steps <= 1) break;
            --steps;
            c = tables_.chain(c);
            if (c <= limit) break;
        }
    }
    out = {best, start};
    return true;
}

template <class Tick>
bool Level9Matcher::chase(std::uint64_t p, std::uint64_t L, std::uint64_t B, std::uint64_t c, std::uint64_t o,
                          std::uint64_t steps, Found& out, Tick& tick) {
    const std::uint8_t* w = input_.data();
    const std::uint64_t n = input_.size();
    std::uint64_t best = out.best, start = out.start;
    // Every candidate lies above B, and the tables' base never passes B (it slides only
    // once the position is 65,274 past it, by 32,768), so every candidate has a stored value.
    const std::uint64_t base = tables_.base();
    assert(base <= B && c > B + o && c < p + o);
    Level9Walk s{};
    s.w = w;
    s.chain = tables_.chain_slots();
    s.p = p;
    s.m = L < kMaxMatch ? L : kMaxMatch;
    s.steps = steps;
    const auto aim = [&](std::uint64_t cand, std::uint64_t off) {
        s.v = cand - base + 1;
        s.kb = base - 1 - off;
        s.lo = B + off + 1 - base;
        s.span = p - B - 1;
    };
    aim(c, o);
    for (;;) {
        Level9WalkEnd r;
        s.best = best;
        if (p + best + 1 > n) {
            r = level9_walk_blind(s, tick);
        } else if (best >= 8) {
            r = level9_walk(s, Level9WordCheck<8>(w + p, best), tick);
        } else if (p + 8 <= n) {
            r = level9_walk(s, Level9PrefixCheck(w + p, best), tick);
        } else if (best < 4) {
            r = level9_walk(s, Level9WordCheck<2>(w + p, best), tick);
        } else {
            r = level9_walk(s, Level9WordCheck<4>(w + p, best), tick);
        }
        if (r == Level9WalkEnd::Stopped) return false;
        if (r == Level9WalkEnd::Done) break;
        const std::uint64_t d = s.d, len = s.len;
        start = d;
        best = len;
        if (len >= L || len >= kMaxMatch) break;
        if (len >= 4 && d + len < p) {
            // As in the search: re-base to the farthest-reaching chain of the match.
            std::uint64_t next;
            if (!farthest_chain(d, len, B, next, o)) {
                out = {best, start};
                return true;
            }
            if (next >= p + o) break;
            aim(next, o);
            continue;
        }
        if (!level9_advance(s.chain, s)) break;
    }
    out = {best, start};
    return true;
}

template <class Tick>
bool Level9Matcher::process_with(std::uint64_t e, bool finish, Tick& tick) {
    // The state lives in locals while the loop runs: the token stores could otherwise
    // alias it and force reloads at every step.
    const std::uint8_t* w = input_.data();
    const std::uint64_t n = input_.size();
    PositionTables::Slots slots = tables_.slots();
    std::uint64_t p = pos_, prev = prev_length_, ms = match_start_, roll = roll_;
    bool pending = pending_literal_;
    bool ok = true;
    while (p != e) {
        if (!tick()) {
            ok = false;
            break;
        }
        const std::uint64_t L = e - p;
        if (!finish && L < kMinLookahead) break;
        if (p - slots.base >= kSlideTrigger) [[unlikely]] {
            tables_.slide();
            slots = tables_.slots();
        }
        const std::uint64_t prev_match = ms;
        std::uint64_t found = 2;
        if (L >= 4) {
            const std::uint64_t h = insert(slots, w, n, roll, p);
            if (h != 0 && h < p && p - h <= kMaxDistance && prev < kLevel9LazyLimit) {
                Found f{};
                if (!search(p, h, L, prev, ms, f, tick)) {
                    ok = false;
                    break;
                }
                const std::uint64_t len = f.best < L ? f.best : L;
                if (len > prev) ms = f.start;
                found = len >= kLevel9ShortestMatch ? len : 2;
            }
        }
        if (prev >= 3 && found <= prev) {
            tokens_.push(DeflateToken::make_match(prev, p - 1 - prev_match));
            const std::uint64_t room = e >= p + 3 ? e - 3 - p : 0;
            const std::uint64_t k = prev - 2 < room ? prev - 2 : room;
            for (std::uint64_t q = p + 1; q <= p + k; ++q) insert(slots, w, n, roll, q);
            p = p + prev - 1;
            prev = 0;
            pending = false;
        } else {
            if (pending) {
                tokens_.push(DeflateToken::make_literal(w[p - 1]));
            } else {
                pending = true;
            }
            p = p + 1;
            prev = found;
        }
    }
    if (ok && finish && pending) {
        tokens_.push(DeflateToken::make_literal(w[e - 1]));
        pending = false;
    }
    pos_ = p;
    prev_length_ = prev;
    match_start_ = ms;
    roll_ = roll;
    pending_literal_ = pending;
    return ok;
}

void Level9Matcher::process(std::uint64_t end, bool finish) {
    NoTick t;
    process_with(end, finish, t);
}

template bool Level9Matcher::process_with<NoTick>(std::uint64_t, bool, NoTick&);
template bool Level9Matcher::process_with<TokenTick>(std::uint64_t, bool, TokenTick&);

}  // namespace pictor::codecs::compression::zlib_ng
