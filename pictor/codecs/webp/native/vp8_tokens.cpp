/*
 * Out-of-line entry points to the token reader in vp8_tokens.hpp. Each one copies the decoder
 * state into a local, runs read_tokens_from in the fast or checked form, and stores the state
 * back. It returns the position after the last token read.
 */
#include "pictor/codecs/webp/native/vp8_tokens.hpp"

#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::webp::native::vp8_tokens {

namespace {

// The block's starting point: `first` selects the row, `ctx` (0..2) becomes a byte offset of 0, 11
// or 22, and the end-of-block node is read first. For example, first 1 and ctx 2 give rows + 36
// with offset 22.
BlockPoint block_start(const std::uint8_t* rows, int first, int ctx) noexcept {
    return BlockPoint{rows + kRowBytes * static_cast<std::size_t>(first), 11 * static_cast<std::size_t>(ctx), true};
}

}  // namespace

// The only caller is the fast form's hand-over, so reading resumes at the point and context the
// fast form reached.
int read_tokens_tail(BoolState& state, BlockPoint at, std::int32_t* block) noexcept {
    BoolState d = state;
    const int end = read_tokens_from<true>(d, at, block);
    state = d;
    return end;
}

PICTOR_CLONED(int, read_block,
              (BoolState & state, const std::uint8_t* rows, int first, int ctx, std::int32_t* block),
              (state, rows, first, ctx, block), noexcept) {
    BoolState d = state;  // a local, so that it stays in registers
    const int end = read_tokens_from<false>(d, block_start(rows, first, ctx), block);
    state = d;
    return end;
}

int read_block_checked(BoolState& state, const std::uint8_t* rows, int first, int ctx, std::int32_t* block) noexcept {
    BoolState d = state;
    const int end = read_tokens_from<true>(d, block_start(rows, first, ctx), block);
    state = d;
    return end;
}

}  // namespace pictor::codecs::webp::native::vp8_tokens
