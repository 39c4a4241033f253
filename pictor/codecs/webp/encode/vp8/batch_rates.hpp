// The rates of sixteen blocks at once, one per lane of a batch (block_batch.hpp): what
// RateTable::residual gives for each lane's levels, from their magnitudes.
#pragma once

#include <cstdint>

#include "pictor/codecs/webp/encode/vp8/block_batch.hpp"
#include "pictor/codecs/webp/encode/vp8/cost.hpp"

namespace pictor::codecs::webp::encode::vp8 {

// out[l] = rates.residual(levels of lane l, first, type, ctx[l]) for the lanes l < `lanes`,
// where `magnitudes.v[n]` lane l is the magnitude (at most 2047) of lane l's level at zigzag
// position n. The other lanes of `out` are left as they are. On processors with AVX-512 the
// lanes are priced together, one table gather per position.
void batch_rates(std::int32_t* out, const block_batch::Batch& magnitudes, const RateTable& rates, int type, int first,
                 const std::int32_t* ctx, int lanes) noexcept;
// The same for the eight lanes of a narrow batch (with AVX2, priced together).
void batch_rates(std::int32_t* out, const block_batch::Batch8& magnitudes, const RateTable& rates, int type, int first,
                 const std::int32_t* ctx) noexcept;

}  // namespace pictor::codecs::webp::encode::vp8
