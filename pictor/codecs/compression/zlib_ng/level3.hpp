// The greedy chained match finder of levels 2 to 4.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pictor/codecs/compression/zlib_ng/common.hpp"
#include "pictor/codecs/compression/zlib_ng/position_table.hpp"
#include "pictor/codecs/compression/zlib_ng/token_buffer.hpp"

namespace pictor::codecs::compression::zlib_ng {

class Level3Matcher {
public:
    Level3Matcher(std::span<const std::uint8_t> input, std::uint64_t chain_limit, std::uint64_t nice_length,
                  std::uint64_t insert_limit, bool fast);

    // Consumes input up to `end`: without `finish` only while at least 262 bytes lie ahead.
    void process(std::uint64_t end, bool finish);
    // The same with ticks: one per loop pass, per candidate examined and per position
    // inserted after a match. Returns false at the first failing tick.
    template <class Tick>
    bool process_with(std::uint64_t end, bool finish, Tick& tick);

    bool candidate_can_improve(std::uint64_t candidate, std::uint64_t best) const noexcept {
        return candidate_quick_check(input_.data(), input_.size(), candidate, pos_, best);
    }

    std::uint64_t position() const noexcept { return pos_; }
    std::vector<DeflateToken> take_tokens() && { return std::move(tokens_).take(); }
    const std::vector<DeflateToken>& tokens() const noexcept { return tokens_.tokens(); }
    TokenBuffer& token_buffer() noexcept { return tokens_; }

private:
    std::uint64_t insert(std::uint64_t q) noexcept { return tables_.insert(mult_hash(input_.data() + q), q); }

    std::span<const std::uint8_t> input_;
    PositionTables tables_{kHashSize};
    TokenBuffer tokens_;
    std::uint64_t pos_ = 0;
    std::uint64_t chain_limit_;
    std::uint64_t nice_length_;
    std::uint64_t insert_limit_;
    bool fast_;
};

// One processing call per row and a finishing call.
template <class Tick>
bool feed_early_matcher(Level3Matcher& m, std::uint64_t row_length, std::uint64_t row_count, Tick& tick);

// Runs a Level3Matcher over the input, one processing call per row and a finishing call.
std::vector<DeflateToken> tokenize_early_matcher(std::span<const std::uint8_t> input, std::uint64_t row_length,
                                                 std::uint64_t row_count, std::uint64_t chain,
                                                 std::uint64_t nice, std::uint64_t insert_limit, bool fast);
template <class Tick>
bool tokenize_early_matcher_with(std::span<const std::uint8_t> input, std::uint64_t row_length,
                                 std::uint64_t row_count, std::uint64_t chain, std::uint64_t nice,
                                 std::uint64_t insert_limit, bool fast, std::vector<DeflateToken>& out, Tick& tick);

}  // namespace pictor::codecs::compression::zlib_ng
