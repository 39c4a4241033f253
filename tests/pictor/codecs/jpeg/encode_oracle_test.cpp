// Files the encoder writes are byte for byte those of the reference command-line encoder
// run on the same pixels with the same settings, and decode with the reference decoder.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "pictor/codecs/jpeg/encode/front.hpp"
#include "tests/pictor/test_support.hpp"

namespace {

using pictor::codecs::jpeg::encode::encode_with_token;
using pictor::codecs::jpeg::encode::JpegEncodeOptions;
using pictor::codecs::jpeg::encode::JpegSubsampling;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using Bytes = std::vector<std::uint8_t>;

// Smooth gradients with noise and a few hard edges, so that blocks carry DC steps, long and
// short zero runs and large coefficients.
DecodedImage test_image(ImageMode mode, std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    // Builds a deterministic test picture so each run feeds the same pixels to both encoders. Only
    // Rgb8 gets three channels per pixel; every other mode is filled as one byte per pixel.
    DecodedImage img;
    img.width = w;
    img.height = h;
    img.mode = mode;
    img.color_type = pictor::types::color_type_for(mode);
    const std::uint32_t channels = mode == ImageMode::Rgb8 ? 3 : 1;
    img.pixels.resize(std::size_t{w} * h * channels, 0);
    // The seed is spread by one multiplier, then a linear congruential step runs once per sample.
    // Bits 16 and up of the state give the noise, 0 to 39.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                state = state * 1103515245u + 12345u;
                const std::uint32_t noise = (state >> 16) % 40;
                std::uint32_t v = (x * (37 + 11 * c) + y * (23 + 7 * c)) % 256;
                // Bands where (x / 5 + y / 3 + c) % 4 == 0 are inverted, which puts hard edges
                // inside blocks. At (0, 0) channel 0 the ramp gives 0 and the band turns it to
                // 255.
                if (((x / 5) + (y / 3) + c) % 4 == 0) v = 255 - v;
                // Each diagonal where (x + y) % 13 == 0 is overwritten with a flat c * 90 before
                // noise, so channels 0, 1 and 2 take 0, 90 and 180. Pixel (0, 0) therefore ends up
                // 0 in channel 0.
                if ((x + y) % 13 == 0) v = (c * 90) % 256;
                // Adding the noise wraps modulo 256, so values near 255 can jump to small ones.
                // That is one more source of large coefficients.
                img.pixels[(std::size_t{y} * w + x) * channels + c] = static_cast<std::uint8_t>((v + noise) % 256);
            }
        }
    }
    return img;
}

// Wraps the pixels in a binary netpbm file for cjpeg: P5 for L8 and P6 otherwise, then width,
// height and maxval 255. A 17x17 colour picture gets the header "P6\n17 17\n255\n" followed by the
// raw bytes.
Bytes netpbm(const DecodedImage& img) {
    const bool grey = img.mode == ImageMode::L8;
    const std::string header = std::string(grey ? "P5\n" : "P6\n") + std::to_string(img.width) + " " +
                               std::to_string(img.height) + "\n255\n";
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), img.pixels.begin(), img.pixels.end());
    return out;
}

// One run of both encoders. The sample string goes to cjpeg's -sample only for colour pictures.
// progressive defaults to false, so the five-field tables below stay sequential.
struct OracleCase {
    const char* sample;  // "1x1", "2x1", "2x2"; ignored for grey
    JpegSubsampling subsampling;
    std::uint8_t quality;
    std::uint32_t restart_rows;
    bool optimize;
    bool progressive = false;
};

class JpegEncodeOracle : public ::testing::Test {
protected:
    // A missing tool fails the test rather than skipping it. The directory name carries the
    // process id and the test name, so concurrent test processes never share files.
    void SetUp() override {
        if (!pictor_test::have_tool("cjpeg") || !pictor_test::have_tool("djpeg")) {
            GTEST_FAIL() << "cjpeg and djpeg are required (scripts/setup.sh installs them)";
        }
        dir_ = std::filesystem::temp_directory_path() /
               ("vellum_jpeg_oracle_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    // Removes the directory with both netpbm inputs and all JPEGs written for this test.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes the picture as netpbm and runs cjpeg with flags that mirror options_for. It returns
    // whatever ref.jpg holds afterwards, which is empty if cjpeg wrote nothing.
    Bytes reference(const DecodedImage& img, const OracleCase& c) {
        const auto in = dir_ / (img.mode == ImageMode::L8 ? "in.pgm" : "in.ppm");
        const auto out = dir_ / "ref.jpg";
        EXPECT_TRUE(pictor_test::write_file(in, netpbm(img)));
        std::string cmd = "cjpeg -dct int -quality " + std::to_string(c.quality);
        // Below quality 24, -baseline makes cjpeg clamp its scaled quantiser values to 8 bits.
        // Without it the reference would scale them past that range at these qualities.
        if (c.quality < 24) cmd += " -baseline";
        if (img.mode == ImageMode::Rgb8) cmd += std::string(" -sample ") + c.sample;
        // A progressive file has no restart markers, whatever our restart option says.
        if (c.restart_rows != 0 && !c.progressive) cmd += " -restart " + std::to_string(c.restart_rows);
        if (c.optimize) cmd += " -optimize";
        if (c.progressive) cmd += " -progressive";
        // cjpeg takes the output path before the input file, and the input must come last.
        cmd += " -outfile " + out.string() + " " + in.string();
        const auto r = pictor_test::run(cmd);
        EXPECT_EQ(r.status, 0) << cmd << "\n" << r.output;
        return pictor_test::read_file(out);
    }

    // The reference decoder's PNM output of a file (empty when it fails), header removed.
    Bytes decoded(const Bytes& file) {
        // Both paths are reused on each call, so only the latest file and its decoding are kept.
        const auto path = dir_ / "ours.jpg", pnm = dir_ / "ours.pnm";
        pictor_test::write_file(path, file);
        const auto r = pictor_test::run("djpeg -dct int -pnm -outfile " + pnm.string() + " " + path.string());
        EXPECT_EQ(r.status, 0) << r.output;
        Bytes out = pictor_test::read_file(pnm);
        // P5/P6, width, height, maxval: four whitespace-separated fields.
        std::size_t fields = 0, i = 0;
        // Each pass skips to the next whitespace byte, counts a field and steps over one
        // separator. For djpeg's "P5\n16 16\n255\n", i ends on the first pixel byte after four
        // fields. The loop assumes single separators and no header comments.
        while (i < out.size() && fields < 4) {
            while (i < out.size() && std::isspace(out[i]) == 0) ++i;
            ++fields;
            ++i;
        }
        // A short or empty PNM, as when djpeg fails, yields an empty result. mean_abs_difference
        // then rejects it.
        return fields == 4 ? Bytes(out.begin() + static_cast<std::ptrdiff_t>(i), out.end()) : Bytes{};
    }

    std::filesystem::path dir_;
};

// Sizes include 1x1 and widths and heights that are not multiples of 8 or 16. These exercise edge
// padding of partial blocks and MCUs.
const std::pair<std::uint32_t, std::uint32_t> kSizes[] = {{1, 1},   {8, 8},   {8, 16}, {17, 17},
                                                          {33, 35}, {40, 33}, {100, 37}};

// Each case pairs a cjpeg -sample factor with the matching option; Auto is paired with 2x2.
// Qualities 10 and 1 fall below 24 and so take the -baseline branch.
const OracleCase kColourCases[] = {
    {"2x2", JpegSubsampling::Auto, 75, 0, false},   {"2x2", JpegSubsampling::Yuv420, 90, 1, false},
    {"2x2", JpegSubsampling::Yuv420, 50, 0, true},  {"2x1", JpegSubsampling::Yuv422, 75, 0, false},
    {"2x1", JpegSubsampling::Yuv422, 30, 2, true},  {"1x1", JpegSubsampling::Yuv444, 75, 0, false},
    {"1x1", JpegSubsampling::Yuv444, 100, 1, true}, {"2x2", JpegSubsampling::Yuv420, 10, 0, false},
    {"1x1", JpegSubsampling::Yuv444, 1, 3, false},
};

// A restart of 0 leaves the option unset. optimize and progressive are only set when true, so the
// defaults stand otherwise.
JpegEncodeOptions options_for(const OracleCase& c) {
    JpegEncodeOptions o;
    o.quality = c.quality;
    o.subsampling = c.subsampling;
    if (c.restart_rows != 0) o.restart_interval = c.restart_rows;
    if (c.optimize) o.optimize = true;
    if (c.progressive) o.progressive = true;
    return o;
}

// Each size gets a fresh picture from the next seed, which is then encoded under every colour
// case. Passing no token lets the front pick any encoder, so this also checks the streaming
// encoders against cjpeg.
TEST_F(JpegEncodeOracle, ColourFilesMatchByteForByte) {
    std::uint32_t seed = 1;
    for (const auto& [w, h] : kSizes) {
        const DecodedImage img = test_image(ImageMode::Rgb8, w, h, seed++);
        for (const OracleCase& c : kColourCases) {
            const auto ours = encode_with_token(img, options_for(c), nullptr);
            ASSERT_TRUE(ours.has_value()) << ours.error();
            EXPECT_EQ(*ours, reference(img, c)) << w << "x" << h << " -sample " << c.sample << " -quality "
                                                << int{c.quality} << " -restart " << c.restart_rows
                                                << (c.optimize ? " -optimize" : "");
        }
    }
}

// The sample strings are empty because reference only adds -sample for Rgb8 pictures.
TEST_F(JpegEncodeOracle, GreyFilesMatchByteForByte) {
    const OracleCase cases[] = {{"", JpegSubsampling::Auto, 75, 0, false},
                                {"", JpegSubsampling::Auto, 95, 1, false},
                                {"", JpegSubsampling::Auto, 40, 2, true},
                                {"", JpegSubsampling::Auto, 5, 0, true}};
    std::uint32_t seed = 100;
    for (const auto& [w, h] : kSizes) {
        const DecodedImage img = test_image(ImageMode::L8, w, h, seed++);
        for (const OracleCase& c : cases) {
            const auto ours = encode_with_token(img, options_for(c), nullptr);
            ASSERT_TRUE(ours.has_value()) << ours.error();
            EXPECT_EQ(*ours, reference(img, c)) << w << "x" << h << " -quality " << int{c.quality} << " -restart "
                                                << c.restart_rows << (c.optimize ? " -optimize" : "");
        }
    }
}

// Progressive files: every scan with its own optimal tables. The optimise option changes
// nothing and the restart option writes no DRI, so both are among the cases; the token twin
// writes the same bytes as the plain one.
TEST_F(JpegEncodeOracle, ProgressiveFilesMatchByteForByte) {
    const OracleCase colour[] = {
        {"2x2", JpegSubsampling::Auto, 75, 0, false, true},   {"2x2", JpegSubsampling::Yuv420, 90, 2, true, true},
        {"2x1", JpegSubsampling::Yuv422, 60, 0, false, true}, {"1x1", JpegSubsampling::Yuv444, 95, 1, true, true},
        {"1x1", JpegSubsampling::Yuv444, 30, 0, false, true}, {"2x2", JpegSubsampling::Yuv420, 100, 0, false, true},
    };
    const OracleCase grey[] = {{"", JpegSubsampling::Auto, 75, 0, false, true},
                               {"", JpegSubsampling::Auto, 92, 3, true, true},
                               {"", JpegSubsampling::Auto, 40, 0, false, true}};
    // 257x64 is one pixel past a whole number of 16-pixel MCUs, which leaves a ragged last column.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {8, 8}, {17, 17}, {33, 35}, {100, 37}, {257, 64}};
    std::uint32_t seed = 300;
    for (const auto& [w, h] : sizes) {
        for (const bool is_grey : {false, true}) {
            const DecodedImage img = test_image(is_grey ? ImageMode::L8 : ImageMode::Rgb8, w, h, seed++);
            // Both arrays are viewed as a span so one loop serves either set of cases.
            for (const OracleCase& c : is_grey ? std::span<const OracleCase>(grey) : std::span<const OracleCase>(colour)) {
                const auto ours = encode_with_token(img, options_for(c), nullptr);
                ASSERT_TRUE(ours.has_value()) << ours.error();
                EXPECT_EQ(*ours, reference(img, c)) << w << "x" << h << (is_grey ? " grey" : " -sample ")
                                                    << c.sample << " -quality " << int{c.quality};
                // A token, the same one general_path uses in the streaming tests, must not change
                // progressive output.
                const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
                const auto with_token = encode_with_token(img, options_for(c), &token);
                ASSERT_TRUE(with_token.has_value()) << with_token.error();
                EXPECT_EQ(*with_token, *ours) << w << "x" << h;
            }
        }
    }
}

// Returns 1e9 on a size mismatch or an empty input, so any EXPECT_LT against a small bound then
// fails.
double mean_abs_difference(const Bytes& a, const Bytes& b) {
    EXPECT_EQ(a.size(), b.size());
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
    return sum / static_cast<double>(a.size());
}

// The reference decoder reads our files back close to their pixels (colours in the right
// channels, bilevel as black and white).
TEST_F(JpegEncodeOracle, FilesDecodeToTheirPixels) {
    // Auto is included so the default 4:2:0 form is also read back.
    for (const JpegSubsampling s : {JpegSubsampling::Yuv444, JpegSubsampling::Yuv422, JpegSubsampling::Auto}) {
        DecodedImage img = test_image(ImageMode::Rgb8, 48, 40, 7);
        // Smooth content, so that quality 95 stays close.
        for (std::uint32_t y = 0; y < 40; ++y) {
            for (std::uint32_t x = 0; x < 48; ++x) {
                // The ramps stay in range, so nothing wraps. Red runs 200 down to 59 over x up to
                // 47, green 40 up to 196 over y up to 39, and blue x + y reaches at most 86.
                std::uint8_t* p = &img.pixels[(y * 48 + x) * 3];
                p[0] = static_cast<std::uint8_t>(200 - 3 * x);
                p[1] = static_cast<std::uint8_t>(40 + 4 * y);
                p[2] = static_cast<std::uint8_t>(x + y);
            }
        }
        JpegEncodeOptions o;
        o.quality = 95;
        o.subsampling = s;
        const auto ours = encode_with_token(img, o, nullptr);
        ASSERT_TRUE(ours.has_value());
        // djpeg writes RGB in the same interleaved order as the pixels. A channel swap would push
        // the mean far above 2.
        EXPECT_LT(mean_abs_difference(decoded(*ours), Bytes(img.pixels.begin(), img.pixels.end())), 2.0)
            << pictor::codecs::jpeg::encode::subsampling_name(s);
    }
    DecodedImage bits;
    bits.width = 16;
    bits.height = 16;
    bits.mode = ImageMode::L1;
    bits.color_type = pictor::types::color_type_for(ImageMode::L1);
    // Sixteen 1-bit pixels are 2 bytes a row, so 32 bytes in all. Setting the first byte of each
    // row to 0xFF marks pixels 0 to 7, read most significant bit first.
    bits.pixels.assign(32, 0);
    for (std::size_t row = 0; row < 16; ++row) bits.pixels[row * 2] = 0xFF;  // left half white
    JpegEncodeOptions best;
    best.quality = 100;
    const auto grey = decoded(*encode_with_token(bits, best, nullptr));
    // One byte per pixel is expected, since the bilevel picture is written as one grey component.
    // grey[0] is the white left edge of row 0 and grey[15] its black right edge.
    ASSERT_EQ(grey.size(), 256u);
    EXPECT_GE(grey[0], 250);
    EXPECT_LE(grey[15], 5);

    // CMYK is stored inverted with an Adobe marker; the reference decoder turns it into RGB
    // as (255 - c)(255 - k) / 255 per channel.
    DecodedImage cmyk;
    cmyk.width = 16;
    cmyk.height = 8;
    cmyk.mode = ImageMode::Cmyk8;
    cmyk.color_type = pictor::types::color_type_for(ImageMode::Cmyk8);
    // Every pixel has the same C, M, Y and K of 200, 10, 100 and 50, so the decoded image should
    // be flat.
    for (int i = 0; i < 16 * 8; ++i) cmyk.pixels.insert(cmyk.pixels.end(), {200, 10, 100, 50});
    const auto rgb = decoded(*encode_with_token(cmyk, best, nullptr));
    ASSERT_EQ(rgb.size(), 16u * 8 * 3);
    // With k = 50, 255 - k is 205. Integer division then gives 55 * 205 / 255 = 44, then 196 and
    // 124 for the other two channels, checked within 2.
    const int expected[3] = {55 * 205 / 255, 245 * 205 / 255, 155 * 205 / 255};
    for (std::size_t i = 0; i < rgb.size(); ++i) ASSERT_NEAR(rgb[i], expected[i % 3], 2) << i;
}

}  // namespace
