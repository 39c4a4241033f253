#include "pictor/codecs/jpeg/encode/progressive.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pictor/codecs/jpeg/encode/front.hpp"
#include "pictor/codecs/jpeg/tables.hpp"

namespace {

using namespace pictor::codecs::jpeg::encode;
using pictor::codecs::error::CodecError;
using Events = std::vector<ProgressiveEvent>;
using Bytes = std::vector<std::uint8_t>;

ProgressiveEvent sym(std::uint8_t s, std::uint8_t slot = 0) { return ProgressiveEvent::sym(s, slot); }
ProgressiveEvent bits(std::uint32_t n, std::uint32_t v) { return ProgressiveEvent::bits(n, v); }

// A component of bx x by zero blocks with the given factors and table slots.
CompData component(std::size_t bx, std::size_t by, std::uint8_t h = 1, std::uint8_t v = 1, std::uint8_t slot = 0,
                   std::uint8_t id = 1) {
    CompData c;
    c.blocks.assign(bx * by, CoefficientBlock{});
    c.blocks_x = bx;
    c.blocks_y = by;
    c.h = h;
    c.v = v;
    c.tq = c.td = c.ta = slot;
    c.id = id;
    return c;
}

// Sets the coefficient at zig-zag position k.
void set_zz(CompData& c, std::size_t block, std::size_t k, std::int16_t value) {
    c.blocks[block][pictor::codecs::jpeg::tables::kZigzag[k]] = value;
}

Events events_of(const std::vector<CompData>& comps, const ScanStep& scan) {
    auto plain = progressive_scan_events(comps, scan, nullptr);
    EXPECT_TRUE(plain.has_value());
    // Counting work on a token changes nothing in the events.
    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
    ProgressiveBudget budget{&token};
    auto counted = progressive_scan_events(comps, scan, &budget);
    EXPECT_TRUE(counted.has_value());
    EXPECT_EQ(*counted, *plain);
    return *plain;
}

TEST(JpegProgressiveScript, ColourAndGreyScripts) {
    const std::vector<ScanStep> colour = {
        {{0, 1, 2}, 0, 0, 0, 1}, {{0}, 1, 5, 0, 2},  {{2}, 1, 63, 0, 1}, {{1}, 1, 63, 0, 1},     {{0}, 6, 63, 0, 2},
        {{0}, 1, 63, 2, 1},      {{0, 1, 2}, 0, 0, 1, 0}, {{2}, 1, 63, 1, 0}, {{1}, 1, 63, 1, 0}, {{0}, 1, 63, 1, 0},
    };
    const std::vector<ScanStep> grey = {{{0}, 0, 0, 0, 1},  {{0}, 1, 5, 0, 2}, {{0}, 6, 63, 0, 2},
                                        {{0}, 1, 63, 2, 1}, {{0}, 0, 0, 1, 0}, {{0}, 1, 63, 1, 0}};
    EXPECT_EQ(default_progression_script(3), colour);
    for (const std::uint8_t n : {0, 1, 2, 4}) EXPECT_EQ(default_progression_script(n), grey) << int{n};
}

TEST(JpegProgressiveEvents, DcScans) {
    std::vector<CompData> grey = {component(1, 1)};
    grey[0].blocks[0][0] = -3;
    // First scan, Al 1: -3 >> 1 = -2, difference -2: category 2, bits 01.
    EXPECT_EQ(events_of(grey, {{0}, 0, 0, 0, 1}), (Events{sym(2), bits(2, 1)}));
    // Refinement, Al 0: bit 0 of -3 in two's complement.
    EXPECT_EQ(events_of(grey, {{0}, 0, 0, 1, 0}), (Events{bits(1, 1)}));

    // 4:2:0, 17 x 17: Y 3 x 3 blocks in 2 x 2 MCUs, chroma 2 x 2. MCU (1, 1) holds Y block
    // (2, 2) and three dummies, which repeat the DC of block (2, 2).
    std::vector<CompData> yuv = {component(3, 3, 2, 2, 0, 1), component(2, 2, 1, 1, 1, 2), component(2, 2, 1, 1, 1, 3)};
    for (std::size_t i = 0; i < 9; ++i) yuv[0].blocks[i][0] = static_cast<std::int16_t>(4 * i + 1);
    const Events first = events_of(yuv, {{0, 1, 2}, 0, 0, 0, 1});
    const Events refine = events_of(yuv, {{0, 1, 2}, 0, 0, 1, 0});
    // Each MCU carries 4 + 1 + 1 blocks: six refinement bits per MCU.
    ASSERT_EQ(refine.size(), 4u * 6);
    // MCU (1, 1) is the last: Y (2,2), three dummies, Cb, Cr.
    const Events last(refine.end() - 6, refine.end());
    EXPECT_EQ(last, (Events{bits(1, 1), bits(1, 1), bits(1, 1), bits(1, 1), bits(1, 0), bits(1, 0)}));
    // In the first scan the dummies are difference-0 symbols of the luma slot.
    EXPECT_EQ(Events(first.end() - 5, first.end()), (Events{sym(0), sym(0), sym(0), sym(0, 1), sym(0, 1)}));
}

TEST(JpegProgressiveEvents, AcFirstEndOfBandRuns) {
    // Three empty bands, then a value at Ss: the run of three is written first, its low bit;
    // the fourth band ends in zeros and joins a run of one, written at the end of the scan.
    std::vector<CompData> c = {component(4, 1)};
    set_zz(c[0], 3, 1, 5);
    EXPECT_EQ(events_of(c, {{0}, 1, 63, 0, 0}), (Events{sym(0x10), bits(1, 3), sym(0x03), bits(3, 5), sym(0x00)}));

    // A negative value: the complement of its magnitude; the band ending on it needs no EOB.
    std::vector<CompData> d = {component(1, 1)};
    set_zz(d[0], 0, 5, -6);
    set_zz(d[0], 0, 30, 1);
    EXPECT_EQ(events_of(d, {{0}, 1, 5, 0, 1}), (Events{sym(0x42), bits(2, 0)}));
    // 24 zeros before position 30: one ZRL; band to 63 ends with an EOB run of 1.
    EXPECT_EQ(events_of(d, {{0}, 6, 63, 0, 0}), (Events{sym(0xF0), sym(0x81), bits(1, 1), sym(0x00)}));

    // 32,767 empty blocks: EOB14 and its 14 bits right after the last of them.
    std::vector<CompData> big = {component(32768, 1)};
    set_zz(big[0], 32767, 1, 1);
    EXPECT_EQ(events_of(big, {{0}, 1, 63, 0, 0}), (Events{sym(0xE0), bits(14, 32767), sym(0x01), bits(1, 1), sym(0x00)}));
}

TEST(JpegProgressiveEvents, AcRefinementCorrectionBits) {
    // Only an old coefficient (a = 3): no symbol; its bit waits for the run's EOB.
    std::vector<CompData> c = {component(2, 1)};
    set_zz(c[0], 0, 4, 6);
    EXPECT_EQ(events_of(c, {{0}, 1, 63, 2, 1}), (Events{sym(0x10), bits(1, 2), bits(1, 1)}));

    // 20 zeros, then a new coefficient at 21: ZRL, run 4 size 1, sign.
    std::vector<CompData> n = {component(1, 1)};
    set_zz(n[0], 0, 21, -1);
    EXPECT_EQ(events_of(n, {{0}, 1, 63, 1, 0}), (Events{sym(0xF0), sym(0x41), bits(1, 0), sym(0x00)}));
    // An old coefficient there instead, and nothing new after it: no ZRL, the bit waits.
    std::vector<CompData> o = {component(1, 1)};
    set_zz(o[0], 0, 21, 3);
    EXPECT_EQ(events_of(o, {{0}, 1, 63, 1, 0}), (Events{sym(0x00), bits(1, 1)}));
    // Old bits before a new coefficient follow its sign bit.
    std::vector<CompData> m = {component(1, 1)};
    set_zz(m[0], 0, 1, 2);
    set_zz(m[0], 0, 2, 3);
    set_zz(m[0], 0, 4, 1);
    EXPECT_EQ(events_of(m, {{0}, 1, 63, 1, 0}),
              (Events{sym(0x11), bits(1, 1), bits(1, 0), bits(1, 1), sym(0x00)}));
}

TEST(JpegProgressiveEvents, ManyWaitingCorrectionBitsAreFlushed) {
    // Every block carries 63 old coefficients (a = 3) and nothing new: after 15 blocks 945
    // bits wait, more than 937, so the run of 15 is written with them.
    std::vector<CompData> c = {component(16, 1)};
    for (auto& b : c[0].blocks) b.fill(3);
    const Events e = events_of(c, {{0}, 1, 63, 1, 0});
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[0], sym(0x30));
    EXPECT_EQ(e[1], bits(3, 15));
    EXPECT_EQ(e.size(), 2u + 15 * 63 + 1 + 63);
}

// Marker segments after the SOF2: (marker, payload).
std::vector<std::pair<std::uint8_t, Bytes>> segments_after_sof(const Bytes& file) {
    std::vector<std::pair<std::uint8_t, Bytes>> out;
    std::size_t p = 2;
    bool seen_sof = false;
    while (p + 4 <= file.size() && file[p] == 0xFF) {
        const std::uint8_t m = file[p + 1];
        if (m == 0xD9) break;
        const std::size_t len = std::size_t{file[p + 2]} << 8 | file[p + 3];
        const Bytes payload(file.begin() + static_cast<std::ptrdiff_t>(p + 4),
                            file.begin() + static_cast<std::ptrdiff_t>(p + 2 + len));
        if (seen_sof) out.emplace_back(m, payload);
        seen_sof = seen_sof || m == 0xC2;
        p += 2 + len;
        if (m == 0xDA) {  // skip the entropy-coded data
            while (p + 1 < file.size() && !(file[p] == 0xFF && file[p + 1] != 0x00)) ++p;
        }
    }
    return out;
}

TEST(JpegProgressiveDriver, TableAndScanHeaders) {
    struct Case {
        pictor::types::ImageMode mode;
        std::vector<std::string> layout;  // per segment: "DHT <class><id>" or "SOS <hex payload>"
    };
    const auto hex = [](const Bytes& b) {
        std::string s;
        char buf[4];
        for (const auto v : b) {
            std::snprintf(buf, sizeof buf, "%02X", v);
            s += buf;
        }
        return s;
    };
    const Case cases[] = {
        {pictor::types::ImageMode::L8,
         {"DHT 00", "SOS 010100000001", "DHT 10", "SOS 010100010502", "DHT 10", "SOS 010100063F02", "DHT 10",
          "SOS 010100013F21", "SOS 010100000010", "DHT 10", "SOS 010100013F10"}},
        {pictor::types::ImageMode::Rgb8,
         {"DHT 00", "DHT 01", "SOS 03010002100310000001", "DHT 10", "SOS 010100010502", "DHT 11",
          "SOS 010301013F01", "DHT 11", "SOS 010201013F01", "DHT 10", "SOS 010100063F02", "DHT 10",
          "SOS 010100013F21", "SOS 03010002000300000010", "DHT 11", "SOS 010301013F10", "DHT 11",
          "SOS 010201013F10", "DHT 10", "SOS 010100013F10"}},
    };
    for (const Case& c : cases) {
        pictor::types::DecodedImage img;
        img.width = 37;
        img.height = 21;
        img.mode = c.mode;
        img.color_type = pictor::types::color_type_for(c.mode);
        const std::size_t channels = c.mode == pictor::types::ImageMode::Rgb8 ? 3 : 1;
        img.pixels.resize(37 * 21 * channels, 0);
        for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
        JpegEncodeOptions o;
        o.progressive = true;
        const auto plain = encode_with_token(img, o, nullptr);
        ASSERT_TRUE(plain.has_value());
        std::vector<std::string> layout;
        for (const auto& [m, payload] : segments_after_sof(*plain)) {
            if (m == 0xC4) layout.push_back("DHT " + hex({payload[0]}));
            if (m == 0xDA) layout.push_back("SOS " + hex(payload));
            EXPECT_NE(m, 0xDD) << "a progressive file has no DRI";
        }
        EXPECT_EQ(layout, c.layout);
        // Neither the optimise nor the restart option changes the file.
        JpegEncodeOptions same = o;
        same.optimize = true;
        same.restart_interval = 2;
        EXPECT_EQ(encode_with_token(img, same, nullptr).value(), *plain);
        // A budget exhausted at the first unit of the first scan stops the encode.
        std::uint64_t units = 0;
        {
            const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
            ASSERT_EQ(encode_with_token(img, o, &token).value(), *plain);
            units = token.tick();
        }
        const pictor::WorkBudgetToken tight(units - 1, pictor::ResourceLimit::EncodeWorkUnits);
        const auto r = encode_with_token(img, o, &tight);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), CodecError::Kind::WorkBudgetExceeded);
    }
}

}  // namespace
