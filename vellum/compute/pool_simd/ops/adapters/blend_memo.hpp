// The last pair of blend weights proved and what its proof gave, shared by every
// thread that blends: a blend of one image is proved once, not once per batch. The
// weights are compared as bits (-0.0 and 0.0 are different weights to the f64 steps'
// signs). Meant to live for the process in a `pictor::fork_safe::Permanent`, with
// `lock` held across fork() (its holder only copies or replaces the entry).
#pragma once

#include <bit>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace vellum::compute::pool_simd::ops::adapters {

template <typename Value>
class BlendMemo {
public:
    constexpr BlendMemo() noexcept = default;

    // The value for these weights: the memo's, or `prove(one_minus, alpha)`, which is
    // then kept (run without the lock: proofs may be long).
    template <typename Prove>
    Value get(double one_minus, double alpha, Prove&& prove) {
        const auto key_a = std::bit_cast<std::uint64_t>(one_minus), key_b = std::bit_cast<std::uint64_t>(alpha);
        {
            const std::lock_guard guard(lock);
            if (last_ && last_->one_minus == key_a && last_->alpha == key_b) return last_->value;
        }
        Value value = std::forward<Prove>(prove)(one_minus, alpha);
        const std::lock_guard guard(lock);
        last_ = Last{key_a, key_b, value};
        return value;
    }

    std::mutex lock;

private:
    struct Last {
        std::uint64_t one_minus, alpha;
        Value value;
    };
    std::optional<Last> last_;
};

}  // namespace vellum::compute::pool_simd::ops::adapters
