// Telemetry records as Python values: the dictionary of one pipeline execution
// and its per-operation records, and the shader-coverage list. Keys are inserted
// in the order the host interface documents.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "vellum-py/bind/python.hpp"
#include "vellum/compute/shader_coverage.hpp"
#include "vellum/compute/telemetry.hpp"

namespace vellum_py {

// A list with one dictionary per record ("operation", "path", "vector_block_count",
// "scalar_tail_count", "mode_conversion_count", "handoff_count").
bind::PyResult<bind::Ref> pipeline_operation_telemetry_to_py(std::vector<vellum::compute::OperationTelemetry> records);

// None when there is neither a record nor an operation; a dictionary holding only
// "operation_telemetry" when there is no record; else the full dictionary.
bind::PyResult<bind::Ref> pipeline_telemetry_to_py(std::optional<vellum::compute::PipelineTelemetry> record,
                                                   std::vector<vellum::compute::OperationTelemetry> operations);

// A list with one dictionary per entry ("variant_name", "shader_file", "dispatches",
// "workgroups"), in the given order.
bind::PyResult<bind::Ref> shader_coverage_to_py(std::span<const vellum::compute::ShaderCoverageRecord> records);

}  // namespace vellum_py
