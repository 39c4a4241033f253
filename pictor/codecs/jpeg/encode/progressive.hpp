// Progressive (SOF2) scans of the encoder: the fixed progression scripts, the events of one
// scan (Huffman symbols and raw bit fields in stream order, with end-of-band runs and
// correction bits), and the driver that writes each scan with Huffman tables optimal for it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/encode/baseline.hpp"
#include "pictor/codecs/jpeg/encode/coefficients.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::jpeg::encode {

// One scan of a script: the positions of its components in the CompData list (0 Y, 1 Cb,
// 2 Cr), the spectral band and the successive-approximation bits.
struct ScanStep {
    std::vector<std::size_t> components;
    std::uint8_t ss = 0;
    std::uint8_t se = 0;
    std::uint8_t ah = 0;
    std::uint8_t al = 0;
    friend bool operator==(const ScanStep&, const ScanStep&) = default;
};

// Ten scans for three components, six for any other count.
std::vector<ScanStep> default_progression_script(std::uint8_t component_count);

// A Huffman symbol of a table slot, or `count` raw bits of `value` (low bits, most
// significant first).
struct ProgressiveEvent {
    std::uint32_t value = 0;
    std::uint8_t count = 0;   // 0 for a symbol
    std::uint8_t symbol = 0;
    std::uint8_t slot = 0;

    static ProgressiveEvent sym(std::uint8_t symbol, std::uint8_t slot) noexcept { return {0, 0, symbol, slot}; }
    static ProgressiveEvent bits(std::uint32_t count, std::uint32_t value) noexcept {
        return {value & ((count >= 32 ? 0u : (std::uint32_t{1} << count)) - 1u), static_cast<std::uint8_t>(count), 0, 0};
    }
    bool is_symbol() const noexcept { return count == 0; }
    friend bool operator==(const ProgressiveEvent&, const ProgressiveEvent&) = default;
};

// The work countdowns of the token twin; they carry over from scan to scan.
struct ProgressiveBudget {
    const WorkBudgetToken* token = nullptr;
    std::uint32_t blocks_left = 1024;
    std::uint32_t positions_left = 1024;
    std::uint32_t events_left = 1024;
};

// The events of one scan, as `scan` describes it, over the components (one AC component, or DC
// of several interleaved in MCU order with dummy blocks at the right and bottom edges). With a budget
// whose token is set, work units are spent as the blocks and positions go by.
std::expected<std::vector<ProgressiveEvent>, error::CodecError> progressive_scan_events(
    std::span<const CompData> components, const ScanStep& scan, ProgressiveBudget* budget);

// Writes a pending end-of-band run and the correction bits that wait for it; nothing when
// no run is pending.
void flush_progressive_eob(std::vector<ProgressiveEvent>& events, std::uint8_t slot, std::uint32_t& eobrun,
                           std::vector<std::uint8_t>& correction_bits);

// Every scan of the script for `component_count` (3: YCbCr, else grey): per scan one DHT
// per table slot used, the SOS and the entropy-coded data. Fails only through the token.
std::expected<void, error::CodecError> encode_progressive_scans_exact(std::vector<std::uint8_t>& out,
                                                                      std::span<const CompData> components,
                                                                      std::size_t count,
                                                                      std::uint8_t component_count,
                                                                      EntropyBudget& bytes,
                                                                      ProgressiveBudget& countdowns);

// The same without a token; it cannot fail.
void encode_progressive_without_token(std::vector<std::uint8_t>& out, std::span<const CompData> components,
                                      std::size_t count, std::uint8_t component_count);

}  // namespace pictor::codecs::jpeg::encode
