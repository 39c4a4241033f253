// Test-only control of the instruction set the run-time selected kernels use, so
// the Python tests can run both choices of a kernel on one machine. Not for
// product code: every level gives the same bytes, only at a different speed.
#include <string>

#include "pictor/cpu_clones.hpp"
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"

namespace vellum_py {
namespace {

using vellum::error::VlmError;
using vellum::error::VlmResult;

// "baseline", "x86-64-v3" or "x86-64-v4" (no cap); the level in effect afterwards
// (what the processor offers under this cap and the user's VELLUM_CPU_LEVEL).
VlmResult<std::string> cap_cpu_level_for_tests(std::string cap) {
    const auto l = pictor::cpu::level_from_name(cap);
    if (!l) return std::unexpected(VlmError::value_error("unknown level: " + cap));
    pictor::cpu::cap_level_for_tests(*l);
    return std::string(pictor::cpu::level_name(pictor::cpu::level()));
}

const bind::AddFunctions cpu_level_functions{
    bind::function<&cap_cpu_level_for_tests>(
        "_cap_cpu_level_for_tests", "cap",
        "Test only: run-time selected kernels use at most this level (\"baseline\", \"x86-64-v3\", \"x86-64-v4\")."),
};

}  // namespace
}  // namespace vellum_py
