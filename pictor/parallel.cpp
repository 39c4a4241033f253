#include "pictor/parallel.hpp"

#include <atomic>

namespace pictor::parallel {
namespace {

// Constant-initialised, so a host may lend its pool from a static initialiser of its own.
std::atomic<Runner> lent{nullptr};

}  // namespace

void lend_runner(Runner runner) noexcept { lent.store(runner, std::memory_order_release); }

Runner lent_runner() noexcept { return lent.load(std::memory_order_acquire); }

bool has_runner() noexcept { return lent_runner() != nullptr; }

void for_ranges(std::size_t begin, std::size_t end, std::size_t grain, const RangeBody& body) {
    if (begin >= end) return;
    if (grain == 0) grain = 1;
    if (const Runner runner = lent.load(std::memory_order_acquire)) {
        runner(begin, end, grain, body);
        return;
    }
    for (std::size_t at = begin; at < end; at += grain) body(at, end - at < grain ? end : at + grain);
}

}  // namespace pictor::parallel
