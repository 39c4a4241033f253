// Files written by the command-line encoders, decoded here and by the command-line
// decoders: `cjpeg -baseline -dct int` files must equal `djpeg -dct int` exactly (except for
// the layouts where that decoder filters chroma differently, which the model test of the
// baseline suite covers), CMYK files must give the colours of `convert`, and every truncation
// and bit flip of a file must give an error or a whole image, never a crash.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../../test_support.hpp"
#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/codecs/jpeg/decode/parser.hpp"
#include "pictor/codecs/jpeg/decode/progressive.hpp"
#include "pictor/decode.hpp"

namespace fs = std::filesystem;
using pictor::codecs::error::CodecError;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using pictor_test::Bytes;
using pictor_test::read_file;
using pictor_test::write_file;
using namespace pictor::codecs::jpeg::decode;

namespace {

std::expected<DecodedImage, CodecError> decode_any_file(const Bytes& file) {
    auto info = parser::parse_jpeg(file);
    if (!info) return std::unexpected(info.error());
    if (info->progressive) return progressive::progressive_reconstruct(*info, file, nullptr);
    return implementation::reconstruct_image(*info, file, nullptr);
}

// A photo-like picture: smooth gradients, a few hard edges and noise.
Bytes picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-18, 18);
    Bytes px(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const int edge = ((x / 5 + y / 7) % 3 == 0) ? 60 : 0;
            const int base[3] = {int(x * 255 / std::max(1u, w - 1)), int(y * 255 / std::max(1u, h - 1)),
                                 int((x + y) * 3 % 256)};
            for (int c = 0; c < 3; ++c) {
                px[(std::size_t{y} * w + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(base[c] + edge + noise(rng), 0, 255));
            }
        }
    }
    return px;
}

struct Pnm {
    std::uint32_t w = 0, h = 0, channels = 0;
    Bytes pixels;
};

Pnm parse_pnm(const Bytes& b) {
    Pnm p;
    std::size_t i = 0;
    std::vector<std::uint32_t> fields;
    if (b.size() < 2 || b[0] != 'P') return p;
    p.channels = b[1] == '6' ? 3 : 1;
    i = 2;
    while (fields.size() < 3 && i < b.size()) {
        while (i < b.size() && std::isspace(b[i])) ++i;
        std::uint32_t v = 0;
        while (i < b.size() && std::isdigit(b[i])) v = v * 10 + (b[i++] - '0');
        fields.push_back(v);
    }
    ++i;  // the single whitespace after the maximum value
    p.w = fields[0];
    p.h = fields[1];
    p.pixels.assign(b.begin() + static_cast<std::ptrdiff_t>(std::min(i, b.size())), b.end());
    return p;
}

Bytes ppm(std::uint32_t w, std::uint32_t h, const Bytes& px) {
    const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), px.begin(), px.end());
    return out;
}

class JpegOracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pictor_test::have_tool("cjpeg") || !pictor_test::have_tool("djpeg")) GTEST_SKIP() << "cjpeg/djpeg missing";
        dir_ = fs::temp_directory_path() / ("pictor_jpeg_oracle_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Runs a shell command whose output goes to a file of the test directory.
    Bytes tool(const std::string& cmd, const std::string& out) {
        const fs::path path = dir_ / out;
        const auto r = pictor_test::run(cmd + " > \"" + path.string() + "\"");
        EXPECT_EQ(r.status, 0) << cmd << ": " << r.output;
        return read_file(path);
    }

    fs::path input(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
        const fs::path p = dir_ / ("in_" + std::to_string(w) + "x" + std::to_string(h) + ".ppm");
        EXPECT_TRUE(write_file(p, ppm(w, h, picture(w, h, seed))));
        return p;
    }

    // A progression script for cjpeg's -scans option, as that option's text.
    std::string script(const std::string& text) {
        const fs::path p = dir_ / "scans.txt";
        EXPECT_TRUE(write_file(p, Bytes(text.begin(), text.end())));
        return " -scans \"" + p.string() + "\"";
    }

    // Encodes with cjpeg, decodes with both decoders, and compares every byte. With
    // `unsmoothed`, the reference is the file losslessly rewritten as a baseline file (the
    // same coefficients) before the reference decoder reads it, since that decoder smooths
    // progressive files whose AC coefficients are partly sent.
    void expect_same_as_djpeg(const fs::path& in, const std::string& options, const std::string& what,
                              bool unsmoothed = false) {
        const Bytes jpg = tool("cjpeg " + options + " \"" + in.string() + "\"", "t.jpg");
        std::string ref_file = (dir_ / "t.jpg").string();
        if (unsmoothed) {
            tool("jpegtran \"" + ref_file + "\"", "t_baseline.jpg");
            ref_file = (dir_ / "t_baseline.jpg").string();
        }
        const Pnm ref = parse_pnm(tool("djpeg -dct int -pnm \"" + ref_file + "\"", "t.pnm"));
        auto img = decode_any_file(jpg);
        ASSERT_TRUE(img.has_value()) << what << ": " << img.error();
        ASSERT_EQ(img->width, ref.w) << what;
        ASSERT_EQ(img->height, ref.h) << what;
        ASSERT_EQ(img->mode, ref.channels == 3 ? ImageMode::Rgb8 : ImageMode::L8) << what;
        ASSERT_EQ(img->pixels.size(), ref.pixels.size()) << what;
        std::size_t first = img->pixels.size();
        for (std::size_t i = 0; i < img->pixels.size(); ++i) {
            if (img->pixels[i] != ref.pixels[i]) {
                first = i;
                break;
            }
        }
        ASSERT_EQ(first, img->pixels.size()) << what << ": first difference at byte " << first << " ("
                                              << int(img->pixels[first]) << " vs " << int(ref.pixels[first]) << ")";
    }

    fs::path dir_;
};

}  // namespace

TEST_F(JpegOracle, SamplingSizesAndRestartsEqualDjpeg) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {7, 9}, {17, 17}, {33, 35}, {100, 37}};
    const std::pair<const char*, std::uint32_t> samplings[] = {{"1x1", 1}, {"2x1", 2}, {"2x2", 2}, {"4x1", 4}};
    for (const auto& [w, h] : sizes) {
        const fs::path in = input(w, h, w * 31 + h);
        for (const char* restart : {"", "-restart 1", "-restart 5B"}) {
            expect_same_as_djpeg(in, std::string("-baseline -dct int -grayscale ") + restart,
                                 "grey " + std::to_string(w) + "x" + std::to_string(h) + " " + restart);
            for (const auto& [sample, f] : samplings) {
                // That decoder filters chroma of at most two samples across in its own way.
                if (f > 1 && (w + f - 1) / f <= 2) continue;
                expect_same_as_djpeg(in, std::string("-baseline -dct int -sample ") + sample + " " + restart,
                                     std::string(sample) + " " + std::to_string(w) + "x" + std::to_string(h) + " " + restart);
            }
        }
    }
}

TEST_F(JpegOracle, ProgressiveFilesEqualDjpeg) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {7, 9}, {17, 17}, {33, 35}, {100, 37}};
    const std::pair<const char*, std::uint32_t> samplings[] = {{"1x1", 1}, {"2x1", 2}, {"2x2", 2}};
    for (const auto& [w, h] : sizes) {
        const fs::path in = input(w, h, w * 17 + h);
        for (const char* extra : {"", "-restart 1", "-quality 95"}) {
            const std::string size = std::to_string(w) + "x" + std::to_string(h) + " " + extra;
            expect_same_as_djpeg(in, std::string("-progressive -dct int -grayscale ") + extra, "grey " + size);
            for (const auto& [sample, f] : samplings) {
                if (f > 1 && (w + f - 1) / f <= 2) continue;  // see the baseline suite
                expect_same_as_djpeg(in, std::string("-progressive -dct int -sample ") + sample + " " + extra,
                                     std::string(sample) + " " + size);
            }
        }
    }
}

// Scripts of our own: DC only (smoothed from the DC neighbourhood), successive approximation
// down to bit 0, several bands per component, DC scans per component, long EOB runs, and
// restart segments.
TEST_F(JpegOracle, ProgressionScriptsEqualDjpeg) {
    struct Script {
        const char* name;
        const char* grey;
        const char* colour;
    };
    const Script scripts[] = {
        {"DC only", "0: 0 0 0 0;", "0 1 2: 0 0 0 0;"},
        {"DC only, approximated", "0: 0 0 0 2; 0: 0 0 2 1; 0: 0 0 1 0;",
         "0 1 2: 0 0 0 2; 0 1 2: 0 0 2 1; 0 1 2: 0 0 1 0;"},
        {"DC per component", "0: 0 0 0 0; 0: 1 63 0 0;",
         "0: 0 0 0 0; 1: 0 0 0 0; 2: 0 0 0 0; 0: 1 63 0 0; 2: 1 63 0 0; 1: 1 63 0 0;"},
        {"bands", "0: 0 0 0 0; 0: 1 1 0 0; 0: 2 9 0 0; 0: 10 63 0 0;",
         "0 1 2: 0 0 0 0; 0: 1 2 0 0; 0: 3 9 0 0; 0: 10 63 0 0; 1: 1 63 0 0; 2: 1 63 0 0;"},
        {"approximation to bit 0",
         "0: 0 0 0 4; 0: 1 63 0 4; 0: 1 63 4 3; 0: 1 63 3 2; 0: 1 63 2 1; 0: 1 63 1 0; 0: 0 0 4 3; 0: 0 0 3 2; "
         "0: 0 0 2 1; 0: 0 0 1 0;",
         "0 1 2: 0 0 0 3; 0: 1 5 0 3; 1: 1 63 0 2; 2: 1 63 0 2; 0: 6 63 0 3; 0: 1 63 3 2; 0: 1 63 2 1; "
         "0: 1 63 1 0; 0 1 2: 0 0 3 2; 0 1 2: 0 0 2 1; 0 1 2: 0 0 1 0; 1: 1 63 2 1; 1: 1 63 1 0; 2: 1 63 2 1; "
         "2: 1 63 1 0;"},
    };
    const char* samplings[] = {"1x1", "2x1", "2x2"};
    for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{7, 9}, {12, 20}, {24, 40}, {33, 35}, {100, 37}}) {
        const fs::path in = input(w, h, w + h);
        for (const Script& s : scripts) {
            for (const char* restart : {"", " -restart 1"}) {
                if (*restart != 0 && w < 33) continue;
                const std::string what = std::string(s.name) + " " + std::to_string(w) + "x" + std::to_string(h) + restart;
                expect_same_as_djpeg(in, "-dct int -grayscale" + script(s.grey) + restart, "grey " + what);
                for (const char* sample : samplings) {
                    expect_same_as_djpeg(in, std::string("-dct int -sample ") + sample + script(s.colour) + restart,
                                         std::string(sample) + " " + what);
                }
            }
        }
    }
}

// Scripts that leave AC coefficients partly sent (bands missing, or approximated to a bit
// above 0) are decoded without smoothing: equal to the same coefficients in a baseline file.
TEST_F(JpegOracle, PartlySentCoefficientsAreNotSmoothed) {
    const char* scripts[] = {
        "0 1 2: 0 0 0 0; 0: 1 5 0 0;",
        "0 1 2: 0 0 0 1; 0: 1 63 0 2; 1: 1 63 0 1; 2: 1 9 0 0;",
        "0 1 2: 0 0 0 0; 0: 1 63 0 0; 1: 1 63 0 0; 2: 1 63 0 1;",
    };
    for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{33, 35}, {100, 37}}) {
        const fs::path in = input(w, h, 3 * w + h);
        for (const char* s : scripts) {
            for (const char* sample : {"1x1", "2x1", "2x2"}) {
                expect_same_as_djpeg(in, std::string("-dct int -sample ") + sample + script(s),
                                     std::string(sample) + " " + s, true);
            }
        }
    }
}

TEST_F(JpegOracle, EveryQualityEqualsDjpeg) {
    const fs::path in = input(33, 35, 9);
    for (int q = 1; q <= 100; ++q) {
        const std::string sample = q % 3 == 0 ? "2x2" : (q % 3 == 1 ? "2x1" : "1x1");
        expect_same_as_djpeg(in, "-baseline -dct int -sample " + sample + " -quality " + std::to_string(q),
                             "quality " + std::to_string(q));
    }
    // Without -baseline, low qualities give an extended-sequential frame with 16-bit tables.
    for (int q : {5, 15, 23}) {
        expect_same_as_djpeg(in, "-dct int -quality " + std::to_string(q), "extended quality " + std::to_string(q));
    }
    // RGB stored as is, marked by an Adobe segment with transform 0.
    expect_same_as_djpeg(in, "-baseline -dct int -rgb", "rgb");
}

TEST_F(JpegOracle, CmykFilesGiveTheConverterColours) {
    if (!pictor_test::have_tool("convert")) GTEST_SKIP() << "convert missing";
    const fs::path in = input(37, 21, 4);
    const Bytes ycck = tool("convert \"" + in.string() + "\" -colorspace CMYK -quality 90 jpg:-", "ycck.jpg");
    // The Adobe segment comes first: its transform byte is at offset 2 + 4 + 11.
    ASSERT_GT(ycck.size(), 20u);
    ASSERT_EQ(ycck[3], 0xEE);
    ASSERT_EQ(ycck[17], 2);
    Bytes plain = ycck;
    plain[17] = 0;
    ASSERT_TRUE(write_file(dir_ / "plain.jpg", plain));
    struct Case { const char* name; Bytes file; int tolerance; };
    for (const Case& c : {Case{"ycck", ycck, 1}, Case{"plain", plain, 0}}) {
        const std::string path = (dir_ / (std::string(c.name) + ".jpg")).string();
        const Bytes ref = tool("convert \"" + path + "\" -depth 8 cmyk:-", std::string(c.name) + ".cmyk");
        auto img = decode_any_file(c.file);
        ASSERT_TRUE(img.has_value()) << c.name << ": " << img.error();
        ASSERT_EQ(img->mode, ImageMode::Cmyk8);
        ASSERT_EQ(img->pixels.size(), ref.size()) << c.name;
        int worst = 0;
        for (std::size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::abs(int(img->pixels[i]) - int(ref[i])));
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
}

TEST_F(JpegOracle, TruncationAndBitFlips) {
    const fs::path in = input(17, 17, 2);
    const Bytes files[] = {
        tool("cjpeg -baseline -dct int -sample 2x2 -restart 1 \"" + in.string() + "\"", "a.jpg"),
        tool("cjpeg -baseline -dct int -grayscale -quality 40 \"" + in.string() + "\"", "b.jpg"),
        tool("cjpeg -progressive -dct int -sample 2x2 \"" + in.string() + "\"", "c.jpg"),
        tool("cjpeg -progressive -dct int -grayscale -restart 1 \"" + in.string() + "\"", "d.jpg"),
    };
    for (const Bytes& file : files) {
        ASSERT_TRUE(decode_any_file(file).has_value());
        // Every proper prefix lacks its EOI: an error, never an image or a crash.
        for (std::size_t n = 0; n < file.size(); ++n) {
            const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
            auto r = decode_any_file(cut);
            ASSERT_FALSE(r.has_value()) << "prefix " << n;
            const auto kind = r.error().innermost().kind();
            ASSERT_TRUE(kind == CodecError::Kind::NeedMore || kind == CodecError::Kind::Malformed) << r.error();
        }
        // Every single bit flipped: an error or an image of the frame's size.
        for (std::size_t i = 0; i < file.size() * 8; ++i) {
            Bytes flipped = file;
            flipped[i / 8] ^= static_cast<std::uint8_t>(1u << (i % 8));
            auto r = decode_any_file(flipped);
            if (r) {
                const std::size_t channels = r->mode == ImageMode::L8 ? 1 : (r->mode == ImageMode::Rgb8 ? 3 : 4);
                ASSERT_EQ(r->pixels.size(), std::size_t{r->width} * r->height * channels) << "bit " << i;
            }
        }
    }
}

TEST(JpegLimits, HugeFrameIsRefusedWithFlatMemory) {
    const Bytes file = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 0x11, 0,
                        0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 63, 0, 0x00, 0xFF, 0xD9};
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    auto r = pictor::decode(file);
    getrusage(RUSAGE_SELF, &after);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, pictor::types::ImageError::Kind::Dimensions);
    EXPECT_NE(r.error().to_string().find("JPEG dimensions exceed Vellum's decompression-bomb limit"), std::string::npos)
        << r.error().to_string();
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024);  // kilobytes
}
