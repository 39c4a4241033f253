// The process random generator: see process_rng.hpp.
#include "vellum/ops/process_rng.hpp"

#include "pictor/fork_safe.hpp"

namespace vellum::ops::process_rng {

namespace {

namespace fork_safe = pictor::fork_safe;

struct Generator {
    std::mutex mutex;
    std::uint32_t state = 1;
};

// Constant-initialised and never destroyed: nothing of ours runs at process exit.
// The lock is taken across fork() so that the child's copy is never held by a
// thread that did not survive; parent and child both release it afterwards. A
// lease's holder only draws numbers (and allocates) while it holds it.
constinit fork_safe::Permanent<Generator> the_generator;
[[maybe_unused]] const bool generator_held_across_fork =
    fork_safe::hold_across_fork<the_generator, &Generator::mutex>(fork_safe::ForkRank::Leaf);

Generator& generator() { return *the_generator; }

}  // namespace

Lease::Lease() : lock_(generator().mutex), state_(generator().state) {}

Lease::~Lease() { generator().state = state_; }

std::uint32_t current_state() {
    Lease lease;
    Generator& g = generator();
    return g.state;
}

}  // namespace vellum::ops::process_rng
