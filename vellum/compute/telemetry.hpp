// Pipeline telemetry (vellum::compute): for each host thread, an account of the last
// pipeline execution on that thread — backend asked for and used, timings, why a
// faster backend was not used, one record per operation and host-buffer counters.
// Recording is off until the host switches it on; every store is private to its
// thread, so recording takes no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::compute {

using raster::dynamic::DynamicTag;

// 0 = off. Read without ordering by the recording functions.
extern std::atomic<std::uint8_t> PIPELINE_TELEMETRY_ENABLED;

inline bool telemetry_enabled() noexcept {
    return PIPELINE_TELEMETRY_ENABLED.load(std::memory_order_relaxed) != 0;
}

// The host control: swaps the switch; when it was off, clears every store of the
// calling thread. Returns the previous state.
bool set_pipeline_telemetry_enabled(bool enabled);

struct OperationTelemetry {
    std::string_view operation;  // registry key (static text)
    std::string_view path;       // "scalar-control", "cpu", "vector", "native-copy", ...
    std::uint64_t vector_block_count = 0;
    std::uint64_t scalar_tail_count = 0;
    std::uint64_t mode_conversion_count = 0;
    std::uint64_t handoff_count = 0;
    friend bool operator==(const OperationTelemetry&, const OperationTelemetry&) = default;
};

struct ResourceTelemetry {
    std::uint64_t upload_bytes = 0;
    std::uint64_t readback_bytes = 0;
    std::uint64_t auxiliary_bytes = 0;
    std::uint64_t parameter_bytes = 0;
    std::uint64_t retained_cache_bytes = 0;
    std::uint64_t full_frame_copy_count = 0;
    std::uint64_t mode_conversion_count = 0;
    std::uint64_t host_buffer_count = 0;
    std::uint64_t host_buffer_bytes = 0;
    std::uint64_t peak_live_host_bytes = 0;
    std::uint64_t fused_operation_count = 0;
    std::uint64_t host_allocation_count = 0;
    std::uint64_t host_allocation_bytes = 0;

    // Adds `other` (saturating); retained cache and peak live bytes take the maximum.
    void merge(const ResourceTelemetry& other) noexcept;
    friend bool operator==(const ResourceTelemetry&, const ResourceTelemetry&) = default;
};

struct BackendOverride {
    Backend kind = Backend::Cpu;
    std::string reason;
    friend bool operator==(const BackendOverride&, const BackendOverride&) = default;
};

struct PipelineTelemetry {
    std::optional<std::uint64_t> dispatch_count;
    std::optional<ResourceTelemetry> resource;
    std::optional<std::string> fallback_reason;
    std::uint64_t operation_count = 0;
    std::uint64_t route_ns = 0;
    std::uint64_t validation_ns = 0;
    std::uint64_t backend_ns = 0;
    std::uint64_t resize_coeff_cache_hits = 0;
    std::uint64_t resize_coeff_cache_misses = 0;
    Backend actual_backend = Backend::Cpu;
    std::optional<Backend> requested_backend;
    friend bool operator==(const PipelineTelemetry&, const PipelineTelemetry&) = default;
};

// Saturating counter addition.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) noexcept;

// ---- operation records (no-ops with the switch off) --------------------------------
void begin_pipeline_operation_telemetry(std::string_view operation);
void finish_pipeline_operation_telemetry();
void record_pipeline_operation_path(std::string_view path);
void record_pipeline_operation_vector_blocks(std::uint64_t n);
void record_pipeline_operation_scalar_tail(std::uint64_t n);
void record_pipeline_operation_unsupported(std::string_view operation);
void record_pipeline_operation_handoff();
// Runs whatever the switch says: empties the finished list and the open stack and
// zeroes the pending hand-offs.
void reset_pipeline_operation_telemetry();

// ---- counters --------------------------------------------------------------------------
void record_pipeline_allocation(std::uint64_t bytes);
// One host buffer made from another, counted into `record` (always); with the switch
// on a layout change is also counted on the open, or else the last finished, record.
void account_host_buffer_boundary(ResourceTelemetry& record, DynamicTag input_layout, std::uint64_t input_samples,
                                  DynamicTag output_layout, std::uint64_t output_samples);
void record_resize_coeff_cache_hit();
void record_resize_coeff_cache_miss();

// ---- whole-execution stores ----------------------------------------------------------
void record_pipeline_telemetry(PipelineTelemetry record);
void restore_pipeline_backend_override(BackendOverride o);
void store_pipeline_resource_telemetry(ResourceTelemetry r);  // switch on only
void store_pipeline_dispatch_count(std::uint64_t n);          // switch on only
// Moves the value out, whatever the switch says.
std::optional<ResourceTelemetry> take_pipeline_resource_telemetry();
std::optional<BackendOverride> take_pipeline_backend_override();
std::optional<std::uint64_t> take_pipeline_dispatch_count();
// (hits, misses), zeroed afterwards.
std::pair<std::uint64_t, std::uint64_t> take_resize_coeff_cache_stats();
// Time a backend spent proving a batch exact before running it (switch on only),
// summed until taken into the record's validation time.
void add_pipeline_validation_ns(std::uint64_t ns);
std::uint64_t take_pipeline_validation_ns();
// (allocations, bytes), left in place.
std::pair<std::uint64_t, std::uint64_t> pipeline_allocation_counters();

// Resets every store a new execution starts from: allocation counters, operation
// records, resource record, override, dispatch count and resize-cache counters (the
// last pipeline record stays).
void reset_execution_stores();
// Every store back to its initial value, the last pipeline record included.
void clear_thread_telemetry();

// What the host's take operation moves out: the record and the finished list.
struct TelemetryTake {
    std::optional<PipelineTelemetry> record;
    std::vector<OperationTelemetry> operations;
};
TelemetryTake take_pipeline_telemetry();

// Read-only views for inspection (tests, host "peek" functions).
const std::optional<PipelineTelemetry>& last_pipeline_telemetry();
const std::vector<OperationTelemetry>& finished_operation_telemetry();
std::size_t open_operation_telemetry_depth();
std::uint64_t pending_pipeline_handoffs();
const std::optional<ResourceTelemetry>& last_pipeline_resource_telemetry();

}  // namespace vellum::compute
