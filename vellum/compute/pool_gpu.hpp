// The GPU backend (vellum::compute::pool_gpu). This build has no GPU device layer, so
// the device is unavailable: the backend admits no operation (enabling it makes every
// run fall back to the CPU with the reason recorded), an unlocked batch handed to it
// runs on the CPU with the hand-off recorded, and a batch locked to it fails.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_gpu {

// The text of the error a batch locked to the GPU gets in this build.
inline constexpr std::string_view NO_DEVICE_DETAIL = "no GPU device in this build";

class GpuPool final : public BackendImpl {
public:
    Backend name() const override { return Backend::Gpu; }
    std::uint8_t priority() const override { return 100; }
    // False: the device is unavailable.
    VlmResult<bool> supports(const PipelineOp& op) const override;
    // Runs the batch on the CPU backend and records the hand-off.
    VlmResult<DynamicImage> execute_batch(OpSpan ops, const DynamicImage& image, const ModeText& mode) const override;
    // ValueError "GPU device unavailable during GPU batch start: no GPU device in this build".
    VlmResult<DynamicImage> execute_batch_strict(OpSpan ops, const DynamicImage& image,
                                                 const ModeText& mode) const override;
};

}  // namespace vellum::compute::pool_gpu
