// The geometry ops that run as one shader pass writing an output of their own
// size: each invocation reads the input and writes one output word, so the
// working buffers (sized for the largest image of the batch) hold both sides.
#include "vellum/compute/pool_gpu/batch.hpp"

namespace vellum::compute::pool_gpu {

bool gpu_single_pass_geometry(const PipelineOp& op) noexcept {
    switch (op.kind()) {
        case pipeline::OpKind::Transpose:
        case pipeline::OpKind::Crop:
        case pipeline::OpKind::CropBorder:
        case pipeline::OpKind::Expand:
        case pipeline::OpKind::Transform: return true;
        default: return false;
    }
}

}  // namespace vellum::compute::pool_gpu
