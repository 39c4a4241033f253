// The token buffer between a match finder and the block writer: its blocks must be
// exactly those of cutting the whole token list every `bound` tokens (only the last
// one final, one empty final block for no tokens at all), since the stream's bytes
// depend on where blocks end.
#include "pictor/codecs/compression/zlib_ng/token_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

namespace zn = pictor::codecs::compression::zlib_ng;

struct Seen {
    std::vector<std::pair<std::vector<zn::DeflateToken>, bool>> blocks;
    bool refuse_after_first = false;
};

bool record(void* ctx, std::span<const zn::DeflateToken> block, bool final) {
    auto& seen = *static_cast<Seen*>(ctx);
    seen.blocks.emplace_back(std::vector<zn::DeflateToken>(block.begin(), block.end()), final);
    return !(seen.refuse_after_first && seen.blocks.size() == 1);
}

zn::DeflateToken token_number(std::uint64_t i) {
    return i % 3 == 0 ? zn::DeflateToken::make_match(4 + i % 255, 1 + i % 32506)
                      : zn::DeflateToken::make_literal(static_cast<std::uint8_t>(i));
}

TEST(TokenBuffer, BlocksAreTheListCutEveryBoundTokens) {
    struct Case {
        std::uint64_t bound, count;
    };
    for (const Case c : {Case{5, 0}, Case{5, 1}, Case{5, 4}, Case{5, 5}, Case{5, 6}, Case{5, 10}, Case{5, 11},
                         Case{1, 3}, Case{0, 2}, Case{32767, 70000}}) {
        Seen seen;
        zn::TokenBuffer buffer;
        buffer.stream_to(c.bound, &record, &seen);
        for (std::uint64_t i = 0; i < c.count; ++i) buffer.push(token_number(i));
        ASSERT_TRUE(buffer.finish());

        const std::uint64_t bound = c.bound == 0 ? 1 : c.bound;
        const std::uint64_t blocks = c.count == 0 ? 1 : (c.count + bound - 1) / bound;
        ASSERT_EQ(seen.blocks.size(), blocks) << c.bound << " " << c.count;
        std::uint64_t next = 0;
        for (std::uint64_t k = 0; k < blocks; ++k) {
            const auto& [tokens, final] = seen.blocks[k];
            EXPECT_EQ(final, k + 1 == blocks) << c.bound << " " << c.count << " block " << k;
            for (const auto& t : tokens) EXPECT_EQ(t, token_number(next++));
        }
        EXPECT_EQ(next, c.count);
    }
}

TEST(TokenBuffer, ARefusedBlockFailsTheFinishAndListModeKeepsEverything) {
    Seen seen{{}, true};
    zn::TokenBuffer streamed;
    streamed.stream_to(2, &record, &seen);
    for (std::uint64_t i = 0; i < 7; ++i) streamed.push(token_number(i));
    EXPECT_FALSE(streamed.finish());
    EXPECT_EQ(seen.blocks.size(), 1u);  // nothing is written after a refusal

    zn::TokenBuffer list;
    for (std::uint64_t i = 0; i < 7; ++i) list.push(token_number(i));
    EXPECT_TRUE(list.finish());
    EXPECT_EQ(std::move(list).take().size(), 7u);
}

}  // namespace
