// The process-wide device cell: built once, its error kept.
#include "vellum/compute/pool_gpu.hpp"

#include <string>

#include "vellum/compute/gpu/self_check.hpp"

namespace vellum::compute::pool_gpu {

VlmResult<const GpuInner*> DeviceCell::get() {
    // A build fork() cut short in the parent is not started again here: the
    // driver's own state may be half changed in this process.
    const auto after_fork = [this] {
        error_ = VlmError::value_error(
            "GPU adapter not available: the device was being built in the parent process when it forked");
    };
    once_.call(
        [this] {
            auto driver = factory_();
            if (!driver) {
                error_ = VlmError::value_error(
                    "GPU adapter not available: requested=Vulkan, enabled=none, WebGPU library not loaded: " +
                    driver.error());
                return;
            }
            auto inner = GpuInner::create(std::move(*driver));
            if (!inner) {
                error_ = std::move(inner).error();
                return;
            }
            if (check_) {
                if (auto failed = check_(**inner)) {
                    error_ = VlmError::value_error("GPU device initialization failed: arithmetic self-check failed: " +
                                                   *failed);
                    return;
                }
            }
            inner_ = std::move(*inner);
        },
        after_fork);
    if (error_) return std::unexpected(*error_);
    return inner_.get();
}

DeviceCell& GPU() {
    // Never destroyed: device callbacks may run until the process ends.
    static constinit pictor::fork_safe::OnceValue<DeviceCell*> cell;
    return *cell.get([] { return new DeviceCell([] { return gpu::make_wgpu_driver(); }, gpu::run_self_check); });
}

}  // namespace vellum::compute::pool_gpu
