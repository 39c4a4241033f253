// Token probabilities adapted to the frame: the branches of the coefficient token tree taken
// by every block the token writer will code are counted, and each of the 1056 probabilities
// is replaced where sending the new value in the frame header costs less than coding with the
// default.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/encode/vp8/cost.hpp"
#include "pictor/codecs/webp/encode/vp8/decision.hpp"

namespace pictor::codecs::webp::encode::vp8 {

// Per [type][band][context][node]: decisions in the high 16 bits, 1s in the low 16 bits.
using TokenStats = std::array<std::array<std::array<std::array<std::uint32_t, 11>, 3>, 8>, 4>;
using UpdateFlags = std::array<std::array<std::array<std::array<bool, 11>, 3>, 8>, 4>;

struct AdaptedProbs {
    CoeffProbs probabilities{};
    UpdateFlags updated{};
};

// The default probabilities with no update.
AdaptedProbs default_probs() noexcept;

// Counts one decision; a word that has counted 65,534 decisions is halved first.
void record_bit(std::uint32_t& word, bool bit) noexcept;

// Counts one block's token decisions (extra bits not counted); true when some level from
// `first` on is non-zero. With `cat6_at_node9` the category 5-or-6 decision is counted at
// node 9 instead of node 10.
bool record_block(TokenStats& stats, const Levels& levels, int first, int type, int ctx, bool cat6_at_node9) noexcept;

// Keep-or-update for one entry with `nb` 1s of `total` decisions.
struct EntryChoice {
    std::uint8_t probability = 0;
    bool updated = false;
};
EntryChoice choose_probability(std::uint32_t nb, std::uint32_t total, std::uint8_t old_prob,
                               std::uint8_t update_prob) noexcept;

// Counts the first `count` decisions (raster order, `mb_w` per row) with the token writer's
// contexts and decides every entry. One check per 1024 macroblocks counted and one per 1024
// entries decided.
template <class Check>
std::expected<AdaptedProbs, error::CodecError> adapt_coefficients(std::span<const MacroblockDecision> decisions,
                                                                  std::size_t count, std::uint32_t mb_w,
                                                                  bool cat6_at_node9, Check check);

}  // namespace pictor::codecs::webp::encode::vp8
