/*
 * Codes the interleaved baseline Huffman scan, and counts its symbols for building optimised
 * tables, through one shared MCU walk. walk_scan visits MCUs in raster order and calls a policy
 * object in a fixed order: row_start at each MCU row, then for each MCU restart when one is due,
 * block or dummy for each block slot, and after_mcu; end comes last. ScanWriter is the policy that
 * writes codes and magnitude bits through a BitWriter, emits restart markers and, when given an
 * EntropyBudget, spends work units. SymbolCounter is the policy that only tallies symbols. Both
 * get their symbols from code_block, so the counts match what the writer would emit.
 */
#include "pictor/codecs/jpeg/encode/baseline.hpp"

#include <algorithm>
#include <bit>

#include "pictor/codecs/jpeg/tables.hpp"

namespace pictor::codecs::jpeg::encode {

namespace {

using error::CodecError;
using huffman::magnitude_bits;
using huffman::magnitude_of;
using huffman::magnitude_size;
using Result = std::expected<void, CodecError>;


// The symbols of one block, in coding order, handed to the sink: dc(size, bits) once, then
// ac(symbol, size, bits) for each ZRL, run/size pair and the EOB. Zero runs are found from a
// mask of the non-zero AC positions instead of position by position.
template <class Sink>
void code_block(const CoefficientBlock& block, std::int32_t& pred, Sink& sink) {
    // DC is coded as the difference from the previous block of the same component, and pred is
    // updated for the next block. For example, a previous DC of 10 and this DC of 7 give diff -3.
    const std::int32_t diff = std::int32_t{block[0]} - pred;
    pred = block[0];
    const std::uint32_t dc_size = magnitude_size(magnitude_of(diff));
    sink.dc(dc_size, magnitude_bits(diff, dc_size));
    // zz holds the AC terms in zig-zag order, and zz[0] is never used. Bit k of nonzero is set
    // when zig-zag coefficient k is non-zero; bit 0 stays clear because the loop starts at 1.
    std::array<std::int16_t, 64> zz;
    std::uint64_t nonzero = 0;
    for (std::size_t k = 1; k < 64; ++k) {
        zz[k] = block[tables::kZigzag[k]];
        nonzero |= std::uint64_t{zz[k] != 0} << k;
    }
    std::uint32_t last = 0;  // zig-zag position of the previous non-zero coefficient
    while (nonzero != 0) {
        // countr_zero gives the next non-zero position, and the following line clears that lowest
        // set bit, so each non-zero coefficient is visited exactly once in ascending order.
        const auto k = static_cast<std::uint32_t>(std::countr_zero(nonzero));
        nonzero &= nonzero - 1;
        // run is the number of zeros since the previous non-zero coefficient. Because last starts
        // at 0 and k is at least 1, run cannot wrap. For example, last 3 and k 21 give run 17: one
        // ZRL (0xF0, sixteen zeros) is emitted, then symbol 0x1s with size s.
        std::uint32_t run = k - last - 1;
        while (run >= 16) {
            sink.ac(0xF0, 0, 0);
            run -= 16;
        }
        const std::int32_t z = zz[k];
        const std::uint32_t size = magnitude_size(magnitude_of(z));
        sink.ac(run * 16 + size, size, magnitude_bits(z, size));
        last = k;
    }
    // EOB is emitted unless the final non-zero coefficient sits at position 63. A block whose AC
    // terms are all zero leaves last at 0 and therefore gets EOB alone.
    if (last != 63) sink.ac(0x00, 0, 0);
}

// Walks the MCU grid, calling the policy for each block (coded or dummy), each restart, the
// start of each MCU row, the end of each MCU and the end of the scan.
template <class Policy>
Result walk_scan(std::span<const CompData> comps, std::uint8_t hmax, std::uint8_t vmax, std::uint32_t ri,
                 Policy& policy) {
    // With no components, or a zero factor, there are no MCUs to walk, but end still runs so the
    // writer flushes and accounts its bytes.
    if (comps.empty() || hmax == 0 || vmax == 0) return policy.end();
    // The MCU grid comes from the first component's block grid divided by its factors and rounded
    // up. For example, 5 blocks across with hmax 2 give 3 MCU columns.
    const std::size_t mcus_x = (comps[0].blocks_x + hmax - 1) / hmax;
    const std::size_t mcus_y = (comps[0].blocks_y + vmax - 1) / vmax;
    // There is one DC predictor per component index, zeroed at the start of the scan and at every
    // restart.
    std::array<std::int32_t, 4> pred{};
    // countdown starts at ri, so the first marker comes after ri MCUs rather than before the first
    // MCU. With ri 0 it stays at 0, and ri > 0 keeps restarts off.
    std::uint32_t countdown = ri;
    std::uint8_t marker = 0;
    for (std::size_t my = 0; my < mcus_y; ++my) {
        PICTOR_TRY(policy.row_start());
        for (std::size_t mx = 0; mx < mcus_x; ++mx) {
            if (ri > 0 && countdown == 0) {
                PICTOR_TRY(policy.restart(marker));
                // Marker numbers cycle through 0..7, giving RST0 to RST7.
                marker = static_cast<std::uint8_t>((marker + 1) & 7);
                pred = {};
                countdown = ri;
            }
            // Only the first four components are coded, which matches the four predictors.
            for (std::size_t i = 0; i < comps.size() && i < 4; ++i) {
                const CompData& c = comps[i];
                for (std::size_t r = 0; r < c.v; ++r) {
                    for (std::size_t col = 0; col < c.h; ++col) {
                        // The block position in this component's own grid. When the grid is not a
                        // multiple of the MCU size, slots past its right or bottom edge fall to
                        // dummy, and the predictor is left untouched.
                        const std::size_t bx = mx * c.h + col, by = my * c.v + r;
                        if (bx < c.blocks_x && by < c.blocks_y) {
                            policy.block(c, c.blocks[by * c.blocks_x + bx], pred[i]);
                        } else {
                            policy.dummy(c);
                        }
                    }
                }
            }
            PICTOR_TRY(policy.after_mcu());
            if (countdown > 0) --countdown;
        }
    }
    return policy.end();
}

// Writes codes and magnitude bits through one bit writer; with a budget it spends units.
struct ScanWriter {
    // dc and ac point at the current component's derived tables; select sets them before every
    // block, so they are null until the first block.
    huffman::BitWriter writer;
    const TablePair& dc_tables;
    const TablePair& ac_tables;
    EntropyBudget* budget;
    std::size_t accounted_end;  // out.size() at the previous byte accounting
    const huffman::DerivedTable* dc = nullptr;
    const huffman::DerivedTable* ac = nullptr;

    ScanWriter(std::vector<std::uint8_t>& out, const TablePair& dct, const TablePair& act, EntropyBudget* b)
        : writer(out), dc_tables(dct), ac_tables(act), budget(b), accounted_end(out.size()) {}

    void dc_symbol(std::uint32_t size, std::uint32_t bits) {
        // The Huffman code is shifted left by size and the magnitude bits are ORed below it, so
        // code and bits go out in one put of length code length + size.
        writer.put((dc->codes[size] << size) | bits, dc->lengths[size] + size);
    }
    struct Sink {
        ScanWriter& w;
        void dc(std::uint32_t size, std::uint32_t bits) { w.dc_symbol(size, bits); }
        void ac(std::uint32_t symbol, std::uint32_t size, std::uint32_t bits) {
            w.writer.put((w.ac->codes[symbol] << size) | bits, w.ac->lengths[symbol] + size);
        }
    };

    void select(const CompData& c) {
        // The & 1 keeps the table id in 0..1, the only indices of a TablePair.
        dc = dc_tables[c.td & 1];
        ac = ac_tables[c.ta & 1];
    }
    void block(const CompData& c, const CoefficientBlock& b, std::int32_t& pred) {
        select(c);
        Sink sink{*this};
        code_block(b, pred, sink);
    }
    void dummy(const CompData& c) {
        select(c);
        // A dummy block is DC size 0 (difference 0, no magnitude bits) followed by AC symbol 0
        // (EOB).
        writer.put(dc->codes[0], dc->lengths[0]);
        writer.put(ac->codes[0], ac->lengths[0]);
    }

    // Scan bytes written since the previous accounting: a unit once the count passes the
    // bytes left, and one more for every further 1024.
    Result account_bytes() {
        if (budget == nullptr) return {};
        const std::size_t now = writer.out().size();
        // Worked case: with bytes_left 100 and fresh 2200, excess is 2100, so 1 + 2 = 3 units are
        // spent and bytes_left becomes 1024 - 52 = 972. When fresh equals bytes_left, exactly one
        // unit is spent and bytes_left resets to 1024.
        const std::uint64_t fresh = now - accounted_end;
        accounted_end = now;
        budget->bytes_accounted += fresh;
        if (fresh < budget->bytes_left) {
            budget->bytes_left -= fresh;
            return {};
        }
        const std::uint64_t excess = fresh - budget->bytes_left;
        for (std::uint64_t u = 0; u < 1 + excess / 1024; ++u) PICTOR_TRY(error::check_cancelled(budget->token));
        budget->bytes_left = 1024 - excess % 1024;
        return {};
    }
    Result row_start() { return budget ? error::check_cancelled(budget->token) : Result{}; }
    Result restart(std::uint8_t marker) {
        // The flush completes the pending partial byte so that the marker starts on a byte
        // boundary. The accounting runs before the marker is pushed, so only scan bytes are
        // counted.
        writer.flush();
        PICTOR_TRY(account_bytes());
        writer.out().push_back(0xFF);
        writer.out().push_back(static_cast<std::uint8_t>(0xD0 + marker));
        accounted_end = writer.out().size();  // marker bytes are not scan bytes
        return {};
    }
    Result after_mcu() {
        if (budget == nullptr) return {};
        PICTOR_TRY(account_bytes());
        // mcus_left counts down once per MCU; reaching 1 resets it and spends one unit, which
        // gives one unit every 1024 MCUs.
        if (budget->mcus_left <= 1) {
            budget->mcus_left = 1024;
            return error::check_cancelled(budget->token);
        }
        --budget->mcus_left;
        return {};
    }
    Result end() {
        // The final flush writes the last partial byte, and those bytes are then accounted.
        writer.flush();
        return account_bytes();
    }
};

// Counts the symbols the writer would code.
struct SymbolCounter {
    BaselineFrequencies freq;
    const WorkBudgetToken* token;
    // Every coded block adds its 63 AC positions, whether or not they are zero; dummy blocks add
    // none.
    std::uint64_t positions = 0;  // AC positions examined since the last unit
    std::array<std::uint64_t, 256>* dc = nullptr;
    std::array<std::uint64_t, 256>* ac = nullptr;

    static void bump(std::uint64_t& v) {
        // Counts saturate at UINT64_MAX instead of wrapping back to zero.
        if (v != UINT64_MAX) ++v;
    }
    struct Sink {
        SymbolCounter& c;
        void dc(std::uint32_t size, std::uint32_t) { bump((*c.dc)[size]); }
        void ac(std::uint32_t symbol, std::uint32_t, std::uint32_t) { bump((*c.ac)[symbol]); }
    };
    void select(const CompData& c) {
        dc = &freq.dc[c.td & 1];
        ac = &freq.ac[c.ta & 1];
    }
    void block(const CompData& c, const CoefficientBlock& b, std::int32_t& pred) {
        select(c);
        Sink sink{*this};
        code_block(b, pred, sink);
        positions += 63;
    }
    void dummy(const CompData& c) {
        select(c);
        bump((*dc)[0]);
        bump((*ac)[0]);
    }
    Result row_start() { return error::check_cancelled(token); }
    // No marker is written here, but walk_scan still resets the predictors, so the DC differences
    // counted match the writer's.
    Result restart(std::uint8_t) { return {}; }
    Result after_mcu() {
        // One unit is spent per full 1024 positions, and the remainder carries over to the next
        // MCU.
        while (positions >= 1024) {
            positions -= 1024;
            PICTOR_TRY(error::check_cancelled(token));
        }
        return {};
    }
    Result end() { return {}; }
};

}  // namespace

Result encode_baseline_entropy(std::vector<std::uint8_t>& out, std::span<const CompData> components,
                               std::uint8_t hmax, std::uint8_t vmax, const TablePair& dc, const TablePair& ac,
                               std::uint32_t ri, EntropyBudget& budget) {
    ScanWriter writer(out, dc, ac, &budget);
    return walk_scan(components, hmax, vmax, ri, writer);
}

void encode_baseline_without_token(std::vector<std::uint8_t>& out, std::span<const CompData> components,
                                   std::uint8_t hmax, std::uint8_t vmax, const TablePair& dc, const TablePair& ac,
                                   std::uint32_t ri) {
    // With a null budget, every ScanWriter hook returns success, so the result of walk_scan can be
    // discarded.
    ScanWriter writer(out, dc, ac, nullptr);
    (void)walk_scan(components, hmax, vmax, ri, writer);
}

std::expected<BaselineFrequencies, CodecError> baseline_frequencies(std::span<const CompData> components,
                                                                    std::uint8_t hmax, std::uint8_t vmax,
                                                                    std::uint32_t ri, const WorkBudgetToken* token) {
    // freq starts with all counts zero; token may be null and is passed straight to
    // check_cancelled.
    SymbolCounter counter{{}, token};
    PICTOR_TRY(walk_scan(components, hmax, vmax, ri, counter));
    return std::move(counter.freq);
}

}  // namespace pictor::codecs::jpeg::encode
