// The rows of a nearest-neighbour resize: each result row is whole source pixels
// picked through a column map, the same for every row, so the map is turned once
// per resize into a plan that fills a row.
//
// On processors with AVX-512 (the x86-64-v4 clones) the plan cuts the result row
// into 64-byte blocks and, for each, records where its source bytes start and the
// two permutes that bring them into place: a permute of double words (or, where
// a lane's bytes do not fit those, 16-bit words) over the 128 source bytes from
// that start (each 16-byte lane of the block gets the units around its source
// bytes) and a byte shuffle within each lane. A block is then two loads, two
// permutes and a store, whatever the pixel size. That holds when every lane's
// source bytes lie within 16 bytes of a word boundary and the block's within 128
// bytes, which every enlargement meets (of 1- and 3-byte pixels, one by more
// than about 7 and 25 per cent), and shrinks of 16-byte pixels down to about
// half; a map that does not is copied pixel by pixel, as on every other
// processor. Blocks with the same permutes (a periodic map) share one
// entry of the table, so an enlargement by a whole factor keeps a handful. A map
// that keeps every column is one copy of the row, and one that doubles the
// width a loop that writes each pixel twice (vectorised by the compiler in the
// x86-64-v3 clone), except for 3-byte pixels on the blocks' processors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellum::ops::resize::nearest_rows {

class RowPlan {
public:
    // out(x) = row(cols[x]) for pixels of `pixel` bytes; every entry of `cols` is
    // below `in_w`.
    RowPlan(const std::vector<std::uint32_t>& cols, std::uint32_t in_w, std::size_t pixel);

    // Writes the result row of source row `row` to `out` (not overlapping it).
    void fill(const std::uint8_t* row, std::uint8_t* out) const;

    // True when the rows go through the permuted blocks (tests).
    bool permuted() const noexcept { return !blocks_.empty(); }

    // The 64-byte blocks of a row and their permutes.
    struct Block {
        std::uint32_t base;      // first source byte of the block's window (a multiple of the unit)
        std::uint32_t entry;     // its permutes in `entries_`
        std::uint32_t readable;  // bytes of the window inside the row (128 or fewer at the row's end)
    };
    struct alignas(64) Entry {
        std::uint8_t bytes[64];  // lane l's byte j is byte bytes[16l + j] of its 16 bytes,
        std::uint8_t units[64];  // which are units units[(16 / unit) l ..] of the window
    };

private:
    // The blocks for permutes of `unit` (4 or 2) bytes; false when a block does not fit.
    bool plan_blocks(std::size_t unit);

    std::vector<std::uint32_t> cols_;
    std::uint32_t in_w_;
    std::size_t pixel_;
    std::size_t out_bytes_;
    std::vector<Block> blocks_;
    std::vector<Entry> entries_;
    bool narrow_ = false;   // every window within 64 bytes: one source load a block
    bool dwords_ = false;   // permutes of double words (else of 16-bit words)
    bool same_ = false;     // cols[x] = x for a row of in_w pixels
    bool doubles_ = false;  // cols[x] = x / 2 for a row of 2 in_w pixels
};

// Result rows [y0, y1) of a resize: row y is the plan's row of source row rows[y]
// (the source `in_row` bytes a row, the result `out_row`). A run of rows with the
// same source row is filled once and copied on from the first of them (measured
// faster than storing each block to every row of the run at once: the two
// write streams of a doubling took about twice as long).
void fill_rows(const RowPlan& plan, const std::uint8_t* src, std::size_t in_row, const std::uint32_t* rows,
               std::uint8_t* out, std::size_t out_row, std::size_t y0, std::size_t y1);

}  // namespace vellum::ops::resize::nearest_rows
