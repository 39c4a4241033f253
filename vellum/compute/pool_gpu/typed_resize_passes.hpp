// Exact "F" and "I" resizes on the GPU: admitted for a batch of one filtered
// Resize only when the host has replayed the typed shaders' arithmetic on this
// very image and found every output word equal to the CPU's; then planned as
// split-f64 table passes of the typed resize shaders.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/gpu/context.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/pool_gpu/resample_passes.hpp"
#include "vellum/compute/telemetry.hpp"

namespace vellum::compute::pool_gpu {

// Counts the time of the host proofs made while it lives into the batch's
// validation time (with the telemetry switched on).
class ProofClock {
public:
    ProofClock() : start_(telemetry_enabled() ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{}) {}
    ~ProofClock() {
        if (start_ == std::chrono::steady_clock::time_point{}) return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
        add_pipeline_validation_ns(static_cast<std::uint64_t>(std::max<std::int64_t>(ns.count(), 1)));
    }
    ProofClock(const ProofClock&) = delete;
    ProofClock& operator=(const ProofClock&) = delete;

private:
    std::chrono::steady_clock::time_point start_;
};

// Control codes of the typed resize shaders.
inline constexpr std::uint32_t TYPED_F_CONSTANT = 2;   // every output is one word
inline constexpr std::uint32_t TYPED_F_BOX_UPSCALE = 3;  // the word at the first tap, NaN quieted, -0 made +0
inline constexpr std::uint32_t TYPED_F_BOX_HALVING = 4;  // two taps averaged in f32
inline constexpr std::uint32_t TYPED_F_SAME_SIZE = 5;    // a copy (no pass runs)
inline constexpr std::uint32_t TYPED_F_INTEGER = 6;      // exact sum of a table equal to the fixed-point one
inline constexpr std::uint32_t TYPED_F_EXACT = 9;        // exact split-f64 sum rounded once
inline constexpr std::uint32_t TYPED_LUMA16_EXACT = 10;  // exact sum of 16-bit values, the CPU's store
inline constexpr std::uint32_t TYPED_I_EXACT = 11;     // exact integer sum, rounded half away from zero
inline constexpr std::uint32_t TYPED_F_ORDERED = 12;   // ordered binary64 accumulation

struct TypedResizeAdmission {
    std::uint32_t code = 0;      // 0: not admitted
    std::uint32_t constant = 0;  // the word of TYPED_F_CONSTANT
};

// For a batch of one filtered Resize, the first proof that holds, in this order:
// an "F" image of one finite word (not -0) is that word everywhere, as the CPU
// fills it; a Box enlargement whose tables are single taps of weight 1 copies;
// a resize to the same size is the source; an exact 2:1 Box of samples from one
// sign group (no -0, none below 2^-20) averages in f32; then the exact-f64
// replay, the integer-domain (or dyadic) proof, the ordered binary64 replay. An
// "I" image needs its exact integer replay. Tables with a row of more than
// 16,384 taps are left to the CPU (the passes are not tiled).
TypedResizeAdmission gpu_typed_resize_admitted(OpSpan ops, const raster::dynamic::DynamicImage& source,
                                               const ModeText& mode);

// The passes of such a Resize from w x h (an axis that keeps its size has none).
// `mode_code` is the shader mode code (5 "I;16" family, 7 "I", 8 "F"), `control` the admitted
// code. Errors: the split-f64 table limits, "GPU buffer capacity {} < output
// image size {}", pipeline errors.
VlmResult<std::vector<GpuPass>> plan_typed_resize_passes(const gpu::GpuInner& gpu, std::uint32_t w, std::uint32_t h,
                                                         std::uint32_t tw, std::uint32_t th, std::uint8_t filter,
                                                         std::uint32_t mode_code, std::uint32_t control,
                                                         std::uint32_t constant, std::uint32_t capacity);

// The same passes with the given tables (the CPU's own for the resize being run,
// e.g. a box's), without the check of the control code: an axis that keeps its
// size is copied by the shaders, so its table must be the identity.
VlmResult<std::vector<GpuPass>> plan_typed_table_passes(const gpu::GpuInner& gpu, std::uint32_t w, std::uint32_t h,
                                                        std::uint32_t tw, std::uint32_t th,
                                                        const ops::vlm_resize::FilterCoeffsF64& hc,
                                                        const ops::vlm_resize::FilterCoeffsF64& vc,
                                                        std::uint32_t mode_code, std::uint32_t control,
                                                        std::uint32_t constant, std::uint32_t capacity);

// The admission of a batch of one filtered Resize of an `ImageLuma16` image in
// the "I;16" family (or without a mode) whose exact replay holds, ahead of the
// 8-bit checks (its samples travel as 16-bit texels); nothing otherwise (the
// usual checks then keep it on the CPU with their reason).
std::optional<Preflight> luma16_typed_preflight(OpSpan ops, const raster::dynamic::DynamicImage& source,
                                                const ModeText& mode, const gpu::DeviceLimits& limits);

}  // namespace vellum::compute::pool_gpu
