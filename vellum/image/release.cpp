#include "vellum/image/release.hpp"

#include <cassert>
#include <utility>
#include <vector>

namespace vellum::image::release {

namespace {

struct Queue {
    std::vector<std::shared_ptr<const void>> pending;
    bool draining = false;
};

Queue& queue() {
    thread_local Queue q;
    return q;
}

}  // namespace

Scope::Scope() noexcept : outermost_(!queue().draining) {
    if (outermost_) queue().draining = true;
}

Scope::~Scope() {
    if (!outermost_) return;
    Queue& q = queue();
    // Dropping a handle may run destructors that defer further handles; they land in
    // the same queue and are dropped by this loop, not by nested calls.
    while (!q.pending.empty()) {
        std::shared_ptr<const void> h = std::move(q.pending.back());
        q.pending.pop_back();
        h.reset();
    }
    q.draining = false;
}

void defer(std::shared_ptr<const void> handle) {
    if (!handle) return;
    Queue& q = queue();
    assert(q.draining);
    q.pending.push_back(std::move(handle));
}

}  // namespace vellum::image::release
