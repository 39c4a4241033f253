// Where a match finder puts its tokens. By default every token is kept (the token
// list entries). With a block sink attached, at most one block of tokens is held:
// a full block is handed to the sink, as not final, as soon as a further token
// shows that it is not the last one; finish() hands over the rest as the final block.
// The blocks are thus exactly those of cutting the whole token list every `bound`
// tokens, while memory stays bounded whatever the input length.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "pictor/codecs/compression/zlib_ng/common.hpp"

namespace pictor::codecs::compression::zlib_ng {

class TokenBuffer {
public:
    // Writes one block; returns false to stop (a failed work-budget tick).
    using BlockSink = bool (*)(void* context, std::span<const DeflateToken> block, bool final);

    void push(const DeflateToken& t) {
        if (tokens_.size() >= bound_) [[unlikely]]
            spill();
        tokens_.push_back(t);
    }

    // Sends blocks of `bound` (at least 1) tokens to `sink` from now on.
    void stream_to(std::uint64_t bound, BlockSink sink, void* context) {
        bound_ = bound == 0 ? 1 : static_cast<std::size_t>(bound);
        sink_ = sink;
        context_ = context;
        tokens_.reserve(bound_);
    }

    // Hands the remaining tokens (possibly none) to the sink as the final block.
    // False when any block was refused. Without a sink the tokens stay.
    bool finish() {
        if (!sink_) return true;
        if (ok_) ok_ = sink_(context_, tokens_, true);
        tokens_.clear();
        return ok_;
    }

    const std::vector<DeflateToken>& tokens() const noexcept { return tokens_; }
    std::vector<DeflateToken> take() && { return std::move(tokens_); }

private:
    void spill() {
        if (ok_) ok_ = sink_(context_, tokens_, false);
        tokens_.clear();
    }

    std::vector<DeflateToken> tokens_;
    std::size_t bound_ = std::numeric_limits<std::size_t>::max();
    BlockSink sink_ = nullptr;
    void* context_ = nullptr;
    bool ok_ = true;
};

}  // namespace pictor::codecs::compression::zlib_ng
