// The medium match finder of levels 5 and 6: greedy with one step of look-ahead, where
// the boundary between the current and the next match may move left (a "fizzle")
// when the next match can absorb the current one's tail. Emulates a sliding 64 KiB
// window over absolute positions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pictor/codecs/compression/zlib_ng/common.hpp"
#include "pictor/codecs/compression/zlib_ng/position_table.hpp"
#include "pictor/codecs/compression/zlib_ng/token_buffer.hpp"

namespace pictor::codecs::compression::zlib_ng {

// A match candidate: length 1 means a literal, otherwise at least 4.
struct MatchCandidate {
    std::uint64_t start = 0;
    std::uint64_t length = 1;
    std::uint64_t position = 0;
    std::uint64_t origin = 0;  // positions up to here were already inserted
};

class Level6Matcher {
public:
    Level6Matcher(std::span<const std::uint8_t> input, std::uint64_t chain_limit, std::uint64_t nice_length);

    void process(std::uint64_t end, bool finish);
    template <class Tick>
    bool process_with(std::uint64_t end, bool finish, Tick& tick);

    // Row-boundary step: the slide check, then insertion of the position before p.
    void refill_boundary();
    template <class Tick>
    bool refill_boundary_with(Tick& tick);

    MatchCandidate find_match(std::uint64_t q, std::uint64_t lookahead);
    template <class Tick>
    bool find_match_with(std::uint64_t q, std::uint64_t lookahead, MatchCandidate& out, Tick& tick);

    std::uint64_t position() const noexcept { return pos_; }
    std::uint64_t window_base() const noexcept { return tables_.base(); }
    std::vector<DeflateToken> take_tokens() && { return std::move(tokens_).take(); }
    const std::vector<DeflateToken>& tokens() const noexcept { return tokens_.tokens(); }
    TokenBuffer& token_buffer() noexcept { return tokens_; }

private:
    template <class Tick>
    bool slide_window_if_needed_with(Tick& tick);
    void fizzle(MatchCandidate& cur, MatchCandidate& next) const noexcept;
    // Every insertion hashes four bytes before the available end.
    std::uint64_t insert(std::uint64_t q) noexcept { return tables_.insert(mult_hash(input_.data() + q), q); }

    // The input is read in place: no read reaches past its end (matches are bounded
    // by the lookahead, insertions by the rules above).
    std::span<const std::uint8_t> input_;
    PositionTables tables_{kHashSize};
    TokenBuffer tokens_;
    std::uint64_t pos_ = 0;
    std::uint64_t chain_limit_;
    std::uint64_t nice_length_;
    std::uint64_t insert_limit_ = 16;
};

// The row feeding: each row after the first preceded by the row-boundary step, then
// the finishing call.
template <class Tick>
bool feed_level6(Level6Matcher& m, std::uint64_t row_length, std::uint64_t row_count, Tick& tick);

// Level-6 token list of the input fed row by row (chain 128, nice 128; level 5 uses 32, 32).
std::vector<DeflateToken> tokenize_level6(std::span<const std::uint8_t> input, std::uint64_t row_length,
                                          std::uint64_t row_count, std::uint64_t chain_limit = 128,
                                          std::uint64_t nice_length = 128);
template <class Tick>
bool tokenize_level6_with(std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count,
                          std::uint64_t chain_limit, std::uint64_t nice_length, std::vector<DeflateToken>& out,
                          Tick& tick);

}  // namespace pictor::codecs::compression::zlib_ng
