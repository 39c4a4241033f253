// The lazy match finders of levels 7 to 9: a match found at one position is held
// back and emitted only when the next position finds nothing longer. Matches
// shorter than 6 bytes count as none.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pictor/codecs/compression/zlib_ng/common.hpp"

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
    std::vector<DeflateToken> take_tokens() && { return std::move(tokens_); }
    const std::vector<DeflateToken>& tokens() const noexcept { return tokens_; }

private:
    template <class M, class Tick>
    friend bool lazy_process(M& m, std::uint64_t e, bool finish, Tick& tick);

    std::uint64_t insert(std::uint64_t q) noexcept {
        return insert_string(window_.data(), q, head_.data(), chain_.data());
    }
    bool may_search() const noexcept { return prev_length_ < lazy_; }
    template <class Tick>
    bool search(std::uint64_t h, std::uint64_t L, std::uint64_t& best, std::uint64_t& start, Tick& tick);

    std::vector<std::uint8_t> window_;
    std::vector<std::uint64_t> head_;
    std::vector<std::uint64_t> chain_;
    std::vector<DeflateToken> tokens_;
    std::uint64_t pos_ = 0;
    std::uint64_t prev_length_ = 2;
    std::uint64_t match_start_ = 0;
    bool pending_literal_ = false;
    std::uint64_t lazy_, good_, nice_, chain_limit_;
};

// Level 9: a rolling three-byte hash with 32,768 heads, and a search that jumps to the
// most distant of several hash chains.
class Level9Matcher {
public:
    explicit Level9Matcher(std::span<const std::uint8_t> input);

    void process(std::uint64_t end, bool finish);
    template <class Tick>
    bool process_with(std::uint64_t end, bool finish, Tick& tick);

    // Row-boundary step: reseeds the rolling hash from the two bytes at p.
    void row_boundary() noexcept { roll_ = (static_cast<std::uint64_t>(window_[pos_]) << 5) ^ window_[pos_ + 1]; }

    std::uint64_t position() const noexcept { return pos_; }
    std::vector<DeflateToken> take_tokens() && { return std::move(tokens_); }
    const std::vector<DeflateToken>& tokens() const noexcept { return tokens_; }

private:
    template <class M, class Tick>
    friend bool lazy_process(M& m, std::uint64_t e, bool finish, Tick& tick);

    std::uint64_t insert(std::uint64_t q) noexcept {
        roll_ = ((roll_ & 0x3FF) << 5) ^ window_[q + 2];
        const std::uint64_t h = head_[roll_];
        if (h != q) {
            chain_[q & kChainMask] = h;
            head_[roll_] = q;
        }
        return h;
    }
    bool may_search() const noexcept { return prev_length_ <= 257; }
    template <class Tick>
    bool search(std::uint64_t h, std::uint64_t L, std::uint64_t& best, std::uint64_t& start, Tick& tick);

    std::vector<std::uint8_t> window_;
    std::vector<std::uint64_t> head_;
    std::vector<std::uint64_t> chain_;
    std::vector<DeflateToken> tokens_;
    std::uint64_t pos_ = 0;
    std::uint64_t prev_length_ = 2;
    std::uint64_t match_start_ = 0;
    bool pending_literal_ = false;
    std::uint64_t roll_ = 0;
};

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
