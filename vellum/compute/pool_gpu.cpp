#include "vellum/compute/pool_gpu.hpp"

#include <string>

#include "vellum/compute/telemetry.hpp"

namespace vellum::compute::pool_gpu {

namespace {
std::string unavailable_message() { return "GPU device unavailable during GPU batch start: " + std::string(NO_DEVICE_DETAIL); }
}  // namespace

VlmResult<bool> GpuPool::supports(const PipelineOp&) const { return false; }

VlmResult<DynamicImage> GpuPool::execute_batch(OpSpan ops, const DynamicImage& image, const ModeText& mode) const {
    auto out = backend_impl(Backend::Cpu).execute_batch(ops, image, mode);
    if (out) restore_pipeline_backend_override(BackendOverride{Backend::Cpu, unavailable_message()});
    return out;
}

VlmResult<DynamicImage> GpuPool::execute_batch_strict(OpSpan, const DynamicImage&, const ModeText&) const {
    return std::unexpected(VlmError::value_error(unavailable_message()));
}

}  // namespace vellum::compute::pool_gpu
