// The user's cap on the instruction set of the run-time selected kernels: the
// environment variable VELLUM_CPU_LEVEL, read once when the module starts.
#pragma once

namespace vellum_py {

// Unset or empty: nothing. "baseline", "x86-64-v3" or "x86-64-v4": the kernels
// use at most that level from now on (on a processor that has less, what it
// has). Any other value: a RuntimeWarning naming the variable, and nothing else.
// False only when the warning was turned into an exception (that exception set).
bool apply_cpu_level_environment();

}  // namespace vellum_py
