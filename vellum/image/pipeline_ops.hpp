// PipelineOps: the operation list of a pipeline image, a persistent singly linked
// list whose nodes are shared between images. Appending makes a new head node and
// leaves the input list unchanged, so sibling images share their common older nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vellum/image/cells.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::image {

using OpArray = std::shared_ptr<const std::vector<pipeline::PipelineOp>>;

struct OpNode {
    pipeline::PipelineOp op;                // the root node holds the Root marker
    std::shared_ptr<const OpNode> parent;   // none for the root
    std::uint64_t len = 0;                  // real operations from the root to here
    mutable Cell<OpArray> flattened;        // every real operation, oldest first
    bool prefix_reusable = true;            // every operation so far keeps the mode

    OpNode(pipeline::PipelineOp o, std::shared_ptr<const OpNode> p, std::uint64_t n, bool reusable)
        : op(std::move(o)), parent(std::move(p)), len(n), prefix_reusable(reusable) {}
    // Releases long parent chains without recursion (see vellum/image/release.hpp).
    ~OpNode();
    OpNode(const OpNode&) = delete;
    OpNode& operator=(const OpNode&) = delete;

    // The real operations from the oldest to this node, computed once.
    OpArray flatten() const;
};

struct PipelineOps {
    std::shared_ptr<const OpNode> head;
    // The result cell of an earlier image whose pixels equal the first `prefix_len`
    // operations applied to the same base; none when there is no such image.
    std::shared_ptr<ResultCell> prefix;
    std::size_t prefix_len = 0;

    // A list of one root node, no prefix.
    static PipelineOps empty();
    // A new list with `op` as its head; prefix and prefix length carried over.
    PipelineOps append(pipeline::PipelineOp op) const;

    std::uint64_t len() const noexcept { return head ? head->len : 0; }
    bool prefix_reusable() const noexcept { return !head || head->prefix_reusable; }
    OpArray flattened() const;
};

}  // namespace vellum::image
