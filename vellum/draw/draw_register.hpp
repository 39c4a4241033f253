// The drawing family's registry bindings (vellum::draw::draw_register): the
// CPU adapters of the ten drawing kinds, and the batch
// executor that draws a run of drawing operations on one canvas.
#pragma once

#include <span>

#include "vellum/compute/registry.hpp"

namespace vellum::draw::draw_register {

// The bindings, for the registry's table of built-in kernels.
std::span<const compute::registry::AdapterBinding> draw_cpu_adapters();
// The batch executor, for the registry's table.
compute::registry::DrawBatchExecutor draw_batch_executor();

// Attaches the bindings and installs the executor (building the registry if
// needed); the first failure is returned.
error::VlmResult<void> register_draw_kernels();

}  // namespace vellum::draw::draw_register
