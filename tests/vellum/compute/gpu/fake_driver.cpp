/*
 * Implements a GPU driver over host memory, where each handle is a heap object (a FakeBuffer, an
 * Encoder or an int token). Making a handle increments live_objects in the shared FakeState and
 * release decrements it, so tests can count leaked objects. Buffer writes take effect at once and
 * recorded copies run at submit. Map reads and work-done callbacks are only queued, and run inside
 * poll, which also delivers any injected device loss or uncaptured error. make_fake_context builds
 * a GpuInner over a FakeState that the test keeps and can change between calls.
 */
#include "fake_driver.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace vellum_test::gpu_fake {

// Counts each call so tests can see how often adapters were listed, and returns a copy of the
// configured list.
std::vector<AdapterInfo> FakeDriver::enumerate_adapters() {
    ++s_->enumerations;
    return s_->adapters;
}

// A set refuse_device fails the open with its text and leaves opened_adapter and events as they
// were; otherwise the events sink is kept so poll can report loss and errors to it.
std::expected<void, std::string> FakeDriver::open_device(std::size_t adapter, std::shared_ptr<DeviceEvents> events) {
    if (s_->refuse_device) return std::unexpected(*s_->refuse_device);
    s_->opened_adapter = adapter;
    s_->events = std::move(events);
    return {};
}

// Placeholder handle for objects with no fake behaviour; release frees it as an int for any kind
// other than Buffer or CommandEncoder.
void* FakeDriver::token() {
    ++s_->live_objects;
    return new int(0);
}

void* FakeDriver::create_buffer(std::string_view label, std::uint64_t size, std::uint64_t usage) {
    ++s_->live_objects;
    // The vector is value-initialised, so a new buffer reads as size zero bytes; usage is stored
    // but never checked.
    auto* b = new FakeBuffer{std::string(label), usage, std::vector<std::uint8_t>(static_cast<std::size_t>(size))};
    return b;
}

FakeBuffer& fake_buffer(void* handle) { return *static_cast<FakeBuffer*>(handle); }

// Callers must keep offset + size within the buffer's byte count.
void FakeDriver::write_buffer(void* buffer, std::uint64_t offset, const void* data, std::size_t size) {
    FakeBuffer& b = fake_buffer(buffer);
    assert(offset + size <= b.bytes.size());
    std::memcpy(b.bytes.data() + offset, data, size);
}

void FakeDriver::map_read(void* buffer, std::uint64_t, std::uint64_t, MapCallback done) {
    if (s_->drop_maps) return;  // the callback is released unsent
    // Offset and size are ignored: mapped_range later reads from the whole host vector.
    pending_maps_.emplace_back(static_cast<FakeBuffer*>(buffer), std::move(done));
}

const std::uint8_t* FakeDriver::mapped_range(void* buffer, std::uint64_t offset, std::uint64_t) {
    return fake_buffer(buffer).bytes.data() + offset;
}

void FakeDriver::poll() {
    if (!work_done_.empty()) {
        ++s_->drain_polls;
        // With busy_polls 2 and one callback queued, the first poll drops the count to 1, the
        // second to 0, the third runs the callback, and drain_polls ends at 3. A negative count
        // never changes, so its callbacks never run. The queue is swapped out before the callbacks
        // run, so one registered by a callback waits for a later poll.
        if (s_->busy_polls == 0) {
            for (auto& done : std::exchange(work_done_, {})) done();
        } else if (s_->busy_polls > 0) {
            --s_->busy_polls;
        }
    }
    if (s_->lose_on_poll && s_->events) {
        auto [reason, message] = *s_->lose_on_poll;
        // Reset before the call so the loss is reported once, and a loss injected by the callback
        // is delivered at the next poll.
        s_->lose_on_poll.reset();
        s_->events->device_lost(reason, message);
    }
    if (s_->error_on_poll && s_->events) {
        std::string text = *s_->error_on_poll;
        s_->error_on_poll.reset();
        s_->events->uncaptured_error(text);
    }
    if (s_->never_complete_maps) return;
    while (!pending_maps_.empty()) {
        // Each map completes with fail_maps, where nullopt means success. Maps queued by a
        // callback inside this loop also complete in this same poll.
        auto [buf, cb] = std::move(pending_maps_.front());
        pending_maps_.pop_front();
        cb(s_->fail_maps);
    }
}

// Each pop must follow a push_validation_scope; the result is the first error recorded in the
// innermost scope, or nullopt.
std::optional<std::string> FakeDriver::pop_validation_scope() {
    assert(!scopes_.empty());
    auto e = scopes_.back();
    scopes_.pop_back();
    return e;
}

void* FakeDriver::create_shader_module(std::string_view, std::string_view wgsl) {
    ++s_->modules_created;
    if (wgsl.find(s_->invalid_marker) != std::string_view::npos) {
        // Only the innermost scope records an error, and only its first. With no scope open, the
        // marked text still yields a handle and no error.
        if (!scopes_.empty() && !scopes_.back()) scopes_.back() = "invalid shader text";
    }
    return token();
}

void* FakeDriver::create_encoder() {
    ++s_->live_objects;
    return new Encoder();
}

void FakeDriver::copy_buffer(void* encoder, void* src, std::uint64_t so, void* dst, std::uint64_t dof,
                             std::uint64_t n) {
    // Only recorded here; no bytes move until submit.
    static_cast<Encoder*>(encoder)->copies.push_back(
        {static_cast<FakeBuffer*>(src), so, static_cast<FakeBuffer*>(dst), dof, n});
}

void FakeDriver::submit(void* encoder) {
    // The encoder keeps its list, so a second submit of the same encoder repeats every copy.
    for (const Copy& c : static_cast<Encoder*>(encoder)->copies)
        std::memcpy(c.dst->bytes.data() + c.dof, c.src->bytes.data() + c.so, static_cast<std::size_t>(c.n));
}

void FakeDriver::release(ObjectKind kind, void* object) {
    // Decremented for every kind, so each handle must be released exactly once, with the kind it
    // was made as.
    --s_->live_objects;
    if (kind == ObjectKind::Buffer) {
        delete static_cast<FakeBuffer*>(object);
    } else if (kind == ObjectKind::CommandEncoder) {
        delete static_cast<Encoder*>(object);
    } else {
        delete static_cast<int*>(object);
    }
}

FakeContext make_fake_context(std::shared_ptr<FakeState> state) {
    // A state passed in is used as given, so a test can set adapters, limits or refusals before
    // GpuInner::create runs; the assert requires that creation to succeed.
    if (!state) {
        state = std::make_shared<FakeState>();
        state->adapters.push_back({"fake integrated", 1, 2, AdapterType::IntegratedGpu, "fake", "", "Vulkan"});
    }
    auto g = GpuInner::create(std::make_unique<FakeDriver>(state));
    assert(g.has_value());
    return {state, std::move(*g)};
}

}  // namespace vellum_test::gpu_fake
