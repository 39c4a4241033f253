// The level-9 match finder against a plain model of its rules: absolute 64-bit head
// and chain tables (no slide), the input followed by 258 zero bytes as the byte
// source, and every step written out as the rules state it. The finder keeps 16-bit
// tables, examines the first candidates of a walk in one loop and hands long walks to
// a second one; whatever path a search takes, the tokens and the units of work
// counted must be the model's.
#include "pictor/codecs/compression/zlib_ng.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace zn = pictor::codecs::compression::zlib_ng;
using Bytes = std::vector<std::uint8_t>;

// Keeps the finder's rules on absolute positions: p_ is the next position to decide, prev_ the
// length found one position back (0 right after a match, 2 for nothing), ms_ the start that goes
// with it, and pending_ whether the byte at p_ - 1 still waits to become a literal.
class Level9Model {
public:
    // The 258 zero bytes let hashing, the quick check and length() read past the input's end, so
    // w_[1] exists even for an empty or one-byte input.
    explicit Level9Model(const Bytes& in) : w_(in), n_(in.size()) {
        w_.resize(n_ + 258, 0);
        r_ = (std::uint64_t{w_[0]} << 5) ^ w_[1];
    }

    // Re-seeds the rolling hash from the two bytes at p_; it is called before every row after the
    // first, so the hash at a row start does not depend on the row before.
    void row_boundary() { r_ = (std::uint64_t{w_[p_]} << 5) ^ w_[p_ + 1]; }

    // Decides positions until p_ reaches e; without finish it leaves as soon as fewer than 262
    // bytes lie ahead, to be resumed by a later call with a larger e. Each pass, including the one
    // that returns, counts one tick.
    void process(std::uint64_t e, bool finish) {
        while (p_ != e) {
            ++ticks;
            const std::uint64_t L = e - p_;
            if (!finish && L < 262) return;
            const std::uint64_t prev_match = ms_;
            std::uint64_t found = 2;
            // With fewer than four bytes ahead the position is neither hashed nor searched, so
            // found stays 2.
            if (L >= 4) {
                const std::uint64_t h = insert(p_);
                // A candidate counts only if it is not position 0 (an empty head reads 0), lies
                // before p_, is at most 32,506 back, and the previous length is below 258.
                if (h != 0 && h < p_ && p_ - h <= 32506 && prev_ <= 257) {
                    std::uint64_t best = 0, start = 0;
                    search(h, L, best, start);
                    const std::uint64_t m = std::min(best, L);
                    // ms_ moves only when the clipped length beats the previous one, so a match
                    // emitted below still uses the start recorded one position back.
                    if (m > prev_) ms_ = start;
                    // Lengths under 6 drop to 2, so the model never emits a match shorter than 6.
                    found = m >= 6 ? m : 2;
                }
            }
            // The match found one position back is emitted unless this position found a strictly
            // longer one: prev_ 6 and found 10 emit the pending literal instead, and one step
            // later found 8 emits the 10-byte match.
            if (prev_ >= 3 && found <= prev_) {
                // The match starts at p_ - 1, so its distance is p_ - 1 - prev_match.
                tokens.push_back(zn::DeflateToken::make_match(prev_, p_ - 1 - prev_match));
                const std::uint64_t room = e >= p_ + 3 ? e - 3 - p_ : 0;
                // The match covers p_ - 1 to p_ + prev_ - 2 and p_ is already hashed, so p_ + 1
                // onward is inserted, but nothing past e - 3, whose hash would need bytes at or
                // past e; prev_ 10 far from e inserts p_ + 1 to p_ + 8.
                for (std::uint64_t q = p_ + 1; q <= p_ + std::min(prev_ - 2, room); ++q) insert(q);
                // Lands on the first byte after the match.
                p_ = p_ + prev_ - 1;
                prev_ = 0;
                pending_ = false;
            } else {
                // The byte one back was not covered by a match, so it is written as a literal now
                // that this position becomes the pending one.
                if (pending_) tokens.push_back(zn::DeflateToken::make_literal(w_[p_ - 1]));
                pending_ = true;
                p_ += 1;
                prev_ = found;
            }
        }
        // Only a finishing call flushes the last pending byte, the one at e - 1.
        if (finish && pending_) {
            tokens.push_back(zn::DeflateToken::make_literal(w_[e - 1]));
            pending_ = false;
        }
    }

    // The tokens and the work count compared with the finder: one tick per pass in process and one
    // per examined candidate in search.
    std::vector<zn::DeflateToken> tokens;
    std::uint64_t ticks = 0;

private:
    // Rolls byte q + 2 into a 15-bit hash (ten kept bits shifted by five, XOR a byte), which is
    // the hash of q, q + 1 and q + 2 only when r_ already covers q and q + 1, so calls must follow
    // consecutive positions or a re-seed. Links q behind the old head and returns that head.
    std::uint64_t insert(std::uint64_t q) {
        r_ = ((r_ & 0x3FF) << 5) ^ w_[q + 2];
        const std::uint64_t h = head_[r_];
        // Inserting the same position again leaves its chain entry as it is rather than linking it
        // to itself.
        if (h != q) {
            chain_[q % 32768] = h;
            head_[r_] = q;
        }
        return h;
    }

    // The quick check over the byte source (the input and its 258 zero bytes).
    bool quick(std::uint64_t c, std::uint64_t b) const {
        // Compares the two windows that a match longer than b must share: the first width bytes
        // and the width bytes ending at offset b. b 6 gives width 4 and k 3, offsets 0-3 and 3-6;
        // b 2 gives width 2 and k 1, offsets 0-1 and 1-2.
        const std::uint64_t width = b < 4 ? 2 : b < 8 ? 4 : 8;
        const std::uint64_t k = b < 4 ? b - 1 : b < 8 ? b - 3 : b - 7;
        // A window running past the padded copy on the current side counts as a miss.
        if (p_ + k + width > w_.size()) return false;
        for (std::uint64_t i = 0; i < width; ++i) {
            if (w_[c + i] != w_[p_ + i] || w_[c + k + i] != w_[p_ + k + i]) return false;
        }
        return true;
    }

    std::uint64_t length(std::uint64_t c, std::uint64_t m) const {
        std::uint64_t i = 0;
        while (i < m && p_ + i < w_.size() && w_[c + i] == w_[p_ + i]) ++i;
        return i;
    }

    // Walks the hash chain from h for a match longer than the previous one, with 4096 steps (1024
    // once prev_ reaches 32), candidates above B + o and lengths capped at 258 or L. With nothing
    // better, best_out keeps the starting best and start_out keeps ms_.
    void search(std::uint64_t h, std::uint64_t L, std::uint64_t& best_out, std::uint64_t& start_out) {
        std::uint64_t best = std::max<std::uint64_t>(prev_, 2);
        std::uint64_t steps = prev_ >= 32 ? 1024 : 4096;
        const std::uint64_t B = p_ > 32506 ? p_ - 32506 : 0;
        const std::uint64_t m = std::min<std::uint64_t>(L, 258);
        std::uint64_t start = ms_, o = 0, c = h;
        // A longer match must contain every three-byte window inside the previous length, so the
        // walk follows whichever window's head is lowest, and o keeps that window's offset so that
        // c stands for the start c - o; best 5 compares offsets 0 (h itself) to 3.
        if (prev_ >= 3) {
            std::uint64_t t = (std::uint64_t{w_[p_ + 1]} << 5) ^ w_[p_ + 2];
            for (std::uint64_t i = 3; i <= best; ++i) {
                t = ((t & 0x3FF) << 5) ^ w_[p_ + i];
                if (head_[t] < c) {
                    o = i - 2;
                    c = head_[t];
                }
            }
        }
        std::uint64_t limit = B + o;
        best_out = best;
        start_out = start;
        // A head at or below the lower bound leaves nothing to walk.
        if (c <= limit) return;
        for (;;) {
            // A chain entry at or past p_ + o would give a start not before p_, which ends the
            // walk.
            if (c >= p_ + o) break;
            ++ticks;
            const std::uint64_t d = c - o;
            bool rebased = false;
            if (quick(d, best)) {
                const std::uint64_t len = length(d, m);
                if (len > best) {
                    start = d;
                    best = len;
                    // Stop once the match takes all the lookahead or reaches 258.
                    if (len >= L || len >= 258) break;
                    // A new match of at least four bytes that ends before p_ restarts the walk
                    // from the lowest chain predecessor among its windows at offsets 0 to len - 3,
                    // with o that offset; the restart costs no step and follows no chain link.
                    if (len >= 4 && d + len < p_) {
                        std::uint64_t next = d;
                        o = 0;
                        for (std::uint64_t i = 0; i + 3 <= len; ++i) {
                            const std::uint64_t x = chain_[(d + i) % 32768];
                            if (x < next) {
                                // A predecessor at or below B + i means a longer match would have
                                // to start at or below B, so the search ends with what it has.
                                if (x <= B + i) {
                                    best_out = best;
                                    start_out = start;
                                    return;
                                }
                                next = x;
                                o = i;
                            }
                        }
                        c = next;
                        limit = B + o;
                        rebased = true;
                    }
                }
            }
            if (rebased) continue;
            // Steps are spent only on plain chain links, never on re-bases.
            if (--steps == 0) break;
            c = chain_[c % 32768];
            if (c <= limit) break;
        }
        best_out = best;
        start_out = start;
    }

    Bytes w_;
    std::uint64_t n_;
    std::vector<std::uint64_t> head_ = std::vector<std::uint64_t>(32768, 0);
    std::vector<std::uint64_t> chain_ = std::vector<std::uint64_t>(32768, 0);
    std::uint64_t p_ = 0, prev_ = 2, ms_ = 0, r_ = 0;
    bool pending_ = false;
};

// Xorshift with shifts 13, 7 and 17; a zero state would stay zero.
struct Level9Rng {
    std::uint64_t s;
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// Inputs that make long chains (few distinct bytes), long matches and re-bases
// (copies of earlier stretches with small edits), and stretches without repeats.
Bytes level9_input(std::size_t n, std::uint64_t seed, int kind) {
    Level9Rng r{seed * 0x9E3779B97F4A7C15ull + 7};
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
        switch (kind) {
            // Kind 0: only the letters a, b and c, so hash chains grow long.
            case 0: out.push_back(static_cast<std::uint8_t>('a' + r.next() % 3)); break;
            // Kind 1: only the bytes 0 and 1.
            case 1: out.push_back(static_cast<std::uint8_t>(r.next() % 2)); break;
            case 2: {
                const std::uint64_t pick = r.next() % 3;
                // Kind 2: the first 64 bytes and one pick in three are random; the rest copies 3
                // to 302 bytes from up to 40,000 back, with about one copied byte in 97 raised by
                // one, cutting matches short.
                if (pick == 0 || out.size() < 64) {
                    out.push_back(static_cast<std::uint8_t>(r.next()));
                } else {
                    const std::size_t back = 1 + r.next() % std::min<std::size_t>(out.size(), 40000);
                    const std::size_t len = 3 + r.next() % 300;
                    const std::size_t from = out.size() - back;
                    for (std::size_t k = 0; k < len && out.size() < n; ++k) {
                        const std::uint8_t b = out[from + k];
                        out.push_back(r.next() % 97 == 0 ? static_cast<std::uint8_t>(b + 1) : b);
                    }
                }
                break;
            }
            default: {
                // Smooth rows with small noise, as filtered photographs give.
                const std::size_t i = out.size();
                // Kinds 3 and up: a value stepping every five bytes through 0 to 6, plus noise of
                // 0 to 2.
                out.push_back(static_cast<std::uint8_t>((i / 5) % 7 + r.next() % 3));
                break;
            }
        }
    }
    out.resize(n);
    return out;
}

TEST(Level9Reference, TokensAndWorkMatchThePlainModel) {
    struct Case {
        std::size_t n;
        int kind;
        std::uint64_t row;
    };
    // Rows of 1 byte, of the whole input and of lengths that do not divide n, so row ends fall at
    // uneven places.
    const Case cases[] = {{300, 0, 300},    {1000, 1, 1},      {5000, 0, 7},       {20000, 1, 2000},
                          {90000, 0, 90000}, {90000, 2, 12001}, {150000, 3, 3001},  {70000, 2, 70000},
                          {40000, 1, 40000}, {999, 3, 9},       {100000, 3, 100000}, {3000, 2, 1}};
    std::uint64_t seed = 1;
    for (const Case& c : cases) {
        Bytes in = level9_input(c.n, seed++, c.kind);
        const std::uint64_t rows = in.size() / c.row;
        // Only whole rows are kept: 90,000 bytes in rows of 12,001 keep 7 rows, 84,007 bytes.
        in.resize(rows * c.row);
        Level9Model model(in);
        std::uint64_t avail = 0;
        // Rows are fed one by one; each call may leave up to 261 positions undecided, which later
        // calls or the finishing call decide.
        for (std::uint64_t r = 0; r < rows; ++r) {
            if (avail > 0) model.row_boundary();
            avail += c.row;
            model.process(avail, false);
        }
        model.process(avail, true);

        // An unbounded budget, so the tick count is only observed and never stops the finder.
        auto token = pictor::work_budget_token(UINT64_MAX, pictor::ResourceLimit::EncodeWorkUnits);
        zn::TokenTick tick{&*token, {}};
        std::vector<zn::DeflateToken> got;
        ASSERT_TRUE(zn::tokenize_level9_with(in, c.row, rows, got, tick));
        const std::string label = "n " + std::to_string(c.n) + " kind " + std::to_string(c.kind) + " row " +
                                  std::to_string(c.row);
        ASSERT_EQ(got.size(), model.tokens.size()) << label;
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], model.tokens[i]) << label << " token " << i;
        // The units of work must agree as well, not just the tokens.
        EXPECT_EQ(token->tick(), model.ticks) << label;
        // The form without a tick gives the same tokens.
        EXPECT_EQ(zn::tokenize_level9(in, c.row, rows), model.tokens) << label;
    }
}

}  // namespace
