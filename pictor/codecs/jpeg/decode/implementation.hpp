// Baseline reconstruction: the block decoder, the cutting of a scan's data into restart
// segments, the driver that offers an image to the direct paths, and the generic path that
// decodes any sampling layout into whole component planes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/decode/bit_reader.hpp"
#include "pictor/codecs/jpeg/decode/huffman.hpp"
#include "pictor/overwrite_vector.hpp"
#include "pictor/codecs/jpeg/decode/parser.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

using CoefficientBlock = std::array<std::int32_t, 64>;  // natural (row-major) order
using DequantTable = std::array<std::int32_t, 64>;      // natural order
using Segment = std::pair<std::uint64_t, std::uint64_t>;  // [start, end) of the input, no markers

// One sequential block: clears the block, decodes the DC difference onto the predictor
// (saturating) and the AC coefficients as quantised values. Answers true when the first AC
// symbol was end-of-block, so that only coefficient 0 may be non-zero.
std::expected<bool, error::CodecError> decode_block(bit_reader::BitReader& reader, const huffman::HuffTable& dc,
                                                    const huffman::HuffTable& ac, std::int32_t& predictor,
                                                    CoefficientBlock& block);

// The data between start and end cut at its restart markers; empty when the range holds
// another marker before an EOI, unless only the segments `parser::eoi_after_segments` passes
// over lie between that marker and an EOI at `end`.
std::vector<Segment> extract_entropy_segments(std::span<const std::uint8_t> bytes, std::uint64_t start,
                                              std::uint64_t end);

// What every baseline path is handed.
struct BaselineJob {
    const parser::JpegInfo& info;
    std::span<const std::uint8_t> bytes;
    const WorkBudgetToken* token;
    const std::vector<Segment>& segments;
    std::uint32_t mcus_across;  // M
    std::uint32_t mcu_rows;     // R
    const std::vector<DequantTable>& dequant;  // one per frame component
};

// The direct paths for the common layouts, tried in their fixed order. nullopt declines
// the image (the generic path then decodes it from the first segment).
std::expected<std::optional<types::DecodedImage>, error::CodecError> reconstruct_direct(const BaselineJob& job);

// Any layout: whole component planes, then the output stage.
std::expected<types::DecodedImage, error::CodecError> reconstruct_generic(const BaselineJob& job);

// One component's decoded samples over its whole padded MCU grid (row stride = width).
struct ComponentPlane {
    // Left unwritten where its maker writes every sample (reset_for_overwrite).
    overwrite::Vector<std::uint8_t> samples;
    std::size_t width = 0;
    std::size_t height = 0;
};

// The output stage shared by the reconstructions: L8 from one plane; Rgb8 from three
// (chroma cropped and upsampled, converted from YCbCr unless an Adobe marker says RGB);
// Cmyk8 from four, each sample stored as 255 - s (when an Adobe marker says YCCK, the first
// three planes are YCbCr of 255 - s and their converted values are stored instead). The
// planes follow the frame's layout, which the caller has checked.
types::DecodedImage assemble_output(const parser::JpegInfo& info, const std::vector<ComponentPlane>& planes);

// The output stage reads every component at whole-number ratios of the largest factors,
// each by its own; a factor that does not divide the largest would make it read outside
// the planes, so such layouts are refused before anything is allocated.
bool layout_supported(const parser::JpegInfo& info);

// The checks every reconstruction makes before it sizes or decodes anything: Malformed
// "JPEG contains no scan" for a frame without components or factors, Unsupported
// "unsupported JPEG sampling layout" for a layout the output stage cannot read.
std::expected<void, error::CodecError> check_frame(const parser::JpegInfo& info);

// What the driver works out once for every path: the MCU grid, the dequantisation tables
// (natural order, one per frame component) and the scan's entropy segments. Errors:
// "missing JPEG quantization table", "JPEG contains no entropy segment".
struct PreparedBaseline {
    std::uint32_t mcus_across = 0;
    std::uint32_t mcu_rows = 0;
    std::vector<DequantTable> dequant;
    std::vector<Segment> segments;
};
std::expected<PreparedBaseline, error::CodecError> prepare_baseline(const parser::JpegInfo& info,
                                                                    std::span<const std::uint8_t> bytes);

// Which paths the driver may use. Only tests ask for the generic path alone, to hold every
// direct path against it.
enum class BaselinePaths : std::uint8_t { direct_then_generic, generic_only };

// A parsed baseline (non-progressive) file to pixels: L8, Rgb8 or Cmyk8.
std::expected<types::DecodedImage, error::CodecError> reconstruct_image(
    const parser::JpegInfo& info, std::span<const std::uint8_t> bytes, const WorkBudgetToken* token,
    BaselinePaths paths = BaselinePaths::direct_then_generic);

}  // namespace pictor::codecs::jpeg::decode::implementation
