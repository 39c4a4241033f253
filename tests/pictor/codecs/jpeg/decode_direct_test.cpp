// The direct paths against the generic path: every file the command-line encoder makes for
// the common layouts decodes to the same bytes through both, each layout is taken by its own
// path (or declined where it must be), and files cut short are declined so that the generic
// path decides. Also the block decoder's fast steps and the vector kernels against their
// plain forms.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../../test_support.hpp"
#include "jpeg_test_writer.hpp"
#include "pictor/codecs/jpeg/decode/bit_reader.hpp"
#include "pictor/codecs/jpeg/decode/direct.hpp"
#include "pictor/codecs/jpeg/decode/fast_block.hpp"
#include "pictor/codecs/jpeg/decode/idct.hpp"
#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/codecs/jpeg/decode/parser.hpp"
#include "pictor/codecs/jpeg/decode/upsample.hpp"
#include "pictor/overwrite_vector.hpp"
#include "pictor/work_budget_token.hpp"

namespace fs = std::filesystem;
using pictor::codecs::error::CodecError;
using pictor::types::DecodedImage;
using pictor_test::Bytes;
using namespace pictor::codecs::jpeg::decode;
using implementation::BaselinePaths;
using implementation::DirectResult;

namespace {

using Path = DirectResult (*)(const implementation::BaselineJob&);

// Runs one direct path on a file, with the driver's preparation.
DirectResult run_path(Path path, const Bytes& file, const pictor::WorkBudgetToken* token = nullptr) {
    auto info = parser::parse_jpeg(file);
    if (!info) return std::unexpected(info.error());
    auto p = implementation::prepare_baseline(*info, file);
    if (!p) return std::unexpected(p.error());
    const implementation::BaselineJob job{*info, file, token, p->segments, p->mcus_across, p->mcu_rows, p->dequant};
    return path(job);
}

std::expected<DecodedImage, CodecError> decode(const Bytes& file, BaselinePaths paths) {
    auto info = parser::parse_jpeg(file);
    if (!info) return std::unexpected(info.error());
    return implementation::reconstruct_image(*info, file, nullptr, paths);
}

// Both ways through the driver; the images (or the errors) must be the same.
void expect_same_as_generic(const Bytes& file, const std::string& what) {
    const auto direct = decode(file, BaselinePaths::direct_then_generic);
    const auto generic = decode(file, BaselinePaths::generic_only);
    ASSERT_EQ(direct.has_value(), generic.has_value()) << what;
    if (!direct) {
        EXPECT_EQ(direct.error(), generic.error()) << what << ": " << direct.error().debug_string();
        return;
    }
    ASSERT_EQ(direct->mode, generic->mode) << what;
    ASSERT_EQ(direct->width, generic->width) << what;
    ASSERT_EQ(direct->height, generic->height) << what;
    std::size_t first = direct->pixels.size();
    for (std::size_t i = 0; i < direct->pixels.size() && i < generic->pixels.size(); ++i) {
        if (direct->pixels[i] != generic->pixels[i]) {
            first = i;
            break;
        }
    }
    ASSERT_EQ(direct->pixels.size(), generic->pixels.size()) << what;
    ASSERT_EQ(first, direct->pixels.size()) << what << ": first difference at byte " << first;
}

enum class Taken { image, declined };

void expect_path(Path path, const Bytes& file, Taken want, const std::string& what) {
    const auto r = run_path(path, file);
    ASSERT_TRUE(r.has_value()) << what << ": " << r.error();
    EXPECT_EQ(r->has_value(), want == Taken::image) << what;
}

// A photo-like picture: gradients, hard edges and noise, as a PPM.
Bytes picture_ppm(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-20, 20);
    const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes out(head.begin(), head.end());
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const int edge = ((x / 3 + y / 5) % 3 == 0) ? 70 : 0;
            const int base[3] = {int(x * 255 / std::max(1u, w - 1)), int(y * 255 / std::max(1u, h - 1)),
                                 int((x * 7 + y * 3) % 256)};
            for (int c = 0; c < 3; ++c) out.push_back(static_cast<std::uint8_t>(std::clamp(base[c] + edge + noise(rng), 0, 255)));
        }
    }
    return out;
}

// The file with its entropy data cut after `keep` bytes and an EOI put after them.
Bytes cut_entropy(const Bytes& file, std::size_t keep) {
    auto info = parser::parse_jpeg(file);
    EXPECT_TRUE(info.has_value());
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(info->entropy_start + keep));
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

std::size_t entropy_size(const Bytes& file) {
    auto info = parser::parse_jpeg(file);
    return info ? static_cast<std::size_t>(info->eoi_offset - info->entropy_start) : 0;
}

class JpegDirect : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pictor_test::have_tool("cjpeg")) GTEST_SKIP() << "cjpeg missing";
        dir_ = fs::temp_directory_path() / ("pictor_jpeg_direct_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    Bytes cjpeg(std::uint32_t w, std::uint32_t h, const std::string& options) {
        const fs::path in = dir_ / "in.ppm", out = dir_ / "out.jpg";
        EXPECT_TRUE(pictor_test::write_file(in, picture_ppm(w, h, w * 41 + h)));
        const auto r = pictor_test::run("cjpeg -baseline -dct int " + options + " -outfile \"" + out.string() + "\" \"" +
                                        in.string() + "\"");
        EXPECT_EQ(r.status, 0) << options << ": " << r.output;
        return pictor_test::read_file(out);
    }

    fs::path dir_;
};

struct Layout {
    const char* name;
    const char* options;
    Path path;
};

const Layout kLayouts[] = {
    {"grey", "-grayscale", implementation::reconstruct_baseline_grayscale_direct_safe},
    {"4:4:4", "-sample 1x1", implementation::reconstruct_baseline_444_direct_safe},
    {"4:2:2", "-sample 2x1", implementation::reconstruct_baseline_422_direct_safe},
    {"4:2:0", "-sample 2x2", implementation::reconstruct_baseline_420_direct_safe},
};

}  // namespace

// Every size of the table, every layout: the own path takes the file and gives the generic
// path's bytes; and the file cut short anywhere in its entropy data is declined by the path
// (or, cut only in the last bits' padding, still decoded alike), never decoded differently.
TEST_F(JpegDirect, EncoderFilesEqualTheGenericPath) {
    const std::uint32_t widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33};
    const std::uint32_t heights[] = {1, 8, 9, 15, 16, 17, 20};
    for (const Layout& l : kLayouts) {
        for (std::uint32_t w : widths) {
            for (std::uint32_t h : heights) {
                const std::string what = std::string(l.name) + " " + std::to_string(w) + "x" + std::to_string(h);
                const Bytes file = cjpeg(w, h, l.options);
                expect_path(l.path, file, Taken::image, what);
                expect_same_as_generic(file, what);
                if (w % 8 != 1 || h % 4 != 1) continue;  // cuts on a subset of the sizes
                const std::size_t n = entropy_size(file);
                for (std::size_t keep = 0; keep + 1 < n; keep += 1 + n / 24) {
                    const Bytes cut = cut_entropy(file, keep);
                    const std::string at = what + " cut at " + std::to_string(keep);
                    if (keep < n / 2) expect_path(l.path, cut, Taken::declined, at);
                    expect_same_as_generic(cut, at);
                }
            }
        }
    }
}

// 4:2:0 with restart intervals: one per MCU row (-restart 1), row multiples taken, an
// interval that does not end on an MCU row declined (the generic path decodes it alike).
TEST_F(JpegDirect, RestartIntervalsOf420) {
    struct Case {
        std::uint32_t w, h;
        std::string restart;
        Taken taken;
    };
    const Case cases[] = {
        {33, 40, "-restart 1", Taken::image},   // Ri = M = 3, three segments
        {33, 80, "-restart 6B", Taken::image},  // Ri = 2M with R = 5: three segments
        {33, 40, "-restart 4B", Taken::declined},
        {33, 40, "-restart 2B", Taken::declined},
        {16, 33, "-restart 1B", Taken::image},  // M = 1: every MCU is a row
        {100, 37, "-restart 7B", Taken::image},
        {100, 37, "-restart 1", Taken::image},
        {100, 37, "-restart 8B", Taken::declined},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.restart;
        const Bytes file = cjpeg(c.w, c.h, "-sample 2x2 " + c.restart);
        expect_path(implementation::reconstruct_baseline_420_direct_safe, file, c.taken, what);
        expect_same_as_generic(file, what);
        const std::size_t n = entropy_size(file);
        for (std::size_t keep = 0; keep + 1 < n; keep += 1 + n / 16) {
            expect_same_as_generic(cut_entropy(file, keep), what + " cut at " + std::to_string(keep));
        }
    }
    // The other layouts take no restart interval at all.
    for (const Layout& l : kLayouts) {
        if (l.path == implementation::reconstruct_baseline_420_direct_safe) continue;
        const Bytes file = cjpeg(33, 20, std::string(l.options) + " -restart 1");
        expect_path(l.path, file, Taken::declined, std::string(l.name) + " with restarts");
        expect_same_as_generic(file, std::string(l.name) + " with restarts");
    }
}

// The output arrays are not filled before the paths write them: every byte of the image is
// written, on the direct paths and on the generic one, whatever the layout, size or
// conversion. Decoded once with fresh arrays poisoned to 0x00 and once to 0xFF, the images
// must be the same.
TEST_F(JpegDirect, EveryOutputByteIsWritten) {
    const char* extra[] = {"-sample 4x1", "-sample 1x2", "-rgb", "-sample 2x2 -restart 1"};
    std::vector<std::string> options;
    for (const Layout& l : kLayouts) options.push_back(l.options);
    options.insert(options.end(), std::begin(extra), std::end(extra));
    for (const std::string& o : options) {
        for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{17u, 9u}, std::pair{40u, 33u}}) {
            const Bytes file = cjpeg(w, h, o);
            for (BaselinePaths paths : {BaselinePaths::direct_then_generic, BaselinePaths::generic_only}) {
                const std::string what = o + " " + std::to_string(w) + "x" + std::to_string(h) +
                                         (paths == BaselinePaths::generic_only ? " generic" : " direct");
                std::optional<DecodedImage> images[2];
                for (int k = 0; k < 2; ++k) {
                    pictor::overwrite::poison_for_tests(k == 0 ? 0x00 : 0xFF);
                    auto img = decode(file, paths);
                    pictor::overwrite::poison_for_tests(-1);
                    ASSERT_TRUE(img.has_value()) << what << ": " << img.error().debug_string();
                    images[k] = std::move(*img);
                }
                EXPECT_EQ(images[0]->pixels, images[1]->pixels) << what;
                EXPECT_EQ(images[0]->pixels.size(), std::size_t{w} * h * (o == "-grayscale" ? 1 : 3)) << what;
            }
        }
    }
}

// Each path declines every layout but its own, and the driver order hands each file to its
// own path.
TEST_F(JpegDirect, EachPathTakesOnlyItsLayout) {
    for (const Layout& file_layout : kLayouts) {
        const Bytes file = cjpeg(21, 19, file_layout.options);
        for (const Layout& path_layout : kLayouts) {
            expect_path(path_layout.path, file,
                        &file_layout == &path_layout ? Taken::image : Taken::declined,
                        std::string(file_layout.name) + " file, " + path_layout.name + " path");
        }
        expect_path(implementation::reconstruct_baseline_cmyk_direct_safe, file, Taken::declined,
                    std::string(file_layout.name) + " file, CMYK path");
    }
    // 4:1:1 and vertically halved chroma have no direct path.
    for (const char* sample : {"-sample 4x1", "-sample 1x2"}) {
        const Bytes file = cjpeg(37, 21, sample);
        for (const Layout& l : kLayouts) expect_path(l.path, file, Taken::declined, sample);
        expect_same_as_generic(file, sample);
    }
}

// RGB stored as it is (an Adobe marker with transform 0): the colour paths copy the samples
// instead of converting them, as the generic path does.
TEST_F(JpegDirect, StoredRgbFiles) {
    for (const Layout& l : kLayouts) {
        if (l.path == implementation::reconstruct_baseline_grayscale_direct_safe) continue;
        for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{33, 20}, {9, 17}}) {
            const std::string what = std::string("rgb ") + l.name + " " + std::to_string(w) + "x" + std::to_string(h);
            const Bytes file = cjpeg(w, h, std::string("-rgb ") + l.options);
            auto info = parser::parse_jpeg(file);
            ASSERT_TRUE(info.has_value() && info->adobe && info->adobe_transform == 0) << what;
            expect_path(l.path, file, Taken::image, what);
            expect_same_as_generic(file, what);
        }
    }
}

// CMYK files of the converter, as written (YCCK) and marked plain, unsubsampled: the CMYK
// path takes them and gives the generic path's bytes, whole and cut short.
TEST_F(JpegDirect, ConverterCmykFiles) {
    if (!pictor_test::have_tool("convert")) GTEST_SKIP() << "convert missing";
    for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{37, 21}, {1, 1}, {8, 8}, {9, 17}}) {
        const fs::path in = dir_ / "c.ppm";
        ASSERT_TRUE(pictor_test::write_file(in, picture_ppm(w, h, w + h)));
        const auto r = pictor_test::run("convert \"" + in.string() +
                                        "\" -colorspace CMYK -sampling-factor 1x1 -quality 90 jpg:- > \"" +
                                        (dir_ / "c.jpg").string() + "\"");
        ASSERT_EQ(r.status, 0) << r.output;
        const Bytes ycck = pictor_test::read_file(dir_ / "c.jpg");
        ASSERT_GT(ycck.size(), 20u);
        ASSERT_EQ(ycck[3], 0xEE);
        Bytes plain = ycck;
        plain[17] = 0;
        for (const Bytes* file : {static_cast<const Bytes*>(&ycck), static_cast<const Bytes*>(&plain)}) {
            const std::string what = std::string(file == &ycck ? "ycck " : "plain ") + std::to_string(w) + "x" +
                                     std::to_string(h);
            expect_path(implementation::reconstruct_baseline_cmyk_direct_safe, *file, Taken::image, what);
            expect_same_as_generic(*file, what);
            const std::size_t n = entropy_size(*file);
            for (std::size_t keep = 0; keep + 1 < n; keep += 1 + n / 12) {
                expect_same_as_generic(cut_entropy(*file, keep), what + " cut at " + std::to_string(keep));
            }
        }
    }
}

// Scan order 2, 0, 3, 1: channel c still comes from frame component c, inverted.
TEST(JpegDirectCmyk, ScanOrderDoesNotMoveChannels) {
    jpeg_test::Writer wr;
    wr.width = 11;
    wr.height = 9;
    wr.components = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}};
    wr.scan = {2, 0, 3, 1};
    const std::int32_t dc[4] = {-400, -100, 200, 600};  // samples 78, 115, 153, 203
    wr.block = [&](std::size_t c, std::uint32_t, std::uint32_t) { return jpeg_test::dc_block(dc[c]); };
    const Bytes file = wr.build();
    const auto r = run_path(implementation::reconstruct_baseline_cmyk_direct_safe, file);
    ASSERT_TRUE(r.has_value() && r->has_value());
    const DecodedImage& img = **r;
    ASSERT_EQ(img.pixels.size(), 11u * 9 * 4);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        ASSERT_EQ(img.pixels[i], 255 - jpeg_test::dc_sample(dc[i % 4])) << i;
    }
    expect_same_as_generic(file, "scan order 2 0 3 1");
    // A repeated or out-of-range component in the scan is not this path's layout.
    wr.scan = {0, 1, 1, 3};
    expect_same_as_generic(wr.build(), "scan 0 1 1 3");
    expect_path(implementation::reconstruct_baseline_cmyk_direct_safe, wr.build(), Taken::declined, "scan 0 1 1 3");
}

// The segment count a 4:2:0 restart interval implies, with the writer's own intervals:
// ceil(M * R / Ri) segments, each interval a whole number of MCU rows.
TEST(JpegDirect420, SegmentCounts) {
    struct Case {
        std::uint16_t width, height, interval;
        bool markers;
        Taken taken;
    };
    const Case cases[] = {
        {48, 80, 3, true, Taken::image},      // Ri = M, R = 5 segments
        {48, 80, 6, true, Taken::image},      // Ri = 2M, R = 5: 3 segments
        {48, 80, 4, true, Taken::declined},   // Ri = M + 1
        {48, 80, 3, false, Taken::declined},  // the interval but no markers: one segment
        {48, 80, 0, false, Taken::image},
    };
    for (const Case& c : cases) {
        jpeg_test::Writer wr;
        wr.width = c.width;
        wr.height = c.height;
        wr.components = {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
        wr.restart_interval = c.interval;
        wr.write_restart_markers = c.markers;
        wr.block = [](std::size_t comp, std::uint32_t bx, std::uint32_t by) {
            jpeg_test::ZigzagBlock b{};
            b[0] = static_cast<std::int32_t>((bx * 37 + by * 11 + comp * 5) % 90) - 45;
            b[1] = static_cast<std::int32_t>(bx % 7) - 3;
            b[2] = static_cast<std::int32_t>(by % 5) - 2;
            return b;
        };
        const Bytes file = wr.build();
        const std::string what = "Ri " + std::to_string(c.interval) + (c.markers ? "" : " without markers");
        expect_path(implementation::reconstruct_baseline_420_direct_safe, file, c.taken, what);
        expect_same_as_generic(file, what);
    }
}

// Work units of the direct paths: the 4:2:0 and 4:2:2 paths after each MCU row that brings
// the MCU count to a multiple of 1024, the grey, CMYK and 4:4:4 paths after every 1024th MCU.
TEST(JpegDirectPaths, WorkUnits) {
    struct Case {
        const char* what;
        std::uint16_t width, height;
        std::vector<jpeg_test::Component> components;
        Path path;
        std::uint64_t units;
    };
    const std::vector<jpeg_test::Component> c420 = {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
    const std::vector<jpeg_test::Component> c422 = {{1, 2, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
    const std::vector<jpeg_test::Component> c444 = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
    const std::vector<jpeg_test::Component> grey = {{1, 1, 1, 0}};
    const Case cases[] = {
        {"4:2:0 M = 64, 33 rows", 1024, 33 * 16, c420, implementation::reconstruct_baseline_420_direct_safe, 2},
        {"4:2:0 M = 64, 15 rows", 1024, 15 * 16, c420, implementation::reconstruct_baseline_420_direct_safe, 0},
        {"4:2:0 M = 100, 256 rows", 1600, 256 * 16, c420, implementation::reconstruct_baseline_420_direct_safe, 1},
        {"4:2:0 M = 100, 255 rows", 1600, 255 * 16, c420, implementation::reconstruct_baseline_420_direct_safe, 0},
        {"4:2:0 M = 1, 2048 rows", 16, 2048 * 16, c420, implementation::reconstruct_baseline_420_direct_safe, 2},
        {"4:2:2 M = 64, 16 rows", 1024, 16 * 8, c422, implementation::reconstruct_baseline_422_direct_safe, 1},
        {"4:4:4 1024 MCUs", 256, 256, c444, implementation::reconstruct_baseline_444_direct_safe, 1},
        {"4:4:4 1023 MCUs", 8 * 1023, 8, c444, implementation::reconstruct_baseline_444_direct_safe, 0},
        {"grey 1024 MCUs", 256, 256, grey, implementation::reconstruct_baseline_grayscale_direct_safe, 1},
        {"grey 992 MCUs", 248, 256, grey, implementation::reconstruct_baseline_grayscale_direct_safe, 0},
    };
    for (const Case& c : cases) {
        jpeg_test::Writer wr;
        wr.width = c.width;
        wr.height = c.height;
        wr.components = c.components;
        const Bytes file = wr.build();
        const pictor::WorkBudgetToken token(1u << 20, pictor::ResourceLimit::DecodeWorkUnits);
        const auto r = run_path(c.path, file, &token);
        ASSERT_TRUE(r.has_value() && r->has_value()) << c.what;
        EXPECT_EQ(token.budget().used, c.units) << c.what;
    }
}

// A missing table is an error, not a decline; the generic path would say the same.
TEST(JpegDirectPaths, MissingTablesAreErrors) {
    struct Case {
        std::vector<jpeg_test::Component> components;
        std::uint8_t tables;
        const char* message;
    };
    const Case cases[] = {
        {{{1, 1, 1, 0}}, 0x10, "missing JPEG DC Huffman table"},
        {{{1, 1, 1, 0}}, 0x01, "missing JPEG AC Huffman table"},
        {{{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, 0x10, "missing JPEG DC Huffman table"},
        {{{1, 2, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, 0x01, "missing JPEG AC Huffman table"},
        {{{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, 0x01, "missing JPEG AC Huffman table"},
        {{{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}}, 0x10, "missing JPEG DC Huffman table"},
    };
    for (const Case& c : cases) {
        jpeg_test::Writer wr;
        wr.width = 20;
        wr.height = 12;
        wr.components = c.components;
        wr.scan_tables = c.tables;
        const auto r = decode(wr.build(), BaselinePaths::direct_then_generic);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), std::string(c.message)) << c.components.size();
    }
}

namespace {

using Block = std::array<std::int32_t, 64>;

// Bits into a segment: `codes` of (value, length) pairs, then one-bits to a whole byte.
Bytes bits(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> codes) {
    Bytes out;
    jpeg_test::BitWriter w(out);
    for (const auto& [v, n] : codes) w.put(v, n);
    w.flush();
    return out;
}

struct BlockRun {
    fast_block::Fault fault;
    Block coefficients;
    std::array<std::uint8_t, 64> samples;
    std::uint64_t bits_left;  // of the reader, after the block
};

// The fast decoder on one block.
BlockRun fast_decode(const Bytes& data, const huffman::HuffTable& ac, const implementation::DequantTable& q) {
    const auto& dc = *huffman::standard_dc_luma_table();
    auto reader = fast_block::Reader::over(data, {0, data.size()});
    fast_block::Scratch scratch;
    BlockRun out{};
    std::int32_t predictor = 0;
    const fast_block::BlockTables tables{&dc, &ac, &q};
    out.fault = fast_block::decode_block_to(reader, tables, predictor, scratch, out.samples, 8, 0, 0);
    out.coefficients = scratch.coefficients;
    out.bits_left = reader.bits + 8 * (reader.end - reader.pos);
    return out;
}

}  // namespace

// With the standard luminance AC table at k = 1, the six bits 000001 hold two coefficients
// (code 00 with one magnitude bit, twice): -1 at zig-zag position 1 and +1 at position 2.
TEST(JpegFastBlock, TwoShortCodesInOneWindow) {
    // DC category 0 (00), then 00 0, 00 1, EOB (1010).
    const Bytes data = bits({{0b00, 2}, {0b000001, 6}, {0b1010, 4}});
    implementation::DequantTable q;
    q.fill(1);
    const BlockRun r = fast_decode(data, *huffman::standard_ac_luma_table(), q);
    ASSERT_EQ(r.fault, fast_block::Fault::none);
    EXPECT_EQ(r.coefficients[1], -1);  // zig-zag 1 = natural 1
    EXPECT_EQ(r.coefficients[8], 1);   // zig-zag 2 = natural 8
    EXPECT_EQ(r.bits_left, 4u);         // the one-bits after EOB
}

// Blocks the fast decoder must treat exactly as the generic block decoder: ZRL then EOB
// (not DC-only, through the inverse DCT), a run past coefficient 63, DC category 15 with a
// product past 32 bits, a DC-only block, and the block errors.
TEST(JpegFastBlock, AgreesWithTheGenericBlockDecoder) {
    const auto dc_codes = jpeg_test::code_table(pictor::codecs::jpeg::tables::kDcLuminance);
    const auto ac_codes = jpeg_test::code_table(pictor::codecs::jpeg::tables::kAcLuminance);
    const auto dc = [&](std::uint32_t s) { return std::pair{std::uint32_t{dc_codes.code[s]}, std::uint32_t{dc_codes.length[s]}}; };
    const auto ac = [&](std::uint32_t s) { return std::pair{std::uint32_t{ac_codes.code[s]}, std::uint32_t{ac_codes.length[s]}}; };
    struct Case {
        const char* what;
        Bytes data;
        std::int32_t q0;
    };
    const Case cases[] = {
        {"ZRL then EOB", bits({dc(3), {0b101, 3}, ac(0xF0), ac(0x00)}), 16},
        {"DC only", bits({dc(4), {0b0110, 4}, ac(0x00)}), 10},
        // k = 49 after three ZRLs, 59 after 0xA1; 0xF1 at k = 60 runs past 63 and leaves its
        // magnitude bit (and the EOB after it) unread.
        {"run past 63", bits({dc(0), ac(0xF0), ac(0xF0), ac(0xF0), ac(0xA1), {1, 1}, ac(0xF1), {1, 1}, ac(0x00)}), 1},
        // The same with a shorter code (0x71, run 7).
        {"short run past 63", bits({dc(0), ac(0xF0), ac(0xF0), ac(0xF0), ac(0xA1), {1, 1}, ac(0x71), {1, 1}, ac(0x00)}), 1},
        {"DC product past 32 bits", bits({dc(11), {0x7FF, 11}, ac(0x01), {1, 1}, ac(0x00)}), 65535},
        {"dense", bits({dc(2), {0b10, 2}, ac(0x01), {1, 1}, ac(0x02), {0b01, 2}, ac(0x11), {0, 1}, ac(0x03),
                        {0b110, 3}, ac(0x21), {1, 1}, ac(0x00)}),
         3},
    };
    for (const Case& c : cases) {
        implementation::DequantTable q;
        for (int i = 0; i < 64; ++i) q[i] = 1 + i % 7;
        q[0] = c.q0;
        const BlockRun fast = fast_decode(c.data, *huffman::standard_ac_luma_table(), q);
        ASSERT_EQ(fast.fault, fast_block::Fault::none) << c.what;

        auto reader = bit_reader::BitReader::over(c.data, 0, c.data.size());
        std::int32_t predictor = 0;
        implementation::CoefficientBlock block{};
        const auto dc_only = implementation::decode_block(reader, *huffman::standard_dc_luma_table(),
                                                          *huffman::standard_ac_luma_table(), predictor, block);
        ASSERT_TRUE(dc_only.has_value()) << c.what;
        EXPECT_EQ(fast.coefficients, block) << c.what;
        EXPECT_EQ(fast.bits_left, reader.bits + 8 * (reader.end - reader.pos)) << c.what;
        std::array<std::uint8_t, 64> want{};
        if (*dc_only) {
            want.fill(idct::dc_only_sample(pictor::numeric::saturating_mul(block[0], q[0])));
        } else {
            for (int i = 0; i < 64; ++i) block[i] = pictor::numeric::saturating_mul(block[i], q[i]);
            implementation::CoefficientBlock ws{};
            idct::jpeg_idct_islow(block, ws);
            for (int i = 0; i < 64; ++i) want[i] = static_cast<std::uint8_t>(block[i]);
        }
        EXPECT_EQ(fast.samples, want) << c.what;
    }
    // Errors: DC category 16, AC symbol 0x30 (a run without a size).
    implementation::DequantTable q;
    q.fill(1);
    huffman::HuffTable wide_dc = *huffman::standard_dc_luma_table();
    const std::uint8_t counts[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    const std::uint8_t symbols[1] = {16};
    wide_dc = huffman::HuffTable::build(std::span<const std::uint8_t, 16>(counts), symbols);
    {
        const Bytes data = bits({{0, 9}});
        auto reader = fast_block::Reader::over(data, {0, data.size()});
        fast_block::Scratch scratch;
        std::array<std::uint8_t, 64> out{};
        std::int32_t predictor = 0;
        EXPECT_EQ(fast_block::decode_block_to(reader, {&wide_dc, huffman::standard_ac_luma_table().get(), &q}, predictor,
                                              scratch, out, 8, 0, 0),
                  fast_block::Fault::dc_category);
    }
    const std::uint8_t ac_counts[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint8_t ac_symbols[1] = {0x30};
    const auto bad_ac = huffman::HuffTable::build(std::span<const std::uint8_t, 16>(ac_counts), ac_symbols);
    const Bytes data = bits({dc(0), {0, 1}});
    EXPECT_EQ(fast_decode(data, bad_ac, q).fault, fast_block::Fault::ac_run);
    EXPECT_EQ(fast_block::fault_error(fast_block::Fault::ac_run).context("baseline block").message(),
              "baseline block: invalid JPEG AC run-length symbol");
}

// The vector inverse DCT against the lane-loop reference over the whole input range, for
// blocks with and without empty right columns and lower rows (each has a shorter form):
// small blocks (wrapping arithmetic), blocks around the bound where the saturating form
// takes over, and blocks near the 32-bit limits.
TEST(JpegFastBlock, VectorIdctEqualsTheReference) {
    std::mt19937 rng(11);
    const std::int32_t ranges[] = {60, 2000, 11999, 12000, 12001, 40000, 1 << 20, INT32_MAX};
    for (std::int32_t range : ranges) {
        std::uniform_int_distribution<std::int32_t> value(-range, range);
        for (int trial = 0; trial < 300; ++trial) {
            Block dq{}, ones{};
            ones.fill(1);
            // Empty right columns, empty lower rows, both, or neither.
            const bool left_only = trial % 4 == 0 || trial % 4 == 2;
            const bool top_only = trial % 4 == 1 || trial % 4 == 2;
            for (int i = 0; i < 64; ++i) {
                const bool zero = (left_only && i % 8 >= 4) || (top_only && i >= 32) || rng() % 4 == 0;
                dq[i] = zero ? 0 : value(rng);
                if (trial % 5 == 0 && !zero) dq[i] = (rng() % 2 == 0) ? range : -range;
            }
            Block ref = dq, ws{};
            idct::jpeg_idct_islow(ref, ws);
            Bytes a(8 * 8), b(8 * 8);
            idct::jpeg_idct_islow_to_u8_safe(dq, ws, a, 8, 0, 0);
            idct::jpeg_idct_islow_dequantized_to_u8_safe(dq, ones, ws, b, 8, 0, 0, !left_only);
            for (int i = 0; i < 64; ++i) {
                ASSERT_EQ(a[i], ref[i]) << range << " trial " << trial << " at " << i;
                ASSERT_EQ(b[i], ref[i]) << range << " trial " << trial << " at " << i;
            }
        }
    }
}

// The row upsamplers, fed padded rows and strips, give the whole-plane filter's samples.
TEST(JpegFastBlock, RowUpsamplersEqualThePlaneFilter) {
    std::mt19937 rng(5);
    for (std::size_t width = 1; width <= 40; ++width) {
        for (std::size_t height : {1, 2, 7, 8, 9, 16, 17}) {
            Bytes plane(width * height);
            for (auto& s : plane) s = static_cast<std::uint8_t>(rng());
            const std::size_t groups = (width + 7) / 8, stride = 8 * groups + 16;
            // Padded rows of the whole plane, with the edge copies.
            Bytes padded(height * stride);
            for (std::size_t y = 0; y < height; ++y) {
                std::uint8_t* row = &padded[y * stride];
                std::copy_n(&plane[y * width], width, row + 1);
                row[0] = row[1];
                std::fill(row + width + 1, row + stride, row[width]);
            }
            const Bytes h2v1 = upsample::fancy_upsample(plane, width, height, 2, 1);
            Bytes out(16 * groups);
            for (std::size_t y = 0; y < height; ++y) {
                implementation::fancy_upsample_h2v1_row_safe(padded, width, stride, y, out);
                ASSERT_TRUE(std::equal(out.begin(), out.begin() + 2 * width, h2v1.begin() + 2 * width * y))
                    << width << "x" << height << " row " << y;
            }
            // h2v2 over strips of 8 rows, the image's first and last rows standing in for the
            // rows beyond it.
            const Bytes h2v2 = upsample::fancy_upsample(plane, width, height, 2, 2);
            const std::size_t strips = (height + 7) / 8;
            const auto strip_of = [&](std::ptrdiff_t s) {
                Bytes b(8 * stride);
                for (std::ptrdiff_t i = 0; i < 8; ++i) {
                    const std::ptrdiff_t y = std::clamp<std::ptrdiff_t>(8 * s + i, 0, static_cast<std::ptrdiff_t>(height) - 1);
                    std::copy_n(&padded[static_cast<std::size_t>(y) * stride], stride, &b[static_cast<std::size_t>(i) * stride]);
                }
                return b;
            };
            Bytes pair(2 * 16 * groups + 8);
            const std::size_t split = 16 * groups + 8;
            for (std::size_t s = 0; s < strips; ++s) {
                const Bytes prev = strip_of(static_cast<std::ptrdiff_t>(s) - 1), cur = strip_of(static_cast<std::ptrdiff_t>(s)),
                            next = strip_of(static_cast<std::ptrdiff_t>(s) + 1);
                const std::size_t valid = std::min<std::size_t>(8, height - 8 * s);
                for (std::size_t i = 0; i < valid; ++i) {
                    implementation::fancy_upsample_h2v2_row_pair_safe(prev, cur, next, width, stride, i, valid, pair,
                                                                      split);
                    const std::size_t y = 2 * (8 * s + i);
                    ASSERT_TRUE(std::equal(pair.begin(), pair.begin() + 2 * width, h2v2.begin() + 2 * width * y))
                        << width << "x" << height << " upper " << y;
                    ASSERT_TRUE(std::equal(pair.begin() + split, pair.begin() + split + 2 * width,
                                           h2v2.begin() + 2 * width * (y + 1)))
                        << width << "x" << height << " lower " << y + 1;
                }
            }
        }
    }
}

namespace {

struct StreamRun {
    std::vector<fast_block::Fault> faults;
    std::vector<Block> coefficients;
    std::vector<std::array<std::uint8_t, 64>> samples;
    bool padded = false;
    std::uint64_t bits_left = 0;
    bool operator==(const StreamRun&) const = default;
};

// Data bits still held or unread: the unread bytes counted as the reader would take them,
// so that a stuffed pair read ahead or not gives the same count.
std::uint64_t bits_left(const Bytes& data, std::uint64_t pos, std::uint64_t end, std::uint64_t held) {
    std::uint64_t n = held;
    for (std::uint64_t i = pos; i < end;) {
        if (data[i] != 0xFF) {
            n += 8;
            ++i;
            continue;
        }
        while (i < end && data[i] == 0xFF) ++i;
        if (i >= end || data[i] != 0x00) break;
        n += 8;
        ++i;
    }
    return n;
}

// Blocks decoded one after another until a fault, the data running out or `blocks` blocks.
StreamRun decode_stream(const Bytes& data, const fast_block::BlockTables& tables, int blocks) {
    auto reader = fast_block::Reader::over(data, {0, data.size()});
    fast_block::Scratch scratch;
    StreamRun out;
    std::int32_t predictor = 0;
    for (int b = 0; b < blocks; ++b) {
        std::array<std::uint8_t, 64> samples{};
        const fast_block::Fault f = fast_block::decode_block_to(reader, tables, predictor, scratch, samples, 8, 0, 0);
        out.faults.push_back(f);
        out.coefficients.push_back(scratch.coefficients);
        out.samples.push_back(samples);
        if (f != fast_block::Fault::none || reader.padded) break;
    }
    out.padded = reader.padded;
    out.bits_left = bits_left(data, reader.pos, reader.end, reader.bits);
    return out;
}

}  // namespace

namespace {

StreamRun generic_stream(const Bytes& data, const huffman::HuffTable& dc, const huffman::HuffTable& ac,
                         const implementation::DequantTable& q, int blocks);
StreamRun up_to_a_fault(StreamRun run);

}  // namespace

// The fast block decoder against the symbol-by-symbol loop on random streams coded with the
// standard AC tables: codes that end at, inside and past the value table's window, runs past
// coefficient 63, stuffed bytes wherever the random data puts them, fill bytes, a lone 0xFF
// at the end, and cuts of the stream at every position class (each must pad and stop alike).
TEST(JpegFastBlock, AgreesWithTheSymbolLoopOnRandomStreams) {
    namespace tables = pictor::codecs::jpeg::tables;
    std::mt19937 rng(70);
    const auto dc_codes = jpeg_test::code_table(tables::kDcLuminance);
    implementation::DequantTable q;
    for (int i = 0; i < 64; ++i) q[i] = 1 + i % 5;
    const auto& dc = *huffman::standard_dc_luma_table();
    struct Table {
        const char* name;
        const tables::HuffmanDefinition& definition;
        const huffman::HuffTable& ac;
    };
    const Table cases[] = {{"luma", tables::kAcLuminance, *huffman::standard_ac_luma_table()},
                           {"chroma", tables::kAcChrominance, *huffman::standard_ac_chroma_table()}};
    for (const Table& t : cases) {
        const fast_block::BlockTables fast{&dc, &t.ac, &q};
        const auto ac_codes = jpeg_test::code_table(t.definition);
        const std::vector<std::uint8_t> values(t.definition.values.begin(), t.definition.values.end());
        // The symbols come in order of code length: mostly short codes, so that blocks end
        // and the window is used, and now and then any code up to 16 bits.
        for (int trial = 0; trial < 24; ++trial) {
            Bytes data;
            jpeg_test::BitWriter w(data);
            for (int b = 0; b < 40; ++b) {
                const std::uint32_t cat = rng() % 12;
                w.put(dc_codes.code[cat], dc_codes.length[cat]);
                w.put(rng(), cat);
                for (int i = 0; i < 20; ++i) {
                    const std::uint8_t sym = values[rng() % 4 != 0 ? rng() % 40 : rng() % values.size()];
                    w.put(ac_codes.code[sym], ac_codes.length[sym]);
                    w.put(rng(), sym & 15);
                    if (sym == 0x00) break;
                }
            }
            w.flush();
            // Segments end before their markers; a file cut after a marker's first byte ends
            // in a lone 0xFF, and fill bytes may precede a stuffed pair.
            if (trial % 3 == 1) data.push_back(0xFF);
            if (trial % 3 == 2) {
                const Bytes pair = {0xFF, 0x00};
                const auto at = std::search(data.begin() + static_cast<std::ptrdiff_t>(data.size() / 3), data.end(),
                                            pair.begin(), pair.end());
                if (at != data.end()) data.insert(at, 3, 0xFF);
            }
            EXPECT_EQ(up_to_a_fault(decode_stream(data, fast, 64)), up_to_a_fault(generic_stream(data, dc, t.ac, q, 64)))
                << t.name << " " << trial;
            for (std::size_t cut = 0; cut < data.size(); cut += 1 + cut / 8) {
                const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
                EXPECT_EQ(up_to_a_fault(decode_stream(part, fast, 64)), up_to_a_fault(generic_stream(part, dc, t.ac, q, 64)))
                    << t.name << " " << trial << " cut " << cut;
            }
        }
    }
}

namespace {

// The symbol-by-symbol block decoder on the same stream, with the fast decoder's stopping
// rules and its samples (DC-only fill, or the reference inverse DCT of the dequantised block).
StreamRun generic_stream(const Bytes& data, const huffman::HuffTable& dc, const huffman::HuffTable& ac,
                         const implementation::DequantTable& q, int blocks) {
    auto reader = bit_reader::BitReader::over(data, 0, data.size());
    StreamRun out;
    std::int32_t predictor = 0;
    for (int b = 0; b < blocks; ++b) {
        implementation::CoefficientBlock block{};
        const auto r = implementation::decode_block(reader, dc, ac, predictor, block);
        fast_block::Fault f = fast_block::Fault::none;
        if (!r) {
            for (auto k : {fast_block::Fault::dc_category, fast_block::Fault::ac_run, fast_block::Fault::empty_table,
                           fast_block::Fault::missing_symbol}) {
                if (fast_block::fault_error(k) == r.error()) f = k;
            }
            EXPECT_NE(f, fast_block::Fault::none) << r.error();
        }
        out.faults.push_back(f);
        out.coefficients.push_back(block);
        std::array<std::uint8_t, 64> want{};
        if (r && *r) {
            want.fill(idct::dc_only_sample(pictor::numeric::saturating_mul(block[0], q[0])));
        } else if (r) {
            for (int i = 0; i < 64; ++i) block[i] = pictor::numeric::saturating_mul(block[i], q[i]);
            implementation::CoefficientBlock ws{};
            idct::jpeg_idct_islow(block, ws);
            for (int i = 0; i < 64; ++i) want[i] = static_cast<std::uint8_t>(block[i]);
        }
        out.samples.push_back(want);
        if (f != fast_block::Fault::none || reader.padded) break;
    }
    out.padded = reader.padded;
    out.bits_left = bits_left(data, reader.pos, reader.end, reader.bits);
    return out;
}

// A run that ended in a fault ends the scan: where the reader stopped no longer matters.
StreamRun up_to_a_fault(StreamRun run) {
    if (!run.faults.empty() && run.faults.back() != fast_block::Fault::none) run.bits_left = 0;
    return run;
}

// A table of canonical codes for `symbols`, each given a random length of 1..16 bits within
// the code space (shorter ones more likely); `complete` uses the whole space, so that the
// all-ones code of the longest length exists.
struct RandomTable {
    std::array<std::uint8_t, 16> counts{};
    std::vector<std::uint8_t> values;
    jpeg_test::CodeTable codes;
};

RandomTable random_table(std::mt19937& rng, std::vector<std::uint8_t> symbols) {
    std::shuffle(symbols.begin(), symbols.end(), rng);
    // Code space in units of 2^-16; every symbol still to place keeps one unit.
    std::uint32_t budget = 1u << 16;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> by_length;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const std::uint32_t later = static_cast<std::uint32_t>(symbols.size() - i - 1);
        std::uint32_t len = 1 + std::min<std::uint32_t>(15, rng() % 4 + rng() % 4 + rng() % 5);
        while ((1u << (16 - len)) + later > budget) ++len;
        budget -= 1u << (16 - len);
        by_length.emplace_back(len, symbols[i]);
    }
    std::stable_sort(by_length.begin(), by_length.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    RandomTable t;
    for (const auto& [len, sym] : by_length) {
        ++t.counts[len - 1];
        t.values.push_back(sym);
    }
    t.codes = jpeg_test::code_table({t.counts, t.values});
    return t;
}

// Blocks of random symbols of the two tables, each with its magnitude bits, ending early at
// an end-of-block symbol; `junk` random bytes follow.
Bytes random_blocks(std::mt19937& rng, const RandomTable& dc, const RandomTable& ac, int blocks, int junk) {
    Bytes data;
    jpeg_test::BitWriter w(data);
    for (int b = 0; b < blocks; ++b) {
        const std::uint8_t cat = dc.values[rng() % dc.values.size()];
        w.put(dc.codes.code[cat], dc.codes.length[cat]);
        w.put(rng(), cat & 15);
        for (int i = 0; i < 24; ++i) {
            const std::uint8_t rs = ac.values[rng() % ac.values.size()];
            w.put(ac.codes.code[rs], ac.codes.length[rs]);
            w.put(rng(), rs & 15);
            if (rs == 0x00) break;
        }
    }
    w.flush();
    for (int i = 0; i < junk; ++i) data.push_back(static_cast<std::uint8_t>(rng()));
    return data;
}

}  // namespace

// The one-lookup block decoder against the symbol-by-symbol decoder, for tables that are not
// the standard ones: random code lengths (codes that end inside, at and past the look-up
// window, with magnitudes that fit it or not), DC categories up to 15 and a DC symbol past
// 15, AC symbols of every run and size, a run symbol without a size, symbols that the counts
// promise but the table lacks, random bytes after the blocks (markers, stuffed and fill
// bytes where they fall), and every cut of the stream. Coefficients, samples, faults, the
// padding and the bits left must all be the same.
TEST(JpegFastBlock, ValueTableAgreesWithTheSymbolLoopOnAnyTable) {
    std::mt19937 rng(1070);
    implementation::DequantTable q;
    for (int i = 0; i < 64; ++i) q[i] = 1 + i % 9;
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<std::uint8_t> dc_symbols;
        for (std::uint8_t c = 0; c <= (trial % 4 == 0 ? 15 : 11); ++c) dc_symbols.push_back(c);
        if (trial % 10 == 3) dc_symbols.push_back(0x21);  // a DC category past 15
        std::vector<std::uint8_t> ac_symbols = {0x00, 0xF0};
        for (std::uint32_t run = 0; run < 16; ++run) {
            for (std::uint32_t size = 1; size <= 10; ++size) {
                if (rng() % 3 == 0) ac_symbols.push_back(static_cast<std::uint8_t>(run << 4 | size));
            }
        }
        if (trial % 10 == 7) ac_symbols.push_back(0x30);  // a run without a size
        const RandomTable dc_def = random_table(rng, dc_symbols), ac_def = random_table(rng, ac_symbols);
        auto dc_values = dc_def.values, ac_values = ac_def.values;
        // Now and then the counts promise a symbol that the table does not carry.
        if (trial % 10 == 5) ac_values.pop_back();
        const auto dc = huffman::HuffTable::build(dc_def.counts, dc_values);
        const auto ac = huffman::HuffTable::build(ac_def.counts, ac_values);
        const fast_block::BlockTables tables{&dc, &ac, &q};
        const Bytes data = random_blocks(rng, dc_def, ac_def, 30, trial % 3 == 0 ? 40 : 0);
        ASSERT_EQ(up_to_a_fault(decode_stream(data, tables, 64)), up_to_a_fault(generic_stream(data, dc, ac, q, 64)))
            << trial;
        for (std::size_t cut = 0; cut < data.size(); cut += 1 + cut / 6) {
            const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
            ASSERT_EQ(up_to_a_fault(decode_stream(part, tables, 64)), up_to_a_fault(generic_stream(part, dc, ac, q, 64)))
                << trial << " cut " << cut;
        }
    }
}

// The standard tables (the files most encoders write) on random streams and on plain random
// bytes, against the symbol-by-symbol decoder, with 0xFF bytes placed where the 8-byte
// refill must fall back to the byte loop: stuffed pairs, fill bytes, a marker and a lone
// 0xFF at the end.
TEST(JpegFastBlock, StandardTablesAgreeWithTheSymbolLoopAroundMarkers) {
    namespace tables = pictor::codecs::jpeg::tables;
    std::mt19937 rng(2070);
    implementation::DequantTable q;
    for (int i = 0; i < 64; ++i) q[i] = 2 + i % 4;
    const auto& dc = *huffman::standard_dc_chroma_table();
    struct Case {
        const char* name;
        const tables::HuffmanDefinition& def;
        const huffman::HuffTable& ac;
    };
    const Case cases[] = {{"luma", tables::kAcLuminance, *huffman::standard_ac_luma_table()},
                          {"chroma", tables::kAcChrominance, *huffman::standard_ac_chroma_table()}};
    for (const Case& c : cases) {
        RandomTable dc_def, ac_def;
        dc_def.counts = tables::kDcChrominance.bits;
        dc_def.values.assign(tables::kDcChrominance.values.begin(), tables::kDcChrominance.values.end());
        dc_def.codes = jpeg_test::code_table(tables::kDcChrominance);
        ac_def.counts = c.def.bits;
        ac_def.values.assign(c.def.values.begin(), c.def.values.end());
        ac_def.codes = jpeg_test::code_table(c.def);
        const fast_block::BlockTables t{&dc, &c.ac, &q};
        for (int trial = 0; trial < 30; ++trial) {
            Bytes data = random_blocks(rng, dc_def, ac_def, 20, trial % 5 == 4 ? 200 : 0);
            // A marker at a random byte, fill bytes before it, or a lone 0xFF at the end.
            const std::size_t at = rng() % (data.size() + 1);
            if (trial % 4 == 1) data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), {0xFF, 0xD3});
            if (trial % 4 == 2) data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), {0xFF, 0xFF, 0xFF, 0x00});
            if (trial % 4 == 3) data.push_back(0xFF);
            ASSERT_EQ(up_to_a_fault(decode_stream(data, t, 64)), up_to_a_fault(generic_stream(data, dc, c.ac, q, 64)))
                << c.name << " " << trial;
            for (std::size_t cut = 0; cut < data.size(); cut += 1 + cut / 5) {
                const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
                ASSERT_EQ(up_to_a_fault(decode_stream(part, t, 64)), up_to_a_fault(generic_stream(part, dc, c.ac, q, 64)))
                    << c.name << " " << trial << " cut " << cut;
            }
        }
    }
}

// Value-table entries of the standard tables, decoded by hand from their codes: a code with
// the magnitude bits that fit, a code whose magnitude does not fit, a code longer than the
// window, and end-of-block and zero-run codes (no value).
TEST(JpegFastBlock, ValueTableEntries) {
    using huffman::kHasValue;
    using huffman::kValueBits;
    static_assert(kValueBits == 11);
    const auto& dc = huffman::standard_dc_luma_table()->value_lut;
    const auto& ac = huffman::standard_ac_luma_table()->value_lut;
    const auto entry = [](std::uint32_t length, bool value, std::uint32_t symbol, std::int32_t v) {
        return static_cast<std::int32_t>(length | (value ? kHasValue : 0) | symbol << 8 |
                                         static_cast<std::uint32_t>(v) << 16);
    };
    struct Case {
        const char* what;
        const huffman::ValueTable& lut;
        std::uint32_t window;
        std::int32_t want;
    };
    const Case cases[] = {
        {"DC 00: category 0", dc, 0b00'0000'0000'0, entry(2, false, 0, 0)},
        {"DC 011 then 01: category 2, -2", dc, 0b011'01'000000, entry(5, true, 2, -2)},
        {"DC 011 then 11: category 2, +3", dc, 0b011'11'111111, entry(5, true, 2, 3)},
        {"DC 1111110 then 9 bits: no room", dc, 0b1111110'1010, entry(7, false, 9, 0)},
        {"DC 111111110: category 11", dc, 0b111111110'10, entry(9, false, 11, 0)},
        {"AC 00 then 0: 0x01, -1", ac, 0b00'0'00000000, entry(3, true, 0x01, -1)},
        {"AC 100 then 101: 0x03, +5", ac, 0b100'101'10000, entry(6, true, 0x03, 5)},
        {"AC 1010: end of block", ac, 0b1010'0000000, entry(4, false, 0x00, 0)},
        {"AC 11111111001: zero run, fills the window", ac, 0b11111111001, entry(11, false, 0xF0, 0)},
        {"AC 111111110100: 0x24, too long", ac, 0b11111111010, 0},
        {"AC 11010 then 5 bits: 0x05 fits", ac, 0b11010'10000'0, entry(10, true, 0x05, 16)},
        {"AC 111110111 then 10: 0x32, +2 fits exactly", ac, 0b111110111'10, entry(11, true, 0x32, 2)},
        {"AC 11111111000 then 1 bit: 0xD1 does not fit", ac, 0b11111111000, entry(11, false, 0xD1, 0)},
        {"AC 1111000 then 6 bits: 0x06 does not fit", ac, 0b1111000'1110, entry(7, false, 0x06, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.lut[c.window], c.want) << c.what;
    // An empty table has no entries: every symbol goes to the search, which reports it.
    const std::uint8_t none[1] = {0};
    const std::array<std::uint8_t, 16> zero{};
    const auto empty = huffman::HuffTable::build(zero, std::span<const std::uint8_t>(none, 0));
    EXPECT_TRUE(std::all_of(empty.value_lut.begin(), empty.value_lut.end(), [](std::int32_t e) { return e == 0; }));
}
