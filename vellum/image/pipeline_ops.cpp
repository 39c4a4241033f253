/*
 * Holds an image's operation list as a chain of shared, immutable nodes. Each node points at its
 * parent and copies the parent's flags, combined with its own operation, as it is built. Reads
 * rebuild what they need by walking parent pointers toward the root. flatten and newest collect
 * the operations oldest first. Size and mode predictions resume from the nearest node already
 * memoised for the same base. Memo cells are allocated on first use with a compare-and-swap. The
 * destructor hands the parent and the operation's own image references to release::defer instead
 * of dropping them inline.
 */
#include "vellum/image/pipeline_ops.hpp"

#include <algorithm>
#include <memory>

#include "vellum/image/predict.hpp"
#include "vellum/image/release.hpp"

namespace vellum::image {

OpNode::Memos& OpNode::memos() const {
    // Fast path: once any thread has installed the cells, every later call only loads the pointer.
    if (Memos* m = memos_.load(std::memory_order_acquire)) return *m;
    auto fresh = std::make_unique<Memos>();
    Memos* expected = nullptr;
    // The winner gives up ownership to memos_, and the destructor deletes it. A losing thread's
    // `fresh` is freed by its unique_ptr on return, and it uses the cells the winner installed.
    if (memos_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) return *fresh.release();
    return *expected;  // another thread installed its cells first
}

OpNode::~OpNode() {
    // The memo cells belong to this node alone, so they are freed at once.
    delete memos_.load(std::memory_order_acquire);
    // The parent, and every image the operation references, are moved into release::defer inside
    // this Scope instead of being destroyed as members of this node.
    release::Scope scope;
    release::defer(std::move(parent));
    // The operation's images may head chains of their own.
    pipeline::PipelineOp& own = op;
    std::visit(
        [](auto& p) {
            using T = std::remove_cvref_t<decltype(p)>;
            // The requires-expressions select, per payload alternative, whichever of the fields
            // other, source and mask it has, so any operation kind with such a field is covered
            // without being listed by name.
            if constexpr (requires { p.other; }) release::defer(std::move(p.other));
            if constexpr (requires { p.source; }) release::defer(std::move(p.source));
            if constexpr (requires { p.mask; }) release::defer(std::move(p.mask));
            if constexpr (std::is_same_v<T, pipeline::PipelineOp::Merge>) release::defer(std::move(p.bands));
        },
        own.payload);
}

OpArray OpNode::flatten() const {
    // len counts only real operations, so asking newest for len of them returns the whole list.
    return std::make_shared<const std::vector<pipeline::PipelineOp>>(newest(static_cast<std::size_t>(len)));
}

std::vector<pipeline::PipelineOp> OpNode::newest(std::size_t count) const {
    std::vector<pipeline::PipelineOp> ops;
    ops.reserve(std::min<std::size_t>(count, static_cast<std::size_t>(len)));
    // Walks newest to oldest, skips the root marker, and stops after `count`; the reverse then
    // restores oldest-first. For the chain root←A←B←C, newest(2) collects C, B and returns [B, C].
    for (const OpNode* n = this; n != nullptr && ops.size() < count; n = n->parent.get())
        if (!n->op.is_root()) ops.push_back(n->op);
    std::reverse(ops.begin(), ops.end());
    return ops;
}

namespace {

// Walks from `head` towards the root until a node whose memo is filled for `base`
// (or the root), then fills the memos of the nodes below it, oldest first. No
// recursion: chains can be very long.
template <typename Memo, typename Value, typename Step, typename MemoOf>
std::optional<Value> predict_along(const OpNode& head, const Value& base, MemoOf memo_of, Step step) {
    // Nodes without a usable memo, collected newest first and then replayed in reverse, so each
    // step sees its parent's result.
    std::vector<const OpNode*> pending;
    std::optional<Value> cur = base;
    for (const OpNode* n = &head; n != nullptr; n = n->parent.get()) {
        if (n->op.is_root()) break;
        const auto* filled = memo_of(*n).get();
        // A memo counts only if it was filled for this same base, so a memo computed for another
        // size or mode never answers.
        if (filled != nullptr && filled->has_value() && (*filled)->base == base) {
            cur = (*filled)->after;
            break;
        }
        pending.push_back(n);
    }
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        const OpNode& n = **it;
        std::optional<Value> next;
        // Once any step yields none, cur stays none, and every later node is memoised as none for
        // this base.
        if (cur) next = step(n.op, *cur);
        // get_or_init_ref fills the cell only if it is still empty; when another thread got there
        // first, its stored value is what the check below sees.
        const auto* stored = memo_of(n).get_or_init_ref(
            [&]() -> std::expected<Memo, VlmError> { return Memo{base, next}; });
        // A memo filled for another base is left alone; the walk goes on with the
        // value computed here.
        cur = (stored->has_value() && (*stored)->base == base) ? (*stored)->after : next;
    }
    return cur;
}

}  // namespace

std::optional<Size> OpNode::predicted_size(Size base) const {
    return predict_along<SizeMemo, Size>(
        *this, base, [](const OpNode& n) -> auto& { return n.size_memo(); },
        [](const pipeline::PipelineOp& op, Size in) { return predict::size_after(op, in); });
}

std::optional<std::string> OpNode::predicted_mode(const std::string& base) const {
    return predict_along<ModeMemo, std::string>(
        *this, base, [](const OpNode& n) -> auto& { return n.mode_memo(); },
        [](const pipeline::PipelineOp& op, const std::string& in) { return predict::mode_after(op, in); });
}

PipelineOps PipelineOps::empty() {
    PipelineOps ops;
    // The root carries a default-constructed operation (the root marker), len 0, and all flags
    // true, so the first append starts from "everything allowed".
    ops.head = std::make_shared<const OpNode>(pipeline::PipelineOp{}, nullptr, 0, true);
    return ops;
}

PipelineOps PipelineOps::append(pipeline::PipelineOp op) const {
    PipelineOps out;
    // The flags are AND-accumulated down the chain: one operation that changes the mode clears
    // prefix_reusable for every node after it.
    const bool reusable = prefix_reusable() && op.is_mode_preserving();
    // The palette_safe classes intersect bitwise. For example, a head with SOURCE|P (5) and an
    // operation with P|OTHER (12) leave only P (4).
    const std::uint8_t safe = (head ? head->palette_safe : palette_safe::ALL) & palette_safe_classes(op);
    const bool keeps_mode = keeps_index_mode() && image::keeps_index_mode(op);
    out.head = std::make_shared<const OpNode>(std::move(op), head, len() + 1, reusable, safe, keeps_mode);
    // The prefix stays valid, because prefix_len still counts only the older operations, which the
    // new list keeps unchanged at its start.
    out.prefix = prefix;
    out.prefix_len = prefix_len;
    return out;
}

bool PipelineOps::palette_safe_for(const Image& base) const {
    const std::uint8_t safe = head ? head->palette_safe : palette_safe::ALL;
    return (safe & palette_safe_class_of(base)) != 0;
}

OpArray PipelineOps::flattened() const {
    // A list without a head yields an empty array, not a null pointer.
    if (!head) return std::make_shared<const std::vector<pipeline::PipelineOp>>();
    return head->flatten();
}

}  // namespace vellum::image
