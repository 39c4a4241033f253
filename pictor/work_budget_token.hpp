// The work-budget token: a single-threaded cancellation and budget record
// that codec routines tick once per unit of work through
// pictor::codecs::error::check_cancelled (declared in pictor/codecs/error.hpp).
//
// Codec routines take the token as `const pictor::WorkBudgetToken* token`; nullptr means
// "no token" (no checks at all). A copy of a token shares its counters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "pictor/types/error.hpp"

namespace pictor {

using pictor::types::error::ResourceLimit;

// The cancel hook: receives the new tick value, returns true to request cancellation.
using CancelHook = std::function<bool(std::uint64_t tick)>;

class WorkBudgetToken {
public:
    struct Budget {
        std::uint64_t maximum = 0;
        std::uint64_t used = 0;
        ResourceLimit resource = ResourceLimit::Unlimited;  // Unlimited: maximum/used not consulted
    };
    struct State {
        bool cancelled = false;
        Budget budget;
        std::uint64_t tick = 0;
        CancelHook hook;  // empty: no hook
    };

    // A token with the given budget (resource Unlimited: no budget), not cancelled, tick 0.
    WorkBudgetToken(std::uint64_t maximum, ResourceLimit resource);

    bool cancelled() const noexcept { return state_->cancelled; }
    const Budget& budget() const noexcept { return state_->budget; }
    std::uint64_t tick() const noexcept { return state_->tick; }

    // Installs a cancel hook (no caller in this system does; tests use it).
    void set_cancel_hook(CancelHook hook) const { state_->hook = std::move(hook); }

    // Shared, interior-mutable state; check_cancelled works on it.
    State& state() const noexcept { return *state_; }

private:
    std::shared_ptr<State> state_;
};

// pictor::work_budget_token: absent budget -> no token; all bits set -> a token with
// resource Unlimited; any other n -> maximum n, used 0, the given resource.
std::optional<WorkBudgetToken> work_budget_token(std::optional<std::uint64_t> budget, ResourceLimit resource);

// Convenience: the optional token as the pointer form codec routines take.
inline const WorkBudgetToken* token_ptr(const std::optional<WorkBudgetToken>& t) noexcept {
    return t ? &*t : nullptr;
}

}  // namespace pictor
