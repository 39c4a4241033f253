// The SIMD backend's frame (vellum::compute::pool_simd) and the mode tracking that the
// dispatcher and the CPU backend share with it.
//
// The backend runs the SIMD kernel adapters that the registry holds (so far the point
// operations: Invert, InvertChops, Solarize, Posterize, Eval). `supports` is false for
// every key on a processor without the vector instructions, and for keys without an
// adapter; `supports_for_image` adds the image-layout rule of every key
// (pool_simd/admission.hpp) and the point kernels' own layouts
// (pool_simd/ops/adapters/point.hpp). A batch runs its operations in order through
// their adapters, except that a run of two or more point operations ending the batch
// on a plain byte layout is composed into one table (the operations' own table
// builders) and applied in one pass; each of its operations gets a "vector" record
// and counts as fused. An operation admission refuses fails the batch with
// NotImplementedError "SIMD does not support {key} for the current image layout/mode"
// (the dispatcher then falls back to the CPU).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/registry.hpp"

namespace vellum::compute::pool_simd {

class SimdPool final : public BackendImpl {
public:
    Backend name() const override { return Backend::Simd; }
    std::uint8_t priority() const override { return 50; }
    VlmResult<bool> supports(const PipelineOp& op) const override;
    VlmResult<bool> supports_for_image(const PipelineOp& op, const DynamicImage& image,
                                       const ModeText& mode) const override;
    VlmResult<DynamicImage> execute_batch(OpSpan ops, const DynamicImage& image, const ModeText& mode) const override;
    // execute_batch for a batch the caller has admitted operation by operation on
    // this storage and mode (the hybrid walk's segments): a drawing that follows
    // one of its kind is not checked again.
    VlmResult<DynamicImage> execute_admitted(OpSpan ops, const DynamicImage& image, const ModeText& mode) const;

private:
    VlmResult<DynamicImage> run_batch(OpSpan ops, const DynamicImage& image, const ModeText& mode,
                                      bool caller_admitted) const;
};

// The batch executor, in more detail. Each operation is checked by admission
// first (a refusal fails the batch with NotImplementedError "SIMD does not
// support {key} for the current image layout/mode"), then:
//   - a run of two or more point operations ending the batch on a plain byte
//     layout is one composed table pass;
//   - on an intermediate the batch itself produced, point operations rewrite the
//     bytes in place (no new buffer, no buffer accounting);
//   - everything else goes through the registry's adapter.
// The input storage is never written. A palette input whose batch still ends in
// "P" (and holds no Merge) leaves as one index byte per pixel; a batch that ends
// in "PA" keeps its alpha. The resource counters are published only when the
// batch succeeds.

// The SIMD adapter the registry holds for `key`: ValueError "SIMD: unknown op
// {key}" for a key the registry does not know, "SIMD: no native impl for {key}"
// for one without a vector kernel, or the registry's own construction error.
VlmResult<registry::SimdKernelAdapter> simd_registry_adapter(std::string_view key);
// "SIMD does not support {key} for the current image layout/mode": the refusal of
// an operation admission turns down.
std::string simd_refusal_text(std::string_view key);
// A palette batch's result as one index byte per pixel: the first byte of each
// pixel's RGBA expansion (InternalError "SIMD P-mode buffer shape mismatch"
// when the expansion is short).
VlmResult<DynamicImage> normalize_palette_result(DynamicImage result);

// The mode an operation produces whatever its input was, or none.
std::optional<std::string_view> operation_target_mode(const PipelineOp& op);
// The tracked mode to start a batch with.
ModeText simd_initial_mode(raster::dynamic::DynamicTag layout, OpSpan ops, const ModeText& mode);
// The tracked mode after `op`, given the one before it.
ModeText simd_mode_after_op(const PipelineOp& op, const ModeText& mode);
// Whether `op` leaves the tracked mode as it is (simd_mode_after_op(op, mode) ==
// mode), answered without building the mode text for the many that do.
bool simd_op_keeps_mode(const PipelineOp& op, const ModeText& mode);
// Whether `op` is a drawing of `previous`'s kind. Once `previous` is admitted for a
// storage and mode, such an operation is admitted exactly when DrawingAdmission
// says so (the registry answers by kind, and drawings have no rule beyond their
// layout rule).
inline bool simd_same_drawing_kind(const PipelineOp& op, const PipelineOp& previous) {
    const auto k = static_cast<unsigned>(op.kind());
    return op.kind() == previous.kind() && k >= static_cast<unsigned>(pipeline::OpKind::DrawLine) &&
           k <= static_cast<unsigned>(pipeline::OpKind::DrawPoint);
}
// The first operation the SIMD backend would refuse for this image and mode: the
// admission walk over the batch's shapes (pool_simd/admission_walk.hpp); none when
// it admits them all or cannot follow the shape to the end.
VlmResult<std::optional<std::size_t>> first_unsupported_simd_op(const DynamicImage& image, OpSpan ops,
                                                                const ModeText& mode);

}  // namespace vellum::compute::pool_simd
