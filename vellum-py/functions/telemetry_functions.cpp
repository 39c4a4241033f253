// Pipeline telemetry and GPU shader coverage from Python: set_pipeline_telemetry,
// take_pipeline_telemetry, set_gpu_shader_coverage and take_gpu_shader_coverage.
// The switches are process-wide; the telemetry stores belong to the calling
// thread, so a take sees only what this thread recorded. Takes move the data out:
// what they return is no longer stored, even when building the result fails.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/functions/telemetry_dict.hpp"
#include "vellum/compute/shader_coverage.hpp"
#include "vellum/compute/telemetry.hpp"

namespace vellum_py {
namespace {

namespace compute = vellum::compute;

// The previous switch value. Switching off clears the calling thread's stores
// (other threads keep theirs); switching on clears nothing.
bool set_pipeline_telemetry(bool enabled) {
    const std::uint8_t prev =
        compute::PIPELINE_TELEMETRY_ENABLED.exchange(enabled ? 1 : 0, std::memory_order_relaxed);
    if (!enabled) compute::clear_thread_telemetry();
    return prev != 0;
}

bind::PyResult<bind::Ref> take_pipeline_telemetry() {
    compute::TelemetryTake taken = compute::take_pipeline_telemetry();
    return pipeline_telemetry_to_py(std::move(taken.record), std::move(taken.operations));
}

bool set_gpu_shader_coverage(bool enabled) {
    const std::uint8_t prev =
        compute::GPU_SHADER_COVERAGE_ENABLED.exchange(enabled ? 1 : 0, std::memory_order_relaxed);
    if (!enabled) compute::clear_gpu_shader_coverage();
    return prev != 0;
}

bind::PyResult<bind::Ref> take_gpu_shader_coverage() {
    // The entries leave the map (and its lock is released) before any Python
    // object is made.
    std::vector<compute::ShaderCoverageRecord> records = compute::gpu_shader_coverage_snapshot(true);
    return shader_coverage_to_py(records);
}

const bind::AddFunctions telemetry_functions{
    bind::function<&set_pipeline_telemetry>("set_pipeline_telemetry", "enabled",
                                            "Enable or disable bounded image-pipeline execution telemetry."),
    bind::function<&take_pipeline_telemetry>("take_pipeline_telemetry", ""),
    bind::function<&set_gpu_shader_coverage>("set_gpu_shader_coverage", "enabled",
                                             "Enable or disable the bounded GPU shader-dispatch coverage collector."),
    bind::function<&take_gpu_shader_coverage>(
        "take_gpu_shader_coverage", "",
        "Take the embedded WGSL shader variants that actually dispatched in this\n"
        "process. This reports shader execution coverage; source line and branch\n"
        "coverage require a separate WGSL instrumentation pass."),
};

}  // namespace
}  // namespace vellum_py
