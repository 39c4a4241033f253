// The CPU kernel adapters of the Resize, Reduce and Thumbnail operations, in the
// form the kernel registry calls them, and their registry bindings.
#pragma once

#include <span>

#include "vellum/compute/registry.hpp"

namespace vellum::ops::resize_register {

using compute::DynamicImage;
using compute::ModeText;
using compute::PipelineOp;
using compute::VlmResult;

// ValueError "expected Resize op" for another operation; otherwise execute_resize.
VlmResult<DynamicImage> resize_cpu_adapter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
// ValueError "expected Reduce op" for another operation; otherwise execute_reduce
// (its result keeps the layout the reduce produced).
VlmResult<DynamicImage> reduce_cpu_adapter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
// ValueError "expected Thumbnail op" for another operation; otherwise execute_thumbnail.
VlmResult<DynamicImage> thumbnail_cpu_adapter(const DynamicImage& image, const PipelineOp& op,
                                              const ModeText& mode);

// {"Resize", resize_cpu_adapter}, {"Thumbnail", ...}, {"Reduce", ...}: for the
// registry's list of built-in kernels.
std::span<const compute::registry::AdapterBinding> resize_cpu_adapters();

// Attaches the three adapters to a registry that is already built.
VlmResult<void> register_resize_kernels();

}  // namespace vellum::ops::resize_register
