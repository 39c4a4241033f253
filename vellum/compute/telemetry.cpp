/*
 * Keeps every telemetry store in one thread_local Stores, so each thread records and reads only
 * its own values, while one process-wide atomic switch decides whether the recording calls do
 * anything; the take, reset and read calls ignore it. Operation records form a stack: begin pushes
 * onto open, the record calls amend its top, and finish moves that top to finished. Hand-offs seen
 * while nothing is open wait in pending_handoffs for the next begin. Whole-execution values are
 * stored once and moved out by the take calls, which leave them empty or zero.
 */
#include "vellum/compute/telemetry.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace vellum::compute {

std::atomic<std::uint8_t> PIPELINE_TELEMETRY_ENABLED{0};

namespace {

// The optional fields tell "never stored" apart from a stored zero, and the take calls set them
// back to nullopt.
struct Stores {
    std::optional<PipelineTelemetry> last;
    std::vector<OperationTelemetry> finished;
    // Begun but unfinished operations; the innermost is back(), which every per-operation record
    // call amends.
    std::vector<OperationTelemetry> open;
    // Hand-offs counted while open was empty; the next begin moves them into its record and zeroes
    // this.
    std::uint64_t pending_handoffs = 0;
    std::optional<ResourceTelemetry> resource;
    std::optional<BackendOverride> override_;
    std::optional<std::uint64_t> dispatch_count;
    std::uint64_t resize_hits = 0;
    std::uint64_t resize_misses = 0;
    std::uint64_t validation_ns = 0;
    std::uint64_t allocations = 0;
    std::uint64_t allocated_bytes = 0;
};

// Built on each thread's first call and destroyed with that thread, so the references handed out
// by the read views belong to the calling thread only.
Stores& stores() {
    thread_local Stores s;
    return s;
}

// Looks up the layout's bytes per sample by the tag's index; a product past the uint64 range
// saturates to its maximum, e.g. 4-byte samples times 2^63 samples gives the maximum rather than a
// wrapped value.
std::uint64_t sample_bytes(DynamicTag tag, std::uint64_t samples) {
    const std::uint64_t width = raster::dynamic::BYTES_PER_SAMPLE[static_cast<std::size_t>(tag)];
    if (samples > std::numeric_limits<std::uint64_t>::max() / width) return std::numeric_limits<std::uint64_t>::max();
    return samples * width;
}

}  // namespace

// Unsigned addition wraps, and a wrapped sum is always smaller than a: max + 1 gives 0 < max, so
// the maximum is returned.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) noexcept {
    const std::uint64_t s = a + b;
    return s < a ? std::numeric_limits<std::uint64_t>::max() : s;
}

void ResourceTelemetry::merge(const ResourceTelemetry& o) noexcept {
    upload_bytes = sat_add(upload_bytes, o.upload_bytes);
    readback_bytes = sat_add(readback_bytes, o.readback_bytes);
    auxiliary_bytes = sat_add(auxiliary_bytes, o.auxiliary_bytes);
    parameter_bytes = sat_add(parameter_bytes, o.parameter_bytes);
    retained_cache_bytes = std::max(retained_cache_bytes, o.retained_cache_bytes);
    full_frame_copy_count = sat_add(full_frame_copy_count, o.full_frame_copy_count);
    mode_conversion_count = sat_add(mode_conversion_count, o.mode_conversion_count);
    host_buffer_count = sat_add(host_buffer_count, o.host_buffer_count);
    host_buffer_bytes = sat_add(host_buffer_bytes, o.host_buffer_bytes);
    peak_live_host_bytes = std::max(peak_live_host_bytes, o.peak_live_host_bytes);
    fused_operation_count = sat_add(fused_operation_count, o.fused_operation_count);
    host_allocation_count = sat_add(host_allocation_count, o.host_allocation_count);
    host_allocation_bytes = sat_add(host_allocation_bytes, o.host_allocation_bytes);
}

// The exchange reads and writes the switch in one step; the clear runs whenever the old value was
// off, including a call with false, and touches only the calling thread's stores.
bool set_pipeline_telemetry_enabled(bool enabled) {
    const std::uint8_t prev = PIPELINE_TELEMETRY_ENABLED.exchange(enabled ? 1 : 0);
    if (prev == 0) clear_thread_telemetry();
    return prev != 0;
}

void begin_pipeline_operation_telemetry(std::string_view operation) {
    if (!telemetry_enabled()) return;
    Stores& s = stores();
    // The path starts as "scalar-control" with zero counts; the last field takes every pending
    // hand-off and zeroes the pending count, so hand-offs recorded before this begin are charged
    // to this operation.
    s.open.push_back(OperationTelemetry{operation, "scalar-control", 0, 0, 0, std::exchange(s.pending_handoffs, 0)});
}

// A finish with nothing open is ignored; otherwise the innermost record is copied to finished and
// popped, so nested operations finish inner first.
void finish_pipeline_operation_telemetry() {
    if (!telemetry_enabled()) return;
    Stores& s = stores();
    if (s.open.empty()) return;
    s.finished.push_back(s.open.back());
    s.open.pop_back();
}

// Only the innermost open record changes, and a later call overwrites the path; with nothing open
// the path is dropped.
void record_pipeline_operation_path(std::string_view path) {
    if (!telemetry_enabled()) return;
    Stores& s = stores();
    if (!s.open.empty()) s.open.back().path = path;
}

// A zero count leaves the path untouched; any other count switches the path to "vector" unless it
// is "native-copy", e.g. path "cpu" with n = 3 becomes "vector" with 3 more blocks.
void record_pipeline_operation_vector_blocks(std::uint64_t n) {
    if (!telemetry_enabled() || n == 0) return;
    Stores& s = stores();
    if (s.open.empty()) return;
    OperationTelemetry& r = s.open.back();
    if (r.path != "native-copy") r.path = "vector";
    r.vector_block_count = sat_add(r.vector_block_count, n);
}

void record_pipeline_operation_scalar_tail(std::uint64_t n) {
    if (!telemetry_enabled()) return;
    Stores& s = stores();
    if (!s.open.empty()) s.open.back().scalar_tail_count = sat_add(s.open.back().scalar_tail_count, n);
}

// Goes straight to finished with zero counts, taking no pending hand-offs and leaving the open
// stack alone.
void record_pipeline_operation_unsupported(std::string_view operation) {
    if (!telemetry_enabled()) return;
    stores().finished.push_back(OperationTelemetry{operation, "unsupported", 0, 0, 0, 0});
}

// A hand-off belongs to the innermost open operation, or waits for the next begin when none is
// open.
void record_pipeline_operation_handoff() {
    if (!telemetry_enabled()) return;
    Stores& s = stores();
    if (!s.open.empty())
        s.open.back().handoff_count = sat_add(s.open.back().handoff_count, 1);
    else
        s.pending_handoffs = sat_add(s.pending_handoffs, 1);
}

void reset_pipeline_operation_telemetry() {
    Stores& s = stores();
    s.finished.clear();
    s.open.clear();
    s.pending_handoffs = 0;
}

void record_pipeline_allocation(std::uint64_t bytes) {
    if (!telemetry_enabled()) return;
    Stores& s = stores();
    s.allocations = sat_add(s.allocations, 1);
    s.allocated_bytes = sat_add(s.allocated_bytes, bytes);
}

// Output bytes are added to the buffer bytes, and input plus output bytes can raise the peak: for
// a 1-byte input layout and a 4-byte output layout over 100 samples each, bytes grow by 400 and
// the peak becomes at least 500. Only a change of layout counts as a mode conversion.
void account_host_buffer_boundary(ResourceTelemetry& record, DynamicTag input_layout, std::uint64_t input_samples,
                                  DynamicTag output_layout, std::uint64_t output_samples) {
    const std::uint64_t in_bytes = sample_bytes(input_layout, input_samples);
    const std::uint64_t out_bytes = sample_bytes(output_layout, output_samples);
    record.host_buffer_count = sat_add(record.host_buffer_count, 1);
    record.host_buffer_bytes = sat_add(record.host_buffer_bytes, out_bytes);
    record.peak_live_host_bytes = std::max(record.peak_live_host_bytes, sat_add(in_bytes, out_bytes));
    if (input_layout == output_layout) return;
    record.mode_conversion_count = sat_add(record.mode_conversion_count, 1);
    if (!telemetry_enabled()) return;
    Stores& s = stores();
    // The conversion is charged to the innermost open operation, else to the most recently
    // finished one, and is dropped when neither exists.
    OperationTelemetry* target = !s.open.empty() ? &s.open.back() : (!s.finished.empty() ? &s.finished.back() : nullptr);
    if (target) target->mode_conversion_count = sat_add(target->mode_conversion_count, 1);
}

void record_resize_coeff_cache_hit() {
    if (telemetry_enabled()) stores().resize_hits = sat_add(stores().resize_hits, 1);
}
void record_resize_coeff_cache_miss() {
    if (telemetry_enabled()) stores().resize_misses = sat_add(stores().resize_misses, 1);
}

void record_pipeline_telemetry(PipelineTelemetry record) {
    if (telemetry_enabled()) stores().last = std::move(record);
}
void restore_pipeline_backend_override(BackendOverride o) {
    if (telemetry_enabled()) stores().override_ = std::move(o);
}
void store_pipeline_resource_telemetry(ResourceTelemetry r) {
    if (telemetry_enabled()) stores().resource = r;
}
void store_pipeline_dispatch_count(std::uint64_t n) {
    if (telemetry_enabled()) stores().dispatch_count = n;
}

// Each take leaves nullopt behind, so a second take with no store in between returns nullopt.
std::optional<ResourceTelemetry> take_pipeline_resource_telemetry() { return std::exchange(stores().resource, std::nullopt); }
std::optional<BackendOverride> take_pipeline_backend_override() { return std::exchange(stores().override_, std::nullopt); }
std::optional<std::uint64_t> take_pipeline_dispatch_count() { return std::exchange(stores().dispatch_count, std::nullopt); }

std::pair<std::uint64_t, std::uint64_t> take_resize_coeff_cache_stats() {
    Stores& s = stores();
    return {std::exchange(s.resize_hits, 0), std::exchange(s.resize_misses, 0)};
}

void add_pipeline_validation_ns(std::uint64_t ns) {
    if (telemetry_enabled()) stores().validation_ns = sat_add(stores().validation_ns, ns);
}
std::uint64_t take_pipeline_validation_ns() { return std::exchange(stores().validation_ns, 0); }

// Unlike the take calls this leaves both counters in place; only reset_execution_stores and
// clear_thread_telemetry zero them.
std::pair<std::uint64_t, std::uint64_t> pipeline_allocation_counters() {
    return {stores().allocations, stores().allocated_bytes};
}

// Finished, open and pending hand-offs are reset through reset_pipeline_operation_telemetry;
// nothing here checks the switch.
void reset_execution_stores() {
    Stores& s = stores();
    s.allocations = 0;
    s.allocated_bytes = 0;
    reset_pipeline_operation_telemetry();
    s.resource.reset();
    s.override_.reset();
    s.dispatch_count.reset();
    s.resize_hits = 0;
    s.resize_misses = 0;
    s.validation_ns = 0;
}

void clear_thread_telemetry() {
    reset_execution_stores();
    stores().last.reset();
}

// Moves out the last record and the finished list, leaving both empty; open operations and pending
// hand-offs stay, so an operation not yet finished is left out.
TelemetryTake take_pipeline_telemetry() {
    Stores& s = stores();
    TelemetryTake t{std::exchange(s.last, std::nullopt), std::exchange(s.finished, {})};
    return t;
}

// These return references into the calling thread's store, whose contents change with that
// thread's later record, take and reset calls.
const std::optional<PipelineTelemetry>& last_pipeline_telemetry() { return stores().last; }
const std::vector<OperationTelemetry>& finished_operation_telemetry() { return stores().finished; }
std::size_t open_operation_telemetry_depth() { return stores().open.size(); }
std::uint64_t pending_pipeline_handoffs() { return stores().pending_handoffs; }
const std::optional<ResourceTelemetry>& last_pipeline_resource_telemetry() { return stores().resource; }

}  // namespace vellum::compute
