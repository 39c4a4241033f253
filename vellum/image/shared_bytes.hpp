// Immutable bytes shared by every copy that holds them: an image's EXIF block goes
// with each image derived from it, so copying an image copies a pointer, not the
// block. A block may be stored compactly, as the ranges it keeps and its length,
// the bytes between the ranges reading as zeros: a TIFF file's block is the whole
// file's structure, and its strip and tile data (most of the file) is not kept.
// Whoever needs the bytes asks for them (a copy) or for a range of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vellum::image {

class SharedBytes {
public:
    using Bytes = std::vector<std::uint8_t>;
    struct Range {
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    SharedBytes() = default;
    SharedBytes(Bytes bytes);  // NOLINT: implicit, the bytes are taken over

    // A block of `length` bytes in which the ranges `kept` (sorted, disjoint, inside
    // the block, their lengths adding up to stored.size()) hold the bytes of `stored`
    // one after another, and every other byte is zero. When listing the ranges would
    // cost about as much as the bytes they leave out, the block is stored whole.
    static SharedBytes sparse(std::size_t length, std::span<const Range> kept, Bytes stored);

    std::size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }
    // Bytes held for the block: its kept bytes and the list of their ranges.
    std::size_t stored_size() const noexcept;

    // The whole block.
    Bytes bytes() const;
    // The bytes of [offset, offset + length), cut at the block's end.
    Bytes read(std::size_t offset, std::size_t length) const;
    // The block with `replacement` written at `offset` (at most the block's size);
    // the block grows when it reaches past the end, and with `truncate` ends with it.
    // The rest keeps its offsets and its compact form.
    SharedBytes with_replaced(std::size_t offset, std::span<const std::uint8_t> replacement, bool truncate) const;

    // Whether both hold the same stored block (copies of one another).
    bool shares_storage_with(const SharedBytes& other) const noexcept { return layout_ == other.layout_; }

    friend bool operator==(const SharedBytes& a, const SharedBytes& b);
    friend bool operator==(const SharedBytes& a, std::span<const std::uint8_t> b);
    friend bool operator==(const SharedBytes& a, const Bytes& b) { return a == std::span<const std::uint8_t>(b); }

private:
    // One kept range: where it sits in the block and where its bytes start in `stored`.
    struct Run {
        std::size_t offset = 0;
        std::size_t length = 0;
        std::size_t stored_at = 0;
    };
    struct Layout {
        std::size_t length = 0;
        std::vector<Run> runs;
        Bytes stored;
    };

    explicit SharedBytes(std::shared_ptr<const Layout> layout) : layout_(std::move(layout)) {}
    // Copies the block's bytes of [offset, offset + out.size()) into `out`, which
    // lies inside the block and starts zeroed.
    void fill(std::size_t offset, std::span<std::uint8_t> out) const;

    std::shared_ptr<const Layout> layout_;
};

}  // namespace vellum::image
