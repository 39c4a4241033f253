/*
 * Runs the lazy match finder over input that is made available one row at a time. lazy_process
 * walks positions up to the available end. At each one it inserts the position into the hash
 * tables, searches the chain, and holds each decision back one byte, so a longer match starting at
 * the next byte can replace the pending one. SlowMatcher::search walks the chain within the good,
 * nice and chain limits. feed_lazy_rows drives SlowMatcher or Level9Matcher through process_with
 * and row_boundary. The tokenize entries run the whole input and hand back the token list.
 */
#include "pictor/codecs/compression/zlib_ng/lazy.hpp"

namespace pictor::codecs::compression::zlib_ng {

namespace {
// Matches found shorter than 6 are recorded as length 2, below the 3 needed to emit, so lengths
// 3-5 never become pending.
constexpr std::uint64_t kMinLazyMatch = 6;
}  // namespace

// The lazy loop of SlowMatcher.
template <class M, class Tick>
bool lazy_process(M& m, std::uint64_t e, bool finish, Tick& tick) {
    const std::uint8_t* w = m.input_.data();
    while (m.pos_ != e) {
        if (!tick()) return false;
        const std::uint64_t p = m.pos_;
        const std::uint64_t L = e - p;
        // Unless finishing, work stops while fewer than 262 bytes lie ahead, so a match is not cut
        // short at a row end that more input would extend; the next call resumes at pos_.
        if (!finish && L < kMinLookahead) return true;
        m.tables_.slide_if_due(p);
        // Read before search can overwrite match_start_, because an emitted match uses the start
        // of the pending match.
        const std::uint64_t prev_match = m.match_start_;
        std::uint64_t found = 2;
        if (L >= 4) {
            const std::uint64_t h = m.insert(p);
            // The candidate must be nonzero, strictly behind p and at most kMaxDistance back, and
            // may_search must allow a search.
            if (h != 0 && h < p && p - h <= kMaxDistance && m.may_search()) {
                std::uint64_t best = 0, start = 0;
                if (!m.search(h, L, best, start, tick)) return false;
                // The clamp stops a match from claiming bytes past the available end e.
                const std::uint64_t len = best < L ? best : L;
                if (len > m.prev_length_) m.match_start_ = start;
                found = len >= kMinLazyMatch ? len : 2;
            }
        }
        const std::uint64_t prev = m.prev_length_;
        // Lazy choice: the pending match from p-1 is emitted unless the match at p is longer. For
        // example, prev 5 and found 2 emit a length-5 match at distance p-1-prev_match.
        if (prev >= 3 && found <= prev) {
            m.tokens_.push(DeflateToken::make_match(prev, p - 1 - prev_match));
            // Covered positions are inserted so later searches can find them, except those within
            // 3 bytes of e. With prev 5, p+1 to p+3 are inserted and pos_ moves to p+4, the first
            // byte after the match that began at p-1.
            const std::uint64_t room = e >= p + 3 ? e - 3 - p : 0;
            const std::uint64_t k = prev - 2 < room ? prev - 2 : room;
            for (std::uint64_t q = p + 1; q <= p + k; ++q) m.insert(q);
            m.pos_ = p + prev - 1;
            m.prev_length_ = 0;
            m.pending_literal_ = false;
        } else {
            // p-1 is owed as a literal only if no match took it; the first step after a match only
            // marks p as pending.
            if (m.pending_literal_) {
                m.tokens_.push(DeflateToken::make_literal(w[p - 1]));
            } else {
                m.pending_literal_ = true;
            }
            m.pos_ = p + 1;
            m.prev_length_ = found;
        }
    }
    // When finishing, the byte before e may still be pending and is flushed as the last literal.
    if (finish && m.pending_literal_) {
        m.tokens_.push(DeflateToken::make_literal(w[e - 1]));
        m.pending_literal_ = false;
    }
    return true;
}

// ---- SlowMatcher ----

SlowMatcher::SlowMatcher(std::span<const std::uint8_t> input, std::uint64_t lazy, std::uint64_t good,
                         std::uint64_t nice, std::uint64_t chain)
    : input_(input),
      lazy_(lazy),
      good_(good),
      nice_(nice),
      chain_limit_(chain) {}

template <class Tick>
bool SlowMatcher::search(std::uint64_t h, std::uint64_t L, std::uint64_t& best_out, std::uint64_t& start_out,
                         Tick& tick) {
    const std::uint8_t* w = input_.data();
    const std::uint64_t wn = input_.size();
    const std::uint64_t p = pos_;
    // Starting from the pending length means only candidates that beat it are kept; best is at
    // least 2.
    std::uint64_t best = prev_length_ > 2 ? prev_length_ : 2;
    // Once the pending match reaches good_, the chain is cut to a quarter; for example, chain 1024
    // with good 8 and prev 10 allows 256 candidates.
    std::uint64_t steps = best < good_ ? chain_limit_ : chain_limit_ / 4;
    const std::uint64_t limit = p > kMaxDistance ? p - kMaxDistance : 0;
    const std::uint64_t m = L < kMaxMatch ? L : kMaxMatch;
    // The search ends early once best reaches nice_ or all the available bytes.
    const std::uint64_t stop = L < nice_ ? L : nice_;
    std::uint64_t start = match_start_;
    std::uint64_t c = h;
    for (;;) {
        if (!tick()) return false;
        // A candidate whose words differ at the start or at offset best cannot beat best, so
        // match_length is skipped for it.
        if (candidate_quick_check(w, wn, c, p, best)) {
            const std::uint64_t len = match_length(w + c, w + p, m);
            if (len > best) {
                start = c;
                best = len;
                if (best >= stop) break;
            }
        }
        // steps counts candidates, h included, so a chain of 1 checks h alone.
        if (steps <= 1) break;
        --steps;
        c = tables_.chain(c);
        // A link at or below limit is too far back; one at or past p is treated as the chain's
        // end.
        if (c <= limit || c >= p) break;
    }
    best_out = best;
    start_out = start;
    return true;
}

template <class Tick>
bool SlowMatcher::process_with(std::uint64_t end, bool finish, Tick& tick) {
    return lazy_process(*this, end, finish, tick);
}

void SlowMatcher::process(std::uint64_t end, bool finish) {
    NoTick t;
    process_with(end, finish, t);
}

// ---- row feeding ----

template <class M, class Tick>
bool feed_lazy_rows(M& m, std::uint64_t row_length, std::uint64_t row_count, Tick& tick) {
    // For example, with rows of 100 the first two calls do nothing since fewer than 262 bytes lie
    // ahead; after the third row, positions while 262 or more remain are processed.
    std::uint64_t avail = 0;
    for (std::uint64_t r = 0; r < rows_to_feed(row_length, row_count); ++r) {
        if (avail > 0) m.row_boundary();
        avail += row_length;
        if (!m.process_with(avail, false, tick)) return false;
    }
    // The finishing call works through the remaining positions and flushes the pending literal;
    // with no rows to feed, avail is 0 and nothing is emitted.
    return m.process_with(avail, true, tick);
}

template <class Tick>
bool tokenize_slow_with(std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count,
                        std::uint64_t lazy, std::uint64_t good, std::uint64_t nice, std::uint64_t chain,
                        std::vector<DeflateToken>& out, Tick& tick) {
    SlowMatcher m(input, lazy, good, nice, chain);
    if (!feed_lazy_rows(m, row_length, row_count, tick)) return false;
    // The matcher is a local, so its token vector is moved out rather than copied.
    out = std::move(m).take_tokens();
    return true;
}

template <class Tick>
bool tokenize_level9_with(std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count,
                          std::vector<DeflateToken>& out, Tick& tick) {
    Level9Matcher m(input);
    if (!feed_lazy_rows(m, row_length, row_count, tick)) return false;
    out = std::move(m).take_tokens();
    return true;
}

std::vector<DeflateToken> tokenize_slow(std::span<const std::uint8_t> input, std::uint64_t row_length,
                                        std::uint64_t row_count, std::uint64_t lazy, std::uint64_t good,
                                        std::uint64_t nice, std::uint64_t chain) {
    std::vector<DeflateToken> out;
    NoTick t;
    // A NoTick run cannot fail, so the bool result is dropped.
    tokenize_slow_with(input, row_length, row_count, lazy, good, nice, chain, out, t);
    return out;
}

std::vector<DeflateToken> tokenize_level9(std::span<const std::uint8_t> input, std::uint64_t row_length,
                                          std::uint64_t row_count) {
    std::vector<DeflateToken> out;
    NoTick t;
    tokenize_level9_with(input, row_length, row_count, out, t);
    return out;
}

// Explicit instantiations for both tick policies and both matchers, since these templates are
// defined only in this file.
template bool SlowMatcher::process_with<NoTick>(std::uint64_t, bool, NoTick&);
template bool SlowMatcher::process_with<TokenTick>(std::uint64_t, bool, TokenTick&);
template bool feed_lazy_rows<SlowMatcher, NoTick>(SlowMatcher&, std::uint64_t, std::uint64_t, NoTick&);
template bool feed_lazy_rows<SlowMatcher, TokenTick>(SlowMatcher&, std::uint64_t, std::uint64_t, TokenTick&);
template bool feed_lazy_rows<Level9Matcher, NoTick>(Level9Matcher&, std::uint64_t, std::uint64_t, NoTick&);
template bool feed_lazy_rows<Level9Matcher, TokenTick>(Level9Matcher&, std::uint64_t, std::uint64_t, TokenTick&);
template bool tokenize_slow_with<NoTick>(std::span<const std::uint8_t>, std::uint64_t, std::uint64_t, std::uint64_t,
                                         std::uint64_t, std::uint64_t, std::uint64_t, std::vector<DeflateToken>&,
                                         NoTick&);
template bool tokenize_slow_with<TokenTick>(std::span<const std::uint8_t>, std::uint64_t, std::uint64_t,
                                            std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                            std::vector<DeflateToken>&, TokenTick&);
template bool tokenize_level9_with<NoTick>(std::span<const std::uint8_t>, std::uint64_t, std::uint64_t,
                                           std::vector<DeflateToken>&, NoTick&);
template bool tokenize_level9_with<TokenTick>(std::span<const std::uint8_t>, std::uint64_t, std::uint64_t,
                                              std::vector<DeflateToken>&, TokenTick&);

}  // namespace pictor::codecs::compression::zlib_ng
