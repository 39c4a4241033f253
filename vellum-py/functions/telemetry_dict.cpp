/*
 * Converts pipeline telemetry and shader-coverage records into Python lists and dictionaries. Each
 * builder makes an empty container and fills it through put, which converts and inserts one value
 * and reports failure. On the first failed step the builder returns bind::raised() with the Python
 * error still set, so the caller gets no partly filled result. pipeline_telemetry_to_py nests the
 * per-operation list under "operation_telemetry" and, when present, the resource counters under
 * "resource". Absent optional fields become None.
 */
#include "vellum-py/functions/telemetry_dict.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include "vellum-py/bind/convert.hpp"

namespace vellum_py {
namespace {

namespace compute = vellum::compute;

// Sets dict[key] = value (a new reference, or null when making it raised).
bool put(PyObject* dict, const char* key, bind::PyResult<bind::Ref> value) {
    // A failed conversion arrives as an empty result with its Python error already set, so nothing
    // is inserted. PyDict_SetItemString does not steal the reference. It returns 0 on success and
    // -1 with an error set.
    if (!value) return false;
    return PyDict_SetItemString(dict, key, value->get()) == 0;
}

bind::PyResult<bind::Ref> backend_name(compute::Backend b) { return bind::make_str(compute::lower_name(b)); }

// One dictionary of the resource counters, filled from a table so the key order follows the array.
bind::PyResult<bind::Ref> resource_to_py(const compute::ResourceTelemetry& r) {
    auto dict = bind::checked(PyDict_New());
    if (!dict) return bind::raised();
    PyObject* d = dict->get();
    // Every counter is held as uint64_t in this table, so one to_python overload serves all
    // eleven.
    const std::pair<const char*, std::uint64_t> counters[] = {
        {"upload_bytes", r.upload_bytes},
        {"readback_bytes", r.readback_bytes},
        {"auxiliary_bytes", r.auxiliary_bytes},
        {"parameter_bytes", r.parameter_bytes},
        {"retained_cache_bytes", r.retained_cache_bytes},
        {"full_frame_copy_count", r.full_frame_copy_count},
        {"mode_conversion_count", r.mode_conversion_count},
        {"host_buffer_count", r.host_buffer_count},
        {"host_buffer_bytes", r.host_buffer_bytes},
        {"peak_live_host_bytes", r.peak_live_host_bytes},
        {"fused_operation_count", r.fused_operation_count},
    };
    // Stops at the first counter whose conversion or insertion fails.
    for (const auto& [key, value] : counters)
        if (!put(d, key, bind::to_python(value))) return bind::raised();
    return dict;
}

}  // namespace

// The list starts empty and grows by append, so it has one dictionary per record in record order.
// An empty vector gives an empty list.
bind::PyResult<bind::Ref> pipeline_operation_telemetry_to_py(std::vector<compute::OperationTelemetry> records) {
    auto list = bind::checked(PyList_New(0));
    if (!list) return bind::raised();
    for (const compute::OperationTelemetry& op : records) {
        auto dict = bind::checked(PyDict_New());
        if (!dict) return bind::raised();
        PyObject* d = dict->get();
        // The || chain short-circuits. Once a key fails, the later conversions never run and their
        // keys are never inserted.
        if (!put(d, "operation", bind::make_str(op.operation)) || !put(d, "path", bind::make_str(op.path)) ||
            !put(d, "vector_block_count", bind::to_python(op.vector_block_count)) ||
            !put(d, "scalar_tail_count", bind::to_python(op.scalar_tail_count)) ||
            !put(d, "mode_conversion_count", bind::to_python(op.mode_conversion_count)) ||
            !put(d, "handoff_count", bind::to_python(op.handoff_count)))
            return bind::raised();
        // PyList_Append adds its own reference and returns -1 on failure.
        if (PyList_Append(list->get(), d) < 0) return bind::raised();
    }
    return list;
}

bind::PyResult<bind::Ref> pipeline_telemetry_to_py(std::optional<compute::PipelineTelemetry> record,
                                                   std::vector<compute::OperationTelemetry> operations) {
    // Neither a record nor any operation gives None, not an empty dictionary.
    if (!record && operations.empty()) return bind::Ref::none();
    auto dict = bind::checked(PyDict_New());
    if (!dict) return bind::raised();
    PyObject* d = dict->get();
    // Operations without a pipeline record give a dictionary with just the operation list.
    if (!record) {
        if (!put(d, "operation_telemetry", pipeline_operation_telemetry_to_py(std::move(operations))))
            return bind::raised();
        return dict;
    }
    const compute::PipelineTelemetry& r = *record;
    // The && chain stops at the first failed insertion. The optional requested backend, fallback
    // reason and resource become None. The operation list goes in after the cache counters and
    // before "resource".
    const bool ok =
        put(d, "requested_backend",
            r.requested_backend ? backend_name(*r.requested_backend) : bind::PyResult<bind::Ref>(bind::Ref::none())) &&
        put(d, "actual_backend", backend_name(r.actual_backend)) &&
        put(d, "operation_count", bind::to_python(r.operation_count)) &&
        put(d, "route_ns", bind::to_python(r.route_ns)) && put(d, "validation_ns", bind::to_python(r.validation_ns)) &&
        put(d, "backend_ns", bind::to_python(r.backend_ns)) &&
        put(d, "dispatch_count", bind::to_python(r.dispatch_count)) &&
        put(d, "fallback_reason",
            r.fallback_reason ? bind::make_str(*r.fallback_reason) : bind::PyResult<bind::Ref>(bind::Ref::none())) &&
        put(d, "resize_coeff_cache_hits", bind::to_python(r.resize_coeff_cache_hits)) &&
        put(d, "resize_coeff_cache_misses", bind::to_python(r.resize_coeff_cache_misses)) &&
        put(d, "operation_telemetry", pipeline_operation_telemetry_to_py(std::move(operations))) &&
        put(d, "resource", r.resource ? resource_to_py(*r.resource) : bind::PyResult<bind::Ref>(bind::Ref::none()));
    if (!ok) return bind::raised();
    return dict;
}

// The span is read in place and its order is kept in the list.
bind::PyResult<bind::Ref> shader_coverage_to_py(std::span<const compute::ShaderCoverageRecord> records) {
    auto list = bind::checked(PyList_New(0));
    if (!list) return bind::raised();
    for (const compute::ShaderCoverageRecord& rec : records) {
        auto dict = bind::checked(PyDict_New());
        if (!dict) return bind::raised();
        PyObject* d = dict->get();
        // The dispatch and workgroup counts come from the record's entry member.
        if (!put(d, "variant_name", bind::make_str(rec.variant_name)) ||
            !put(d, "shader_file", bind::make_str(rec.shader_file)) ||
            !put(d, "dispatches", bind::to_python(rec.entry.dispatches)) ||
            !put(d, "workgroups", bind::to_python(rec.entry.workgroups)))
            return bind::raised();
        if (PyList_Append(list->get(), d) < 0) return bind::raised();
    }
    return list;
}

}  // namespace vellum_py
