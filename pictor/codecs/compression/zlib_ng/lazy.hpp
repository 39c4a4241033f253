// The lazy match finders of levels 7 to 9: a match found at one position is held
// back and emitted only when the next position finds nothing longer. Matches
// shorter than 6 bytes count as none. Level 9's finder has a file of its own
// (level9.hpp); the row feeding and the token-list entries of both are here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pictor/codecs/compression/zlib_ng/common.hpp"
#include "pictor/codecs/compression/zlib_ng/level9.hpp"
#include "pictor/codecs/compression/zlib_ng/position_table.hpp"
#include "pictor/codecs/compression/zlib_ng/token_buffer.hpp"

namespace pictor::codecs::compression::zlib_ng {

// Levels 7 and 8: multiplicative hash, one chain walk per position.
class SlowMatcher {
public:
    SlowMatcher(std::span<const std::uint8_t> input, std::uint64_t lazy, std::uint64_t good, std::uint64_t nice,
                std::uint64_t chain);

    void process(std::uint64_t end, bool finish);
    template <class Tick>
    bool process_with(std::uint64_t end, bool finish, Tick& tick);

    // No row-boundary step.
    void row_boundary() noexcept {}

    std::uint64_t position() const noexcept { return pos_; }
    std::vector<DeflateToken> take_tokens() && { return std::move(tokens_).take(); }
    const std::vector<DeflateToken>& tokens() const noexcept { return tokens_.tokens(); }
    TokenBuffer& token_buffer() noexcept { return tokens_; }

private:
    template <class M, class Tick>
    friend bool lazy_process(M& m, std::uint64_t e, bool finish, Tick& tick);

    // The insertions after a match reach three bytes before the available end, so
    // the fourth byte may lie past the input: it reads as 0.
    std::uint64_t insert(std::uint64_t q) noexcept {
        return tables_.insert(mult_hash_padded(input_.data(), input_.size(), q), q);
    }
    bool may_search() const noexcept { return prev_length_ < lazy_; }
    template <class Tick>
    bool search(std::uint64_t h, std::uint64_t L, std::uint64_t& best, std::uint64_t& start, Tick& tick);

    std::span<const std::uint8_t> input_;
    PositionTables tables_{kHashSize};
    TokenBuffer tokens_;
    std::uint64_t pos_ = 0;
    std::uint64_t prev_length_ = 2;
    std::uint64_t match_start_ = 0;
    bool pending_literal_ = false;
    std::uint64_t lazy_, good_, nice_, chain_limit_;
};

// The row feeding of SlowMatcher and Level9Matcher (their row-boundary step, then
// the finishing call).
template <class M, class Tick>
bool feed_lazy_rows(M& m, std::uint64_t row_length, std::uint64_t row_count, Tick& tick);

// Token lists of the input fed row by row.
std::vector<DeflateToken> tokenize_slow(std::span<const std::uint8_t> input, std::uint64_t row_length,
                                        std::uint64_t row_count, std::uint64_t lazy, std::uint64_t good,
                                        std::uint64_t nice, std::uint64_t chain);
std::vector<DeflateToken> tokenize_level9(std::span<const std::uint8_t> input, std::uint64_t row_length,
                                          std::uint64_t row_count);
template <class Tick>
bool tokenize_slow_with(std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count,
                        std::uint64_t lazy, std::uint64_t good, std::uint64_t nice, std::uint64_t chain,
                        std::vector<DeflateToken>& out, Tick& tick);
template <class Tick>
bool tokenize_level9_with(std::span<const std::uint8_t> input, std::uint64_t row_length, std::uint64_t row_count,
                          std::vector<DeflateToken>& out, Tick& tick);

}  // namespace pictor::codecs::compression::zlib_ng
