/*
 * Out-of-line level-1 entries: the distance-1 tail check, a single-token step over a plain head
 * array, and the row-fed tokenizer that puts its tokens in two lists, split at the finishing call.
 */
#include "pictor/codecs/compression/zlib_ng/level1.hpp"

namespace pictor::codecs::compression::zlib_ng {

TailDecision level1_window_tail_distance_one(std::span<const std::uint8_t> input, std::uint64_t p,
                                             std::uint64_t lookahead, std::uint64_t current) noexcept {
    TailDecision t;
    // A default TailDecision, meaning no replacement, is returned unless both position thresholds
    // hold. The checks for p == 0 and p past the input guard the reads of input[p - 1] and
    // input[p] below.
    if (p < 65274 || (p & kChainMask) < 32507 || p == 0 || p >= input.size()) return t;
    if (input[p - 1] != input[p]) return t;
    std::uint64_t m = lookahead < kMaxMatch ? lookahead : kMaxMatch;
    if (m > input.size() - p) m = input.size() - p;
    // Comparing the input with itself shifted by one byte measures the run of the previous byte.
    // Because the test is >=, a tie with the hashed length `current` goes to the run.
    t.run = match_length(input.data() + p - 1, input.data() + p, m);
    t.replace = t.run >= current;
    return t;
}

void tokenize_level1_position(std::span<const std::uint8_t> input, std::uint64_t e, std::uint64_t& p,
                              std::uint64_t* head, std::vector<DeflateToken>& tokens) {
    TokenListSink sink{tokens};
    Level1ArrayHead array{head};
    level1_step(input, e, p, array, sink);
}

namespace {
// Sends tokens to out.first until begin_finish is called, then to out.second.
struct SplitSink {
    Level1Tokens& out;
    bool finishing = false;
    std::vector<DeflateToken>& list() { return finishing ? out.second : out.first; }
    void literal(std::uint8_t b) { list().push_back(DeflateToken::make_literal(b)); }
    void match(std::uint64_t len, std::uint64_t dist) { list().push_back(DeflateToken::make_match(len, dist)); }
    void begin_finish() { finishing = true; }
};
}  // namespace

Level1Tokens tokenize_level1(std::span<const std::uint8_t> input, std::uint64_t row_length,
                             std::uint64_t row_count) {
    Level1Tokens out;
    SplitSink sink{out};
    NoTick tick;
    run_level1(input, row_length, row_count, sink, tick);
    return out;
}

}  // namespace pictor::codecs::compression::zlib_ng
