// A small baseline JPEG writer for the decoder tests: quantisation tables of ones by
// default, the standard Huffman tables for every component, and coefficient blocks chosen by
// the test, so that a file's decoded samples are known by construction. It also writes the
// odd layouts, restart patterns and broken streams that an encoder never produces.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "pictor/codecs/jpeg/tables.hpp"

namespace jpeg_test {

using Bytes = std::vector<std::uint8_t>;
using ZigzagBlock = std::array<std::int32_t, 64>;  // coefficients in zig-zag order

// Sampling factors h and v are packed as h << 4 | v in the frame header. tq selects the
// quantisation table. The defaults are 1x1 sampling and table 0.
struct Component {
    std::uint8_t id = 1;
    std::uint8_t h = 1;
    std::uint8_t v = 1;
    std::uint8_t tq = 0;
};

// Code of every symbol of a table (length 0 when absent), from its counts and symbols.
struct CodeTable {
    // Both arrays are indexed by symbol value, not by code order.
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> length{};
};

// Canonical code assignment: codes of one length are consecutive, and moving to the next length
// shifts the running code left. With no code of length 1, one of length 2 and two of length 3, the
// codes are 00, 010 and 011. k walks values in order, so symbols get codes in listing order.
inline CodeTable code_table(const pictor::codecs::jpeg::tables::HuffmanDefinition& definition) {
    CodeTable t;
    std::uint32_t code = 0;
    std::size_t k = 0;
    for (std::uint32_t len = 1; len <= 16; ++len) {
        for (std::uint32_t i = 0; i < definition.bits[len - 1]; ++i, ++k, ++code) {
            t.code[definition.values[k]] = static_cast<std::uint16_t>(code);
            t.length[definition.values[k]] = static_cast<std::uint8_t>(len);
        }
        code <<= 1;
    }
    return t;
}

// Entropy-coded bytes with 0xFF stuffing; flush pads with 1-bits.
class BitWriter {
public:
    // Holds a reference to out, so out must outlive the writer.
    explicit BitWriter(Bytes& out) : out_(out) {}
    void put(std::uint32_t value, std::uint32_t length) {
        // Writes bits most significant first, from bit length - 1 down to bit 0.
        for (std::uint32_t i = length; i-- > 0;) {
            acc_ = (acc_ << 1) | ((value >> i) & 1);
            if (++n_ == 8) emit();
        }
    }
    void flush() {
        while (n_ != 0) put(1, 1);
    }

private:
    void emit() {
        const auto b = static_cast<std::uint8_t>(acc_);
        out_.push_back(b);
        // A data byte 0xFF is followed by a 0x00 so that it is not read as a marker.
        if (b == 0xFF) out_.push_back(0x00);
        acc_ = 0;
        n_ = 0;
    }
    Bytes& out_;
    std::uint32_t acc_ = 0;
    std::uint32_t n_ = 0;
};

inline std::uint32_t category(std::int32_t v) {
    // The number of bits in |v|. For example, 0 gives 0, -1 gives 1, and 5 or -5 gives 3.
    std::uint32_t m = static_cast<std::uint32_t>(v < 0 ? -v : v);
    std::uint32_t s = 0;
    while (m != 0) {
        ++s;
        m >>= 1;
    }
    return s;
}

inline void put_value(BitWriter& w, std::int32_t v, std::uint32_t s) {
    if (s == 0) return;
    // A negative value is stored as v + 2^s - 1 in s bits. For example, -5 with s = 3 gives 2
    // (010), while 5 gives 101.
    const std::uint32_t bits = v >= 0 ? static_cast<std::uint32_t>(v)
                                      : static_cast<std::uint32_t>(v + static_cast<std::int32_t>((1u << s) - 1));
    w.put(bits & ((1u << s) - 1), s);
}

struct Writer {
    std::uint16_t width = 8;
    std::uint16_t height = 8;
    std::vector<Component> components = {Component{}};
    // All-ones tables make a dequantised coefficient equal the coded one.
    std::array<std::uint16_t, 64> quant = [] {
        std::array<std::uint16_t, 64> q;
        q.fill(1);
        return q;
    }();
    // The frame header's marker code, so other SOF kinds can be written with the same layout.
    std::uint8_t sof = 0xC0;
    // 0 writes no DRI segment and no restart intervals.
    std::uint16_t restart_interval = 0;
    // When false, the writer still flushes and resets predictors at each interval but leaves out
    // the RST markers.
    bool write_restart_markers = true;
    bool adobe = false;
    std::uint8_t adobe_transform = 0;
    std::vector<std::size_t> scan;  // component indices; empty = all in frame order
    std::vector<std::uint8_t> dqt_ids = {0, 1, 2, 3};  // quantisation tables written (all equal to `quant`)
    std::uint8_t scan_tables = 0x00;                   // Td << 4 | Ta of every scan component
    // The block of component c at block column bx, row by of its own grid (zig-zag order).
    std::function<ZigzagBlock(std::size_t c, std::uint32_t bx, std::uint32_t by)> block =
        [](std::size_t, std::uint32_t, std::uint32_t) { return ZigzagBlock{}; };
    Bytes extra_before_eoi;  // bytes put between the scan's data and the EOI

    // At least 1, even with no components.
    std::uint8_t h_max() const {
        std::uint8_t m = 1;
        for (const auto& c : components) m = std::max(m, c.h);
        return m;
    }
    std::uint8_t v_max() const {
        std::uint8_t m = 1;
        for (const auto& c : components) m = std::max(m, c.v);
        return m;
    }

    // The big-endian length includes its own two bytes.
    static void segment(Bytes& out, std::uint8_t marker, const Bytes& payload) {
        out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
                               static_cast<std::uint8_t>(payload.size() + 2)});
        out.insert(out.end(), payload.begin(), payload.end());
    }

    static void dht(Bytes& out, std::uint8_t class_id,
                    const pictor::codecs::jpeg::tables::HuffmanDefinition& definition) {
        Bytes p = {class_id};
        p.insert(p.end(), definition.bits.begin(), definition.bits.end());
        p.insert(p.end(), definition.values.begin(), definition.values.end());
        segment(out, 0xC4, p);
    }

    // Everything up to and including the SOS header.
    Bytes headers() const {
        // Order: SOI, optional APP14, DQTs, SOF, DHTs, optional DRI, SOS.
        Bytes out = {0xFF, 0xD8};
        if (adobe) segment(out, 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, adobe_transform});
        for (std::uint8_t id : dqt_ids) {
            Bytes p = {id};
            // quant is read through kZigzag. Every table in dqt_ids gets the same values, each cut
            // to 8 bits.
            for (std::size_t k = 0; k < 64; ++k) p.push_back(static_cast<std::uint8_t>(quant[pictor::codecs::jpeg::tables::kZigzag[k]]));
            segment(out, 0xDB, p);
        }
        Bytes f = {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                   static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width),
                   static_cast<std::uint8_t>(components.size())};
        for (const auto& c : components) f.insert(f.end(), {c.id, static_cast<std::uint8_t>(c.h << 4 | c.v), c.tq});
        segment(out, sof, f);
        // Only table 0 of each class is defined, so a scan_tables value other than 0x00 names a
        // table the file lacks.
        dht(out, 0x00, pictor::codecs::jpeg::tables::kDcLuminance);
        dht(out, 0x10, pictor::codecs::jpeg::tables::kAcLuminance);
        if (restart_interval != 0) {
            segment(out, 0xDD, {static_cast<std::uint8_t>(restart_interval >> 8), static_cast<std::uint8_t>(restart_interval)});
        }
        const auto list = scan_list();
        Bytes s = {static_cast<std::uint8_t>(list.size())};
        for (std::size_t c : list) s.insert(s.end(), {components[c].id, scan_tables});
        // Spectral range 0 to 63 with no approximation: a full baseline scan.
        s.insert(s.end(), {0, 63, 0});
        segment(out, 0xDA, s);
        return out;
    }

    std::vector<std::size_t> scan_list() const {
        if (!scan.empty()) return scan;
        std::vector<std::size_t> all;
        for (std::size_t i = 0; i < components.size(); ++i) all.push_back(i);
        return all;
    }

    // The entropy-coded data of the scan (with restart markers when asked for).
    Bytes entropy() const {
        Bytes out;
        BitWriter w(out);
        const CodeTable dc = code_table(pictor::codecs::jpeg::tables::kDcLuminance);
        const CodeTable ac = code_table(pictor::codecs::jpeg::tables::kAcLuminance);
        const auto list = scan_list();
        const std::uint32_t hm = h_max(), vm = v_max();
        // A one-component scan is non-interleaved, with one block per unit over the component's
        // own grid. An interleaved unit covers 8 * hm by 8 * vm pixels.
        const bool single = list.size() == 1;
        std::uint32_t across, rows;
        if (single) {
            const auto& c = components[list[0]];
            // For example, width 17 with c.h 1 and hm 2 gives (17 + 1) / 2 = 9 samples, so (9 + 7)
            // / 8 = 2 blocks across.
            across = ((width * c.h + hm - 1) / hm + 7) / 8;
            rows = ((height * c.v + vm - 1) / vm + 7) / 8;
        } else {
            across = (width + 8 * hm - 1) / (8 * hm);
            rows = (height + 8 * vm - 1) / (8 * vm);
        }
        // One DC predictor per component index. Each starts at 0 and is reset at every restart.
        std::vector<std::int32_t> pred(components.size(), 0);
        const auto code_block = [&](std::size_t ci, std::uint32_t bx, std::uint32_t by) {
            const ZigzagBlock b = block(ci, bx, by);
            const std::int32_t diff = b[0] - pred[ci];
            pred[ci] = b[0];
            const std::uint32_t s = category(diff);
            // The DC symbol is the difference's category, followed by that many extra bits.
            w.put(dc.code[s], dc.length[s]);
            put_value(w, diff, s);
            std::uint32_t run = 0;
            for (std::size_t k = 1; k < 64; ++k) {
                if (b[k] == 0) {
                    ++run;
                    continue;
                }
                // Every full 16 zeros before a nonzero coefficient becomes a 0xF0 symbol. For
                // example, 20 zeros then 3 gives one 0xF0, then symbol 0x42.
                while (run > 15) {
                    w.put(ac.code[0xF0], ac.length[0xF0]);
                    run -= 16;
                }
                const std::uint32_t sz = category(b[k]);
                const std::uint8_t sym = static_cast<std::uint8_t>(run << 4 | sz);
                w.put(ac.code[sym], ac.length[sym]);
                put_value(w, b[k], sz);
                run = 0;
            }
            // End-of-block is written only when zeros trail the last nonzero coefficient.
            if (run != 0) w.put(ac.code[0x00], ac.length[0x00]);
        };
        const std::uint32_t total = across * rows;
        std::uint32_t rst = 0;
        for (std::uint32_t i = 0; i < total; ++i) {
            // Before each restart_interval-th unit except the first, the writer byte-aligns,
            // writes RST0 to RST7 in turn and resets predictors. For example, interval 2 over 5
            // units puts RST0 before unit 2 and RST1 before unit 4.
            if (restart_interval != 0 && i != 0 && i % restart_interval == 0) {
                w.flush();
                if (write_restart_markers) out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(0xD0 + (rst++ & 7))});
                std::fill(pred.begin(), pred.end(), 0);
            }
            const std::uint32_t mr = i / across, mc = i % across;
            for (std::size_t ci : list) {
                if (single) {
                    code_block(ci, mc, mr);
                    continue;
                }
                const auto& c = components[ci];
                // Within a unit each component writes v rows of h blocks, at block column mc * h +
                // h and block row mr * v + v of its own grid.
                for (std::uint32_t v = 0; v < c.v; ++v) {
                    for (std::uint32_t h = 0; h < c.h; ++h) code_block(ci, mc * c.h + h, mr * c.v + v);
                }
            }
        }
        // Pads the last partial byte before anything else is appended.
        w.flush();
        return out;
    }

    Bytes build() const {
        Bytes out = headers();
        const Bytes data = entropy();
        out.insert(out.end(), data.begin(), data.end());
        // extra_before_eoi follows the padded scan data directly, before EOI.
        out.insert(out.end(), extra_before_eoi.begin(), extra_before_eoi.end());
        out.insert(out.end(), {0xFF, 0xD9});
        return out;
    }
};

// A block whose only coefficient is the DC term.
inline ZigzagBlock dc_block(std::int32_t dc) {
    ZigzagBlock b{};
    b[0] = dc;
    return b;
}

// The sample of a DC-only block with table entry q: ((dc * q + 4) >> 3) + 128, clamped.
inline std::uint8_t dc_sample(std::int32_t dc, std::int32_t q = 1) {
    // A DC-only block decodes to a flat sample. The DC term is scaled by 1/8 with rounding and
    // shifted up by 128; >> on negatives floors. For example, dc 80 gives (84 >> 3) + 128 = 138,
    // and dc -80 gives (-76 >> 3) + 128 = 118.
    const std::int32_t p = dc * q;
    const std::int32_t s = ((p + 4) >> 3) + 128;
    return static_cast<std::uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s));
}

}  // namespace jpeg_test
