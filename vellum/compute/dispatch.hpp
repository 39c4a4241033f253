// Choosing and running a backend for a list of pending operations.
//
// `prepare_execution` picks the backend (the image's lock, else the first enabled
// backend in the order GPU, SIMD, CPU that can take the work) and records why a
// faster backend was passed over; `execute_prepared` runs the plan over a borrowed
// source buffer. An unlocked SIMD plan alternates SIMD and CPU segments as the SIMD
// backend admits or refuses operations on the actual intermediate images.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vellum/compute/backend.hpp"

namespace vellum::compute {

struct ExecutionPlan {
    std::optional<std::string> fallback_reason;
    std::uint64_t route_ns = 0;
    std::uint64_t validation_ns = 0;
    Backend backend = Backend::Cpu;
    std::optional<Backend> lock;
};

// "exact host semantic control: SIMD image-layout guard for {key}".
std::string simd_host_control_reason(const PipelineOp& op);
// The reason of a SIMD run that failed without a refused operation to name.
inline constexpr std::string_view SIMD_RUNTIME_BOUNDARY_REASON = "exact host semantic control: SIMD runtime capability boundary";

VlmResult<ExecutionPlan> prepare_execution(OpSpan ops, std::optional<Backend> lock);
VlmResult<DynamicImage> execute_prepared(const ExecutionPlan& plan, OpSpan ops, const DynamicImage& source,
                                         const ModeText& mode);

// Whether an operation keeps the image's size and mode, so that a backend segment
// may grow past it.
bool keeps_size_and_mode(const PipelineOp& op);

}  // namespace vellum::compute
