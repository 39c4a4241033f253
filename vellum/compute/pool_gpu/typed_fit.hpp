// Filtered Fit of an "F" image that crops or bleeds, on the GPU: the CPU resamples
// the fit's box with its own boxed f64 tables, horizontal pass over every source
// line first, then vertical; the typed resize shaders run those very tables where
// the host's replays of the exact sum or the ordered accumulation prove every word.
#pragma once

#include <optional>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/gpu/context.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/pool_gpu/resample_passes.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::compute::pool_gpu {

// The CPU's tables of a filtered Fit of a w x h image whose box is not the whole
// image (those become plain resizes) and not a whole-pixel crop (the CPU copies
// it): nothing for any other Fit, or where an axis keeps its size but not its
// box (the shaders copy such an axis).
struct FitTables {
    ops::vlm_resize::FilterCoeffsF64 h, v;
};
std::optional<FitTables> f_fit_boxed_tables(const PipelineOp::Fit& fit, std::uint32_t w, std::uint32_t h);

// The admission of a batch of one such Fit of an "F" image in 32-bit storage
// (code 9 or 12 of the typed shaders) when the exact-sum or the ordered replay of
// its boxed tables holds on the image, within 2^24 pixels, one dispatch a row and
// the device's limits; nothing otherwise (the usual checks then keep it on the
// CPU with their reason).
std::optional<Preflight> f_fit_typed_preflight(OpSpan ops, const raster::dynamic::DynamicImage& source,
                                               const ModeText& mode, const gpu::DeviceLimits& limits);

// The typed passes of such a Fit with its admitted control code; nothing for a
// Fit that is not one (`control` 0, another mode code).
std::optional<VlmResult<std::vector<GpuPass>>> plan_typed_fit_passes(const gpu::GpuInner& gpu, const PipelineOp& op,
                                                                     std::uint32_t w, std::uint32_t h,
                                                                     std::uint32_t mode_code, std::uint32_t control,
                                                                     std::uint32_t capacity);

}  // namespace vellum::compute::pool_gpu
