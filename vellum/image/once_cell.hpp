// A computed-once cell: filled by the first caller that needs it, under a run-once
// guard; later callers read the stored value or error. Cells are shared between
// clones of an image through std::shared_ptr, so work done through one copy is
// visible to every copy. The guard is fork-aware (pictor/fork_safe.hpp): a child
// forked while a thread of the parent filled the cell fills it again itself
// instead of waiting for that thread.
#pragma once

#include <atomic>
#include <expected>
#include <optional>
#include <utility>

#include "pictor/fork_safe.hpp"

namespace vellum::image::once_cell {

template <typename T, typename E>
class OnceCell {
public:
    using Result = std::expected<T, E>;

    OnceCell() = default;
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;

    // Fills the cell with f() if it is empty, then returns a copy of what it holds
    // (a stored error is handed out as a copy; it is never recomputed). Other threads
    // asking meanwhile wait for the filler. f must not ask this same cell.
    template <typename F>
    Result get_or_init(F&& f) {
        return *get_or_init_ref(std::forward<F>(f));
    }

    // As get_or_init, without the copy.
    template <typename F>
    const Result* get_or_init_ref(F&& f) {
        flag_.call([&] {
            value_.emplace(std::forward<F>(f)());
            filled_.store(true, std::memory_order_release);
        });
        return &*value_;
    }

    bool is_filled() const noexcept { return filled_.load(std::memory_order_acquire); }
    // The stored result, or nullptr while the cell is empty.
    const Result* get() const noexcept { return is_filled() ? &*value_ : nullptr; }

    // Moves the stored value out; only for the owner's destructor, when nobody else
    // can reach the cell.
    std::optional<Result> release_value() noexcept { return std::exchange(value_, std::nullopt); }

private:
    pictor::fork_safe::OnceFlag flag_;
    std::optional<Result> value_;
    std::atomic<bool> filled_{false};
};

}  // namespace vellum::image::once_cell
