// The progression scripts and the first pass of a progressive scan: its blocks turned into
// symbols and bit fields in the order they take in the stream.
#include <algorithm>
#include <bit>

#include "pictor/codecs/jpeg/encode/progressive.hpp"
#include "pictor/codecs/jpeg/tables.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::jpeg::encode {

using error::CodecError;
using error::check_cancelled;

namespace {

using Result = std::expected<void, CodecError>;

// Waiting correction bits above this are written with the pending run, so that the bits of
// one more block (at most 63) still fit the thousand a decoder must buffer.
constexpr std::size_t kMaxWaitingBits = 937;
// The longest run one symbol carries: bit_width 15 gives n = 14, the symbol 0xE0 followed by 14
// bits.
constexpr std::uint32_t kMaxEobRun = 0x7FFF;

// One unit when the countdown runs out, else one step down.
Result countdown(std::uint32_t& left, const WorkBudgetToken* token) {
    // From the initial 1024, the first check comes on the 1024th call and then on every 1024th
    // call after that.
    if (left <= 1) {
        left = 1024;
        return check_cancelled(token);
    }
    --left;
    return {};
}

// Wraps a possibly null ProgressiveBudget so the coders make the same calls with or without a
// token; when it is off, every call succeeds without counting.
struct Budget {
    ProgressiveBudget* b;
    bool on() const noexcept { return b != nullptr && b->token != nullptr; }
    Result unit() const { return on() ? check_cancelled(b->token) : Result{}; }
    Result block() const { return on() ? countdown(b->blocks_left, b->token) : Result{}; }
    Result position() const { return on() ? countdown(b->positions_left, b->token) : Result{}; }
};

// The JPEG size category is the bit count of the magnitude: 0 gives 0, 5 gives 3 and 255 gives 8.
std::uint32_t size_of(std::uint32_t magnitude) noexcept { return static_cast<std::uint32_t>(std::bit_width(magnitude)); }

// DC scans: a first scan codes differences of the point-transformed DC values, a
// refinement scan one bit of each.
struct DcCoder {
    const ScanStep& scan;
    std::vector<ProgressiveEvent>& events;
    std::array<std::int32_t, 4> predictors{};

    void block(std::size_t position, std::uint8_t slot, std::int16_t dc) {
        const std::int32_t value = dc >> scan.al;  // arithmetic shift of the sign-extended value
        if (scan.ah != 0) {
            // A refinement scan sends the low bit of the shifted DC; the scripts refine with al 0,
            // so this is bit 0 of the DC itself.
            events.push_back(ProgressiveEvent::bits(1, static_cast<std::uint32_t>(value) & 1));
            return;
        }
        // There is one predictor per scan position (position & 3). A fresh coder is made for each
        // scan, so every predictor starts at 0.
        std::int32_t& pred = predictors[position & 3];
        // The saturating subtraction keeps diff inside the int32 range when value and pred have
        // opposite signs.
        const std::int32_t diff = numeric::saturating_add(value, -pred);
        pred = value;
        const std::uint32_t magnitude = diff < 0 ? 0u - static_cast<std::uint32_t>(diff) : static_cast<std::uint32_t>(diff);
        const std::uint32_t size = size_of(magnitude);
        events.push_back(ProgressiveEvent::sym(static_cast<std::uint8_t>(size), slot));
        if (size > 0) {
            // Negative differences send diff - 1 in size bits. For example, diff -3 has size 2 and
            // bits 00, while diff 3 has bits 11.
            const std::uint32_t bits = diff > 0 ? static_cast<std::uint32_t>(diff) : static_cast<std::uint32_t>(diff) - 1;
            events.push_back(ProgressiveEvent::bits(size, bits));
        }
    }
    // A block past the component's edge: difference 0 in a first scan (the predictor keeps
    // its value), one bit of the repeated block's DC in a refinement scan.
    void dummy(std::uint8_t slot, std::int16_t repeated_dc) {
        if (scan.ah != 0) {
            events.push_back(ProgressiveEvent::bits(1, static_cast<std::uint32_t>(repeated_dc >> scan.al) & 1));
            return;
        }
        events.push_back(ProgressiveEvent::sym(0, slot));
    }
};

Result dc_events(std::span<const CompData> comps, const ScanStep& scan, std::vector<ProgressiveEvent>& events,
                 const Budget& budget) {
    DcCoder coder{scan, events};
    // A single-component scan is not interleaved: its blocks go in stored order, with no dummy
    // blocks.
    if (scan.components.size() == 1) {
        const CompData& c = comps[scan.components[0]];
        const std::size_t across = std::max<std::size_t>(c.blocks_x, 1);
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            // A cancellation unit is spent at the start of each block row, besides the per-block
            // countdown.
            if (i % across == 0) PICTOR_TRY(budget.unit());
            coder.block(0, c.td, c.blocks[i][0]);
            PICTOR_TRY(budget.block());
        }
        return {};
    }
    // The MCU size comes from the largest sampling factors of all components, not only those in
    // this scan.
    std::size_t hmax = 1, vmax = 1;
    for (const CompData& c : comps) {
        hmax = std::max<std::size_t>(hmax, c.h);
        vmax = std::max<std::size_t>(vmax, c.v);
    }
    const CompData& first = comps[0];
    // MCU counts round up from the first component's blocks: 7 blocks across with hmax 2 gives 4
    // MCUs, whose last one holds a dummy column.
    const std::size_t mcus_x = (first.blocks_x + hmax - 1) / hmax, mcus_y = (first.blocks_y + vmax - 1) / vmax;
    for (std::size_t my = 0; my < mcus_y; ++my) {
        PICTOR_TRY(budget.unit());
        for (std::size_t mx = 0; mx < mcus_x; ++mx) {
            for (std::size_t p = 0; p < scan.components.size(); ++p) {
                const CompData& c = comps[scan.components[p]];
                for (std::size_t r = 0; r < c.v; ++r) {
                    for (std::size_t col = 0; col < c.h; ++col) {
                        const std::size_t bx = mx * c.h + col, by = my * c.v + r;
                        if (bx < c.blocks_x && by < c.blocks_y) {
                            coder.block(p, c.td, c.blocks[by * c.blocks_x + bx][0]);
                        } else {
                            // The block a dummy repeats: its left neighbour at the right edge,
                            // the MCU's last block of the bottom row below the image.
                            const std::size_t rx = by < c.blocks_y ? c.blocks_x - 1
                                                                   : std::min(mx * c.h + c.h - 1, c.blocks_x - 1);
                            // Below the image, the row is clamped to the component's last block
                            // row.
                            const std::size_t ry = std::min(by, c.blocks_y - 1);
                            coder.dummy(c.td, c.blocks[ry * c.blocks_x + rx][0]);
                        }
                        PICTOR_TRY(budget.block());
                    }
                }
            }
        }
    }
    return {};
}

Result ac_first_events(const CompData& c, const ScanStep& scan, std::vector<ProgressiveEvent>& events,
                       const Budget& budget) {
    const std::uint8_t slot = c.ta;
    std::uint32_t eobrun = 0;
    std::vector<std::uint8_t> no_bits;
    const std::size_t across = std::max<std::size_t>(c.blocks_x, 1);
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        if (i % across == 0) PICTOR_TRY(budget.unit());
        const CoefficientBlock& b = c.blocks[i];
        std::uint32_t run = 0;
        bool ends_on_value = false;
        for (std::uint32_t k = scan.ss; k <= scan.se; ++k) {
            const std::int32_t z = b[tables::kZigzag[k]];
            // a is |z| shifted right by al (the point transform), so a coefficient below 2^al
            // counts as zero and joins the run.
            const std::uint32_t a = (z < 0 ? static_cast<std::uint32_t>(-z) : static_cast<std::uint32_t>(z)) >> scan.al;
            PICTOR_TRY(budget.position());
            if (a == 0) {
                ++run;
                ends_on_value = false;
                continue;
            }
            // A pending end-of-band run has to be written before any symbol of this block.
            flush_progressive_eob(events, slot, eobrun, no_bits);
            // Runs of 16 zeros go out as 0xF0 only when a value follows; trailing zeros are
            // covered by the end-of-band run instead.
            for (; run >= 16; run -= 16) events.push_back(ProgressiveEvent::sym(0xF0, slot));
            const std::uint32_t size = size_of(a);
            events.push_back(ProgressiveEvent::sym(static_cast<std::uint8_t>(run * 16 + size), slot));
            // Negative values send ~a cut to size bits: a 5 gives 101 for +5 and 010 for -5.
            events.push_back(ProgressiveEvent::bits(size, z > 0 ? a : ~a));
            run = 0;
            ends_on_value = true;
        }
        // A block whose band ends on a zero, including an all-zero band, adds one to the
        // end-of-band run; a block ending on a value needs no EOB.
        if (!ends_on_value) {
            ++eobrun;
            // The run is flushed at the limit so that it never grows past what one symbol can
            // carry.
            if (eobrun == kMaxEobRun) flush_progressive_eob(events, slot, eobrun, no_bits);
        }
        PICTOR_TRY(budget.block());
    }
    // Any run still pending at the end of the scan is written here.
    flush_progressive_eob(events, slot, eobrun, no_bits);
    return {};
}

Result ac_refine_events(const CompData& c, const ScanStep& scan, std::vector<ProgressiveEvent>& events,
                        const Budget& budget) {
    const std::uint8_t slot = c.ta;
    std::uint32_t eobrun = 0;
    std::vector<std::uint8_t> waiting;  // correction bits of the blocks in the pending run
    std::vector<std::uint8_t> local;    // correction bits of the current block
    std::array<std::uint32_t, 64> a{};
    const std::size_t across = std::max<std::size_t>(c.blocks_x, 1);
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        if (i % across == 0) PICTOR_TRY(budget.unit());
        const CoefficientBlock& b = c.blocks[i];
        // a[k] = 1: the coefficient becomes non-zero in this scan; above 1: it already was.
        std::int32_t eob = -1;
        for (std::uint32_t k = scan.ss; k <= scan.se; ++k) {
            const std::int32_t z = b[tables::kZigzag[k]];
            a[k] = (z < 0 ? static_cast<std::uint32_t>(-z) : static_cast<std::uint32_t>(z)) >> scan.al;
            // eob ends as the last k with a[k] == 1, or -1 when there is none. Zero runs after
            // that point need no ZRL, because they fold into the end-of-band run.
            if (a[k] == 1) eob = static_cast<std::int32_t>(k);
        }
        std::uint32_t run = 0;
        bool ends_on_value = false;
        local.clear();
        for (std::uint32_t k = scan.ss; k <= scan.se; ++k) {
            PICTOR_TRY(budget.position());
            if (a[k] == 0) {
                ++run;
                ends_on_value = false;
                continue;
            }
            // A run of 16 zeros goes out as 0xF0 only while a newly non-zero coefficient still
            // follows; the correction bits gathered so far go right after it.
            while (run >= 16 && static_cast<std::int32_t>(k) <= eob) {
                flush_progressive_eob(events, slot, eobrun, waiting);
                events.push_back(ProgressiveEvent::sym(0xF0, slot));
                for (const std::uint8_t bit : local) events.push_back(ProgressiveEvent::bits(1, bit));
                local.clear();
                run -= 16;
            }
            ends_on_value = true;
            // Coefficients that were already non-zero are skipped by the zero run; their next bit
            // waits in local until the next symbol is written.
            if (a[k] > 1) {
                local.push_back(static_cast<std::uint8_t>(a[k] & 1));
                continue;
            }
            flush_progressive_eob(events, slot, eobrun, waiting);
            events.push_back(ProgressiveEvent::sym(static_cast<std::uint8_t>(run * 16 + 1), slot));
            // The sign bit is 1 for a positive coefficient and 0 for a negative one; a[k] == 1
            // means z is non-zero here.
            events.push_back(ProgressiveEvent::bits(1, b[tables::kZigzag[k]] >= 0 ? 1 : 0));
            for (const std::uint8_t bit : local) events.push_back(ProgressiveEvent::bits(1, bit));
            local.clear();
            run = 0;
        }
        // The block joins the end-of-band run unless it ended on a newly non-zero value with no
        // bits left over; any leftover correction bits wait with the run.
        if (!(ends_on_value && local.empty())) {
            eobrun = numeric::saturating_add<std::uint32_t>(eobrun, 1);
            waiting.insert(waiting.end(), local.begin(), local.end());
            // When either limit is reached, the run is written as one EOB symbol followed by all
            // of its waiting bits.
            if (eobrun == kMaxEobRun || waiting.size() > kMaxWaitingBits) {
                flush_progressive_eob(events, slot, eobrun, waiting);
            }
        }
        PICTOR_TRY(budget.block());
    }
    flush_progressive_eob(events, slot, eobrun, waiting);
    return {};
}

}  // namespace

std::vector<ScanStep> default_progression_script(std::uint8_t component_count) {
    // For three components: an interleaved DC scan at al 1, then AC bands per component, then
    // refinements down to al 0. Each position and bit is sent exactly once. For example, Y AC is
    // sent as 1..5 and 6..63 at al 2, refined from 2 to 1, and then from 1 to 0.
    if (component_count == 3) {
        return {
            {{0, 1, 2}, 0, 0, 0, 1}, {{0}, 1, 5, 0, 2},  {{2}, 1, 63, 0, 1}, {{1}, 1, 63, 0, 1},
            {{0}, 6, 63, 0, 2},      {{0}, 1, 63, 2, 1}, {{0, 1, 2}, 0, 0, 1, 0}, {{2}, 1, 63, 1, 0},
            {{1}, 1, 63, 1, 0},      {{0}, 1, 63, 1, 0},
        };
    }
    // Any other count uses the same steps for component 0 alone, so even the DC scans are not
    // interleaved.
    return {
        {{0}, 0, 0, 0, 1}, {{0}, 1, 5, 0, 2}, {{0}, 6, 63, 0, 2},
        {{0}, 1, 63, 2, 1}, {{0}, 0, 0, 1, 0}, {{0}, 1, 63, 1, 0},
    };
}

void flush_progressive_eob(std::vector<ProgressiveEvent>& events, std::uint8_t slot, std::uint32_t& eobrun,
                           std::vector<std::uint8_t>& correction_bits) {
    if (eobrun == 0) return;
    // n is bit_width - 1; the symbol is n * 16 and the n low bits of the run follow, the top bit
    // being implied. For example, a run of 5 gives n 2, symbol 0x20 and bits 01.
    const std::uint32_t n = static_cast<std::uint32_t>(std::bit_width(eobrun)) - 1;
    events.push_back(ProgressiveEvent::sym(static_cast<std::uint8_t>(n * 16), slot));
    if (n > 0) events.push_back(ProgressiveEvent::bits(n, eobrun));
    // Correction bits follow the run symbol, in the order the blocks produced them.
    for (const std::uint8_t bit : correction_bits) events.push_back(ProgressiveEvent::bits(1, bit));
    eobrun = 0;
    correction_bits.clear();
}

std::expected<std::vector<ProgressiveEvent>, CodecError> progressive_scan_events(std::span<const CompData> components,
                                                                                const ScanStep& scan,
                                                                                ProgressiveBudget* budget) {
    std::vector<ProgressiveEvent> events;
    const Budget b{budget};
    // Ss 0 selects a DC scan. Otherwise Ah chooses between a first AC scan and an AC refinement,
    // and either one codes only the scan's first component.
    if (scan.ss == 0) {
        PICTOR_TRY(dc_events(components, scan, events, b));
    } else if (scan.ah == 0) {
        PICTOR_TRY(ac_first_events(components[scan.components[0]], scan, events, b));
    } else {
        PICTOR_TRY(ac_refine_events(components[scan.components[0]], scan, events, b));
    }
    return events;
}

}  // namespace pictor::codecs::jpeg::encode
