/*
 * Tests of the JPEG marker parser, built from byte streams assembled by hand (seg, cat,
 * sof_payload) or by jpeg_test::Writer. The streams go to parse_jpeg, eoi_after_segments,
 * find_eoi, read_u8 and the metadata measure, and the tests check the fields of the returned
 * JpegInfo or the exact CodecError, offsets included. kSoi, kGreySof, kGreySos and kEoi together
 * make the smallest one-component 8x8 baseline file, and most cases splice extra segments into it.
 * The expected offsets treat each segment as FF, marker, two length bytes and its payload, so a
 * segment is four bytes longer than its payload.
 */
#include "pictor/codecs/jpeg/decode/parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "jpeg_test_writer.hpp"
#include "pictor/codecs/metadata_measure.hpp"

using pictor::codecs::error::CodecError;
using namespace pictor::codecs::jpeg::decode::parser;
namespace huffman = pictor::codecs::jpeg::decode::huffman;
namespace tables = pictor::codecs::jpeg::tables;
using jpeg_test::Bytes;

namespace {

// Joins the parts in order into one buffer; every file below is laid out this way, so offsets are
// sums of part sizes.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The expected offsets below count the result as 4 + payload bytes, e.g. a three-component frame
// header is 4 + 15 = 19 bytes.
Bytes seg(std::uint8_t marker, const Bytes& payload) {
    Bytes out;
    jpeg_test::Writer::segment(out, marker, payload);
    return out;
}

// A frame header payload: precision, size, then (id, sampling, tq) per component.
Bytes sof_payload(int precision, int height, int width, std::vector<std::array<std::uint8_t, 3>> comps) {
    // Height and width are written big-endian: the casts keep only the low byte, so 65535 becomes
    // FF FF and 17 becomes 00 11.
    Bytes p = {static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(height >> 8),
               static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(width >> 8),
               static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(comps.size())};
    for (const auto& c : comps) p.insert(p.end(), c.begin(), c.end());
    return p;
}

// Each constant is built once at static initialisation and copied into many files, so its size can
// stand in the offset arithmetic of the cases.
const Bytes kSoi = {0xFF, 0xD8};
const Bytes kEoi = {0xFF, 0xD9};
const Bytes kGreySof = seg(0xC0, sof_payload(8, 8, 8, {{1, 0x11, 0}}));
// Payload: one component, id 1, DC and AC table 0, Ss 0, Se 63, Ah and Al 0.
const Bytes kGreySos = seg(0xDA, {1, 1, 0x00, 0, 63, 0});

// The offset is where the failing segment's FF begins (2 for the first segment after SOI), and the
// identity names the parsing step that failed.
CodecError at(CodecError e, std::uint64_t offset, std::string_view identity) {
    return CodecError::at(std::move(e), offset, identity);
}

}  // namespace

// Every refusal of the parser: the bytes, then the exact error (variant, text, minimum,
// offset and identity of its At wrapper, or none).
TEST(JpegParser, Refusals) {
    // The second argument is the smallest input length that would let parsing go on, e.g. a lone
    // FF needs 2 bytes for the SOI field.
    const auto nm = [](const char* m, std::uint64_t min) { return CodecError::need_more(m, min); };
    const auto bad = [](const char* m) { return CodecError::malformed(m); };
    const Bytes dht_k5 = [] {
        Bytes out;
        jpeg_test::Writer::dht(out, 0x10, tables::kAcLuminance);
        return out;
    }();
    // Removing the last 10 bytes stops the segment inside its symbol values, so the parser runs
    // out while reading a symbol rather than a count.
    Bytes cut_dht = cat({kSoi, dht_k5});
    cut_dht.erase(cut_dht.end() - 10, cut_dht.end());
    struct Case { const char* name; Bytes in; CodecError want; };
    // Each case names a different refusal. "DQT after a comment" shows the offset arithmetic: the
    // COM at 2 has length 4, so the DQT begins at 2 + 2 + 4 = 8. An SOF1 of precision 12 is not
    // taken as a frame, so its scan fails as one with no frame before it.
    const Case cases[] = {
        {"one byte", {0xFF}, nm("truncated JPEG 16-bit field", 2)},
        {"bad SOI", {0xFF, 0xD9, 0xFF}, bad("invalid JPEG SOI marker")},
        {"SOI only", kSoi, at(nm("JPEG marker stream ended unexpectedly", 3), 2, "jpeg_marker")},
        {"garbage only", {0xFF, 0xD8, 1, 2, 3}, at(nm("JPEG marker stream ended unexpectedly", 6), 2, "jpeg_marker")},
        {"last byte FF", {0xFF, 0xD8, 0xFF}, at(nm("truncated JPEG marker code", 4), 2, "jpeg_marker")},
        {"fill bytes to the end", {0xFF, 0xD8, 7, 0xFF, 0xFF}, at(nm("truncated JPEG marker code", 6), 2, "jpeg_marker")},
        {"TEM", {0xFF, 0xD8, 0xFF, 0x01}, bad("unexpected JPEG TEM marker")},
        {"EOI before a scan", cat({kSoi, kGreySof, kEoi}), bad("JPEG contains no scan")},
        {"scan before frame", cat({kSoi, kGreySos, kEoi}), bad("JPEG scan precedes the frame header")},
        {"12-bit SOF1 is unknown", cat({kSoi, seg(0xC1, sof_payload(12, 8, 8, {{1, 0x11, 0}})), kGreySos, kEoi}),
         bad("JPEG scan precedes the frame header")},
        {"duplicate frame", cat({kSoi, kGreySof, kGreySof}), bad("duplicate JPEG frame header")},
        {"SOF length cut", {0xFF, 0xD8, 0xFF, 0xC0, 0x00}, at(nm("truncated JPEG 16-bit field", 6), 2, "jpeg_sof")},
        {"SOF height cut", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00},
         at(nm("truncated JPEG 16-bit field", 9), 2, "jpeg_sof")},
        {"SOF component cut", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 8, 0, 1, 0, 1, 1, 1, 0x11},
         at(nm("truncated JPEG byte field", 15), 2, "jpeg_sof")},
        {"precision 12", cat({kSoi, seg(0xC0, sof_payload(12, 8, 8, {{1, 0x11, 0}}))}),
         at(bad("unsupported JPEG sample precision"), 2, "jpeg_sof")},
        {"zero width", cat({kSoi, seg(0xC2, sof_payload(8, 8, 0, {{1, 0x11, 0}}))}),
         at(bad("JPEG frame dimensions must be nonzero"), 2, "jpeg_sof")},
        {"65535 x 65535", cat({kSoi, seg(0xC0, sof_payload(8, 65535, 65535, {{1, 0x11, 0}}))}),
         at(CodecError::dimensions("JPEG dimensions exceed Vellum's decompression-bomb limit"), 2, "jpeg_sof")},
        {"two components", cat({kSoi, seg(0xC0, sof_payload(8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}}))}),
         at(bad("unsupported JPEG component count"), 2, "jpeg_sof")},
        {"H of 5", cat({kSoi, seg(0xC0, sof_payload(8, 8, 8, {{1, 0x51, 0}}))}),
         at(bad("invalid JPEG sampling factor"), 2, "jpeg_sof")},
        {"V of 0", cat({kSoi, seg(0xC0, sof_payload(8, 8, 8, {{1, 0x10, 0}}))}),
         at(bad("invalid JPEG sampling factor"), 2, "jpeg_sof")},
        {"Tq of 4", cat({kSoi, seg(0xC0, sof_payload(8, 8, 8, {{1, 0x11, 4}}))}),
         at(bad("invalid JPEG quantization table selector"), 2, "jpeg_sof")},
        {"DQT id 5", {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x15, 1, 2, 3},
         at(bad("invalid JPEG quantization table id"), 2, "jpeg_dqt")},
        {"DQT after a comment", {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 9, 9, 0xFF, 0xDB, 0x00, 0x43, 0x15},
         at(bad("invalid JPEG quantization table id"), 8, "jpeg_dqt")},
        {"DQT values cut", {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 1, 2},
         at(nm("truncated JPEG byte field", 10), 2, "jpeg_dqt")},
        {"DQT 16-bit values cut", {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x83, 0x10, 1, 2, 3},
         at(nm("truncated JPEG 16-bit field", 11), 2, "jpeg_dqt")},
        {"DRI cut", {0xFF, 0xD8, 0xFF, 0xDD, 0x00, 0x04, 0x00}, at(nm("truncated JPEG 16-bit field", 8), 2, "jpeg_dri")},
        {"DHT id 4", {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x04}, at(bad("invalid JPEG Huffman table id"), 2, "jpeg_dht")},
        {"DHT counts cut", {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00, 0, 1},
         at(nm("truncated JPEG byte field", 10), 2, "jpeg_dht")},
        {"DHT symbols cut", cut_dht, at(nm("truncated JPEG byte", cut_dht.size() + 1), 2, "jpeg_dht")},
        {"APP1 payload cut", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 1, 2},
         at(nm("truncated JPEG metadata marker payload", 20), 2, "jpeg_metadata")},
        {"COM length cut", {0xFF, 0xD8, 0xFF, 0xFE, 0x00}, at(nm("truncated JPEG 16-bit field", 6), 2, "jpeg_metadata")},
        {"APP14 payload cut", {0xFF, 0xD8, 0xFF, 0xEE, 0x00, 0x0E, 'A', 'd'}, nm("truncated JPEG APP14 payload", 18)},
        {"unknown segment length cut", {0xFF, 0xD8, 0xFF, 0xC8, 0x00}, at(nm("truncated JPEG 16-bit field", 6), 2, "jpeg_segment")},
        {"unknown segment runs past the end", {0xFF, 0xD8, 0xFF, 0xF0, 0x00, 0x40, 1},
         at(nm("JPEG marker stream ended unexpectedly", 8), 68, "jpeg_marker")},
        {"scan without components", cat({kSoi, kGreySof, seg(0xDA, {0, 0, 63, 0})}),
         at(bad("JPEG scan has no components"), 2 + kGreySof.size(), "jpeg_sos")},
        {"scan of an unknown component", cat({kSoi, kGreySof, seg(0xDA, {1, 7, 0x00, 0, 63, 0})}),
         at(bad("JPEG scan references an unknown component"), 2 + kGreySof.size(), "jpeg_sos")},
        {"scan table selector 0x40", cat({kSoi, kGreySof, seg(0xDA, {1, 1, 0x40, 0, 63, 0})}),
         at(bad("invalid JPEG scan Huffman table selector"), 2 + kGreySof.size(), "jpeg_sos")},
        {"scan AC selector 4", cat({kSoi, kGreySof, seg(0xDA, {1, 1, 0x04, 0, 63, 0})}),
         at(bad("invalid JPEG scan Huffman table selector"), 2 + kGreySof.size(), "jpeg_sos")},
        {"scan header cut", cat({kSoi, kGreySof, Bytes{0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0}}),
         at(nm("truncated JPEG byte field", 2 + kGreySof.size() + 9), 2 + kGreySof.size(), "jpeg_sos")},
        {"eleven blocks per MCU",
         cat({kSoi, seg(0xC0, sof_payload(8, 8, 8, {{1, 0x22, 0}, {2, 0x22, 0}, {3, 0x22, 0}})),
              seg(0xDA, {3, 1, 0, 2, 0, 3, 0, 0, 63, 0}), kEoi}),
         at(bad("JPEG scan has too many blocks per MCU"), 2 + 19, "jpeg_sos")},
        {"baseline without EOI", cat({kSoi, kGreySof, kGreySos, Bytes{1, 2, 0xFF, 0xC4, 3}}),
         at(bad("JPEG entropy stream has no EOI marker"), 2 + kGreySof.size(), "jpeg_sos")},
        {"progressive without EOI", cat({kSoi, seg(0xC2, sof_payload(8, 8, 8, {{1, 0x11, 0}})), kGreySos, Bytes{1, 2}}),
         at(nm("JPEG marker stream ended unexpectedly", 2 + kGreySof.size() + kGreySos.size() + 3),
            2 + kGreySof.size() + kGreySos.size() + 2, "jpeg_marker")},
    };
    // EXPECT_EQ compares the whole error, so an error missing its At wrapper, or with a different
    // offset or minimum, fails just as a wrong message would.
    for (const Case& c : cases) {
        auto r = parse_jpeg(c.in);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name << ": got " << r.error() << ", want " << c.want;
    }
}

// Writer components are given as {id, h, v, tq}: luma 2x2 on table 0 and two 1x1 chroma components
// on table 1. This gives h_max and v_max of 2 over a 17x9 image.
TEST(JpegParser, FrameScanAndTables) {
    jpeg_test::Writer w;
    w.width = 17;
    w.height = 9;
    w.components = {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}};
    w.restart_interval = 1;
    const Bytes file = w.build();
    auto r = parse_jpeg(file);
    ASSERT_TRUE(r.has_value()) << r.error();
    const JpegInfo& info = *r;
    EXPECT_EQ(info.width, 17);
    EXPECT_EQ(info.height, 9);
    EXPECT_EQ(info.component_count, 3);
    EXPECT_EQ(info.h_max, 2);
    EXPECT_EQ(info.v_max, 2);
    EXPECT_FALSE(info.progressive);
    // An exact match on FrameComponent shows that the sampling factors and table selector are
    // stored as given, not normalised.
    EXPECT_EQ(info.components[0], (FrameComponent{1, 2, 2, 0}));
    EXPECT_EQ(info.components[2], (FrameComponent{3, 1, 1, 1}));
    ASSERT_EQ(info.quant_tables.size(), 4u);
    EXPECT_EQ((*info.quant_tables[3])[0], 1);
    EXPECT_EQ(info.restart_interval, 1);
    // The writer's restart interval of 1 is expected to put restart markers in the data, which the
    // parser flags while it looks for the data's end.
    EXPECT_TRUE(info.has_restart_markers);
    ASSERT_EQ(info.scans.size(), 1u);
    EXPECT_EQ(info.first_scan_components, info.scans[0].components);
    EXPECT_EQ(info.scans[0].components[1], (ScanComponent{1, 0, 0}));
    // Se is 63, so the single baseline scan covers the whole block.
    EXPECT_EQ(info.scans[0].se, 63);
    // Entropy data starts right after the headers the writer emitted, and for a baseline file it
    // runs up to the EOI.
    EXPECT_EQ(info.entropy_start, w.headers().size());
    EXPECT_EQ(info.eoi_offset, file.size() - 2);
    EXPECT_EQ(info.scans[0].entropy_end, info.eoi_offset);
    // A baseline scan takes no copy of the tables; only progressive scans snapshot them (see
    // ProgressiveScansSnapshotHuffmanTables).
    EXPECT_TRUE(info.scans[0].dc_tables.empty());
    // The standard tables of the file are the process-wide shared ones.
    ASSERT_EQ(info.dc_tables.size(), 1u);
    EXPECT_EQ(info.dc_tables[0]->get(), huffman::standard_dc_luma_table().get());
    EXPECT_EQ(info.ac_tables[0]->get(), huffman::standard_ac_luma_table().get());
}

TEST(JpegParser, SegmentsBetweenAndInsideTables) {
    // Garbage, stuffed pairs and fill bytes between segments; a DHT holding a DC and an AC
    // table, a later DHT replacing the DC table, a class-2 table stored as AC, a 16-bit
    // DQT and a DQT of two tables, a DRI whose length field lies, and a short APP14.
    Bytes dht2;
    {
        // Table class 0, id 0 (DC), filled with the standard chrominance DC counts and values.
        Bytes p = {0x00};
        p.insert(p.end(), tables::kDcChrominance.bits.begin(), tables::kDcChrominance.bits.end());
        p.insert(p.end(), tables::kDcChrominance.values.begin(), tables::kDcChrominance.values.end());
        // Class 1, id 1: the luminance AC table, which is then made to differ from the shared
        // standard one.
        p.push_back(0x11);
        p.insert(p.end(), tables::kAcLuminance.bits.begin(), tables::kAcLuminance.bits.end());
        Bytes values(tables::kAcLuminance.values.begin(), tables::kAcLuminance.values.end());
        values[161] = 0xFB;  // one symbol differs: a table of its own
        p.insert(p.end(), values.begin(), values.end());
        // Class 2, id 0: one code of length 1 for symbol 0x42. The test expects it to land in AC
        // slot 0.
        p.push_back(0x20);
        p.insert(p.end(), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42});
        dht2 = seg(0xC4, p);
    }
    // Byte 0x12 means 16-bit precision and table id 2. Each entry is (i, 1) big-endian, so entry 5
    // reads 0x0501.
    Bytes dqt16 = {0x12};
    for (int i = 0; i < 64; ++i) dqt16.insert(dqt16.end(), {static_cast<std::uint8_t>(i), 0x01});
    // Two tables in one segment: table 0 all 7s, then table 1 holding 1 to 64.
    Bytes dqt_two = {0x00};
    for (int i = 0; i < 64; ++i) dqt_two.push_back(7);
    dqt_two.push_back(0x01);
    for (int i = 0; i < 64; ++i) dqt_two.push_back(static_cast<std::uint8_t>(i + 1));
    const Bytes dri = {0xFF, 0xDD, 0x00, 0x09, 0x00, 0x05};  // length says 9, two bytes are read
    const Bytes app14_short = seg(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0});
    // Between SOI and the DHT, 0x12, a stuffed FF 00 and 0x34 are bytes outside any segment, and
    // three FF fill bytes follow the DHT. The data after the scan holds a stuffed pair and an FF
    // D3 restart marker before FF FF D9.
    const Bytes file = cat({kSoi, Bytes{0x12, 0xFF, 0x00, 0x34}, dht2, Bytes{0xFF, 0xFF, 0xFF}, seg(0xDB, dqt16),
                            seg(0xDB, dqt_two), dri, app14_short, kGreySof,
                            seg(0xC4, Bytes{0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}), kGreySos,
                            Bytes{0x12, 0xFF, 0x00, 0xFF, 0xD3, 0x00}, Bytes{0xFF, 0xFF, 0xD9}});
    auto r = parse_jpeg(file);
    ASSERT_TRUE(r.has_value()) << r.error();
    const JpegInfo& info = *r;
    // Only DC slot 0 is ever defined; the DHT after the frame header overwrites the chrominance
    // table there with one code for symbol 5.
    ASSERT_EQ(info.dc_tables.size(), 1u);
    EXPECT_EQ(info.dc_tables[0].value()->values, Bytes{5});  // the later DHT replaced K.4
    ASSERT_EQ(info.ac_tables.size(), 2u);
    // Changing a single symbol makes the parser keep its own table instead of reusing the shared
    // standard pointer.
    EXPECT_NE(info.ac_tables[1].value().get(), huffman::standard_ac_luma_table().get());
    EXPECT_EQ(info.ac_tables[1].value()->values.back(), 0xFB);
    EXPECT_EQ(info.ac_tables[0].value()->values, Bytes{0x42});  // class 2 stored as AC
    ASSERT_EQ(info.quant_tables.size(), 3u);
    EXPECT_EQ((*info.quant_tables[0])[0], 7);
    EXPECT_EQ((*info.quant_tables[1])[63], 64);
    EXPECT_EQ((*info.quant_tables[2])[5], 0x0501);
    EXPECT_EQ(info.restart_interval, 5);
    // The APP14 payload stops before the transform byte, so it does not count as an Adobe segment.
    EXPECT_FALSE(info.adobe);
    // FF D3 inside the data is a restart marker; FF FF ends the data.
    EXPECT_TRUE(info.has_restart_markers);
    // The data ends at the first FF of FF FF D9: that FF is a fill byte, so it is outside the
    // data, and the EOI is the FF D9 one byte later.
    EXPECT_EQ(info.scans[0].entropy_end, file.size() - 3);
    EXPECT_EQ(info.eoi_offset, file.size() - 2);
}

TEST(JpegParser, AdobeMarkerAndItsTransform) {
    // Each case is an APP14 segment and the expected adobe flag and transform.
    struct Case { Bytes app14; bool adobe; std::uint8_t transform; };
    // Case two has a byte past the transform that is ignored, and transform 0 is read. Case
    // three's length of 13 holds no transform byte. Case four's signature is not "Adobe", so
    // neither flag nor transform is set.
    const Case cases[] = {
        {seg(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2}), true, 2},
        {seg(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0, 9}), true, 0},
        {seg(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0}), false, 0},  // length 13
        {seg(0xEE, {'A', 'd', 'o', 'b', 'x', 0, 100, 0, 0, 0, 0, 1}), false, 0},
    };
    for (const Case& c : cases) {
        auto r = parse_jpeg(cat({kSoi, c.app14, kGreySof, kGreySos, kEoi}));
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(r->adobe, c.adobe);
        EXPECT_EQ(r->adobe_transform, c.transform);
    }
}

// The colour space of a three-component frame: a JFIF segment means YCbCr whatever else
// the file holds; else an Adobe segment decides by its transform; else the ids 'R', 'G', 'B'
// mean RGB as stored.
TEST(JpegParser, ColourSpaceOfThreeComponents) {
    // 14 payload bytes; the case built from its first 13 does not count as JFIF, so the length
    // matters as well as the text.
    const Bytes jfif_payload = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    const Bytes jfif = seg(0xE0, jfif_payload);
    const auto adobe_of = [](std::uint8_t t) { return seg(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, t}); };
    using Ids = std::array<std::uint8_t, 3>;
    const Ids rgb = {'R', 'G', 'B'}, plain = {1, 2, 3};
    // Layout: frame, scan, one data byte, the `between` segments, the same scan again, one data
    // byte, then EOI. A baseline frame stops at its first scan, so `between` is only read for
    // SOF2.
    const auto colour_file = [](std::uint8_t sof, const Bytes& before, Ids ids, const Bytes& between) {
        const Bytes scan = seg(0xDA, {3, ids[0], 0, ids[1], 0, ids[2], 0, 0, 63, 0});
        const Bytes frame = seg(sof, sof_payload(8, 8, 8, {{ids[0], 0x11, 0}, {ids[1], 0x11, 0}, {ids[2], 0x11, 0}}));
        return cat({kSoi, before, frame, scan, Bytes{0x12}, between, scan, Bytes{0x34}, kEoi});
    };
    struct Case {
        const char* what;
        std::uint8_t sof;
        Bytes before;
        Ids ids;
        Bytes between;
        bool jfif;
        bool stored_rgb;
    };
    // The last case sets both jfif and stored_rgb: the JFIF segment after the first scan is still
    // recorded, but stored_rgb was already fixed from the ids when that scan began.
    const Case cases[] = {
        {"JFIF, Adobe 0", 0xC0, cat({jfif, adobe_of(0)}), plain, {}, true, false},
        {"Adobe 0, JFIF, ids RGB", 0xC0, cat({adobe_of(0), jfif}), rgb, {}, true, false},
        {"JFIF, ids RGB", 0xC0, jfif, rgb, {}, true, false},
        {"Adobe 0", 0xC0, adobe_of(0), plain, {}, false, true},
        {"Adobe 1, ids RGB", 0xC0, adobe_of(1), rgb, {}, false, false},
        {"Adobe 2, ids RGB", 0xC0, adobe_of(2), rgb, {}, false, false},
        {"ids RGB", 0xC0, {}, rgb, {}, false, true},
        {"ids 1 2 3", 0xC0, {}, plain, {}, false, false},
        {"ids B G R", 0xC0, {}, {'B', 'G', 'R'}, {}, false, false},
        {"APP0 'JFIF' of 13 bytes, ids RGB", 0xC0, seg(0xE0, Bytes(jfif_payload.begin(), jfif_payload.end() - 1)), rgb,
         {}, false, true},
        {"'JFIF' in APP1, ids RGB", 0xC0, seg(0xE1, jfif_payload), rgb, {}, false, true},
        // Segments after the first scan of a progressive frame come after the decision.
        {"progressive, Adobe 0 after the first scan", 0xC2, {}, plain, adobe_of(0), false, false},
        {"progressive, Adobe 0, Adobe 1 after the first scan", 0xC2, adobe_of(0), plain, adobe_of(1), false, true},
        {"progressive, ids RGB, JFIF after the first scan", 0xC2, {}, rgb, jfif, true, true},
    };
    for (const Case& c : cases) {
        auto r = parse_jpeg(colour_file(c.sof, c.before, c.ids, c.between));
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
        EXPECT_EQ(r->jfif, c.jfif) << c.what;
        EXPECT_EQ(r->stored_rgb, c.stored_rgb) << c.what;
    }
    // One and four components never store RGB, whatever the markers.
    const Bytes four =
        seg(0xC0, sof_payload(8, 8, 8, {{'R', 0x11, 0}, {'G', 0x11, 0}, {'B', 0x11, 0}, {'K', 0x11, 0}}));
    // A four-component frame whose ids spell R, G, B, K, and a grey frame, each with Adobe
    // transform 0.
    for (const Bytes& sof : {kGreySof, four}) {
        // sof[10] is the frame's first component id: FF, marker, two length bytes, precision, two
        // height bytes, two width bytes and the count come first. The scan names that id so it
        // resolves.
        auto r = parse_jpeg(cat({kSoi, adobe_of(0), sof, seg(0xDA, {1, sof[10], 0x00, 0, 63, 0}), kEoi}));
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_FALSE(r->stored_rgb);
    }
}

// Table, restart-interval, DNL, DAC, APPn and COM segments between a baseline scan's data and
// the EOI are passed over by their lengths, and TEM markers by their two bytes: an FF D9 inside
// a segment is not the end, and the tables the scan began with stay as they were.
TEST(JpegParser, SegmentsBetweenTheDataAndTheEoi) {
    // An Exif APP1 whose payload holds FF D8 FF D9, so a plain byte search would end the data too
    // early.
    const Bytes exif = seg(0xE1, {'E', 'x', 'i', 'f', 0, 0, 0xFF, 0xD8, 0xFF, 0xD9});
    Bytes q9 = {0x00}, q_ffd9 = {0x10};  // 8-bit values of 9; 16-bit values of 0xFFD9
    for (int i = 0; i < 64; ++i) q9.push_back(9), q_ffd9.insert(q_ffd9.end(), {0xFF, 0xD9});
    const Bytes dht = seg(0xC4, {0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7});
    const Bytes dnl = seg(0xDC, {0x00, 0x08}), dri = seg(0xDD, {0x00, 0x01});
    // After the two data bytes come the APP1, two fill bytes, an empty COM, a DHT, a DQT of FF D9
    // values, a DRI and a DNL. None of these may change what the scan began with.
    const Bytes file = cat({kSoi, seg(0xDB, q9), kGreySof, kGreySos, Bytes{1, 2}, exif, Bytes{0xFF, 0xFF},
                            seg(0xFE, {}), dht, seg(0xDB, q_ffd9), dri, dnl, kEoi});
    auto r = parse_jpeg(file);
    ASSERT_TRUE(r.has_value()) << r.error();
    // 69 is the DQT before the frame (4 + 1 + 64 bytes); the trailing + 2 counts the two data
    // bytes, so the data ends where the APP1 starts.
    EXPECT_EQ(r->scans[0].entropy_end, 2 + 69 + kGreySof.size() + kGreySos.size() + 2);
    EXPECT_EQ(r->eoi_offset, file.size() - 2);
    // The later DQT of FF D9 values is passed over, not applied, as are the DHT, DRI and DNL
    // checked next.
    EXPECT_EQ((*r->quant_tables[0])[0], 9);
    EXPECT_TRUE(r->dc_tables.empty());
    EXPECT_EQ(r->restart_interval, 0);
    EXPECT_EQ(r->height, 8);

    // eoi is the offset of the FF D9 within `bytes`, or nullopt where the function gives up.
    struct Case { const char* what; Bytes bytes; std::optional<std::uint64_t> eoi; };
    // Worked offsets: the DQT of 16-bit values is 4 + 1 + 128 = 133 bytes, DRI plus DNL is 6 + 6 =
    // 12, and the TEM case sums 2 + 3 + 6 + 2 + 69 = 82. A length field of 0 still passes its two
    // length bytes, giving 4. A TEM is two bytes, so the 00 after one is stray data, and any
    // frame, scan or restart marker ends the search with nullopt.
    const Case cases[] = {
        {"EOI alone", {0xFF, 0xD9}, 0},
        {"fill bytes", {0xFF, 0xFF, 0xFF, 0xD9}, 2},
        {"APP1 holding FF D9, COM", cat({exif, seg(0xFE, {7}), kEoi}), exif.size() + 5},
        {"COM of length 0", {0xFF, 0xFE, 0x00, 0x00, 0xFF, 0xD9}, 4},
        {"DHT", cat({dht, kEoi}), dht.size()},
        {"DHT of length 2", cat({seg(0xC4, {}), kEoi}), 4},
        {"DQT holding FF D9", cat({seg(0xDB, q_ffd9), kEoi}), 133},
        {"DRI, DNL", cat({dri, dnl, kEoi}), 12},
        {"DNL of length 0", {0xFF, 0xDC, 0x00, 0x00, 0xFF, 0xD9}, 4},
        {"a scan", cat({kGreySos, kEoi}), std::nullopt},
        {"a table, then a scan", cat({dht, kGreySos, kEoi}), std::nullopt},
        {"a frame", cat({kGreySof, kEoi}), std::nullopt},
        {"DAC", cat({seg(0xCC, {0x00, 0x11, 0x10, 0x05}), kEoi}), 8},
        {"DAC holding FF D9", cat({seg(0xCC, {0xFF, 0xD9}), kEoi}), 6},
        {"DAC of length 0", {0xFF, 0xCC, 0x00, 0x00, 0xFF, 0xD9}, 4},
        {"DAC past the end", {0xFF, 0xCC, 0x00, 0x09, 0xFF, 0xD9}, std::nullopt},
        {"TEM", {0xFF, 0x01, 0xFF, 0xD9}, 2},
        {"TEMs, fill bytes, a DAC, a DQT", cat({Bytes{0xFF, 0x01, 0xFF, 0xFF, 0x01}, seg(0xCC, {0x00, 0x11}),
                                                Bytes{0xFF, 0x01}, seg(0xDB, q9), kEoi}), 82},
        {"TEM read as a segment", {0xFF, 0x01, 0x00, 0x04, 0x00, 0x11, 0xFF, 0xD9}, std::nullopt},
        {"TEM, then a scan", cat({Bytes{0xFF, 0x01}, kGreySos, kEoi}), std::nullopt},
        {"TEM, then a frame", cat({Bytes{0xFF, 0x01}, kGreySof, kEoi}), std::nullopt},
        {"a restart marker", cat({Bytes{0xFF, 0xD0}, kEoi}), std::nullopt},
        {"data after a segment", cat({seg(0xFE, {}), Bytes{1}, kEoi}), std::nullopt},
        {"a segment past the end", {0xFF, 0xE1, 0x00, 0x09, 0xFF, 0xD9}, std::nullopt},
        {"a table past the end", {0xFF, 0xDB, 0x00, 0x09, 0xFF, 0xD9}, std::nullopt},
        {"no EOI", seg(0xFE, {1}), std::nullopt},
        {"a lone FF", {0xFF}, std::nullopt},
    };
    // Every call starts at offset 0, so each expected value is relative to the start of the case's
    // bytes.
    for (const Case& c : cases) EXPECT_EQ(eoi_after_segments(c.bytes, 0), c.eoi) << c.what;
}

// Frame components may share an id: each scan entry takes the first component of its id that
// no earlier entry of the same scan has taken; once every component of the id is taken, or
// for a scan's lone entry, the first component of the id. Ids that all differ map as they
// always did.
TEST(JpegParser, ScanEntriesOfComponentsSharingAnId) {
    // frame and scan hold component ids in order; want holds the frame index each scan entry
    // resolves to.
    struct Case {
        std::vector<std::uint8_t> frame, scan;
        std::vector<std::uint64_t> want;  // component indices; empty: refused
    };
    // Traces: frame ids 1 2 3 1 with scan 2 1 1 gives 1, 0, then 3 because index 0 is taken. Frame
    // 1 2 1 with scan 1 1 1 gives 0, 2, then 0 again once both id-1 components are taken.
    const Case cases[] = {
        {{1, 2, 3, 1}, {1, 2, 3, 1}, {0, 1, 2, 3}},
        {{1, 2, 3, 1}, {1}, {0}},
        {{1, 2, 3, 1}, {2, 1, 1}, {1, 0, 3}},
        {{1, 2, 3, 1}, {1, 1, 2, 3}, {0, 3, 1, 2}},
        {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 1, 2, 3}},
        {{1, 1, 1}, {1, 1, 1}, {0, 1, 2}},
        {{1, 2, 1}, {1, 2, 1}, {0, 1, 2}},
        {{5, 5, 7}, {7, 5, 5}, {2, 0, 1}},
        {{2, 1, 1}, {1, 2}, {1, 0}},
        {{1, 2, 1}, {1, 1, 1}, {0, 2, 0}},  // a third entry of id 1: both taken, the first again
        {{1, 2, 3}, {1, 2, 3}, {0, 1, 2}},
        {{1, 2, 3}, {1, 1}, {0, 0}},
        {{3, 2, 1, 4}, {4, 1, 2, 3}, {3, 2, 1, 0}},
        {{1, 2, 3, 1}, {4}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::array<std::uint8_t, 3>> comps;
        for (const auto id : c.frame) comps.push_back({id, 0x11, 0});
        // Each scan entry is the id plus a table byte of 0, followed by Ss 0, Se 63 and Ah/Al 0.
        Bytes sos = {static_cast<std::uint8_t>(c.scan.size())};
        for (const auto id : c.scan) sos.insert(sos.end(), {id, 0x00});
        sos.insert(sos.end(), {0, 63, 0});
        // The same resolution must hold for baseline and progressive frames.
        for (const std::uint8_t sof : {0xC0, 0xC2}) {
            const Bytes file = cat({kSoi, seg(sof, sof_payload(8, 8, 8, comps)), seg(0xDA, sos), Bytes{1, 2}, kEoi});
            const std::string what = std::to_string(c.frame.size()) + " ids, scan of " + std::to_string(c.scan.size()) +
                                     (sof == 0xC2 ? ", progressive" : "");
            auto r = parse_jpeg(file);
            if (c.want.empty()) {
                ASSERT_FALSE(r.has_value()) << what;
                // The SOS begins after SOI (2) and a frame header of 4 + 6 + 3 bytes per
                // component, i.e. 12 + 3n.
                EXPECT_EQ(r.error(), at(CodecError::malformed("JPEG scan references an unknown component"),
                                        2 + 2 + 6 + 3 * c.frame.size() + 2, "jpeg_sos"))
                    << what;
                continue;
            }
            ASSERT_TRUE(r.has_value()) << what << ": " << r.error();
            std::vector<std::uint64_t> got;
            for (const ScanComponent& sc : r->scans[0].components) got.push_back(sc.component);
            EXPECT_EQ(got, c.want) << what;
            // With a single scan, first_scan_components is the same resolution as that scan's
            // entries.
            EXPECT_EQ(r->first_scan_components, r->scans[0].components) << what;
        }
    }

    // Each progressive scan starts afresh; a component latches its quantisation table at the
    // first scan whose entry takes it, so the second component of id 1 (on table 1) latches
    // at the first scan, before table 1 is redefined.
    const auto dqt = [](std::uint8_t id, std::uint8_t value) {
        Bytes p = {id};
        p.insert(p.end(), 64, value);
        return seg(0xDB, p);
    };
    // Components with ids 1, 2, 3 and 1: the first three on table 0, the second id 1 on table 1.
    const Bytes sof = seg(0xC2, sof_payload(8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {1, 0x11, 1}}));
    // All four components, DC only (Ss 0, Se 0); then the lone scan takes the AC band 1 to 63 of
    // id 1.
    const Bytes all = seg(0xDA, {4, 1, 0, 2, 0, 3, 0, 1, 0, 0, 0, 0});
    const Bytes lone = seg(0xDA, {1, 1, 0, 1, 63, 0});
    // Table 1 holds 2 during the first scan and is redefined to 3 before the lone scan; the third
    // scan resolves all four entries again from scratch.
    auto r = parse_jpeg(cat({kSoi, dqt(0, 1), dqt(1, 2), sof, all, Bytes{1}, dqt(1, 3), lone, Bytes{2}, all, Bytes{3},
                             kEoi}));
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->scans.size(), 3u);
    const auto indices = [](const ScanInfo& scan) {
        std::vector<std::uint64_t> out;
        for (const ScanComponent& sc : scan.components) out.push_back(sc.component);
        return out;
    };
    EXPECT_EQ(indices(r->scans[0]), (std::vector<std::uint64_t>{0, 1, 2, 3}));
    EXPECT_EQ(indices(r->scans[1]), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(indices(r->scans[2]), (std::vector<std::uint64_t>{0, 1, 2, 3}));
    ASSERT_TRUE(r->latched_quant[3].has_value());
    // Index 3 was taken by the first scan's fourth entry, so it keeps the value 2 and not the
    // later 3.
    EXPECT_EQ((*r->latched_quant[3])[0], 2);
}

TEST(JpegParser, BaselineStopsAtItsFirstScan) {
    // Two baseline scans: one ScanInfo, and the EOI found after the first scan's data
    // (found by a search, because the data is followed by another marker).
    const Bytes file = cat({kSoi, kGreySof, kGreySos, Bytes{1, 2, 3}, seg(0xC4, {0x00}), kGreySos, Bytes{4}, kEoi,
                            Bytes{9}});
    auto r = parse_jpeg(file);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->scans.size(), 1u);
    EXPECT_EQ(r->scans[0].entropy_end, 2 + kGreySof.size() + kGreySos.size() + 3);
    EXPECT_EQ(r->eoi_offset, file.size() - 3);
    // A scan naming tables that were never defined parses.
    EXPECT_TRUE(r->dc_tables.empty());
}

TEST(JpegParser, ExtendedSequentialWithEightBitSamplesIsAFrame) {
    auto r = parse_jpeg(cat({kSoi, seg(0xC1, sof_payload(8, 3, 5, {{1, 0x11, 0}})), kGreySos, kEoi}));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(r->progressive);
    EXPECT_EQ(r->width, 5);
}

TEST(JpegParser, ProgressiveScansSnapshotHuffmanTables) {
    // One DC code of length 1 for symbol 7; dht_b differs only in the symbol (8), so the two scans
    // can be told apart by it.
    Bytes dht_a = {0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    Bytes dht_b = dht_a;
    dht_b.back() = 8;
    Bytes q1 = {0x00}, q2 = {0x00};
    for (int i = 0; i < 64; ++i) q1.push_back(1), q2.push_back(2);
    // The second scan is an AC refinement: Ss 1, Se 63, with 0x12 giving Ah 1 and Al 2. Its data
    // holds an FF D1 restart marker between two data bytes.
    const Bytes file = cat({kSoi, seg(0xDB, q1), seg(0xC2, sof_payload(8, 8, 8, {{1, 0x11, 0}})), seg(0xC4, dht_a),
                            seg(0xDA, {1, 1, 0x00, 0, 0, 0}), Bytes{0x55}, seg(0xC4, dht_b), seg(0xDB, q2),
                            seg(0xDA, {1, 1, 0x00, 1, 63, 0x12}), Bytes{0x66, 0xFF, 0xD1, 0x66}, kEoi});
    auto r = parse_jpeg(file);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->scans.size(), 2u);
    EXPECT_TRUE(r->progressive);
    // Each progressive scan keeps the DC table in force when it began, not the one the file ends
    // with.
    EXPECT_EQ(r->scans[0].dc_tables[0].value()->values, Bytes{7});
    EXPECT_EQ(r->scans[1].dc_tables[0].value()->values, Bytes{8});
    EXPECT_EQ(r->scans[1].ss, 1);
    EXPECT_EQ(r->scans[1].ah, 1);
    EXPECT_EQ(r->scans[1].al, 2);
    EXPECT_EQ((*r->quant_tables[0])[0], 2);  // the table as the file leaves it
    EXPECT_EQ((*r->latched_quant[0])[0], 1);  // the table the component's first scan began with
    // For a progressive file the overall entropy start is the first scan's own start.
    EXPECT_EQ(r->entropy_start, r->scans[0].entropy_start);
    EXPECT_TRUE(r->has_restart_markers);
    EXPECT_EQ(r->eoi_offset, file.size() - 2);
}

// Each component keeps the quantisation table it has when the first scan naming it begins.
TEST(JpegParser, ComponentsLatchTheirTableAtTheirFirstScan) {
    const auto dqt = [](std::uint8_t id, std::uint8_t value) {
        Bytes p = {id};
        p.insert(p.end(), 64, value);
        return seg(0xDB, p);
    };
    // Every scan built here is DC only (Ss 0, Se 0, Ah/Al 0) with table byte 0 for each entry.
    const auto sos = [](std::initializer_list<std::uint8_t> ids) {
        Bytes p = {static_cast<std::uint8_t>(ids.size())};
        for (const auto id : ids) p.insert(p.end(), {id, 0x00});
        p.insert(p.end(), {0, 0, 0});
        return seg(0xDA, p);
    };
    const Bytes data = {0x12, 0x34};
    // Four components: 1 on table 0, 2 and 3 on table 1, 4 on table 2. Table 2 is defined only
    // after component 4's first scan; component 3 is named by no scan.
    const Bytes sof = seg(0xC2, sof_payload(8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 1}, {3, 0x11, 1}, {4, 0x11, 2}}));
    // Trace: component 1 latches table 0 = 1 at the first scan. Component 2 (table 1) is first
    // named in sos({2, 1}), after dqt(1, 4). Component 4 is first named in sos({4}) before table 2
    // exists, and sos({1, 2, 4}) after dqt(2, 6) does not latch it again.
    const Bytes file = cat({kSoi, dqt(0, 1), dqt(1, 2), sof, sos({1}), data, dqt(0, 3), dqt(1, 4), sos({2, 1}), data,
                            sos({4}), data, dqt(1, 5), dqt(2, 6), sos({1, 2, 4}), data, dqt(0, 7), kEoi});
    auto r = parse_jpeg(file);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->latched_quant.size(), 4u);
    EXPECT_EQ((*r->latched_quant[0])[0], 1);   // its table before the first scan
    EXPECT_EQ((*r->latched_quant[1])[63], 4);  // redefined between the first scan and its own
    EXPECT_FALSE(r->latched_quant[2].has_value());  // never scanned
    EXPECT_FALSE(r->latched_quant[3].has_value());  // its table was not defined yet
    ASSERT_EQ(r->quant_tables.size(), 3u);  // the tables as the file leaves them
    EXPECT_EQ((*r->quant_tables[0])[0], 7);
    EXPECT_EQ((*r->quant_tables[1])[0], 5);
    EXPECT_EQ((*r->quant_tables[2])[0], 6);

    // A baseline frame latches at its only scan; the segments after it are not read.
    auto b = parse_jpeg(cat({kSoi, dqt(0, 8), kGreySof, kGreySos, data, dqt(0, 9), kEoi}));
    ASSERT_TRUE(b.has_value()) << b.error();
    ASSERT_EQ(b->latched_quant.size(), 1u);
    EXPECT_EQ((*b->latched_quant[0])[0], 8);
    EXPECT_EQ((*b->quant_tables[0])[0], 8);
}

TEST(JpegParser, FindEoiAndReadU8) {
    // FF 00 is a stuffed pair, so the D9 after it is data. FF FF D9 is a fill byte then the EOI,
    // found at 4.
    const Bytes b = {0xFF, 0x00, 0xD9, 0xFF, 0xFF, 0xD9};
    EXPECT_EQ(find_eoi(b, 0).value(), 4u);
    // Starting at 5 only a lone D9 remains, with no FF before it.
    EXPECT_EQ(find_eoi(b, 5).error(), CodecError::malformed("JPEG entropy stream has no EOI marker"));
    std::uint64_t cursor = 5;
    EXPECT_EQ(read_u8(b, cursor).value(), 0xD9);
    EXPECT_EQ(cursor, 6u);
    // A failed read leaves the cursor where it was; the minimum 7 is the cursor plus the one byte
    // needed.
    EXPECT_EQ(read_u8(b, cursor).error(), CodecError::need_more("truncated JPEG byte field", 7));
    EXPECT_EQ(cursor, 6u);
}

TEST(JpegParser, MetadataMeasureCountsEverythingButTheScanData) {
    using pictor::codecs::metadata_measure::measure_metadata_bytes;
    using pictor::types::ImageFormat;
    // A 40-wide file with a restart interval of 2, so the counted data includes restart markers.
    jpeg_test::Writer w;
    w.width = 40;
    w.restart_interval = 2;
    const Bytes file = w.build();
    const Bytes data = w.entropy();
    // Everything but the writer's entropy bytes counts as metadata: markers, tables and headers.
    EXPECT_EQ(measure_metadata_bytes(file, ImageFormat::Jpeg).value(), file.size() - data.size());
    // Trailing bytes after the EOI are not counted; a progressive file's scans all are.
    Bytes trailing = file;
    trailing.insert(trailing.end(), 100, 0);
    EXPECT_EQ(measure_metadata_bytes(trailing, ImageFormat::Jpeg).value(), file.size() - data.size());
    const Bytes prog = cat({kSoi, seg(0xC2, sof_payload(8, 8, 8, {{1, 0x11, 0}})), kGreySos, Bytes{1, 2, 3},
                            kGreySos, Bytes{4, 5}, kEoi});
    // The two scans carry 3 + 2 data bytes, so every other byte of the progressive file is
    // counted.
    EXPECT_EQ(measure_metadata_bytes(prog, ImageFormat::Jpeg).value(), prog.size() - 5);
    // A lone SOI gives the parser's own marker-stream error, unchanged, so the measure relies on
    // the parser for its walk.
    EXPECT_EQ(measure_metadata_bytes(kSoi, ImageFormat::Jpeg).error(),
              at(CodecError::need_more("JPEG marker stream ended unexpectedly", 3), 2, "jpeg_marker"));
}
