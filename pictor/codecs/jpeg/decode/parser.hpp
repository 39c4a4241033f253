// The JPEG marker parser: walks the marker stream of a whole file held in memory and
// returns the frame header, the quantisation and Huffman tables, the scans with the byte
// ranges of their entropy-coded data, the restart interval, the JFIF and Adobe markers and
// the colour space they give a three-component frame. It decodes no entropy-coded data and
// keeps no reference to the input.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/decode/huffman.hpp"

namespace pictor::codecs::jpeg::decode::parser {

// Frames above this many pixels are refused at their frame header, before anything is
// sized from it: the limit every reader of the system applies.
inline constexpr std::uint64_t kMaxPixels = 178'956'970;

// A frame with more scans than this is refused at the next SOS.
inline constexpr std::size_t kMaxScans = 1000;

struct FrameComponent {
    std::uint8_t id = 0;  // Ci; ids need not be distinct (see the scan header's reading)
    std::uint8_t h = 1;   // 1..4
    std::uint8_t v = 1;   // 1..4
    std::uint8_t tq = 0;  // 0..3
    friend bool operator==(const FrameComponent&, const FrameComponent&) = default;
};

struct ScanComponent {
    std::uint64_t component = 0;  // index into JpegInfo::components
    std::uint8_t dc_table = 0;    // Td 0..3
    std::uint8_t ac_table = 0;    // Ta 0..3
    friend bool operator==(const ScanComponent&, const ScanComponent&) = default;
};

using TableSlots = std::vector<std::optional<huffman::SharedTable>>;
using QuantValues = std::array<std::uint16_t, 64>;  // in file (zig-zag) order

struct ScanInfo {
    std::vector<ScanComponent> components;
    TableSlots dc_tables;  // progressive frames: the tables in force at this scan; baseline: empty
    TableSlots ac_tables;
    std::uint64_t entropy_start = 0;  // first byte after the SOS header
    std::uint64_t entropy_end = 0;    // 0xFF of the first marker other than FF00 and RSTn, or the input length
    std::uint16_t restart_interval = 0;
    std::uint8_t ss = 0;
    std::uint8_t se = 0;
    std::uint8_t ah = 0;
    std::uint8_t al = 0;
};

struct JpegInfo {
    std::vector<FrameComponent> components;
    std::vector<std::optional<QuantValues>> quant_tables;  // as they stand at the end of the parse
    // Per frame component, its quantisation table as it stood when the first scan naming the
    // component began: other readers dequantise a component with that table, whatever DQT
    // segments follow. Empty where no scan names the component, or where its table was not
    // defined when that scan began.
    std::vector<std::optional<QuantValues>> latched_quant;
    TableSlots dc_tables;
    TableSlots ac_tables;
    std::vector<ScanComponent> first_scan_components;
    std::vector<ScanInfo> scans;
    std::uint64_t entropy_start = 0;
    std::uint64_t eoi_offset = 0;
    bool jfif = false;                 // a "JFIF" APP0 segment of length 16 or more was read
    bool adobe = false;                // an "Adobe" APP14 segment of length 14 or more was read
    std::uint8_t adobe_transform = 0;  // its transform byte (0 RGB/CMYK, 1 YCbCr, 2 YCCK)
    // A three-component frame holds R, G and B as they are, not YCbCr: `stores_rgb` of the
    // markers met before the first scan. Every path that decodes such a frame reads this.
    bool stored_rgb = false;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t restart_interval = 0;
    bool has_restart_markers = false;
    bool progressive = false;
    std::uint8_t component_count = 0;
    std::uint8_t h_max = 0;
    std::uint8_t v_max = 0;
};

// Whether a three-component frame stores RGB as it is, decided as other readers decide it, in
// this order: a JFIF segment means YCbCr, whatever else the file holds; else an Adobe segment
// means RGB for transform 0 and YCbCr for any other; else the component ids 'R', 'G', 'B'
// mean RGB, and any other ids YCbCr. Reads `jfif`, `adobe`, `adobe_transform` and
// `components`; false for a frame of one or four components.
bool stores_rgb(const JpegInfo& info);

// The whole parse. A baseline frame ends at its first scan (the EOI is then searched for);
// a progressive frame reads every scan up to the EOI.
std::expected<JpegInfo, error::CodecError> parse_jpeg(std::span<const std::uint8_t> bytes);

// The byte at the cursor, advancing it; NeedMore "truncated JPEG byte field" past the end.
std::expected<std::uint8_t, error::CodecError> read_u8(std::span<const std::uint8_t> bytes, std::uint64_t& cursor);

// Offset of the first FF D9 pair at or after `start`; Malformed when there is none.
std::expected<std::uint64_t, error::CodecError> find_eoi(std::span<const std::uint8_t> bytes, std::uint64_t start);

// Offset of the 0xFF of the EOI marker reached from the marker at `at` by passing over, by
// their lengths, the segments that may stand between a scan's data and the EOI without
// changing that scan: DHT, DQT, DRI, DNL, DAC, APPn and COM (none included; runs of 0xFF
// before a code are fill bytes, and a length below 2 makes a segment of its four bytes), and
// TEM markers, which have no length. Their contents are not read: a DNL's height is not
// needed, the frame gives one, and arithmetic conditioning means nothing to a Huffman scan.
// nullopt when the bytes meet anything else first (another scan, another frame, data) or a
// segment runs past the input.
std::optional<std::uint64_t> eoi_after_segments(std::span<const std::uint8_t> bytes, std::uint64_t at);

}  // namespace pictor::codecs::jpeg::decode::parser
