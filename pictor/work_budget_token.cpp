/*
 * Creates work-budget tokens, turning an optional numeric budget into a token whose counters start
 * at zero.
 */
#include "pictor/work_budget_token.hpp"

#include <limits>

namespace pictor {

WorkBudgetToken::WorkBudgetToken(std::uint64_t maximum, ResourceLimit resource)
    : state_(std::make_shared<State>()) {
    state_->budget.maximum = maximum;
    state_->budget.used = 0;
    state_->budget.resource = resource;
}

std::optional<WorkBudgetToken> work_budget_token(std::optional<std::uint64_t> budget, ResourceLimit resource) {
    if (!budget) return std::nullopt;
    // The all-bits-set value means no limit: the resource becomes Unlimited whatever was passed,
    // and maximum keeps a value that is not consulted.
    if (*budget == std::numeric_limits<std::uint64_t>::max()) {
        return WorkBudgetToken(*budget, ResourceLimit::Unlimited);
    }
    return WorkBudgetToken(*budget, resource);
}

}  // namespace pictor
