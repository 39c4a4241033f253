// Baseline YCbCr scan coders for layouts that divide into whole MCUs: the blocks of an MCU
// are coded side by side into their own bit buffers, one zig-zag position at a time, and the
// buffers are then appended in MCU order. They write exactly the bytes of the general coder
// with the standard tables, no restarts and no dummy blocks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pictor/codecs/jpeg/encode/coefficients.hpp"
#include "pictor/codecs/jpeg/encode/huffman/derived_table.hpp"

namespace pictor::codecs::jpeg::encode {

// Whether the three components (hmax x vmax from the first) fit the layout's MCU grid exactly.
bool baseline_420_independent_entropy_is_compatible(std::span<const CompData> components, std::uint8_t hmax,
                                                    std::uint8_t vmax) noexcept;
bool baseline_422_independent_entropy_is_compatible(std::span<const CompData> components, std::uint8_t hmax,
                                                    std::uint8_t vmax) noexcept;
bool baseline_444_independent_entropy_is_compatible(std::span<const CompData> components, std::uint8_t hmax,
                                                    std::uint8_t vmax) noexcept;

// Append the scan; a component count other than 3 writes nothing.
void encode_baseline_420_independent_entropy(std::vector<std::uint8_t>& out, std::span<const CompData> components,
                                             const huffman::DerivedTable& dc_luma,
                                             const huffman::DerivedTable& dc_chroma,
                                             const huffman::DerivedTable& ac_luma,
                                             const huffman::DerivedTable& ac_chroma);
void encode_baseline_422_independent_entropy(std::vector<std::uint8_t>& out, std::span<const CompData> components,
                                             const huffman::DerivedTable& dc_luma,
                                             const huffman::DerivedTable& dc_chroma,
                                             const huffman::DerivedTable& ac_luma,
                                             const huffman::DerivedTable& ac_chroma);
void encode_baseline_444_independent_entropy(std::vector<std::uint8_t>& out, std::span<const CompData> components,
                                             const huffman::DerivedTable& dc_luma,
                                             const huffman::DerivedTable& dc_chroma,
                                             const huffman::DerivedTable& ac_luma,
                                             const huffman::DerivedTable& ac_chroma);

}  // namespace pictor::codecs::jpeg::encode
