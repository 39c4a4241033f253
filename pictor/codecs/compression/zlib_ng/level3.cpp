/*
 * Greedy chained tokenizer of Level3Matcher. At each position it inserts the hash and walks the
 * chain for the longest match, bounded by the chain limit and the nice length. It then emits a
 * match or a literal, and may insert the positions the match skipped. feed_early_matcher makes one
 * non-finishing call per row and then a finishing call. The templates are defined here and
 * instantiated at the end for NoTick and TokenTick.
 */
#include "pictor/codecs/compression/zlib_ng/level3.hpp"

namespace pictor::codecs::compression::zlib_ng {

Level3Matcher::Level3Matcher(std::span<const std::uint8_t> input, std::uint64_t chain_limit,
                             std::uint64_t nice_length, std::uint64_t insert_limit, bool fast)
    : input_(input),
      chain_limit_(chain_limit),
      nice_length_(nice_length),
      insert_limit_(insert_limit),
      fast_(fast) {}

void Level3Matcher::process(std::uint64_t end, bool finish) {
    NoTick t;
    process_with(end, finish, t);
}

template <class Tick>
bool Level3Matcher::process_with(std::uint64_t e, bool finish, Tick& tick) {
    const std::uint8_t* in = input_.data();
    const std::uint64_t n = input_.size();
    for (;;) {
        if (!tick()) return false;
        // Without finish, the loop stops while kMinLookahead - 1 or fewer bytes remain, so those
        // positions are tokenized by a later call that has more input ahead.
        if (pos_ == e || (e - pos_ <= kMinLookahead - 1 && !finish)) return true;
        const std::uint64_t p = pos_;
        const std::uint64_t L = e - p;
        tables_.slide_if_due(p);
        // A candidate must beat best to be kept, so best starts at 2. Only a final best of 4 or
        // more becomes a match.
        std::uint64_t best = 2;
        std::uint64_t start = 0;
        // Hashing p needs four bytes, so with fewer ahead no insertion or search happens and a
        // literal follows.
        if (L >= 4) {
            const std::uint64_t h = insert(p);
            // A head of 0 counts as empty, so position 0 is never a candidate. Heads farther back
            // than kMaxDistance are dropped.
            if (h != 0 && p - h <= kMaxDistance) {
                std::uint64_t c = h;
                std::uint64_t steps = chain_limit_;
                const std::uint64_t stop = L < nice_length_ ? L : nice_length_;
                const std::uint64_t m = L < kMaxMatch ? L : kMaxMatch;
                const std::uint64_t limit = p > kMaxDistance ? p - kMaxDistance : 0;
                for (;;) {
                    if (!tick()) return false;
                    if (candidate_quick_check(in, n, c, p, best)) {
                        const std::uint64_t len = match_length(in + c, in + p, m);
                        // A match no longer than best ends the whole walk, not just this
                        // candidate.
                        if (len <= best) break;
                        start = c;
                        best = len;
                        if (best >= stop) break;
                    }
                    // steps counts candidates examined: with chain_limit 4, the head and three
                    // chain links are tried. A limit of 0 or 1 tries only the head.
                    if (steps <= 1) break;
                    --steps;
                    c = tables_.chain(c);
                    if (c <= limit) break;
                }
            }
        }
        if (best >= 4) {
            tokens_.push(DeflateToken::make_match(best, p - start));
            // Fast mode needs at least 4 bytes left after the match and compares against
            // insert_limit_; otherwise more than 4 are needed and the threshold is 16 *
            // insert_limit_. For example, with insert_limit_ 8, best 10 and L 20, fast mode
            // inserts only p + 9, while slow mode inserts p + 1 to p + 9.
            bool insert_all = false, insert_last = false;
            if (fast_) {
                if (L - best >= 4) {
                    if (best > insert_limit_) insert_last = true;
                    else insert_all = true;
                }
            } else if (L > best + 4) {
                if (best > 16 * insert_limit_) insert_last = true;
                else insert_all = true;
            }
            if (insert_last) {
                if (!tick()) return false;
                insert(p + best - 1);
            } else if (insert_all) {
                // p was already inserted by the search, so insertion starts at p + 1.
                for (std::uint64_t q = p + 1; q < p + best; ++q) {
                    if (!tick()) return false;
                    insert(q);
                }
            }
            pos_ = p + best;
        } else {
            tokens_.push(DeflateToken::make_literal(in[p]));
            pos_ = p + 1;
        }
    }
}

// avail grows by row_length per row. Each non-finishing call leaves its last bytes for the next
// call, and the final call with finish consumes them.
template <class Tick>
bool feed_early_matcher(Level3Matcher& m, std::uint64_t row_length, std::uint64_t row_count, Tick& tick) {
    std::uint64_t avail = 0;
    for (std::uint64_t r = 0; r < rows_to_feed(row_length, row_count); ++r) {
        avail += row_length;
        if (!m.process_with(avail, false, tick)) return false;
    }
    return m.process_with(avail, true, tick);
}

template <class Tick>
bool tokenize_early_matcher_with(std::span<const std::uint8_t> input, std::uint64_t row_length,
                                 std::uint64_t row_count, std::uint64_t chain, std::uint64_t nice,
                                 std::uint64_t insert_limit, bool fast, std::vector<DeflateToken>& out, Tick& tick) {
    Level3Matcher m(input, chain, nice, insert_limit, fast);
    if (!feed_early_matcher(m, row_length, row_count, tick)) return false;
    // The tokens move out only on success; after a failing tick, out is left as it was.
    out = std::move(m).take_tokens();
    return true;
}

std::vector<DeflateToken> tokenize_early_matcher(std::span<const std::uint8_t> input, std::uint64_t row_length,
                                                 std::uint64_t row_count, std::uint64_t chain,
                                                 std::uint64_t nice, std::uint64_t insert_limit, bool fast) {
    std::vector<DeflateToken> out;
    NoTick t;
    tokenize_early_matcher_with(input, row_length, row_count, chain, nice, insert_limit, fast, out, t);
    return out;
}

// These explicit instantiations supply the templates defined only in this file to other files, for
// NoTick and TokenTick.
template bool Level3Matcher::process_with<NoTick>(std::uint64_t, bool, NoTick&);
template bool Level3Matcher::process_with<TokenTick>(std::uint64_t, bool, TokenTick&);
template bool feed_early_matcher<NoTick>(Level3Matcher&, std::uint64_t, std::uint64_t, NoTick&);
template bool feed_early_matcher<TokenTick>(Level3Matcher&, std::uint64_t, std::uint64_t, TokenTick&);
template bool tokenize_early_matcher_with<NoTick>(std::span<const std::uint8_t>, std::uint64_t, std::uint64_t,
                                                  std::uint64_t, std::uint64_t, std::uint64_t, bool,
                                                  std::vector<DeflateToken>&, NoTick&);
template bool tokenize_early_matcher_with<TokenTick>(std::span<const std::uint8_t>, std::uint64_t, std::uint64_t,
                                                     std::uint64_t, std::uint64_t, std::uint64_t, bool,
                                                     std::vector<DeflateToken>&, TokenTick&);

}  // namespace pictor::codecs::compression::zlib_ng
