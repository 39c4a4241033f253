// The process random generator: see process_rng.hpp.
#include "vellum/ops/process_rng.hpp"

#include <pthread.h>

namespace vellum::ops::process_rng {

namespace {

// Never destroyed: nothing of ours runs at process exit.
struct Generator {
    std::mutex mutex;
    std::uint32_t state = 1;
};

Generator& generator() {
    static Generator* g = [] {
        auto* made = new Generator;
        // Take the lock across fork() so that the child's copy is never held by a
        // thread that did not survive; parent and child both release it afterwards.
        pthread_atfork([] { generator().mutex.lock(); }, [] { generator().mutex.unlock(); },
                       [] { generator().mutex.unlock(); });
        return made;
    }();
    return *g;
}

}  // namespace

Lease::Lease() : lock_(generator().mutex), state_(generator().state) {}

Lease::~Lease() { generator().state = state_; }

std::uint32_t current_state() {
    Lease lease;
    Generator& g = generator();
    return g.state;
}

}  // namespace vellum::ops::process_rng
