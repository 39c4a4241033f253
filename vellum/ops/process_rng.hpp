// The process-wide random generator of the spread and noise effects
// (vellum::ops::process_rng): a minimal-standard multiplicative generator,
// state = state x 16807 mod (2^31 - 1), starting at 1 when the process first uses it
// and never reseeded. Every draw returns the new state (1 .. 2^31 - 2).
//
// One mutex serialises its users; an operation holds it (through a Lease) for all of
// its draws, so they are one unbroken stretch of the sequence. The mutex is held
// across fork() by an atfork handler, so a child never inherits it locked by a
// thread that does not exist there; the child keeps the parent's state.
#pragma once

#include <cstdint>
#include <mutex>

namespace vellum::ops::process_rng {

// The step of the generator, exact in 64 bits.
constexpr std::uint32_t next_state(std::uint32_t state) noexcept {
    return static_cast<std::uint32_t>(std::uint64_t{state} * 16807u % 2147483647u);
}

// Exclusive use of the generator while it lives: draws advance a local copy of the
// state, which is stored back when the lease ends.
class Lease {
public:
    Lease();
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    std::uint32_t draw() noexcept {
        state_ = next_state(state_);
        return state_;
    }

private:
    std::unique_lock<std::mutex> lock_;
    std::uint32_t state_;
};

// The current state (taking the lock for the read), for tests and diagnostics.
std::uint32_t current_state();

}  // namespace vellum::ops::process_rng
