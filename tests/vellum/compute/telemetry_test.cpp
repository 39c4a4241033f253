/*
 * Tests the per-thread telemetry stores. begin opens an operation record, record_* calls annotate
 * the innermost open one, and finish moves it to the finished list. Handoffs made with no record
 * open wait as pending until the next begin. account_host_buffer_boundary updates a
 * ResourceTelemetry and charges conversions to the open or last finished record. Switching
 * telemetry on from off clears the thread's stores; take_* calls move values out, leaving them
 * empty.
 */
#include "vellum/compute/telemetry.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "vellum/checked_dims.hpp"

namespace {

using namespace vellum::compute;
using vellum::raster::dynamic::DynamicTag;

// The fixture enables telemetry before each test and disables and clears it afterwards, so every
// test starts on empty stores for its thread.
class Telemetry : public ::testing::Test {
protected:
    void SetUp() override { set_pipeline_telemetry_enabled(true); }
    void TearDown() override {
        set_pipeline_telemetry_enabled(false);
        clear_thread_telemetry();
    }
};

TEST_F(Telemetry, RecordsAreOpenedAnnotatedAndFinished) {
    begin_pipeline_operation_telemetry("Invert");
    // A scalar tail of 3 and then 5 vector blocks give path "vector" with 5 and 3. A zero block
    // count changes neither the counts nor the path.
    record_pipeline_operation_scalar_tail(3);
    record_pipeline_operation_vector_blocks(0);  // nothing changes
    EXPECT_EQ(open_operation_telemetry_depth(), 1u);
    record_pipeline_operation_vector_blocks(5);
    finish_pipeline_operation_telemetry();
    begin_pipeline_operation_telemetry("Crop");
    record_pipeline_operation_path("native-copy");
    // A path set before blocks are recorded is kept; the blocks still add to the count.
    record_pipeline_operation_vector_blocks(2);  // counted, path kept
    finish_pipeline_operation_telemetry();
    // A finish with no record open is ignored, so three records result, not four.
    finish_pipeline_operation_telemetry();  // nothing open: no effect
    // An unsupported report adds a finished record directly, with no begin, and its path is
    // "unsupported".
    record_pipeline_operation_unsupported("Rotate");

    const auto& f = finished_operation_telemetry();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0], (OperationTelemetry{"Invert", "vector", 5, 3, 0, 0}));
    EXPECT_EQ(f[1], (OperationTelemetry{"Crop", "native-copy", 2, 0, 0, 0}));
    EXPECT_EQ(f[2], (OperationTelemetry{"Rotate", "unsupported", 0, 0, 0, 0}));
}

TEST_F(Telemetry, PendingHandoffGoesToTheNextRecordOnly) {
    record_pipeline_operation_handoff();
    record_pipeline_operation_handoff();
    EXPECT_EQ(pending_pipeline_handoffs(), 2u);
    begin_pipeline_operation_telemetry("Invert");
    // Two pending handoffs plus this direct one give the first record 3. Pending handoffs are
    // emptied once handed over, so the next record gets 0.
    record_pipeline_operation_handoff();  // an open record takes it directly
    finish_pipeline_operation_telemetry();
    begin_pipeline_operation_telemetry("Flip");
    finish_pipeline_operation_telemetry();
    const auto& f = finished_operation_telemetry();
    EXPECT_EQ(f[0].handoff_count, 3u);
    EXPECT_EQ(f[1].handoff_count, 0u);
    EXPECT_EQ(pending_pipeline_handoffs(), 0u);
}

TEST_F(Telemetry, HostBufferBoundaryCountsBytesPeakAndConversions) {
    ResourceTelemetry r;
    begin_pipeline_operation_telemetry("Convert");
    // Luma8 of 100 samples to Rgb8 of 300: 300 bytes allocated, and the peak is 100 + 300 = 400
    // because input and output are live together. The tags differ, so this counts as one
    // conversion.
    account_host_buffer_boundary(r, DynamicTag::ImageLuma8, 100, DynamicTag::ImageRgb8, 300);
    EXPECT_EQ(r.host_buffer_count, 1u);
    EXPECT_EQ(r.host_buffer_bytes, 300u);
    EXPECT_EQ(r.peak_live_host_bytes, 400u);
    EXPECT_EQ(r.mode_conversion_count, 1u);
    finish_pipeline_operation_telemetry();
    // No record open: the last finished one is charged; 16-bit samples count 2 bytes.
    account_host_buffer_boundary(r, DynamicTag::ImageRgb8, 300, DynamicTag::ImageLuma16, 100);
    EXPECT_EQ(r.host_buffer_bytes, 500u);
    EXPECT_EQ(r.peak_live_host_bytes, 500u);
    EXPECT_EQ(finished_operation_telemetry().back().mode_conversion_count, 2u);
    // Same layout: no conversion.
    account_host_buffer_boundary(r, DynamicTag::ImageLuma16, 100, DynamicTag::ImageLuma16, 100);
    EXPECT_EQ(r.mode_conversion_count, 2u);
}

// While disabled, begin, handoffs, allocations and stored records are all dropped.
// account_host_buffer_boundary still updates the caller's ResourceTelemetry, since that object
// belongs to the caller.
TEST_F(Telemetry, SwitchedOffNothingIsRecordedButResourceRecordsStillCount) {
    set_pipeline_telemetry_enabled(false);
    begin_pipeline_operation_telemetry("Invert");
    record_pipeline_operation_handoff();
    record_pipeline_allocation(64);
    record_pipeline_telemetry(PipelineTelemetry{});
    store_pipeline_resource_telemetry(ResourceTelemetry{});
    EXPECT_EQ(open_operation_telemetry_depth(), 0u);
    EXPECT_EQ(pending_pipeline_handoffs(), 0u);
    EXPECT_EQ(pipeline_allocation_counters(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_FALSE(last_pipeline_telemetry());
    EXPECT_FALSE(last_pipeline_resource_telemetry());
    ResourceTelemetry r;
    account_host_buffer_boundary(r, DynamicTag::ImageLuma8, 10, DynamicTag::ImageRgba8, 40);
    EXPECT_EQ(r.host_buffer_count, 1u);
    EXPECT_EQ(r.mode_conversion_count, 1u);
}

TEST_F(Telemetry, SwitchingOnClearsTheThreadsStores) {
    begin_pipeline_operation_telemetry("Invert");
    finish_pipeline_operation_telemetry();
    record_pipeline_telemetry(PipelineTelemetry{});
    // The return value is the previous state. Enabling while already on clears nothing, and only
    // an off-to-on switch empties the stores.
    EXPECT_TRUE(set_pipeline_telemetry_enabled(true));  // was on: nothing cleared
    EXPECT_EQ(finished_operation_telemetry().size(), 1u);
    set_pipeline_telemetry_enabled(false);
    EXPECT_FALSE(set_pipeline_telemetry_enabled(true));  // off → on clears
    EXPECT_TRUE(finished_operation_telemetry().empty());
    EXPECT_FALSE(last_pipeline_telemetry());
}

// merge adds the counters with saturation, so max - 1 + 5 stays at max and 2 + 3 gives 5. The peak
// and retained-cache fields take the larger value, giving 10 and 9.
TEST_F(Telemetry, MergeAddsSaturatingAndKeepsMaxima) {
    ResourceTelemetry a, b;
    a.upload_bytes = std::numeric_limits<std::uint64_t>::max() - 1;
    b.upload_bytes = 5;
    a.peak_live_host_bytes = 10;
    b.peak_live_host_bytes = 7;
    a.retained_cache_bytes = 1;
    b.retained_cache_bytes = 9;
    a.fused_operation_count = 2;
    b.fused_operation_count = 3;
    a.merge(b);
    EXPECT_EQ(a.upload_bytes, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(a.peak_live_host_bytes, 10u);
    EXPECT_EQ(a.retained_cache_bytes, 9u);
    EXPECT_EQ(a.fused_operation_count, 5u);
}

TEST_F(Telemetry, StoresArePerThreadAndTakesMoveOut) {
    begin_pipeline_operation_telemetry("Invert");
    finish_pipeline_operation_telemetry();
    restore_pipeline_backend_override(BackendOverride{Backend::Cpu, "why"});
    std::size_t other_thread_records = 99;
    // A fresh thread sees its own empty store, not this thread's one record.
    std::thread([&] { other_thread_records = finished_operation_telemetry().size(); }).join();
    EXPECT_EQ(other_thread_records, 0u);
    // The first take returns the stored override and the second finds nothing, because a take
    // moves the value out.
    EXPECT_EQ(take_pipeline_backend_override(), (BackendOverride{Backend::Cpu, "why"}));
    EXPECT_FALSE(take_pipeline_backend_override());
    // No whole-pipeline record was stored, so record is empty. The one finished operation moves
    // into operations and leaves the thread's list empty.
    const TelemetryTake t = take_pipeline_telemetry();
    EXPECT_FALSE(t.record);
    EXPECT_EQ(t.operations.size(), 1u);
    EXPECT_TRUE(finished_operation_telemetry().empty());
}

TEST_F(Telemetry, CheckedAllocationsAreCounted) {
    // Dimensions 4 × 3 × 2 give a 24-byte buffer, counted as one allocation of 24 bytes.
    // reset_execution_stores zeroes both counters.
    const auto dims = vellum::checked_dims::CheckedDims::new_(4, 3, 2);
    ASSERT_TRUE(dims);
    const auto buf = dims->alloc_buffer();
    EXPECT_EQ(buf.size(), 24u);
    EXPECT_EQ(pipeline_allocation_counters(), (std::pair<std::uint64_t, std::uint64_t>{1, 24}));
    reset_execution_stores();
    EXPECT_EQ(pipeline_allocation_counters(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

}  // namespace

namespace {

// Validation time accumulates until taken, and a take returns the sum and resets it: 5 + 7 = 12,
// then 0.
TEST_F(Telemetry, ProofTimeSumsUntilTakenAndOnlyWhileSwitchedOn) {
    add_pipeline_validation_ns(5);
    add_pipeline_validation_ns(7);
    EXPECT_EQ(take_pipeline_validation_ns(), 12u);
    EXPECT_EQ(take_pipeline_validation_ns(), 0u);
    // Adding to max saturates rather than wrapping.
    add_pipeline_validation_ns(std::numeric_limits<std::uint64_t>::max());
    add_pipeline_validation_ns(3);  // saturates
    EXPECT_EQ(take_pipeline_validation_ns(), std::numeric_limits<std::uint64_t>::max());
    add_pipeline_validation_ns(9);
    reset_execution_stores();  // a new execution starts from zero
    EXPECT_EQ(take_pipeline_validation_ns(), 0u);
    // Additions made while disabled are dropped, so the take finds zero.
    set_pipeline_telemetry_enabled(false);
    add_pipeline_validation_ns(4);
    EXPECT_EQ(take_pipeline_validation_ns(), 0u);
}

}  // namespace
