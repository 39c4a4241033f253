// The two checkers every budgeted routine of the WebP encoder is written against: one body per
// routine, instantiated with `Unchecked` (no token: every check succeeds and compiles away) and
// with `Checked` (one work unit on the token per check). Both give the same bytes.
#pragma once

#include <cstdint>
#include <expected>

#include "pictor/codecs/error.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::webp::encode {

struct Unchecked {
    static constexpr bool kActive = false;
    std::expected<void, error::CodecError> operator()() const noexcept { return {}; }
};

struct Checked {
    static constexpr bool kActive = true;
    const WorkBudgetToken* token = nullptr;
    std::expected<void, error::CodecError> operator()() const { return error::check_cancelled(token); }
};

// One check after every `Period` units counted; the count carries across calls.
template <class Check, std::uint64_t Period>
struct Cadence {
    Check check;
    std::uint64_t count = 0;
    std::expected<void, error::CodecError> tick() {
        if constexpr (Check::kActive) {
            if (++count % Period == 0) return check();
        }
        return {};
    }
};

}  // namespace pictor::codecs::webp::encode
