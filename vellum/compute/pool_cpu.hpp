// The CPU backend (vellum::compute::pool_cpu): the reference for every result. It runs
// a batch of operations one at a time through the kernel registry, except for three
// groups that run as one step to avoid intermediate buffers: runs of drawing
// operations (one canvas), a Multiply followed by a Screen with the same operand (one
// fused pass), and runs of per-value point operations (one composed lookup table).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/ops/chops_kernels.hpp"

namespace vellum::compute::pool_cpu {

class CpuPool final : public BackendImpl {
public:
    Backend name() const override { return Backend::Cpu; }
    std::uint8_t priority() const override { return 0; }
    VlmResult<bool> supports(const PipelineOp& op) const override;
    VlmResult<DynamicImage> execute_batch(OpSpan ops, const DynamicImage& image, const ModeText& mode) const override;
};

// The 256-entry table a point operation contributes to band `band` of an image with
// `bands` bands, or none when the operation is not a composable point operation.
std::optional<std::vector<std::uint8_t>> point_table(const PipelineOp& op, std::uint32_t band, std::uint32_t bands);

// Whether two operand images are the same: the same handle, or the same storage state
// sharing the same storage (equal pixels in two objects are not the same operand).
bool same_operand(const pipeline::ImageRef& a, const pipeline::ImageRef& b);

// One byte of a fused Multiply-then-Screen with the same operand b: the two
// operations' own sample rules, applied in turn.
inline std::uint8_t fused_multiply_screen(std::uint8_t a, std::uint8_t b) noexcept {
    return ops::chops_kernels::screen_sample(ops::chops_kernels::multiply_sample(a, b), b);
}

}  // namespace vellum::compute::pool_cpu
