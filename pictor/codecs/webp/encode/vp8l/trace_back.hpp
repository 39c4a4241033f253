// Refines a candidate coding by a shortest-path search: every pixel gets the cheapest known
// cost of coding all pixels up to it, the last step being a literal (or cache hit) or a copy
// from the best-match chain, with symbol costs taken from the candidate's own statistics; the
// cheapest path is traced back from the last pixel and coded again.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/vp8l/backward_refs.hpp"
#include "pictor/codecs/webp/encode/vp8l/cost_manager.hpp"

namespace pictor::codecs::webp::encode::vp8l {

// log2(v) in fixed point (2^23 = one), 0 for v = 0.
std::uint32_t fixed_log2(std::uint32_t v);

// Overwrites counts with their bit costs log2(sum / count); all 0 when fewer than two are used.
void population_cost_in_place(std::span<std::uint32_t> counts);

// The symbol costs of `refs` (copies costed by the format's distance code of an image `width`
// wide).
void build_cost_model(const BackwardRefs& refs, std::uint32_t width, std::uint8_t cache_bits, CostModel& model);

// The cheapest path over `chain` under the cost model of `candidate`, written to `out`.
template <class Check>
std::expected<void, error::CodecError> trace_backwards(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                                       const HashChain& chain, const BackwardRefs& candidate,
                                                       std::uint8_t cache_bits, TraceWork& work, BackwardRefs& out,
                                                       Check check);

}  // namespace pictor::codecs::webp::encode::vp8l
