/*
 * SharedBytes holds a block of `length` bytes as a sorted list of runs of stored bytes over
 * implicit zeros, behind a shared const Layout. Reads zero their output and then copy the runs
 * that overlap it. with_replaced gathers the kept pieces and hands them to sparse, which builds a
 * new layout and leaves the shared one untouched. An empty block holds no layout at all.
 */
#include "vellum/image/shared_bytes.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace vellum::image {

SharedBytes::SharedBytes(Bytes bytes) {
    // No layout is created, so size() reports 0.
    if (bytes.empty()) return;
    auto layout = std::make_shared<Layout>();
    layout->length = bytes.size();
    layout->runs.push_back({0, bytes.size(), 0});
    layout->stored = std::move(bytes);
    layout_ = std::move(layout);
}

// `kept` must be ascending and non-overlapping, and `stored` must be their bytes concatenated in
// that order; zero-length ranges are skipped.
SharedBytes SharedBytes::sparse(std::size_t length, std::span<const Range> kept, Bytes stored) {
    auto layout = std::make_shared<Layout>();
    layout->length = length;
    std::size_t at = 0;
    for (const Range& r : kept) {
        if (r.length == 0) continue;
        assert(r.offset <= length && r.length <= length - r.offset);
        assert(layout->runs.empty() || r.offset >= layout->runs.back().offset + layout->runs.back().length);
        Run* last = layout->runs.empty() ? nullptr : &layout->runs.back();
        // The merged run keeps its stored_at, since the two ranges' bytes are adjacent in `stored`
        // too.
        if (last != nullptr && last->offset + last->length == r.offset)
            last->length += r.length;  // touching ranges are one run (their bytes follow each other)
        else
            layout->runs.push_back({r.offset, r.length, at});
        at += r.length;
    }
    assert(at == stored.size());
    layout->stored = std::move(stored);
    // A list of many small ranges can outweigh the zeros it saves: then the block is
    // held whole, zeros included.
    if (layout->runs.size() > 1 && layout->runs.size() * sizeof(Run) >= length - layout->stored.size()) {
        // A temporary sparse value expands itself through bytes(), which then goes to the one-run
        // constructor.
        const SharedBytes listed(std::move(layout));
        return SharedBytes(listed.bytes());
    }
    if (length == 0) return {};
    return SharedBytes(std::shared_ptr<const Layout>(std::move(layout)));
}

std::size_t SharedBytes::size() const noexcept { return layout_ ? layout_->length : 0; }

std::size_t SharedBytes::stored_size() const noexcept {
    return layout_ ? layout_->stored.size() + layout_->runs.size() * sizeof(Run) : 0;
}

void SharedBytes::fill(std::size_t offset, std::span<std::uint8_t> out) const {
    // Only bytes covered by runs are written, so the caller must zero `out` beforehand; read does
    // this.
    if (!layout_ || out.empty()) return;
    const auto& runs = layout_->runs;
    const std::size_t stop = offset + out.size();
    // The first run that ends after `offset`.
    auto it = std::upper_bound(runs.begin(), runs.end(), offset,
                               [](std::size_t at, const Run& r) { return at < r.offset + r.length; });
    for (; it != runs.end() && it->offset < stop; ++it) {
        const std::size_t from = std::max(offset, it->offset);
        const std::size_t to = std::min(stop, it->offset + it->length);
        std::memcpy(out.data() + (from - offset), layout_->stored.data() + it->stored_at + (from - it->offset), to - from);
    }
}

SharedBytes::Bytes SharedBytes::bytes() const { return read(0, size()); }

SharedBytes::Bytes SharedBytes::read(std::size_t offset, std::size_t length) const {
    if (offset >= size()) return {};
    // The length is clipped to what remains past `offset`.
    Bytes out(std::min(length, size() - offset), 0);
    fill(offset, out);
    return out;
}

SharedBytes SharedBytes::with_replaced(std::size_t offset, std::span<const std::uint8_t> replacement,
                                       bool truncate) const {
    // The replacement may start at the end (an append) but never leave a gap.
    assert(offset <= size());
    const std::size_t after = offset + replacement.size();
    // Example: size 10, offset 2, 3 bytes without truncate: length 10, built from [0,2) kept,
    // [2,5) new and [5,10) kept. With truncate, length 5.
    const std::size_t length = truncate ? after : std::max(size(), after);
    std::vector<Range> kept;
    Bytes stored;
    // Only stored bytes are copied; gaps remain zeros. The pieces stay ascending, as sparse
    // requires.
    const auto keep = [&](std::size_t from, std::size_t to) {
        if (!layout_) return;
        for (const Run& r : layout_->runs) {
            const std::size_t a = std::max(from, r.offset), b = std::min(to, r.offset + r.length);
            if (a >= b) continue;
            kept.push_back({a, b - a});
            const auto* src = layout_->stored.data() + r.stored_at + (a - r.offset);
            stored.insert(stored.end(), src, src + (b - a));
        }
    };
    keep(0, offset);
    kept.push_back({offset, replacement.size()});
    stored.insert(stored.end(), replacement.begin(), replacement.end());
    if (!truncate) keep(after, size());
    return sparse(length, kept, std::move(stored));
}

bool operator==(const SharedBytes& a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    // Equal sizes with no layout means both sides are empty.
    if (!a.layout_) return true;
    const auto zeros = [&](std::size_t from, std::size_t to) {
        return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to),
                           [](std::uint8_t v) { return v == 0; });
    };
    std::size_t at = 0;
    for (const auto& r : a.layout_->runs) {
        // Each gap before a run must be all zeros in b, and each run must match b byte for byte.
        if (!zeros(at, r.offset) ||
            std::memcmp(a.layout_->stored.data() + r.stored_at, b.data() + r.offset, r.length) != 0)
            return false;
        at = r.offset + r.length;
    }
    return zeros(at, b.size());
}

bool operator==(const SharedBytes& a, const SharedBytes& b) {
    // Shared storage answers at once; otherwise b is materialized in full for the comparison.
    if (a.shares_storage_with(b)) return true;
    return a.size() == b.size() && a == b.bytes();
}

}  // namespace vellum::image
