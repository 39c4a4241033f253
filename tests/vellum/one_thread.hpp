// Runs f() as the one chunk of a parallel loop: every pool call it makes then runs
// inline on this thread, so comparing its result with a direct call shows that a
// kernel's bytes do not depend on how its rows were split over threads.
#pragma once

#include <optional>
#include <utility>

#include "vellum/compute/parallel.hpp"

namespace vellum_test {

template <typename F>
auto on_one_thread(F f) {
    std::optional<decltype(f())> out;
    vellum::compute::parallel::parallel_for(0, 1, 1, [&](std::size_t, std::size_t) { out.emplace(f()); });
    return std::move(*out);
}

}  // namespace vellum_test
