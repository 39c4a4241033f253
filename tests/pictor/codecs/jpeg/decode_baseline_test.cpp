// The baseline driver and generic path on files whose samples are known by construction:
// DC-only blocks with table entries of one, so that block (bx, by) of a component fills its
// 64 samples with dc_sample(its DC value).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "jpeg_test_writer.hpp"
#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/codecs/jpeg/decode/parser.hpp"
#include "pictor/decode.hpp"
#include "pictor/work_budget_token.hpp"

using pictor::codecs::error::CodecError;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using namespace pictor::codecs::jpeg::decode;
using jpeg_test::Bytes;
using jpeg_test::Component;
using jpeg_test::dc_block;
using jpeg_test::dc_sample;

namespace {

std::expected<DecodedImage, CodecError> decode_file(const Bytes& file) {
    auto info = parser::parse_jpeg(file);
    if (!info) return std::unexpected(info.error());
    return implementation::reconstruct_image(*info, file, nullptr);
}

// A DC value per (component, block column, block row), from a seeded hash.
std::int32_t dc_of(std::size_t c, std::uint32_t bx, std::uint32_t by) {
    std::uint32_t h = static_cast<std::uint32_t>(c) * 2654435761u ^ bx * 40503u ^ by * 9176u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<std::int32_t>(h % 1500) - 750;  // reaches both clamps
}

jpeg_test::Writer dc_writer(std::uint16_t w, std::uint16_t h, std::vector<Component> comps) {
    jpeg_test::Writer wr;
    wr.width = w;
    wr.height = h;
    wr.components = std::move(comps);
    wr.block = [](std::size_t c, std::uint32_t bx, std::uint32_t by) { return dc_block(dc_of(c, bx, by)); };
    return wr;
}

// Sample (x, y) of component c's plane (in the component's own resolution).
std::uint8_t plane_sample(std::size_t c, std::size_t x, std::size_t y) {
    return dc_sample(dc_of(c, static_cast<std::uint32_t>(x / 8), static_cast<std::uint32_t>(y / 8)));
}

int clamp255(int v) { return std::clamp(v, 0, 255); }

std::array<std::uint8_t, 3> ycc(int y, int cb, int cr) {
    cb -= 128;
    cr -= 128;
    return {static_cast<std::uint8_t>(clamp255(y + ((91881 * cr + 32768) >> 16))),
            static_cast<std::uint8_t>(clamp255(y + ((-22554 * cb - 46802 * cr + 32768) >> 16))),
            static_cast<std::uint8_t>(clamp255(y + ((116130 * cb + 32768) >> 16)))};
}

// The full-resolution chroma sample at (x, y) for factors (f, g), written from the filter
// definitions: 2x1 and 2x2 triangles with edge replication over the cropped plane of
// cw x ch samples, everything else nearest-sample replication.
int upsampled(std::size_t c, std::size_t x, std::size_t y, unsigned f, unsigned g, std::size_t cw, std::size_t ch) {
    const auto s = [&](long px, long py) {
        px = std::clamp<long>(px, 0, long(cw) - 1);
        py = std::clamp<long>(py, 0, long(ch) - 1);
        return int{plane_sample(c, std::size_t(px), std::size_t(py))};
    };
    const long sx = long(x / f), sy = long(y / g);
    const long dx = x % 2 ? 1 : -1;
    if (f == 2 && g == 1) return (3 * s(sx, sy) + s(sx + dx, sy) + (x % 2 ? 2 : 1)) >> 2;
    if (f == 2 && g == 2) {
        const long dy = y % 2 ? 1 : -1;
        const int sum = 9 * s(sx, sy) + 3 * s(sx, sy + dy) + 3 * s(sx + dx, sy) + s(sx + dx, sy + dy);
        return (sum + (x % 2 ? 7 : 8)) >> 4;
    }
    return s(sx, sy);
}

}  // namespace

// Colour files at every chroma layout and at sizes down to a single pixel, against the model.
TEST(JpegBaseline, ColourLayoutsAgainstTheModel) {
    struct Layout { std::uint8_t h, v; };
    const Layout layouts[] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {4, 1}, {3, 1}, {4, 2}};
    const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{1, 1}, {2, 2}, {3, 1}, {4, 5}, {7, 9}, {17, 17}, {33, 35}};
    for (const Layout& l : layouts) {
        for (const auto& [w, h] : sizes) {
            const Bytes file = dc_writer(w, h, {{1, l.h, l.v, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}).build();
            auto img = decode_file(file);
            ASSERT_TRUE(img.has_value()) << img.error();
            ASSERT_EQ(img->mode, ImageMode::Rgb8);
            ASSERT_EQ(img->pixels.size(), std::size_t{w} * h * 3);
            const std::size_t cw = (w + l.h - 1) / l.h, ch = (h + l.v - 1) / l.v;
            for (std::size_t y = 0; y < h; ++y) {
                for (std::size_t x = 0; x < w; ++x) {
                    const auto want = ycc(plane_sample(0, x, y), upsampled(1, x, y, l.h, l.v, cw, ch),
                                          upsampled(2, x, y, l.h, l.v, cw, ch));
                    const std::uint8_t* got = &img->pixels[(y * w + x) * 3];
                    ASSERT_EQ((std::array<std::uint8_t, 3>{got[0], got[1], got[2]}), want)
                        << int(l.h) << "x" << int(l.v) << " " << w << "x" << h << " at " << x << "," << y;
                }
            }
        }
    }
}

// Components sampled each by its own factors (the chroma ones unlike each other, or the luma
// one below the largest): every component is enlarged by its own ratio to the largest.
TEST(JpegBaseline, EveryComponentByItsOwnFactors) {
    struct Factors { std::uint8_t h, v; };
    const std::array<Factors, 3> layouts[] = {
        {{{2, 2}, {1, 2}, {1, 1}}}, {{{4, 1}, {2, 1}, {1, 1}}}, {{{1, 1}, {2, 2}, {2, 2}}},
        {{{1, 2}, {1, 1}, {1, 2}}}, {{{2, 1}, {1, 1}, {2, 1}}}, {{{2, 2}, {2, 1}, {1, 2}}},
    };
    const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{1, 1}, {3, 2}, {7, 9}, {33, 35}};
    for (const auto& l : layouts) {
        const unsigned hmax = std::max({l[0].h, l[1].h, l[2].h}), vmax = std::max({l[0].v, l[1].v, l[2].v});
        for (const auto& [w, h] : sizes) {
            const Bytes file = dc_writer(w, h, {{1, l[0].h, l[0].v, 0}, {2, l[1].h, l[1].v, 0}, {3, l[2].h, l[2].v, 0}}).build();
            auto img = decode_file(file);
            ASSERT_TRUE(img.has_value()) << img.error();
            ASSERT_EQ(img->pixels.size(), std::size_t{w} * h * 3);
            const auto sample = [&](std::size_t c, std::size_t x, std::size_t y) {
                const unsigned f = hmax / l[c].h, g = vmax / l[c].v;
                return upsampled(c, x, y, f, g, (w + f - 1) / f, (h + g - 1) / g);
            };
            for (std::size_t y = 0; y < h; ++y) {
                for (std::size_t x = 0; x < w; ++x) {
                    const auto want = ycc(sample(0, x, y), sample(1, x, y), sample(2, x, y));
                    const std::uint8_t* got = &img->pixels[(y * w + x) * 3];
                    ASSERT_EQ((std::array<std::uint8_t, 3>{got[0], got[1], got[2]}), want)
                        << int(l[0].h) << "x" << int(l[0].v) << "," << int(l[1].h) << "x" << int(l[1].v) << ","
                        << int(l[2].h) << "x" << int(l[2].v) << " " << w << "x" << h << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(JpegBaseline, GreyAndNonInterleavedScans) {
    // One component sampled 2x2: its scan runs block by block over its own grid.
    for (std::uint8_t f : {1, 2, 4}) {
        const Bytes file = dc_writer(20, 12, {{1, f, f, 0}}).build();
        auto img = decode_file(file);
        ASSERT_TRUE(img.has_value()) << img.error();
        ASSERT_EQ(img->mode, ImageMode::L8);
        for (std::size_t y = 0; y < 12; ++y) {
            for (std::size_t x = 0; x < 20; ++x) ASSERT_EQ(img->pixels[y * 20 + x], plane_sample(0, x, y)) << int(f);
        }
    }
}

TEST(JpegBaseline, FourComponentsAreInvertedWithNearestEnlargement) {
    // 2x2, 1x1, 1x1, 2x2 and no Adobe marker: 255 - sample, the 1x1 planes enlarged.
    const Bytes file = dc_writer(19, 21, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 2, 2, 0}}).build();
    auto img = decode_file(file);
    ASSERT_TRUE(img.has_value()) << img.error();
    ASSERT_EQ(img->mode, ImageMode::Cmyk8);
    for (std::size_t y = 0; y < 21; ++y) {
        for (std::size_t x = 0; x < 19; ++x) {
            for (std::size_t c = 0; c < 4; ++c) {
                const std::size_t r = (c == 1 || c == 2) ? 2 : 1;
                ASSERT_EQ(img->pixels[(y * 19 + x) * 4 + c], 255 - plane_sample(c, x / r, y / r)) << x << "," << y;
            }
        }
    }
}

TEST(JpegBaseline, AdobeTransformSelectsTheColourSpace) {
    // Three components with transform 0 are RGB as stored; four with transform 2 are YCCK,
    // converted from YCbCr before the inversion. Transform 1 keeps the defaults.
    struct Case { std::size_t comps; std::uint8_t transform; };
    for (const Case c : {Case{3, 0}, Case{3, 1}, Case{4, 2}, Case{4, 0}}) {
        std::vector<Component> comps;
        for (std::size_t i = 0; i < c.comps; ++i) comps.push_back({static_cast<std::uint8_t>(i + 1), 1, 1, 0});
        auto wr = dc_writer(11, 10, comps);
        wr.adobe = true;
        wr.adobe_transform = c.transform;
        auto img = decode_file(wr.build());
        ASSERT_TRUE(img.has_value()) << img.error();
        for (std::size_t y = 0; y < 10; ++y) {
            for (std::size_t x = 0; x < 11; ++x) {
                std::array<int, 4> s{};
                for (std::size_t i = 0; i < c.comps; ++i) s[i] = plane_sample(i, x, y);
                std::array<int, 4> want = s;
                if (c.comps == 3 && c.transform != 0) {
                    const auto rgb = ycc(s[0], s[1], s[2]);
                    want = {rgb[0], rgb[1], rgb[2], 0};
                } else if (c.comps == 4 && c.transform == 2) {
                    // YCCK codes 255 - s of the first three inverted planes: the colour
                    // conversion gives the CMYK values themselves; K is inverted as usual.
                    const auto rgb = ycc(s[0], s[1], s[2]);
                    want = {rgb[0], rgb[1], rgb[2], 255 - s[3]};
                } else if (c.comps == 4) {
                    for (auto& v : want) v = 255 - v;
                }
                for (std::size_t i = 0; i < c.comps; ++i) {
                    ASSERT_EQ(img->pixels[(y * 11 + x) * c.comps + i], want[i]) << c.comps << "/" << int(c.transform);
                }
            }
        }
    }
}

namespace {

// A grey file of 6 x 1 MCUs with restart interval 2 (three segments), its blocks numbered.
jpeg_test::Writer restart_writer() {
    auto wr = dc_writer(48, 8, {{1, 1, 1, 0}});
    wr.restart_interval = 2;
    return wr;
}

// Which of the six blocks came out as coded (1) or at 128 (0), else -1 (decoded from the
// zero bits of a segment that ran out).
std::vector<int> coded_blocks(const DecodedImage& img) {
    std::vector<int> out;
    for (std::uint32_t b = 0; b < 6; ++b) {
        bool coded = true, grey = true;
        for (std::size_t y = 0; y < 8; ++y) {
            for (std::size_t x = 0; x < 8; ++x) {
                const std::uint8_t v = img.pixels[y * 48 + 8 * b + x];
                coded = coded && v == plane_sample(0, 8 * b + x, y);
                grey = grey && v == 128;
            }
        }
        out.push_back(coded ? 1 : (grey ? 0 : -1));
    }
    return out;
}

Bytes replace_all(Bytes b, Bytes from, Bytes to) {
    for (std::size_t i = 0; i + from.size() <= b.size(); ++i) {
        if (std::equal(from.begin(), from.end(), b.begin() + static_cast<std::ptrdiff_t>(i))) {
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(i), b.begin() + static_cast<std::ptrdiff_t>(i + from.size()));
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(i), to.begin(), to.end());
            i += to.size() - 1;
        }
    }
    return b;
}

}  // namespace

TEST(JpegBaseline, RestartSegments) {
    const jpeg_test::Writer plain = restart_writer();
    const Bytes file = plain.build();
    struct Case { const char* name; Bytes file; std::vector<int> coded; };
    auto no_markers = restart_writer();
    no_markers.write_restart_markers = false;
    const Bytes headers = plain.headers();
    const Bytes data = plain.entropy();
    // Interval 1's data cut to nothing: its first MCU comes from zero bits, its second stays
    // 128, and interval 2 still decodes in place.
    Bytes short_middle(headers);
    {
        std::size_t first = 0;
        while (!(data[first] == 0xFF && data[first + 1] == 0xD0)) ++first;
        std::size_t second = first + 2;
        while (!(data[second] == 0xFF && data[second + 1] == 0xD1)) ++second;
        short_middle.insert(short_middle.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(first + 2));
        short_middle.insert(short_middle.end(), data.begin() + static_cast<std::ptrdiff_t>(second), data.end());
        short_middle.insert(short_middle.end(), {0xFF, 0xD9});
    }
    // A surplus segment after the last interval is ignored.
    Bytes surplus(file.begin(), file.end() - 2);
    surplus.insert(surplus.end(), {0xFF, 0xD3, 0x00, 0x00, 0x00, 0xFF, 0xD9});
    const Case cases[] = {
        {"markers in order", file, {1, 1, 1, 1, 1, 1}},
        {"markers out of sequence", replace_all(file, {0xFF, 0xD1}, {0xFF, 0xD6}), {1, 1, 1, 1, 1, 1}},
        {"fill bytes before markers", replace_all(file, {0xFF, 0xD0}, {0xFF, 0xFF, 0xFF, 0xD0}),
         {1, 1, 1, 1, 1, 1}},
        {"no markers: only the first interval", no_markers.build(), {1, 1, 0, 0, 0, 0}},
        {"empty middle segment", short_middle, {1, 1, -1, 0, 1, 1}},
        {"surplus segment", surplus, {1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        auto img = decode_file(c.file);
        ASSERT_TRUE(img.has_value()) << c.name << ": " << img.error();
        EXPECT_EQ(coded_blocks(*img), c.coded) << c.name;
    }
}

TEST(JpegBaseline, DataEndingEarlyLeavesTheRestAt128) {
    // Cut the scan data of a 6-block file after every byte: the blocks before the cut are
    // exact, the one that ran out may be anything, every later one is 128.
    auto wr = dc_writer(48, 8, {{1, 1, 1, 0}});
    const Bytes headers = wr.headers();
    const Bytes data = wr.entropy();
    for (std::size_t keep = 0; keep <= data.size(); ++keep) {
        Bytes file(headers);
        file.insert(file.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(keep));
        file.insert(file.end(), {0xFF, 0xD9});
        auto img = decode_file(file);
        ASSERT_TRUE(img.has_value()) << keep << ": " << img.error();
        std::size_t b = 0;
        const auto block_is = [&](std::size_t blk, auto pred) {
            for (std::size_t y = 0; y < 8; ++y)
                for (std::size_t x = 0; x < 8; ++x)
                    if (!pred(img->pixels[y * 48 + 8 * blk + x], 8 * blk + x, y)) return false;
            return true;
        };
        while (b < 6 && block_is(b, [](std::uint8_t v, std::size_t x, std::size_t y) { return v == plane_sample(0, x, y); })) ++b;
        for (std::size_t later = b + 1; later < 6; ++later) {
            EXPECT_TRUE(block_is(later, [](std::uint8_t v, std::size_t, std::size_t) { return v == 128; }))
                << "kept " << keep << " bytes, block " << later;
        }
        if (keep == data.size()) {
            EXPECT_EQ(b, 6u);
        }
    }
}

TEST(JpegBaseline, Refusals) {
    const auto with = [](std::function<void(jpeg_test::Writer&)> change) {
        auto wr = dc_writer(16, 16, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}});
        change(wr);
        return wr.build();
    };
    const Bytes good = with([](auto&) {});
    Bytes second_scan(good.begin(), good.end() - 2);
    const Bytes sos = {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 63, 0, 0x12, 0x34, 0xFF, 0xD9};
    second_scan.insert(second_scan.end(), sos.begin(), sos.end());
    // A table segment before the second scan does not make it pass.
    Bytes table_then_scan(good.begin(), good.end() - 2);
    table_then_scan.insert(table_then_scan.end(), {0xFF, 0xC4, 0x00, 0x02});
    table_then_scan.insert(table_then_scan.end(), sos.begin(), sos.end());
    // Nor does a TEM or a DAC before it.
    Bytes tem_dac_then_scan(good.begin(), good.end() - 2);
    tem_dac_then_scan.insert(tem_dac_then_scan.end(), {0xFF, 0x01, 0xFF, 0xCC, 0x00, 0x04, 0x00, 0x11});
    tem_dac_then_scan.insert(tem_dac_then_scan.end(), sos.begin(), sos.end());
    // Segments other than tables, restart intervals, DNL, DAC, APPn and COM are not passed
    // over: a frame header after the data.
    Bytes frame_after_data(good.begin(), good.end() - 2);
    frame_after_data.insert(frame_after_data.end(), {0xFF, 0xC0, 0x00, 0x0B, 8, 0, 16, 0, 16, 1, 1, 0x11, 0, 0xFF, 0xD9});
    // A custom AC table holding only the symbol 0x30 at the code 0: the first AC symbol of
    // the first block is a run without a size.
    Bytes bad_symbol;
    {
        auto wr = dc_writer(8, 8, {{1, 1, 1, 0}});
        bad_symbol = wr.headers();
        Bytes dht = {0xFF, 0xC4, 0x00, 0x14, 0x11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x30};
        const auto sos = bad_symbol.end() - 10;
        bad_symbol.insert(sos, dht.begin(), dht.end());
        // The scan header is the last ten bytes; its component takes AC table 1.
        bad_symbol[bad_symbol.size() - 4] = 0x01;
        bad_symbol.insert(bad_symbol.end(), {0x00, 0xFF, 0xD9});
    }
    struct Case { const char* name; Bytes file; CodecError want; };
    const Case cases[] = {
        {"second scan", second_scan, CodecError::malformed("JPEG contains no entropy segment")},
        {"table segment, then a second scan", table_then_scan, CodecError::malformed("JPEG contains no entropy segment")},
        {"TEM and DAC, then a second scan", tem_dac_then_scan, CodecError::malformed("JPEG contains no entropy segment")},
        {"frame header after the data", frame_after_data, CodecError::malformed("JPEG contains no entropy segment")},
        {"missing quantization table", with([](auto& w) { w.dqt_ids = {0, 1}; w.components[2].tq = 2; }),
         CodecError::malformed("missing JPEG quantization table")},
        {"missing DC table", with([](auto& w) { w.scan_tables = 0x10; }), CodecError::malformed("missing JPEG DC Huffman table")},
        {"missing AC table", with([](auto& w) { w.scan_tables = 0x03; }), CodecError::malformed("missing JPEG AC Huffman table")},
        {"ratio 3:2", with([](auto& w) { w.components = {{1, 3, 1, 0}, {2, 2, 1, 0}, {3, 2, 1, 0}}; }),
         CodecError::unsupported("unsupported JPEG sampling layout")},
        {"CMYK ratio 4:3", with([](auto& w) { w.components = {{1, 4, 1, 0}, {2, 3, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}}; }),
         CodecError::unsupported("unsupported JPEG sampling layout")},
        {"invalid run-length symbol", bad_symbol, CodecError::malformed("baseline block: invalid JPEG AC run-length symbol")},
    };
    for (const Case& c : cases) {
        auto img = decode_file(c.file);
        ASSERT_FALSE(img.has_value()) << c.name;
        EXPECT_EQ(img.error(), c.want) << c.name << ": " << img.error();
    }
    // Through the decode front, with its context word.
    auto r = pictor::decode(second_scan);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "malformed Jpeg image data: decode: JPEG contains no entropy segment");
}

// Table, restart-interval, DNL, DAC, APPn and COM segments and TEM markers between the data
// and the EOI change nothing, on the direct paths and the generic one (restart intervals),
// whatever their payloads hold: tables that would change the picture are not used, a DNL's
// height is not read.
TEST(JpegBaseline, SegmentsAfterTheData) {
    const Bytes exif = {0xFF, 0xE1, 0x00, 0x0C, 'E', 'x', 'i', 'f', 0, 0, 0xFF, 0xD8, 0xFF, 0xD9};
    Bytes dqt = {0xFF, 0xDB, 0x00, 0x43, 0x00};  // table 0 of nines
    dqt.insert(dqt.end(), 64, 9);
    Bytes dqt16 = {0xFF, 0xDB, 0x00, 0x83, 0x10};  // table 0 of 0xFFD9, 16-bit
    for (int i = 0; i < 64; ++i) dqt16.insert(dqt16.end(), {0xFF, 0xD9});
    Bytes dht;  // the chrominance DC codes as table 0: other codes for every DC category
    jpeg_test::Writer::dht(dht, 0x00, pictor::codecs::jpeg::tables::kDcChrominance);
    const Bytes dnl = {0xFF, 0xDC, 0x00, 0x04, 0x00, 0x03};
    const Bytes dri = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x02};
    const Bytes dac = {0xFF, 0xCC, 0x00, 0x08, 0x00, 0x11, 0x10, 0x05, 0xFF, 0xD9};  // FF D9 inside
    const Bytes tem = {0xFF, 0x01};
    Bytes all;
    for (const Bytes* b : std::initializer_list<const Bytes*>{&dht, &tem, &dqt, &dri, &dac, &dnl, &tem, &exif}) {
        all.insert(all.end(), b->begin(), b->end());
    }
    const Bytes trailers[] = {{0xFF, 0xE5, 0x00, 0x02},
                              exif,
                              {0xFF, 0xFE, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00},
                              dqt,
                              dqt16,
                              dht,
                              dnl,
                              dri,
                              dac,
                              {0xFF, 0xCC, 0x00, 0x02},
                              tem,
                              {0xFF, 0x01, 0xFF, 0xFF, 0x01},
                              all};
    const std::vector<Component> layouts[] = {{{1, 1, 1, 0}},
                                              {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
                                              {{1, 2, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
                                              {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
                                              {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}}};
    // Width 35: three MCUs across at 4:2:0, so an interval of 3 keeps that file on its direct path.
    for (std::uint16_t restart : {0, 1, 3}) {
        for (const auto& comps : layouts) {
            auto wr = dc_writer(35, 17, comps);
            wr.restart_interval = restart;
            const auto plain = decode_file(wr.build());
            ASSERT_TRUE(plain.has_value()) << plain.error();
            for (const Bytes& trailer : trailers) {
                wr.extra_before_eoi = trailer;
                const Bytes file = wr.build();
                const auto img = decode_file(file);
                ASSERT_TRUE(img.has_value()) << comps.size() << "/" << restart << ": " << img.error();
                EXPECT_EQ(img->pixels, plain->pixels) << comps.size() << "/" << restart;
                // The generic path alone, which the direct paths are held to.
                auto info = parser::parse_jpeg(file);
                ASSERT_TRUE(info.has_value());
                const auto generic =
                    implementation::reconstruct_image(*info, file, nullptr, implementation::BaselinePaths::generic_only);
                ASSERT_TRUE(generic.has_value()) << generic.error();
                EXPECT_EQ(generic->pixels, plain->pixels) << comps.size() << "/" << restart;
            }
        }
    }
}

TEST(JpegBaseline, SegmentExtraction) {
    using implementation::extract_entropy_segments;
    using S = std::vector<implementation::Segment>;
    const Bytes b = {1, 2, 0xFF, 0x00, 3, 0xFF, 0xD0, 4, 0xFF, 0xFF, 0xD5, 5, 0xFF, 0xD9, 6, 0xFF, 0xC4};
    EXPECT_EQ(extract_entropy_segments(b, 0, 12), (S{{0, 5}, {7, 8}, {11, 12}}));
    EXPECT_EQ(extract_entropy_segments(b, 0, 16), (S{{0, 5}, {7, 8}, {11, 12}}));  // stops at the EOI
    EXPECT_EQ(extract_entropy_segments(b, 14, 17), S{});  // another marker
    EXPECT_EQ(extract_entropy_segments(b, 12, 12), (S{{12, 12}}));  // empty scan before the EOI
    EXPECT_EQ(extract_entropy_segments(b, 7, 7), S{});
    EXPECT_EQ(extract_entropy_segments(b, 5, 7), (S{{5, 5}}));  // RST closes an empty segment, nothing follows
    EXPECT_EQ(extract_entropy_segments(b, 3, 10), (S{{3, 5}, {7, 10}}));  // a range ending in fill bytes
    // APPn and COM segments up to an EOI at the end of the range close the data.
    const Bytes m = {1, 0xFF, 0xD0, 2, 0xFF, 0xFE, 0x00, 0x04, 0xFF, 0xD9, 0xFF, 0xFF, 0xD9};
    EXPECT_EQ(extract_entropy_segments(m, 0, 11), (S{{0, 1}, {3, 4}}));
    EXPECT_EQ(extract_entropy_segments(m, 0, 10), S{});  // the range ends elsewhere
    // So do table, restart-interval and DNL segments.
    const Bytes t = {1, 0xFF, 0xD0, 2, 0xFF, 0xC4, 0x00, 0x02, 0xFF, 0xDB, 0x00, 0x03, 0xD9,
                     0xFF, 0xDD, 0x00, 0x04, 0x00, 0x01, 0xFF, 0xDC, 0x00, 0x04, 0x00, 0x08, 0xFF, 0xD9};
    EXPECT_EQ(extract_entropy_segments(t, 0, 25), (S{{0, 1}, {3, 4}}));
    EXPECT_EQ(extract_entropy_segments(t, 0, 11), S{});
    // And DAC segments and TEM markers.
    const Bytes a = {1, 0xFF, 0xD0, 2, 0xFF, 0x01, 0xFF, 0xCC, 0x00, 0x04, 0xFF, 0xD9, 0xFF, 0x01, 0xFF, 0xD9};
    EXPECT_EQ(extract_entropy_segments(a, 0, 14), (S{{0, 1}, {3, 4}}));
    EXPECT_EQ(extract_entropy_segments(a, 0, 6), S{});
}

// Frame components that share an id, each filled by the scan entry that takes it in order
// (1, 2, 3, 1 fills four components): the picture of the same file with the ids 1, 2, 3, 4,
// on every direct path, on the generic one (restart intervals) and on the generic one alone.
// Every pattern of ids from 1 to 3 over three and four components.
TEST(JpegBaseline, ComponentsSharingAnIdDecodeAsTheirTwin) {
    const std::vector<Component> layouts[] = {{{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
                                              {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
                                              {{1, 2, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
                                              {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}},
                                              {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}, {4, 2, 2, 0}}};
    for (std::uint16_t restart : {0, 3}) {
        for (const auto& comps : layouts) {
            auto wr = dc_writer(35, 17, comps);
            wr.restart_interval = restart;
            const auto twin = decode_file(wr.build());
            ASSERT_TRUE(twin.has_value()) << twin.error();
            const std::size_t n = comps.size();
            std::size_t patterns = 1;
            for (std::size_t i = 0; i < n; ++i) patterns *= 3;
            for (std::size_t p = 0; p < patterns; ++p) {
                std::string ids;
                for (std::size_t i = 0, q = p; i < n; ++i, q /= 3) {
                    wr.components[i].id = static_cast<std::uint8_t>(1 + q % 3);
                    ids += static_cast<char>('0' + wr.components[i].id);
                }
                const Bytes file = wr.build();
                const auto img = decode_file(file);
                ASSERT_TRUE(img.has_value()) << ids << "/" << restart << ": " << img.error();
                EXPECT_EQ(img->pixels, twin->pixels) << ids << "/" << restart;
                auto info = parser::parse_jpeg(file);
                ASSERT_TRUE(info.has_value());
                const auto generic =
                    implementation::reconstruct_image(*info, file, nullptr, implementation::BaselinePaths::generic_only);
                ASSERT_TRUE(generic.has_value()) << generic.error();
                EXPECT_EQ(generic->pixels, twin->pixels) << ids << "/" << restart;
            }
        }
    }
}

TEST(JpegBaseline, WorkUnits) {
    // Entry, branch, after the parse, the driver, and one per segment: a budget one short
    // fails, the exact one succeeds.
    auto wr = restart_writer();
    const Bytes file = wr.build();
    const std::uint64_t units = 4 + 3;
    EXPECT_TRUE(pictor::decode_selected_after_policy_checks(file, pictor::types::ImageFormat::Jpeg, units).has_value());
    EXPECT_FALSE(pictor::decode_selected_after_policy_checks(file, pictor::types::ImageFormat::Jpeg, units - 1).has_value());
}
