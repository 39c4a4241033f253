// Iterative release of linked images and operation lists.
//
// Images link to images (a pipeline's base, the other images inside its operations)
// and operation nodes link to their parents, so a chain can be as long as a user's
// loop made it (each pixel write on a "PA" image nests one more base). Releasing such
// a chain through nested destructors would use stack in proportion to its length.
// Instead, the destructors of Image and of operation nodes hand their outgoing links
// to a per-thread queue; the outermost destructor on the stack drains the queue, so
// the depth of nested destructor calls stays constant however long the chain is.
#pragma once

#include <memory>

namespace vellum::image::release {

// Marks a destructor that may defer links. The outermost scope of a thread drains
// the queue when it ends (including links deferred by destructors it triggers).
class Scope {
public:
    Scope() noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    bool outermost_;
};

// Moves a handle into the calling thread's queue; it is dropped when the outermost
// Scope drains. Must be called while a Scope is alive. Null handles are ignored.
void defer(std::shared_ptr<const void> handle);

}  // namespace vellum::image::release
