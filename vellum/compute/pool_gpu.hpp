// The GPU backend (vellum::compute::pool_gpu). The device context lives in one
// process-wide cell, built on first use (vellum/compute/gpu/). A batch is handed
// over whole: it is rewritten into an equivalent one the shaders can run, cut where
// the logical mode changes, and checked before the device is touched; a refused
// batch gives the CPU backend's result with the reason recorded (pool_gpu/).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "pictor/fork_safe.hpp"
#include "vellum/compute/backend.hpp"
#include "vellum/compute/gpu/context.hpp"

namespace vellum::compute::pool_gpu {

using gpu::GpuInner;

// A once-built device context, or the error building it gave (kept and handed out
// as a copy: the build is never retried). A child forked while another thread of the
// parent was building it does not build it again (the driver's own state may be
// half changed there): the child's cell holds the error that says so.
class DeviceCell {
public:
    using Factory = std::function<std::expected<std::unique_ptr<gpu::Driver>, std::string>()>;
    // Run on the new context: nothing, or the item that failed.
    using Check = std::function<std::optional<std::string>(const GpuInner&)>;
    explicit DeviceCell(Factory factory, Check check = nullptr)
        : factory_(std::move(factory)), check_(std::move(check)) {}
    VlmResult<const GpuInner*> get();
    bool built() const;

private:
    Factory factory_;
    Check check_;
    pictor::fork_safe::OnceFlag once_;
    std::unique_ptr<GpuInner> inner_;
    std::optional<VlmError> error_;
};

// The process's cell over the WebGPU library. A library that cannot be loaded gives
// ValueError "GPU adapter not available: requested=Vulkan, enabled=none, WebGPU
// library not loaded: {reason}"; a device whose arithmetic self-check fails,
// "GPU device initialization failed: arithmetic self-check failed: {item}".
DeviceCell& GPU();

// Fallback policy of a batch: 1 runs a refused batch on the CPU backend plainly,
// 0 (a batch locked to the GPU) under exact host semantic control: the CPU result,
// then one GPU `Duplicate` of it when it is a non-empty 8-bit image.
enum class Policy : std::uint8_t { Strict = 0, Fallback = 1 };

// Runs a batch on a given device context (the backend passes GPU()'s; a null
// context stands for a device that could not be built, `unavailable` its error).
// The caller's ops and source are never changed.
VlmResult<DynamicImage> execute_batch_with_policy(const GpuInner* gpu, OpSpan ops, const DynamicImage& source,
                                                  const ModeText& mode, Policy policy);

class GpuPool final : public BackendImpl {
public:
    Backend name() const override { return Backend::Gpu; }
    std::uint8_t priority() const override { return 100; }
    // False when the device cannot be built or has failed (the error is not
    // reported); else what the registry's shader contract answers.
    VlmResult<bool> supports(const PipelineOp& op) const override;
    VlmResult<DynamicImage> execute_batch(OpSpan ops, const DynamicImage& image, const ModeText& mode) const override;
    VlmResult<DynamicImage> execute_batch_strict(OpSpan ops, const DynamicImage& image,
                                                 const ModeText& mode) const override;
    // The context, built on the first call.
    static VlmResult<const GpuInner*> ensure_init();
};

}  // namespace vellum::compute::pool_gpu
