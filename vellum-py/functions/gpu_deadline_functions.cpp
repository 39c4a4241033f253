// Test-only control of the GPU readback wait's deadline, so that a test can
// make a readback time out on any machine (with 0 the first look gives up
// while the submission still runs). Not for product code.
#include <chrono>
#include <cmath>
#include <optional>

#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum/compute/gpu/context.hpp"

namespace vellum_py {
namespace {

using vellum::error::VlmError;
using vellum::error::VlmResult;
namespace gpu = vellum::compute::gpu;

// Seconds >= 0 (past the longest deadline held: that one); None: the 30-second default.
VlmResult<void> set_gpu_readback_deadline_for_tests(std::optional<double> seconds) {
    if (!seconds) {
        gpu::set_readback_deadline_for_tests(gpu::READBACK_DEADLINE);
        return {};
    }
    if (!std::isfinite(*seconds) || *seconds < 0.0)
        return std::unexpected(VlmError::value_error("seconds must be a finite number >= 0"));
    const double ns = *seconds * 1e9;
    const double longest = static_cast<double>(gpu::MAX_READBACK_DEADLINE.count());
    gpu::set_readback_deadline_for_tests(ns >= longest ? gpu::MAX_READBACK_DEADLINE
                                                       : std::chrono::nanoseconds(std::llround(ns)));
    return {};
}

const bind::AddFunctions gpu_deadline_functions{
    bind::function<&set_gpu_readback_deadline_for_tests>(
        "_set_gpu_readback_deadline_for_tests", "seconds",
        "Test only: a GPU readback gives up after this many seconds (None: 30)."),
};

}  // namespace
}  // namespace vellum_py
