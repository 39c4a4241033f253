#include "pictor/codecs/jpeg/encode/streaming_engine.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pictor/codecs/jpeg/encode/fdct.hpp"
#include "pictor/codecs/jpeg/encode/huffman/staged_bits.hpp"
#include "pictor/codecs/jpeg/encode/packet_kernels.hpp"
#include "pictor/codecs/jpeg/encode/raw_block_coder.hpp"
#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::jpeg::encode::streaming {

namespace {

using error::CodecError;

// Blocks side by side in a packet: eight, so that a 256-bit vector holds one coefficient of each.
constexpr std::size_t kPacketBlocks = 8;

// Eight rows of 64 samples from column x0 of rows y0..y0+7 into the eight-block packet:
// element (8 * i + x) * 8 + b holds row i, column 8 * b + x, minus 128.
PICTOR_CLONED(void, fetch_packet,
              (const SampleRows& rows, std::size_t x0, std::size_t y0, std::int32_t* __restrict packed),
              (rows, x0, y0, packed), noexcept) {
    std::uint8_t edge[kPacketBlocks * 8];
    for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t y = std::min(y0 + i, rows.last_row);
        const std::uint8_t* row = rows.data + (y - rows.first_row) * rows.stride;
        const std::uint8_t* src;
        if (x0 + sizeof edge <= rows.width) {
            src = row + x0;
        } else {
            // Past the right edge the row's last sample repeats.
            const std::size_t start = std::min(x0, rows.width - 1);
            const std::size_t n = std::min(rows.width - start, sizeof edge);
            std::memset(edge, row[rows.width - 1], sizeof edge);
            std::memcpy(edge, row + start, n);
            src = edge;
        }
        std::int32_t* dst = packed + 64 * i;
        packet::spread_row(src, dst, kPacketBlocks);
        packet::spread_row(src + 32, dst + 4, kPacketBlocks);
    }
}

// Quantises a transformed packet into eight blocks of 64 coefficients in zig-zag order: the
// 512 values are quantised in the packet's own (natural) order with lane-repeated divisors,
// and the transpose that separates the blocks reads its rows in zig-zag order.
PICTOR_CLONED_WIDE(void, quantize_to_zigzag,
              (const std::int32_t* __restrict packed, const std::uint32_t* __restrict half,
               const std::uint32_t* __restrict multiplier, const std::uint32_t* __restrict shift,
               std::int16_t* __restrict blocks),
              (packed, half, multiplier, shift, blocks), noexcept) {
    constexpr std::size_t kValues = 64 * kPacketBlocks;
    alignas(16) std::int16_t q[kValues];
    for (std::size_t i = 0; i < kValues; ++i) q[i] = packet::quantize_shift(packed[i], half[i], multiplier[i], shift[i]);
    packet::deinterleave_blocks_zigzag(q, blocks);
}

// The quantised blocks of one MCU row of a component, and what coding it needs.
struct ComponentRow {
    std::vector<std::int16_t> blocks;  // v block rows of `columns` blocks, 64 zig-zag values each
    std::size_t columns = 0;           // a multiple of kPacketBlocks
    // Quantiser of natural position n, block b at kPacketBlocks * n + b.
    std::array<std::uint32_t, 64 * kPacketBlocks> half{};
    std::array<std::uint32_t, 64 * kPacketBlocks> multiplier{};
    std::array<std::uint32_t, 64 * kPacketBlocks> shift{};
    RawClassTables tables{};
};

// Where the coded scan goes, and the coding state carried from one MCU row to the next. The
// bits are staged in a buffer of kStageBytes that is moved to the file whenever an MCU might
// not fit in what is left of it.
struct ScanSink {
    std::vector<std::uint8_t>* out = nullptr;
    std::uint8_t* stage = nullptr;
    std::uint8_t* stage_end = nullptr;
    huffman::StagedBits bits{nullptr};
    std::array<std::int32_t, 4> pred{};
    std::uint32_t countdown = 0;
    std::uint8_t next_marker = 0;
};

constexpr std::size_t kStageBytes = std::size_t{64} << 10;
// The most one MCU can write: ten blocks of at most 2,048 bits each (a block is at most 22
// bits of DC and 63 AC values of at most 27 bits: a 16-bit code and 11 magnitude bits, with
// ZRL and EOB shorter than what they stand for), so 320 words of at most kMaxPutBytes once
// stuffed, and before them a restart (the pending bits padded: one more word, then RSTn).
constexpr std::size_t kMcuRoom = (10 * 32 + 1) * huffman::StagedBits::kMaxPutBytes + 2;
static_assert(kStageBytes > 2 * kMcuRoom);

// Codes the MCUs of row r from the quantised blocks of `rows`. The bit state lives in locals
// for the whole row, so that the stores of the scan bytes (which may alias anything) do not
// force it through memory; compiled for the wider instruction sets too (bit scans and shifts
// without flags).
PICTOR_CLONED(void, code_mcu_row,
              (ScanSink& sink, const ScanLayout& layout, const std::array<ComponentRow, 4>& rows, std::size_t r),
              (sink, layout, rows, r), noexcept) {
    huffman::StagedBits bits = sink.bits;
    std::array<std::int32_t, 4> pred = sink.pred;
    std::uint32_t countdown = sink.countdown;
    for (std::size_t m = 0; m < layout.mcus_x; ++m) {
        if (static_cast<std::size_t>(sink.stage_end - bits.position()) < kMcuRoom) {
            sink.out->insert(sink.out->end(), sink.stage, bits.position());
            bits.moved_to(sink.stage);
        }
        // Before the first MCU of a restart interval: the scan is padded to a byte boundary,
        // RSTn follows (n cycling 0..7) and every predictor restarts at 0.
        if (layout.ri != 0 && countdown == 0) {
            bits.pad_to_byte();
            bits.put_raw_byte(0xFF);
            bits.put_raw_byte(static_cast<std::uint8_t>(0xD0 + sink.next_marker));
            sink.next_marker = static_cast<std::uint8_t>((sink.next_marker + 1) & 7);
            pred = {};
            countdown = layout.ri;
        }
        for (std::size_t c = 0; c < layout.count; ++c) {
            const Component& comp = layout.components[c];
            const ComponentRow& row = rows[c];
            for (std::size_t rv = 0; rv < comp.v; ++rv) {
                const std::size_t by = r * comp.v + rv;
                for (std::size_t ch = 0; ch < comp.h; ++ch) {
                    const std::size_t bx = m * comp.h + ch;
                    if (bx < comp.blocks_x && by < comp.blocks_y) {
                        code_block_into(bits, row.blocks.data() + (rv * row.columns + bx) * 64, pred[c], row.tables);
                    } else {
                        code_absent_block_into(bits, row.tables);
                    }
                }
            }
        }
        if (countdown > 0) --countdown;
    }
    sink.bits = bits;
    sink.pred = pred;
    sink.countdown = countdown;
}

}  // namespace

SampleRows whole_plane(std::span<const std::uint8_t> plane, std::size_t width, std::size_t height) {
    // A plane shorter than its size is a caller's bug, never input: stop rather than read past it.
    if (width == 0 || height == 0 || plane.size() / width < height) std::abort();
    return SampleRows{plane.data(), width, width, 0, height - 1};
}

void encode_scan(std::vector<std::uint8_t>& out, ScanLayout& layout,
                 const std::function<void(std::size_t, ScanLayout&)>& before_row) {
    std::array<ComponentRow, 4> rows;
    std::size_t block_slots = 0;
    for (std::size_t c = 0; c < layout.count; ++c) {
        const Component& comp = layout.components[c];
        ComponentRow& row = rows[c];
        row.columns = (layout.mcus_x * comp.h + kPacketBlocks - 1) / kPacketBlocks * kPacketBlocks;
        row.blocks.assign(comp.v * row.columns * 64, 0);
        for (std::size_t k = 0; k < 64; ++k) {
            for (std::size_t b = 0; b < kPacketBlocks; ++b) {
                const packet::ShiftDivisor d = packet::shift_divisor(comp.divisors->divisors[k]);
                row.half[kPacketBlocks * k + b] = d.half;
                row.multiplier[kPacketBlocks * k + b] = d.multiplier;
                row.shift[kPacketBlocks * k + b] = d.shift;
            }
        }
        row.tables = raw_class_tables(comp.table_class);
        block_slots += std::size_t{comp.h} * comp.v;
    }
    if (block_slots > 10) std::abort();  // a baseline MCU holds at most 10 blocks

    std::vector<std::uint8_t> stage(kStageBytes);
    ScanSink sink;
    sink.out = &out;
    sink.stage = stage.data();
    sink.stage_end = stage.data() + stage.size();
    sink.bits = huffman::StagedBits(stage.data());
    sink.countdown = layout.ri;
    alignas(32) std::int32_t packed[64 * kPacketBlocks];

    for (std::size_t r = 0; r < layout.mcus_y; ++r) {
        if (before_row) before_row(r, layout);
        // Transform and quantise every block the row's MCUs cover, eight at a time.
        for (std::size_t c = 0; c < layout.count; ++c) {
            const Component& comp = layout.components[c];
            ComponentRow& row = rows[c];
            for (std::size_t rv = 0; rv < comp.v; ++rv) {
                const std::size_t y0 = 8 * (r * comp.v + rv);
                std::int16_t* blocks = row.blocks.data() + rv * row.columns * 64;
                for (std::size_t p = 0; p < row.columns / kPacketBlocks; ++p) {
                    fetch_packet(comp.rows, 8 * kPacketBlocks * p, y0, packed);
                    fdct::fdct_islow_eight_coefficient_major_packed(std::span<std::int32_t, 512>(packed, 512));
                    quantize_to_zigzag(packed, row.half.data(), row.multiplier.data(), row.shift.data(),
                                       blocks + 64 * kPacketBlocks * p);
                }
            }
        }
        code_mcu_row(sink, layout, rows, r);
    }
    sink.bits.pad_to_byte();
    out.insert(out.end(), stage.data(), sink.bits.position());
}

std::expected<std::uint32_t, CodecError> restart_mcus(std::optional<std::uint32_t> rows, std::uint64_t mcus_x) {
    if (rows.value_or(0) == 0) return 0U;
    // Both factors are below 2^32, so the product fits 64 bits.
    const std::uint64_t product = std::uint64_t{*rows} * mcus_x;
    if (product > 65535) return std::unexpected(CodecError::parameter("JPEG restart interval exceeds 65535 MCUs"));
    return static_cast<std::uint32_t>(product);
}

std::expected<void, CodecError> write_headers(std::vector<std::uint8_t>& out, const HeaderFields& headers) {
    marker::write_soi(out);
    if (headers.adobe) {
        marker::write_adobe_app14(out);
    } else {
        marker::write_jfif_app0(out);
    }
    if (headers.exif != nullptr && headers.exif->has_value()) PICTOR_TRY(marker::write_exif_app1(out, **headers.exif));
    for (std::size_t t = 0; t < headers.tables.size(); ++t) {
        marker::write_dqt(out, static_cast<std::uint8_t>(t), headers.tables[t]);
    }
    marker::write_sof(out, 0xC0, headers.width, headers.height, headers.frame);
    static constexpr std::array<const tables::HuffmanDefinition*, 2> kDc = {&tables::kDcLuminance,
                                                                           &tables::kDcChrominance};
    static constexpr std::array<const tables::HuffmanDefinition*, 2> kAc = {&tables::kAcLuminance,
                                                                           &tables::kAcChrominance};
    for (std::size_t t = 0; t < headers.huffman_classes && t < 2; ++t) {
        const auto id = static_cast<std::uint8_t>(t);
        marker::write_dht(out, 0, id, kDc[t]->bits, kDc[t]->values);
        marker::write_dht(out, 1, id, kAc[t]->bits, kAc[t]->values);
    }
    if (headers.ri != 0) marker::write_dri(out, headers.ri);
    marker::write_sos(out, headers.scan, 0, 63, 0, 0);
    return {};
}

std::expected<std::vector<std::uint8_t>, CodecError> encode_file(
    const HeaderFields& headers, ScanLayout& layout, std::size_t reserve,
    const std::function<void(std::size_t, ScanLayout&)>& before_row) {
    std::vector<std::uint8_t> out;
    out.reserve(reserve);
    PICTOR_TRY(write_headers(out, headers));
    encode_scan(out, layout, before_row);
    marker::write_eoi(out);
    return out;
}

std::size_t reserve_size(std::size_t a, std::size_t b, std::size_t c) noexcept {
    // A first guess only (the vector grows past it): kept at most 4 GiB.
    constexpr std::size_t kCap = std::size_t{1} << 32;
    if (a != 0 && b > (kCap - c) / a) return kCap;
    return a * b + c;
}

}  // namespace pictor::codecs::jpeg::encode::streaming
