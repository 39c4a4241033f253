// Progressive decoding from hand-made files: each scan's entropy-coded bits are written
// here symbol by symbol, so the coefficients every rule must produce are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pictor/codecs/jpeg/decode/idct.hpp"
#include "pictor/codecs/jpeg/decode/parser.hpp"
#include "pictor/codecs/jpeg/decode/progressive.hpp"
#include "pictor/codecs/jpeg/tables.hpp"
#include "pictor/overwrite_vector.hpp"
#include "tests/pictor/codecs/jpeg/jpeg_test_writer.hpp"

namespace {

using namespace pictor::codecs::jpeg::decode;
using pictor::codecs::error::CodecError;
using pictor::codecs::jpeg::tables::kZigzag;
using jpeg_test::BitWriter;
using Bytes = std::vector<std::uint8_t>;

// A table whose symbols all have 5-bit codes: symbol i of the list has code i.
struct FlatTable {
    std::vector<std::uint8_t> symbols;
    void put(BitWriter& w, std::uint8_t symbol) const {
        for (std::uint32_t i = 0; i < symbols.size(); ++i) {
            if (symbols[i] == symbol) return w.put(i, 5);
        }
        ADD_FAILURE() << "symbol " << int{symbol} << " not in the table";
    }
    Bytes dht(std::uint8_t class_id) const {
        Bytes p = {class_id};
        for (int len = 1; len <= 16; ++len) p.push_back(len == 5 ? static_cast<std::uint8_t>(symbols.size()) : 0);
        p.insert(p.end(), symbols.begin(), symbols.end());
        return p;
    }
};

const FlatTable kDc = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
const FlatTable kAc = {{0x00, 0x01, 0x02, 0x03, 0x11, 0x21, 0x41, 0xE0, 0xF0, 0x10, 0x20}};

struct Scan {
    Scan(std::vector<std::uint8_t> i, std::uint8_t s0, std::uint8_t s1, std::uint8_t h, std::uint8_t l,
         std::function<void(BitWriter&)> b, std::uint8_t t = 0x00)
        : ids(std::move(i)), ss(s0), se(s1), ah(h), al(l), bits(std::move(b)), tables(t) {}
    std::vector<std::uint8_t> ids;  // component ids, tables 0/0 unless `tables` says otherwise
    std::uint8_t ss, se, ah, al;
    std::function<void(BitWriter&)> bits;
    std::uint8_t tables;
    std::vector<Bytes> restart_segments;  // when set, written instead of `bits`, with RSTn between
    Bytes before;                         // segments written before the scan's header
};

struct ProgressiveFile {
    std::uint16_t width = 8, height = 8;
    std::vector<jpeg_test::Component> components = {jpeg_test::Component{}};
    std::uint8_t quant = 1;
    std::uint16_t restart_interval = 0;
    bool adobe = false;
    bool eoi = true;
    std::vector<Scan> scans;
    Bytes before_eoi;  // segments written after the last scan's data

    Bytes build() const {
        Bytes out = {0xFF, 0xD8};
        using W = jpeg_test::Writer;
        if (adobe) W::segment(out, 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0});
        Bytes q = {0};
        q.insert(q.end(), 64, quant);
        W::segment(out, 0xDB, q);
        Bytes f = {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                   static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width),
                   static_cast<std::uint8_t>(components.size())};
        for (const auto& c : components) f.insert(f.end(), {c.id, static_cast<std::uint8_t>(c.h << 4 | c.v), c.tq});
        W::segment(out, 0xC2, f);
        W::segment(out, 0xC4, kDc.dht(0x00));
        W::segment(out, 0xC4, kAc.dht(0x10));
        if (restart_interval != 0) {
            W::segment(out, 0xDD, {static_cast<std::uint8_t>(restart_interval >> 8),
                                   static_cast<std::uint8_t>(restart_interval)});
        }
        for (const Scan& s : scans) {
            out.insert(out.end(), s.before.begin(), s.before.end());
            Bytes h = {static_cast<std::uint8_t>(s.ids.size())};
            for (const auto id : s.ids) h.insert(h.end(), {id, s.tables});
            h.insert(h.end(), {s.ss, s.se, static_cast<std::uint8_t>(s.ah << 4 | s.al)});
            W::segment(out, 0xDA, h);
            if (!s.restart_segments.empty()) {
                for (std::size_t i = 0; i < s.restart_segments.size(); ++i) {
                    if (i != 0) out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(0xD0 + (i - 1) % 8)});
                    out.insert(out.end(), s.restart_segments[i].begin(), s.restart_segments[i].end());
                }
            } else {
                BitWriter w(out);
                if (s.bits) s.bits(w);
                w.flush();
            }
        }
        out.insert(out.end(), before_eoi.begin(), before_eoi.end());
        if (eoi) out.insert(out.end(), {0xFF, 0xD9});
        return out;
    }
};

std::expected<std::vector<progressive::CoefficientStore>, CodecError> scans_of(const Bytes& file) {
    auto info = parser::parse_jpeg(file);
    if (!info) return std::unexpected(info.error());
    return progressive::decode_progressive_scans(*info, file, nullptr);
}

std::expected<pictor::types::DecodedImage, CodecError> image_of(const Bytes& file) {
    auto info = parser::parse_jpeg(file);
    if (!info) return std::unexpected(info.error());
    return progressive::progressive_reconstruct(*info, file, nullptr);
}

// Bits of a run of 5-bit symbols and raw fields: {symbol} or {value, length} pairs.
std::function<void(BitWriter&)> dc_symbols(std::vector<std::pair<std::uint8_t, std::pair<std::uint32_t, std::uint32_t>>> s) {
    return [s](BitWriter& w) {
        for (const auto& [sym, field] : s) {
            kDc.put(w, sym);
            if (field.second != 0) w.put(field.first, field.second);
        }
    };
}

TEST(JpegProgressiveScans, DcFirstAndRefinement) {
    ProgressiveFile f;
    // Al 1, category 2, bits 11: difference 3, stored 6; a refinement with Al 0 reading 1 makes 7.
    f.scans = {{{1}, 0, 0, 0, 1, dc_symbols({{2, {3, 2}}})}, {{1}, 0, 0, 1, 0, [](BitWriter& w) { w.put(1, 1); }}};
    auto s = scans_of(f.build());
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->at(0).get(0, 0), 7);
    // A refinement before any first scan sets bit Al of a zero coefficient.
    ProgressiveFile r;
    r.scans = {{{1}, 0, 0, 1, 3, [](BitWriter& w) { w.put(1, 1); }}};
    s = scans_of(r.build());
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->at(0).get(0, 0), 8);
}

TEST(JpegProgressiveScans, DcCategories) {
    struct Case {
        std::uint8_t category;
        std::uint32_t bits;
        bool ok;
        std::int32_t value;
    };
    for (const Case c : {Case{15, 0, true, -32767}, Case{15, 0x4000, true, 16384}, Case{12, 0xFFF, true, 4095},
                         Case{16, 0, false, 0}}) {
        ProgressiveFile f;
        f.scans = {{{1}, 0, 0, 0, 0, dc_symbols({{c.category, {c.bits, c.category == 16 ? 0u : c.category}}})}};
        auto s = scans_of(f.build());
        ASSERT_EQ(s.has_value(), c.ok) << int{c.category};
        if (c.ok) {
            EXPECT_EQ(s->at(0).get(0, 0), c.value);
        } else {
            EXPECT_EQ(s.error().message(), "invalid progressive JPEG DC coefficient category");
        }
    }
}

TEST(JpegProgressiveScans, AcRefinementRules) {
    // First scan, Al 1: -2 at position 1 and 3 at position 2, stored -4 and 6.
    // Refinement, Al 1 (bit value 2): a new coefficient at 3 (sign 1) after correction bits
    // 1 and 1: -4 becomes -6, 6 already has the bit and stays. The second block gets a new
    // coefficient of sign 0 at position 1.
    ProgressiveFile f;
    f.width = 16;
    const auto first = [](BitWriter& w) {
        kAc.put(w, 0x02);
        w.put(1, 2);  // -2
        kAc.put(w, 0x02);
        w.put(3, 2);  // 3
        kAc.put(w, 0x00);
        kAc.put(w, 0x00);  // second block: nothing
    };
    const auto refine = [](BitWriter& w) {
        kAc.put(w, 0x01);
        w.put(1, 1);  // new +
        w.put(1, 1);  // correction of -4
        w.put(1, 1);  // correction of 6; position 3 ends the band
        kAc.put(w, 0x01);
        w.put(0, 1);  // block 2: new - at position 1
        kAc.put(w, 0x00);
    };
    f.scans = {{{1}, 1, 3, 0, 1, first}, {{1}, 1, 3, 1, 1, refine}};
    auto s = scans_of(f.build());
    ASSERT_TRUE(s.has_value()) << s.error();
    const auto& st = s->at(0);
    EXPECT_EQ(st.get(0, 1), -6);
    EXPECT_EQ(st.get(0, 2), 6);
    EXPECT_EQ(st.get(0, 3), 2);
    EXPECT_EQ(st.get(1, 1), -2);
    EXPECT_EQ(st.get(1, 2), 0);
}

TEST(JpegProgressiveScans, EndOfBandRunsAndEmptyBands) {
    // 128 x 257 blocks: EOB14 with all 14 bits set covers blocks 0..32766; block 32767 then
    // reads a value.
    ProgressiveFile f;
    f.width = 1024;
    f.height = 2056;
    f.scans = {{{1}, 1, 63, 0, 0, [](BitWriter& w) {
                    kAc.put(w, 0xE0);
                    w.put(0x3FFF, 14);
                    kAc.put(w, 0x01);
                    w.put(1, 1);
                }},
               // Ss > Se: nothing is decoded, whatever the data holds.
               {{1}, 5, 4, 0, 0, [](BitWriter& w) {
                    kAc.put(w, 0x01);
                    w.put(1, 1);
                }}};
    auto s = scans_of(f.build());
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->at(0).get(32766, 1), 0);
    EXPECT_EQ(s->at(0).get(32767, 1), 1);
    for (std::size_t b : {0u, 32768u}) {
        for (int k = 0; k < 64; ++k) ASSERT_EQ(s->at(0).get(b, static_cast<std::uint32_t>(k)), 0) << b << " " << k;
    }

    // Work units: one at entry, one per scan, one after every 1024th unit decoded: 31 in the
    // first scan (its data runs out in unit 32767), 32 in the second (32896 units).
    const Bytes file = f.build();
    const auto info = parser::parse_jpeg(file);
    ASSERT_TRUE(info.has_value());
    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
    ASSERT_TRUE(progressive::progressive_reconstruct(*info, file, &token).has_value());
    EXPECT_EQ(token.tick(), 1u + 2 + 31 + 32);
    const pictor::WorkBudgetToken tight(65, pictor::ResourceLimit::DecodeWorkUnits);
    const auto r = progressive::progressive_reconstruct(*info, file, &tight);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), CodecError::Kind::WorkBudgetExceeded);
}

TEST(JpegProgressiveScans, RefinementRunPassesOverIdleBlocks) {
    // Luma 2x1 over 24 x 8 pixels: three blocks across in the scan, a fourth (padding) in the
    // store. Units 0 and 2 hold a coefficient; one end-of-band run of three refines both in
    // order, block 1 and the padding block stay untouched.
    ProgressiveFile f;
    f.width = 24;
    f.components = {jpeg_test::Component{1, 2, 1, 0}, jpeg_test::Component{2, 1, 1, 0},
                    jpeg_test::Component{3, 1, 1, 0}};
    const auto first = [](BitWriter& w) {
        kAc.put(w, 0x01);
        w.put(1, 1);  // +1, stored 2
        kAc.put(w, 0x00);
        kAc.put(w, 0x01);
        w.put(0, 1);  // -1, stored -2
    };
    const auto refine = [](BitWriter& w) {
        kAc.put(w, 0x10);
        w.put(1, 1);  // a run of 3
        w.put(1, 1);  // block 0: 2 -> 3
        w.put(1, 1);  // block 2: -2 -> -3
    };
    f.scans = {{{1}, 1, 1, 0, 1, first}, {{1}, 1, 1, 1, 0, refine}};
    auto s = scans_of(f.build());
    ASSERT_TRUE(s.has_value()) << s.error();
    const auto& st = s->at(0);
    ASSERT_EQ(st.blocks_x, 4u);
    EXPECT_EQ(st.get(0, 1), 3);
    EXPECT_EQ(st.get(1, 1), 0);
    EXPECT_EQ(st.get(2, 1), -3);
    EXPECT_EQ(st.get(3, 1), 0);
    EXPECT_FALSE(st.wide());
}

TEST(JpegProgressiveScans, ValuesBeyondSixteenBitsAreKept) {
    // 3 << 14 does not fit 16 bits: the file is decoded into a 32-bit store and gives the
    // pixels of the same coefficient decoded by the baseline path.
    ProgressiveFile f;
    f.scans = {{{1}, 0, 0, 0, 0, dc_symbols({{0, {0, 0}}})},
               {{1}, 1, 1, 0, 14, [](BitWriter& w) {
                    kAc.put(w, 0x02);
                    w.put(3, 2);
                }}};
    auto s = scans_of(f.build());
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_TRUE(s->at(0).wide());
    EXPECT_EQ(s->at(0).get(0, 1), 3 << 14);
    auto img = image_of(f.build());
    ASSERT_TRUE(img.has_value()) << img.error();
    std::array<std::int32_t, 64> block{}, workspace{};
    block[kZigzag[1]] = 3 << 14;
    std::vector<std::uint8_t> plane(64);
    idct::jpeg_idct_islow_to_u8_safe(block, workspace, plane, 8, 0, 0);
    EXPECT_EQ(img->pixels, plane);
}

TEST(JpegProgressiveScans, RefinementOfValuesBeyondSixteenBits) {
    // First scan, Al 14: -2 and 3 at positions 1 and 2 are stored -32768 and 49152, which
    // sends the file to the 32-bit store. Refinement, Al 13 (bit value 8192): both correction
    // bits set move each value one step further from zero, and new coefficients of either
    // sign land at 8192 and -8192.
    ProgressiveFile f;
    f.width = 16;
    const auto first = [](BitWriter& w) {
        kAc.put(w, 0x02);
        w.put(1, 2);  // -2
        kAc.put(w, 0x02);
        w.put(3, 2);  // 3
        kAc.put(w, 0x00);
        kAc.put(w, 0x00);  // second block: nothing
    };
    const auto refine = [](BitWriter& w) {
        kAc.put(w, 0x01);
        w.put(1, 1);  // new +
        w.put(1, 1);  // correction of -32768
        w.put(1, 1);  // correction of 49152
        kAc.put(w, 0x01);
        w.put(0, 1);  // block 2: new - at position 1
        kAc.put(w, 0x00);
    };
    f.scans = {{{1}, 1, 3, 0, 14, first}, {{1}, 1, 3, 14, 13, refine}};
    auto s = scans_of(f.build());
    ASSERT_TRUE(s.has_value()) << s.error();
    const auto& st = s->at(0);
    EXPECT_TRUE(st.wide());
    EXPECT_EQ(st.get(0, 1), -40960);
    EXPECT_EQ(st.get(0, 2), 57344);
    EXPECT_EQ(st.get(0, 3), 8192);
    EXPECT_EQ(st.get(1, 1), -8192);
    EXPECT_EQ(st.get(1, 2), 0);
}

TEST(JpegProgressiveScans, AcScanOfSeveralComponentsIsInterleaved) {
    // Two of three components, three MCUs of one block each. An EOB run of 5 (EOB2 and bits 01) taken
    // in MCU order: component 1 block 0, component 2 block 0, both blocks of MCU 1, component 1
    // block 2; component 2 block 2 then reads -1 at position 1.
    ProgressiveFile f;
    f.width = 24;
    f.components = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
    f.scans = {{{1, 2}, 1, 1, 0, 0, [](BitWriter& w) {
                    kAc.put(w, 0x20);
                    w.put(1, 2);
                    kAc.put(w, 0x01);
                    w.put(0, 1);
                }},
               // A refinement scan over the same layout: a run of 3 covers component 1 block
               // 0, component 2 block 0 and component 1 block 1 (no bits: they are zero);
               // component 2 block 1 gets +1, and its own run of 2 ends the scan, giving
               // component 2 block 2 its correction bit 1 (-1 becomes -1: bit 0 already set).
               {{1, 2}, 1, 1, 1, 0, [](BitWriter& w) {
                    kAc.put(w, 0x10);
                    w.put(1, 1);
                    kAc.put(w, 0x01);
                    w.put(1, 1);
                    kAc.put(w, 0x10);
                    w.put(0, 1);
                    w.put(1, 1);
                }}};
    auto s = scans_of(f.build());
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->at(0).get(0, 1), 0);
    EXPECT_EQ(s->at(0).get(1, 1), 0);
    EXPECT_EQ(s->at(0).get(2, 1), 0);
    EXPECT_EQ(s->at(1).get(0, 1), 0);
    EXPECT_EQ(s->at(1).get(1, 1), 1);
    EXPECT_EQ(s->at(1).get(2, 1), -1);
}

// Four components of the ids 1, 2, 3, 1: an interleaved scan naming 1, 2, 3, 1 fills them in
// order (the first DC scan and the DC refinement), a scan naming 1 alone fills the first. The
// picture is that of the same file with the ids 1, 2, 3, 4.
TEST(JpegProgressiveScans, ComponentsSharingAnId) {
    ProgressiveFile f;
    f.components = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {1, 1, 1, 0}};
    // DC differences 40, -5, 8 and 80; position 1 of the first component 1; then the
    // refinement bits 0, 0, 0, 1.
    f.scans = {{{1, 2, 3, 1}, 0, 0, 0, 0, dc_symbols({{6, {40, 6}}, {3, {2, 3}}, {4, {8, 4}}, {7, {80, 7}}})},
               {{1}, 1, 1, 0, 0, [](BitWriter& w) {
                    kAc.put(w, 0x01);
                    w.put(1, 1);
                }},
               {{1, 2, 3, 1}, 0, 0, 1, 0, [](BitWriter& w) { w.put(1, 4); }}};
    auto s = scans_of(f.build());
    ASSERT_TRUE(s.has_value()) << s.error();
    ASSERT_EQ(s->size(), 4u);
    const std::int32_t dc[4] = {40, -5, 8, 81};
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(s->at(c).get(0, 0), dc[c]) << c;
        EXPECT_EQ(s->at(c).get(0, 1), c == 0 ? 1 : 0) << c;
    }
    ProgressiveFile twin = f;
    twin.components[3].id = 4;
    twin.scans[0].ids = twin.scans[2].ids = {1, 2, 3, 4};
    auto want = image_of(twin.build());
    ASSERT_TRUE(want.has_value()) << want.error();
    auto got = image_of(f.build());
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->pixels, want->pixels);
}

TEST(JpegProgressiveScans, RestartSegmentsAndRunningOutOfData) {
    // Four blocks in a row, one per restart interval; DC first. Three segments only: the
    // fourth block stays 0. Each segment restarts the predictor.
    const auto seg = [](std::uint8_t cat, std::uint32_t bits) {
        Bytes out;
        BitWriter w(out);
        kDc.put(w, cat);
        w.put(bits, cat);
        w.flush();
        return out;
    };
    ProgressiveFile f;
    f.width = 32;
    f.restart_interval = 1;
    Scan dc{{1}, 0, 0, 0, 0, nullptr};
    dc.restart_segments = {seg(2, 3), seg(3, 5), seg(1, 0)};
    f.scans = {dc};
    auto s = scans_of(f.build());
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->at(0).get(0, 0), 3);
    EXPECT_EQ(s->at(0).get(1, 0), 5);
    EXPECT_EQ(s->at(0).get(2, 0), -1);
    EXPECT_EQ(s->at(0).get(3, 0), 0);

    // Without restarts, data that runs out inside block 1 completes it with zero bits and
    // leaves blocks 2 and 3 undecoded (they keep an earlier scan's values).
    ProgressiveFile g;
    g.width = 32;
    g.scans = {{{1}, 0, 0, 0, 2, dc_symbols({{1, {1, 1}}, {1, {1, 1}}, {1, {1, 1}}, {1, {1, 1}}})},
               {{1}, 0, 0, 0, 0, [](BitWriter& w) {
                    kDc.put(w, 4);
                    w.put(9, 4);
                }}};
    s = scans_of(g.build());
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->at(0).get(0, 0), 9);
    EXPECT_EQ(s->at(0).get(1, 0), 9);  // category 0 from zero bits: the predictor repeats
    EXPECT_EQ(s->at(0).get(2, 0), 12);
    EXPECT_EQ(s->at(0).get(3, 0), 16);
}

TEST(JpegProgressiveScans, Failures) {
    struct Case {
        const char* name;
        ProgressiveFile file;
        std::string message;
    };
    ProgressiveFile missing_ac;
    missing_ac.scans = {{{1}, 1, 63, 0, 0, nullptr, 0x01}};
    ProgressiveFile missing_dc;
    missing_dc.scans = {{{1}, 0, 0, 0, 0, nullptr, 0x20}};
    ProgressiveFile no_eoi;
    no_eoi.eoi = false;
    no_eoi.scans = {{{1}, 0, 0, 0, 0, dc_symbols({{0, {0, 0}}})}};
    ProgressiveFile many;
    for (int i = 0; i < 1001; ++i) many.scans.push_back({{1}, 0, 0, 1, 0, [](BitWriter& w) { w.put(1, 1); }});
    const Case cases[] = {
        {"missing AC table", missing_ac, "missing progressive JPEG AC Huffman table"},
        {"missing DC table", missing_dc, "missing progressive JPEG DC Huffman table"},
        {"no EOI", no_eoi, "JPEG marker stream ended unexpectedly"},
        {"1001 scans", many, "JPEG has too many scans"},
    };
    for (const Case& c : cases) {
        const auto r = scans_of(c.file.build());
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_NE(r.error().debug_string().find(c.message), std::string::npos) << c.name << ": " << r.error();
    }
    // A thousand scans are fine; the refusal names the scan header.
    many.scans.pop_back();
    EXPECT_TRUE(scans_of(many.build()).has_value());
    many.scans.push_back(many.scans.back());
    const auto r = scans_of(many.build());
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().debug_string().find("jpeg_sos"), std::string::npos) << r.error();
}

TEST(JpegProgressiveSmoothing, WorkedExample) {
    // One row of blocks, table entries all 16; the neighbourhood columns hold 0, 0, 8, 8, 8.
    std::array<std::int32_t, 25> dc{};
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) dc[5 * i + j] = j < 2 ? 0 : 8;
    }
    std::array<std::int32_t, 64> quant;
    quant.fill(16);
    const auto block = progressive::smoothed_block(dc, quant);
    EXPECT_EQ(block[0], 7);
    EXPECT_EQ(block[1], -2);
    for (int n = 2; n < 64; ++n) EXPECT_EQ(block[n], 0) << n;
    // A uniform neighbourhood keeps its DC and gets no AC.
    dc.fill(-5);
    const auto flat = progressive::smoothed_block(dc, quant);
    EXPECT_EQ(flat[0], -5);
    for (int n = 1; n < 64; ++n) EXPECT_EQ(flat[n], 0) << n;
}

TEST(JpegProgressiveReconstruct, SmoothingOnlyWithoutAnyAcScan) {
    // Two blocks, DC 0 and 64 (table 1): DC only, the edge between them is smoothed; with an
    // empty AC scan as well, both blocks are flat.
    ProgressiveFile f;
    f.width = 16;
    f.scans = {{{1}, 0, 0, 0, 0, dc_symbols({{0, {0, 0}}, {7, {64, 7}}})}};
    auto smooth = image_of(f.build());
    ASSERT_TRUE(smooth.has_value()) << smooth.error();
    f.scans.push_back({{1}, 1, 63, 0, 0, [](BitWriter& w) {
                           kAc.put(w, 0x10);  // EOB run of 2
                           w.put(0, 1);
                       }});
    auto sharp = image_of(f.build());
    ASSERT_TRUE(sharp.has_value()) << sharp.error();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) EXPECT_EQ(sharp->pixels[y * 16 + x], x < 8 ? 128 : 136) << x;
    }
    EXPECT_LT(smooth->pixels[7], smooth->pixels[8]);
    EXPECT_GT(smooth->pixels[7], 128);  // the left block rises towards its neighbour
    EXPECT_LT(smooth->pixels[8], 136);
}

// Each component is dequantised with the table it had when its first scan began, as other
// readers do, whatever DQT segments come between or after the scans.
TEST(JpegProgressiveReconstruct, ComponentsKeepTheTableOfTheirFirstScan) {
    const auto dqt = [](std::uint8_t id, std::uint8_t value) {
        Bytes out, p = {id};
        p.insert(p.end(), 64, value);
        jpeg_test::Writer::segment(out, 0xDB, p);
        return out;
    };
    const auto ac_eob = [](BitWriter& w) { kAc.put(w, 0x00); };
    // Y, Cb, Cr on table 0 (ones); DC 40, 24 and -16; Y's first scan, then the chroma's.
    ProgressiveFile f;
    f.components = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
    f.scans = {{{1}, 0, 0, 0, 0, dc_symbols({{6, {40, 6}}})},
               {{2, 3}, 0, 0, 0, 0, dc_symbols({{5, {24, 5}}, {5, {15, 5}}})},
               {{1}, 1, 63, 0, 0, ac_eob}};
    auto plain = image_of(f.build());
    ASSERT_TRUE(plain.has_value()) << plain.error();
    // The same coefficients dequantised by a table of threes throughout.
    ProgressiveFile threes = f;
    threes.quant = 3;
    auto tripled = image_of(threes.build());
    ASSERT_TRUE(tripled.has_value()) << tripled.error();
    ASSERT_NE(tripled->pixels, plain->pixels);

    const auto with = [&](std::size_t before_scan, const Bytes& segment) {
        ProgressiveFile g = f;
        if (before_scan < g.scans.size()) {
            g.scans[before_scan].before = segment;
        } else {
            g.before_eoi = segment;
        }
        return image_of(g.build());
    };
    // After the chroma's first scan, and after the last scan: every component has begun.
    for (std::size_t at = 2; at <= f.scans.size(); ++at) {
        auto img = with(at, dqt(0, 3));
        ASSERT_TRUE(img.has_value()) << at << ": " << img.error();
        EXPECT_EQ(img->pixels, plain->pixels) << "a table of threes before scan " << at;
    }
    // Between Y's first scan and the chroma's: Y keeps the ones, the chroma take the threes.
    auto mixed = with(1, dqt(0, 3));
    ASSERT_TRUE(mixed.has_value()) << mixed.error();
    ASSERT_EQ(mixed->pixels.size(), plain->pixels.size());
    for (std::size_t i = 0; i < 64; ++i) {
        const int y = jpeg_test::dc_sample(40);
        const int cb = jpeg_test::dc_sample(24, 3) - 128, cr = jpeg_test::dc_sample(-16, 3) - 128;
        const int want[3] = {std::clamp(y + ((91881 * cr + 32768) >> 16), 0, 255),
                             std::clamp(y + ((-22554 * cb - 46802 * cr + 32768) >> 16), 0, 255),
                             std::clamp(y + ((116130 * cb + 32768) >> 16), 0, 255)};
        for (int c = 0; c < 3; ++c) ASSERT_EQ(mixed->pixels[3 * i + c], want[c]) << i << "/" << c;
    }

    // A component whose table is not defined when its first scan begins takes the table as
    // the file leaves it (other readers refuse such a file); with none at all it is refused.
    ProgressiveFile late = f;
    late.components[2].tq = 1;
    late.scans[2].before = dqt(1, 1);
    auto late_img = image_of(late.build());
    ASSERT_TRUE(late_img.has_value()) << late_img.error();
    EXPECT_EQ(late_img->pixels, plain->pixels);
    late.scans[2].before.clear();
    auto missing = image_of(late.build());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), CodecError::malformed("missing JPEG quantization table"));
}

TEST(JpegProgressiveReconstruct, OverflowingDcSaturates) {
    // DC 16383 << 15 times 255 does not fit 32 bits: the block is transformed from the
    // saturated product, not from the wrapped one.
    ProgressiveFile f;
    f.quant = 255;
    f.scans = {{{1}, 0, 0, 0, 15, dc_symbols({{14, {16383, 14}}})},
               {{1}, 1, 63, 0, 0, [](BitWriter& w) { kAc.put(w, 0x00); }}};
    auto img = image_of(f.build());
    ASSERT_TRUE(img.has_value()) << img.error();
    const auto transformed = [](std::int32_t dc) {
        std::array<std::int32_t, 64> block{}, workspace{};
        block[0] = dc;
        std::vector<std::uint8_t> plane(64);
        idct::jpeg_idct_islow_to_u8_safe(block, workspace, plane, 8, 0, 0);
        return plane;
    };
    const auto saturated = transformed(INT32_MAX);
    const auto wrapped = transformed(static_cast<std::int32_t>((std::uint32_t{16383} << 15) * 255u));
    EXPECT_EQ(img->pixels, saturated);
    EXPECT_NE(saturated, wrapped);
}

TEST(JpegProgressiveReconstruct, ComponentsAndCmykInversion) {
    // Three components of which only Y is sent: the chroma planes stay 128, so the pixels are
    // grey.
    ProgressiveFile yuv;
    yuv.components = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
    yuv.scans = {{{1}, 0, 0, 0, 0, dc_symbols({{6, {40, 6}}})}, {{1}, 1, 63, 0, 0, [](BitWriter& w) { kAc.put(w, 0); }}};
    auto rgb = image_of(yuv.build());
    ASSERT_TRUE(rgb.has_value()) << rgb.error();
    ASSERT_EQ(rgb->mode, pictor::types::ImageMode::Rgb8);
    for (std::size_t i = 0; i < rgb->pixels.size(); ++i) ASSERT_EQ(rgb->pixels[i], 133) << i;

    // Four components: the samples as stored without an Adobe marker, inverted with one.
    // (Baseline files are always taken as inverted.)
    ProgressiveFile cmyk;
    cmyk.components = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}};
    cmyk.scans = {{{1, 2, 3, 4}, 0, 0, 0, 0, dc_symbols({{6, {40, 6}}, {0, {0, 0}}, {7, {80, 7}}, {5, {8, 5}}})},
                  {{1}, 1, 63, 0, 0, [](BitWriter& w) { kAc.put(w, 0); }}};
    auto plain = image_of(cmyk.build());
    ASSERT_TRUE(plain.has_value()) << plain.error();
    ASSERT_EQ(plain->mode, pictor::types::ImageMode::Cmyk8);
    const std::uint8_t stored[4] = {jpeg_test::dc_sample(40), jpeg_test::dc_sample(0), jpeg_test::dc_sample(80),
                                    jpeg_test::dc_sample(-23)};
    cmyk.adobe = true;
    auto adobe = image_of(cmyk.build());
    ASSERT_TRUE(adobe.has_value()) << adobe.error();
    for (std::size_t i = 0; i < 64; ++i) {
        for (std::size_t c = 0; c < 4; ++c) {
            ASSERT_EQ(plain->pixels[4 * i + c], stored[c]) << c;
            ASSERT_EQ(adobe->pixels[4 * i + c], 255 - stored[c]) << c;
        }
    }
}

TEST(JpegProgressiveReconstruct, SubsampledPlanesAreWrittenInFull) {
    // Layouts assembled from whole component planes (chroma subsampled, four components),
    // whose planes are allocated without zero-fill, at sizes that leave partial MCUs: the
    // pixels are the same whatever the fresh memory held, with and without an AC scan.
    struct Case {
        std::uint16_t w, h;
        std::vector<jpeg_test::Component> comps;
        bool ac;
    };
    const std::vector<Case> cases = {
        {20, 13, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, false},
        {33, 9, {{1, 2, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, true},
        {17, 17, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 2, 2, 0}}, false},
    };
    for (const Case& c : cases) {
        ProgressiveFile f;
        f.width = c.w;
        f.height = c.h;
        f.components = c.comps;
        std::vector<std::uint8_t> ids;
        std::size_t per_mcu = 0;
        std::uint32_t hmax = 1, vmax = 1;
        for (const auto& comp : c.comps) {
            ids.push_back(comp.id);
            per_mcu += std::size_t{comp.h} * comp.v;
            hmax = std::max<std::uint32_t>(hmax, comp.h);
            vmax = std::max<std::uint32_t>(vmax, comp.v);
        }
        const std::size_t mcus = ((c.w + 8 * hmax - 1) / (8 * hmax)) * ((c.h + 8 * vmax - 1) / (8 * vmax));
        // Differences that wander: category 3 with alternating fields.
        std::vector<std::pair<std::uint8_t, std::pair<std::uint32_t, std::uint32_t>>> dcs;
        for (std::size_t i = 0; i < mcus * per_mcu; ++i) dcs.push_back({3, {i % 2 == 0 ? 6u : 1u, 3}});
        f.scans = {{ids, 0, 0, 0, 0, dc_symbols(dcs)}};
        if (c.ac) f.scans.push_back({{1}, 1, 63, 0, 0, [](BitWriter& w) { kAc.put(w, 0x02); w.put(3, 2); kAc.put(w, 0); }});
        const Bytes file = f.build();
        std::optional<pictor::types::DecodedImage> images[2];
        for (int k = 0; k < 2; ++k) {
            pictor::overwrite::poison_for_tests(k == 0 ? 0x00 : 0xFF);
            auto img = image_of(file);
            pictor::overwrite::poison_for_tests(-1);
            ASSERT_TRUE(img.has_value()) << c.w << "x" << c.h << ": " << img.error();
            images[k] = std::move(*img);
        }
        EXPECT_EQ(images[0]->pixels, images[1]->pixels) << c.w << "x" << c.h;
        EXPECT_EQ(images[0]->pixels.size(), std::size_t{c.w} * c.h * (c.comps.size() == 4 ? 4 : 3));
    }
}

}  // namespace

namespace {

// A plain model of one component's AC scans, read bit by bit from the unstuffed scan data
// (zero bits past its end), to hold the decoder's table look-ups and batched correction
// bits against.
struct ScanModel {
    std::vector<int> data;
    std::size_t pos = 0;
    bool padded = false;
    std::uint32_t eobrun = 0;
    std::vector<std::array<std::int32_t, 64>> blocks;

    std::uint32_t read(std::uint32_t n) {
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < n; ++i, ++pos) {
            if (pos >= data.size()) padded = true;
            v = v << 1 | static_cast<std::uint32_t>(pos < data.size() ? data[pos] : 0);
        }
        return v;
    }
    // The flat table's 5-bit codes; a code past its symbols matches nothing, so the search
    // runs to 17 bits and gives symbol 0.
    std::uint8_t symbol() {
        const std::uint32_t c = read(5);
        if (c < kAc.symbols.size()) return kAc.symbols[c];
        read(12);
        return 0;
    }
    void correct(std::array<std::int32_t, 64>& b, std::uint32_t k, std::int32_t p1) {
        if (read(1) != 0 && (b[k] & p1) == 0) b[k] += b[k] >= 0 ? p1 : -p1;
    }
    void first(std::array<std::int32_t, 64>& b, std::uint32_t ss, std::uint32_t se, std::uint32_t al) {
        if (eobrun != 0) {
            --eobrun;
            return;
        }
        for (std::uint32_t k = ss;;) {
            const std::uint32_t rs = symbol(), r = rs >> 4, s = rs & 15;
            if (s != 0) {
                k += r;
                if (k > se) return;
                const std::uint32_t v = read(s);
                const std::int32_t value = (v >> (s - 1)) != 0 ? static_cast<std::int32_t>(v)
                                                               : static_cast<std::int32_t>(v) - ((1 << s) - 1);
                b[k] = value * (1 << al);
                if (k >= se) return;
                ++k;
            } else if (r < 15) {
                eobrun = (1u << r) + read(r) - 1;
                return;
            } else {
                if (k > 47) return;
                k += 16;
                if (k > se) return;
            }
        }
    }
    void refine(std::array<std::int32_t, 64>& b, std::uint32_t ss, std::uint32_t se, std::uint32_t al) {
        const std::int32_t p1 = 1 << al;
        std::uint32_t k = ss;
        if (eobrun == 0) {
            while (k <= se) {
                const std::uint32_t rs = symbol(), s = rs & 15;
                std::uint32_t r = rs >> 4;
                std::int32_t fresh = 0;
                if (s != 0) {
                    fresh = read(1) != 0 ? p1 : -p1;
                } else if (r < 15) {
                    eobrun = (1u << r) + read(r);
                    break;
                }
                // Zero coefficients to pass over; the non-zero ones met on the way get a bit.
                for (; k <= se; ++k) {
                    if (b[k] != 0) {
                        correct(b, k, p1);
                    } else if (r == 0) {
                        break;
                    } else {
                        --r;
                    }
                }
                if (fresh != 0 && k <= se) b[k] = fresh;
                ++k;
            }
            if (eobrun == 0) return;
        }
        for (; k <= se; ++k) {
            if (b[k] != 0) correct(b, k, p1);
        }
        --eobrun;
    }
};

// The bits that a writer's calls give once stuffed and read back.
std::vector<int> unstuffed_bits(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& items) {
    Bytes bytes;
    BitWriter w(bytes);
    for (const auto& [v, n] : items) w.put(v, n);
    w.flush();
    std::vector<int> out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (int j = 7; j >= 0; --j) out.push_back((bytes[i] >> j) & 1);
        if (bytes[i] == 0xFF) ++i;  // the stuffed zero byte
    }
    return out;
}

}  // namespace

// Random first and refinement scans of a 64 x 16 grey image (16 blocks), decoded by the
// decoder and by the bit-by-bit model: new coefficients with one-bit and wider magnitudes,
// end-of-band runs, zero runs, codes that match nothing, runs of correction bits longer
// than one 16-bit window, and the refinement data cut at every length (the data then runs
// out in every kind of place: inside a symbol, a correction window, an end-of-band run).
TEST(JpegProgressiveScans, RandomScansEqualABitByBitModel) {
    std::mt19937 rng(114);
    for (int trial = 0; trial < 40; ++trial) {
        const std::uint32_t al = 1 + trial % 3, ss = trial % 5 == 0 ? 3 : 1, se = trial % 7 == 0 ? 20 : 63;
        using Items = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
        // The first scan: dense blocks (many non-zero coefficients, so that refinement has
        // long runs of correction bits), now and then an end-of-band run.
        Items first;
        for (int b = 0; b < 16; ++b) {
            for (int i = 0; i < 30; ++i) {
                const std::uint32_t pick = rng() % 20;
                const std::uint8_t sym = pick < 12 ? std::uint8_t{0x01} : pick < 15 ? std::uint8_t{0x02}
                                         : pick < 17 ? std::uint8_t{0x11} : pick < 18 ? std::uint8_t{0x03}
                                                                                   : std::uint8_t{0x00};
                for (std::uint32_t c = 0; c < kAc.symbols.size(); ++c) {
                    if (kAc.symbols[c] == sym) first.emplace_back(c, 5);
                }
                if ((sym & 15) != 0) first.emplace_back(rng(), sym & 15);
                if (sym == 0x00) break;
            }
        }
        // The refinement: random symbols (valid 5-bit codes and a few that match nothing),
        // each followed by random bits for its sign and correction bits.
        Items refine;
        for (int i = 0; i < 150; ++i) {
            refine.emplace_back(rng() % (kAc.symbols.size() + (trial % 4 == 3 ? 3 : 0)), 5);
            refine.emplace_back(rng(), rng() % 17);
        }
        const std::vector<int> first_bits = unstuffed_bits(first);
        for (std::size_t cut = refine.size(); cut > 0; cut = cut > 20 ? cut - 1 - rng() % 4 : cut - 1) {
            const Items part(refine.begin(), refine.begin() + static_cast<std::ptrdiff_t>(cut));
            ProgressiveFile f;
            f.width = 64;
            f.height = 16;
            f.scans = {{{1}, 0, 0, 0, 0, [](BitWriter& w) {
                            for (int b = 0; b < 16; ++b) kDc.put(w, 0);
                        }},
                       {{1}, static_cast<std::uint8_t>(ss), static_cast<std::uint8_t>(se), 0,
                        static_cast<std::uint8_t>(al), [&](BitWriter& w) {
                            for (const auto& [v, n] : first) w.put(v, n);
                        }},
                       {{1}, static_cast<std::uint8_t>(ss), static_cast<std::uint8_t>(se),
                        static_cast<std::uint8_t>(al), static_cast<std::uint8_t>(al - 1), [&](BitWriter& w) {
                            for (const auto& [v, n] : part) w.put(v, n);
                        }}};
            const auto got = scans_of(f.build());
            ASSERT_TRUE(got.has_value()) << got.error();

            ScanModel model;
            model.blocks.assign(16, {});
            model.data = first_bits;
            for (auto& b : model.blocks) {
                model.first(b, ss, se, al);
                if (model.padded) break;
            }
            model = ScanModel{unstuffed_bits(part), 0, false, 0, model.blocks};
            for (auto& b : model.blocks) {
                model.refine(b, ss, se, al - 1);
                if (model.padded) break;
            }
            for (std::size_t b = 0; b < 16; ++b) {
                for (std::uint32_t k = 1; k < 64; ++k) {
                    ASSERT_EQ(got->at(0).get(b, k), model.blocks[b][k])
                        << "trial " << trial << " cut " << cut << " block " << b << " k " << k;
                }
            }
        }
    }
}
