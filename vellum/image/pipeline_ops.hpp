// PipelineOps: the operation list of a pipeline image, a persistent singly linked
// list whose nodes are shared between images. Appending makes a new head node and
// leaves the input list unchanged, so sibling images share their common older nodes.
//
// Memory stays linear in the length of a chain: nodes keep no copy of the older
// operations. The flattened array is built when an evaluation asks for it and is
// not kept, and the size and mode predictions are cached per node as one small
// value each, derived from the parent's, so asking every image of a long chain
// for its size costs O(1) per image.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vellum/image/cells.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::image {

using OpArray = std::shared_ptr<const std::vector<pipeline::PipelineOp>>;

class Image;

// The kinds of palette image whose index values an operation may run on, as bits:
// an undecoded palette file, a "PA" image, a "P" image, and any other image (which
// only the operations safe for every palette image reach).
namespace palette_safe {
inline constexpr std::uint8_t SOURCE = 1, PA = 2, P = 4, OTHER = 8, ALL = 15;
}
// The palette_safe bits of one operation (Image::is_palette_safe_op_for_source).
std::uint8_t palette_safe_classes(const pipeline::PipelineOp& op);
// The palette_safe bit of `base`.
std::uint8_t palette_safe_class_of(const Image& base);
// Whether `op`, run on the index values of a palette image, leaves the mode the
// list runs in ("P" or "PA") as it is.
bool keeps_index_mode(const pipeline::PipelineOp& op);

struct OpNode {
    pipeline::PipelineOp op;                // the root node holds the Root marker
    std::shared_ptr<const OpNode> parent;   // none for the root
    std::uint64_t len = 0;                  // real operations from the root to here
    bool prefix_reusable = true;            // every operation so far keeps the mode
    // The palette_safe bits every operation so far has: whether a palette base
    // runs the whole list on its index values or on the colours of its palette.
    std::uint8_t palette_safe = palette_safe::ALL;
    // Every operation so far leaves the mode of index values as it is
    // (keeps_index_mode): a list on a palette base ends in the mode it starts in.
    bool keeps_index_mode = true;

    // The size and mode this node's operations predict, for the base size or mode
    // they were computed from (a node always belongs to one base, but the key keeps
    // a mismatch from ever answering wrongly). Filled once, oldest node first.
    struct SizeMemo {
        Size base;
        std::optional<Size> after;
    };
    struct ModeMemo {
        std::string base;
        std::optional<std::string> after;
    };
    using SizeMemoCell = once_cell::OnceCell<SizeMemo, VlmError>;
    using ModeMemoCell = once_cell::OnceCell<ModeMemo, VlmError>;
    // The two memo cells, made on the first question: most nodes (a drawing's
    // thousands of shapes) are never asked, and a node without them is a third
    // of the size, so queueing, flattening and releasing long lists touch far
    // less memory.
    SizeMemoCell& size_memo() const { return memos().size; }
    ModeMemoCell& mode_memo() const { return memos().mode; }

    OpNode(pipeline::PipelineOp o, std::shared_ptr<const OpNode> p, std::uint64_t n, bool reusable,
           std::uint8_t safe = palette_safe::ALL, bool keeps_mode = true)
        : op(std::move(o)),
          parent(std::move(p)),
          len(n),
          prefix_reusable(reusable),
          palette_safe(safe),
          keeps_index_mode(keeps_mode) {}
    // Releases long parent chains without recursion (see vellum/image/release.hpp).
    ~OpNode();
    OpNode(const OpNode&) = delete;
    OpNode& operator=(const OpNode&) = delete;

    // The real operations from the oldest to this node (built on each call).
    OpArray flatten() const;
    // The newest `count` real operations up to this node, oldest first.
    std::vector<pipeline::PipelineOp> newest(std::size_t count) const;

    // The size after every operation up to this node applied to an image of `base`
    // size; none when an operation's size cannot be predicted.
    std::optional<Size> predicted_size(Size base) const;
    // The mode after every operation up to this node applied to an image of mode
    // `base`; none when an operation's mode cannot be predicted.
    std::optional<std::string> predicted_mode(const std::string& base) const;

private:
    struct Memos {
        SizeMemoCell size;
        ModeMemoCell mode;
    };
    // Made once (the first of racing askers installs it), freed with the node.
    mutable std::atomic<Memos*> memos_{nullptr};
    Memos& memos() const;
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
    // Whether every operation can run on the index values of the palette image `base`.
    bool palette_safe_for(const Image& base) const;
    bool keeps_index_mode() const noexcept { return !head || head->keeps_index_mode; }
    OpArray flattened() const;
};

}  // namespace vellum::image
