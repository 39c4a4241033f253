// The baseline scan coder of the general encoder path, its token-free twin, and the symbol
// counter that feeds optimised tables.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/encode/coefficients.hpp"
#include "pictor/codecs/jpeg/encode/huffman/bit_writer.hpp"
#include "pictor/codecs/jpeg/encode/huffman/derived_table.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::jpeg::encode {

// The bit writer of the independent-entropy coders (and of the streaming coders).
using RawScanWriter = huffman::BitWriter;

// Work accounting of a scan coded with a token: a unit after every 1024 scan bytes and after
// every 1024 MCUs.
struct EntropyBudget {
    const WorkBudgetToken* token = nullptr;
    std::uint64_t bytes_accounted = 0;
    std::uint64_t bytes_left = 1024;
    std::uint32_t mcus_left = 1024;
};

// Derived tables by table id (0 luminance, 1 chrominance).
using TablePair = std::array<const huffman::DerivedTable*, 2>;

// Symbol counts by table id then symbol.
struct BaselineFrequencies {
    std::array<std::array<std::uint64_t, 256>, 2> dc{};
    std::array<std::array<std::uint64_t, 256>, 2> ac{};
};

// The interleaved baseline scan of 1 to 4 components (hmax, vmax: the first component's
// factors; td and ta 0 or 1). MCUs in raster order; in an MCU each component's v rows of h
// blocks; blocks outside a component's grid coded as DC difference 0 and EOB with the
// predictor unchanged. With ri > 0 a restart marker RST0..7 stands after every ri MCUs and
// resets the predictors. Appended to `out`, ending padded with 1-bits.
std::expected<void, error::CodecError> encode_baseline_entropy(std::vector<std::uint8_t>& out,
                                                               std::span<const CompData> components, std::uint8_t hmax,
                                                               std::uint8_t vmax, const TablePair& dc,
                                                               const TablePair& ac, std::uint32_t ri,
                                                               EntropyBudget& budget);

// The same scan without a token; it cannot fail.
void encode_baseline_without_token(std::vector<std::uint8_t>& out, std::span<const CompData> components,
                                   std::uint8_t hmax, std::uint8_t vmax, const TablePair& dc, const TablePair& ac,
                                   std::uint32_t ri);

// How often the scan above would code each symbol. With a token: a unit at every MCU row
// and after every 1024 AC positions examined.
std::expected<BaselineFrequencies, error::CodecError> baseline_frequencies(std::span<const CompData> components,
                                                                            std::uint8_t hmax, std::uint8_t vmax,
                                                                            std::uint32_t ri,
                                                                            const WorkBudgetToken* token);

}  // namespace pictor::codecs::jpeg::encode
