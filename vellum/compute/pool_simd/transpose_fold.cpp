// The transpose fold: see transpose_fold.hpp.
#include "vellum/compute/pool_simd/transpose_fold.hpp"

#include <array>
#include <utility>

namespace vellum::compute::pool_simd {

namespace {

// A pixel position or an image size (x is the width, y the height), in unsigned 64-bit
// coordinates; the defaulted == compares both.
struct Point {
    std::uint64_t x, y;
    bool operator==(const Point&) const = default;
};

// Methods 2, 4, 5 and 6 exchange width and height; the other three keep the image's shape.
bool swaps_sides(std::uint8_t m) noexcept { return m == 2 || m == 4 || m == 5 || m == 6; }

Point out_size(std::uint8_t m, Point size) noexcept { return swaps_sides(m) ? Point{size.y, size.x} : size; }

// Where method m sends pixel p of a w x h image (p inside it, so no subtraction
// wraps).
Point map(std::uint8_t m, Point p, Point size) noexcept {
    // Each case maps p inside w x h to the output image. For example, method 2 on a 3 x 2 image
    // sends (0, 0) to (0, 2) in the 2 x 3 result; codes above 5 all take the default (Transverse)
    // branch.
    const std::uint64_t w = size.x, h = size.y;
    switch (m) {
        case 0: return {w - 1 - p.x, p.y};
        case 1: return {p.x, h - 1 - p.y};
        case 2: return {p.y, w - 1 - p.x};
        case 3: return {w - 1 - p.x, h - 1 - p.y};
        case 4: return {h - 1 - p.y, p.x};
        case 5: return {p.y, p.x};
        default: return {h - 1 - p.y, w - 1 - p.x};
    }
}

}  // namespace

std::optional<std::uint8_t> fold_transpose_pair(std::uint8_t first, std::uint8_t second, std::uint64_t width,
                                                std::uint64_t height) noexcept {
    // A zero side would make width - 1 wrap in the corners below; codes above 6 are not methods.
    if (width == 0 || height == 0 || first > 6 || second > 6) return std::nullopt;
    const Point size{width, height}, mid = out_size(first, size), end = out_size(second, mid);
    const std::array<Point, 4> corners = {Point{0, 0}, Point{width - 1, 0}, Point{0, height - 1},
                                          Point{width - 1, height - 1}};
    // Candidates are tried in code order, so the lowest code that passes wins. A candidate must
    // first give the pair's output size, then agree with the pair on all four corners.
    for (std::uint8_t c = 0; c <= 6; ++c) {
        if (out_size(c, size) != end) continue;
        bool same = true;
        // The pair's mapping runs first on the w x h image, then second on the intermediate size
        // mid.
        for (const Point p : corners) same = same && map(c, p, size) == map(second, map(first, p, size), mid);
        if (same) return c;
    }
    // No candidate matched, for example a pair whose composition is the identity on an image at
    // least 2 x 2.
    return std::nullopt;
}

TransposeFold fold_transposes(std::span<const pipeline::PipelineOp> ops, std::size_t i, std::uint64_t width,
                              std::uint64_t height) noexcept {
    TransposeFold fold;
    // An index past the end or a non-Transpose op leaves the default fold: method 0, count 1.
    const auto* t = i < ops.size() ? ops[i].get_if<pipeline::PipelineOp::Transpose>() : nullptr;
    if (!t || width == 0 || height == 0) return fold;
    fold.method = t->method;
    // count starts at 1, so the first op checked is ops[i + 1]. Each Transpose is folded against
    // the method built so far, not against its neighbour alone. The loop stops at the first op
    // that is not a Transpose or does not fold, and that op is not counted.
    while (i + fold.count < ops.size()) {
        const auto* next = ops[i + fold.count].get_if<pipeline::PipelineOp::Transpose>();
        if (!next) break;
        const auto c = fold_transpose_pair(fold.method, next->method, width, height);
        if (!c) break;
        fold.method = *c;
        ++fold.count;
    }
    return fold;
}

}  // namespace vellum::compute::pool_simd
