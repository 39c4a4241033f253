// PNG files written by netpbm (pamtopng, pnmtopng: an independent encoder with zlib
// inside) decode to what netpbm's own pngtopam reads from them, for every colour type and
// bit depth, interlaced and not, palettes with and without tRNS.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <unistd.h>

#include "pictor/codecs/png/decode.hpp"
#include "png_test_writer.hpp"

namespace {

using png_test::Bytes;
using pictor_test::have_tool;
using pictor_test::read_file;
namespace dec = pictor::codecs::png::decode;
namespace fs = std::filesystem;

// One PAM image in memory; samples are 32-bit so that 16-bit values up to 65535 fit.
struct Pam {
    std::uint32_t w = 0, h = 0, depth = 0, maxval = 0;
    std::vector<std::uint32_t> s;  // samples, row-major, `depth` per pixel
};

// Writes the P7 header, then every sample big-endian: two bytes when maxval exceeds 255, otherwise
// one.
void write_pam(const fs::path& p, const Pam& pam, const std::string& tupltype) {
    std::ofstream f(p, std::ios::binary);
    f << "P7\nWIDTH " << pam.w << "\nHEIGHT " << pam.h << "\nDEPTH " << pam.depth << "\nMAXVAL " << pam.maxval
      << "\nTUPLTYPE " << tupltype << "\nENDHDR\n";
    for (std::uint32_t v : pam.s) {
        if (pam.maxval > 255) f.put(static_cast<char>(v >> 8));
        f.put(static_cast<char>(v));
    }
}

// Parses a P7 header line by line up to ENDHDR, keeping WIDTH, HEIGHT, DEPTH and MAXVAL and
// ignoring any other key such as TUPLTYPE. It returns nullopt on a wrong first line or a header
// that runs out before ENDHDR.
std::optional<Pam> read_pam(const Bytes& b) {
    Pam pam;
    std::size_t p = 0;
    auto line = [&] {
        std::string l;
        while (p < b.size() && b[p] != '\n') l.push_back(static_cast<char>(b[p++]));
        ++p;
        return l;
    };
    if (line() != "P7") return std::nullopt;
    for (;;) {
        const std::string l = line();
        if (l == "ENDHDR") break;
        // line() steps past the end when no newline is left, so this catches a header without
        // ENDHDR.
        if (p >= b.size()) return std::nullopt;
        std::istringstream in(l);
        std::string key;
        in >> key;
        if (key == "WIDTH") in >> pam.w;
        else if (key == "HEIGHT") in >> pam.h;
        else if (key == "DEPTH") in >> pam.depth;
        else if (key == "MAXVAL") in >> pam.maxval;
    }
    const std::size_t n = std::size_t{pam.w} * pam.h * pam.depth;
    const std::size_t bytes = pam.maxval > 255 ? 2 : 1;
    // Rejects payloads shorter than w * h * depth samples; trailing bytes past that are ignored.
    if (b.size() - p < n * bytes) return std::nullopt;
    pam.s.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        pam.s[i] = bytes == 2 ? (std::uint32_t{b[p + 2 * i]} << 8 | b[p + 2 * i + 1]) : b[p + i];
    return pam;
}

// Succeeds only when the shell reports exit status 0.
bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Compares a decode of `png` with netpbm's reading of the same file.
void check_against_pngtopam(const fs::path& png, const std::string& what) {
    const fs::path pam_path = png.string() + ".pam";
    // With -alphapam, pngtopam places transparency in the PAM as an extra channel, which the
    // palette case reads when depth is 4.
    ASSERT_TRUE(run("pngtopam -alphapam \"" + png.string() + "\" > \"" + pam_path.string() + "\" 2>/dev/null")) << what;
    const auto ref = read_pam(read_file(pam_path));
    ASSERT_TRUE(ref.has_value()) << what;
    const Bytes file = read_file(png);
    // In a PNG, bytes 24 and 25 are the IHDR bit depth and colour type: 8 signature bytes, 4
    // length, 4 type, 4 width and 4 height come first.
    const int depth = file[24], ct = file[25];
    auto got = dec::decode(file, nullptr);
    ASSERT_TRUE(got.has_value()) << what << ": " << got.error().debug_string();
    const auto& img = got->image;
    ASSERT_EQ(img.width, ref->w) << what;
    ASSERT_EQ(img.height, ref->h) << what;
    EXPECT_TRUE(img.validate().has_value()) << what;
    // Used to scale 2- and 4-bit grey to 8 bits. For example, at depth 2, maxv is 3 and a sample
    // of 2 becomes 2 * 255 / 3 = 170; at depth 8 the scale is the identity.
    const std::uint32_t maxv = (1u << depth) - 1;
    const std::uint32_t d = ref->depth;
    for (std::uint32_t y = 0; y < ref->h; ++y) {
        for (std::uint32_t x = 0; x < ref->w; ++x) {
            // s points at this pixel's d reference samples; i is the pixel's index in the decoded
            // image.
            const std::uint32_t* s = &ref->s[(std::size_t{y} * ref->w + x) * d];
            const std::size_t i = std::size_t{y} * ref->w + x;
            Bytes want, have;
            switch (ct) {
                case 0:
                    if (depth == 1) {
                        // 1-bit grey stays packed most-significant bit first, with each row padded
                        // to whole bytes; for example, a width of 37 gives a stride of 5.
                        const std::size_t stride = (ref->w + 7) / 8;
                        have = {static_cast<std::uint8_t>((img.pixels[y * stride + x / 8] >> (7 - x % 8)) & 1)};
                        want = {static_cast<std::uint8_t>(s[0] ? 1 : 0)};
                    } else if (depth == 16) {
                        have = {img.pixels[2 * i], img.pixels[2 * i + 1]};
                        // The decoder's 16-bit grey is expected with the low byte first, so the
                        // reference sample is split low then high.
                        want = {static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[0] >> 8)};
                    } else {
                        have = {img.pixels[i]};
                        want = {static_cast<std::uint8_t>(s[0] * 255 / maxv)};
                    }
                    break;
                case 3: {
                    // Palette pixels hold an index; the test compares the colour it selects rather
                    // than the index itself.
                    const std::uint8_t idx = img.pixels[i];
                    ASSERT_TRUE(img.palette.has_value());
                    ASSERT_LT(idx, img.palette->rgb.size() / 3);
                    have = {img.palette->rgb[3 * idx], img.palette->rgb[3 * idx + 1], img.palette->rgb[3 * idx + 2]};
                    want = {static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1]), static_cast<std::uint8_t>(s[2])};
                    if (d == 4) {
                        // Indices beyond the tRNS entries count as opaque 255.
                        have.push_back(idx < img.palette->alpha.size() ? img.palette->alpha[idx] : 255);
                        want.push_back(static_cast<std::uint8_t>(s[3]));
                    }
                    break;
                }
                default: {
                    // Grey+alpha 16 becomes RGBA; every 16-bit sample keeps its high byte.
                    const std::size_t bpp = img.pixels.size() / (std::size_t{ref->w} * ref->h);
                    have.assign(img.pixels.begin() + i * bpp, img.pixels.begin() + (i + 1) * bpp);
                    auto v8 = [&](std::uint32_t v) { return static_cast<std::uint8_t>(depth == 16 ? v >> 8 : v); };
                    // Grey is repeated into three colour channels, and alpha follows.
                    if (ct == 4 && depth == 16) want = {v8(s[0]), v8(s[0]), v8(s[0]), v8(s[1])};
                    else  // pngtopam adds an opaque alpha channel to RGB; compare the image's own
                        for (int j = 0; j < png_test::channels_of(ct); ++j) want.push_back(v8(s[j]));
                    break;
                }
            }
            ASSERT_EQ(have, want) << what << " at " << x << "," << y;
        }
    }
}

// Skips the test when any of the three tools is missing. Otherwise it creates a temporary
// directory named by process id; TearDown removes it, and does nothing when SetUp skipped before
// setting dir_.
class NetpbmFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_tool("pamtopng") || !have_tool("pngtopam") || !have_tool("pnmtopng"))
            GTEST_SKIP() << "netpbm is not installed";
        dir_ = fs::temp_directory_path() / ("pictor_png_netpbm_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(NetpbmFiles, EveryColourTypeAndDepth) {
    struct Kind {
        const char* tupltype;
        std::uint32_t depth, maxval;
    };
    const Kind kinds[] = {
        {"GRAYSCALE", 1, 1},        {"GRAYSCALE", 1, 3},        {"GRAYSCALE", 1, 15},
        {"GRAYSCALE", 1, 255},      {"GRAYSCALE", 1, 65535},    {"RGB", 3, 255},
        {"RGB", 3, 65535},          {"GRAYSCALE_ALPHA", 2, 255}, {"GRAYSCALE_ALPHA", 2, 65535},
        {"RGB_ALPHA", 4, 255},      {"RGB_ALPHA", 4, 65535},
    };
    std::mt19937 rng(5);
    int n = 0;
    for (const Kind& k : kinds) {
        // A 37-pixel width is not a multiple of 8, which exercises row padding at 1-bit depth; 1x1
        // and 9x3 cover tiny and narrow images.
        for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{37, 23}, {1, 1}, {9, 3}}) {
            Pam pam;
            pam.w = w, pam.h = h, pam.depth = k.depth, pam.maxval = k.maxval;
            pam.s.resize(std::size_t{w} * h * k.depth);
            // The fixed seed makes the samples repeatable. About a quarter of them come from a
            // fixed pattern reduced modulo maxval + 1, the rest are random, and all stay within
            // 0..maxval.
            for (std::size_t i = 0; i < pam.s.size(); ++i)
                pam.s[i] = (rng() % 4 == 0) ? (i * 7919u) % (k.maxval + 1) : rng() % (k.maxval + 1);
            const fs::path in = dir_ / ("in" + std::to_string(n) + ".pam");
            write_pam(in, pam, k.tupltype);
            for (bool il : {false, true}) {
                // n grows once per output, so each output name is unique, and each input name is
                // unique too because n moves by 2 per image.
                const fs::path out = dir_ / ("out" + std::to_string(n++) + ".png");
                ASSERT_TRUE(run(std::string("pamtopng ") + (il ? "-interlace " : "") + "\"" + in.string() + "\" > \"" +
                                out.string() + "\" 2>/dev/null"));
                check_against_pngtopam(out, std::string(k.tupltype) + " maxval " + std::to_string(k.maxval) + " " +
                                                std::to_string(w) + "x" + std::to_string(h) + (il ? " interlaced" : ""));
            }
        }
    }
}

TEST_F(NetpbmFiles, PalettesWithAndWithoutTransparency) {
    // A picture of a few colours: pnmtopng writes a palette (1, 2, 4 or 8 bits by count).
    std::mt19937 rng(9);
    int n = 0;
    for (std::uint32_t colours : {2u, 4u, 13u, 200u}) {
        std::vector<std::array<std::uint8_t, 3>> pal(colours);
        for (auto& c : pal) c = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
        const std::uint32_t w = 29, h = 17;
        const fs::path in = dir_ / (std::string("p") + std::to_string(n) + ".ppm");
        {
            std::ofstream f(in, std::ios::binary);
            f << "P6\n" << w << " " << h << "\n255\n";
            for (std::uint32_t i = 0; i < w * h; ++i) {
                // Colours are chosen by index (i * 31 + 0..2) modulo the colour count, so the
                // picture draws its pixels only from pal.
                const auto& c = pal[(i * 31 + rng() % 3) % colours];
                f.write(reinterpret_cast<const char*>(c.data()), 3);
            }
        }
        char key[32];
        // Formats palette entry 1 as rgb:rr/gg/bb for the -transparent option; the 12 characters
        // fit the 32-byte buffer.
        std::snprintf(key, sizeof key, "rgb:%02x/%02x/%02x", pal[1][0], pal[1][1], pal[1][2]);
        for (int variant = 0; variant < 4; ++variant) {
            // Bit 0 of variant selects interlacing and bit 1 selects transparency, so the four
            // variants cover every combination.
            const bool il = variant & 1, trns = variant & 2;
            const fs::path out = dir_ / (std::string("p") + std::to_string(n++) + ".png");
            ASSERT_TRUE(run(std::string("pnmtopng ") + (il ? "-interlace " : "") +
                            (trns ? std::string("-transparent=") + key + " " : "") + "\"" + in.string() + "\" > \"" +
                            out.string() + "\" 2>/dev/null"));
            const Bytes file = read_file(out);
            // Colour type 3 is a palette image; otherwise the palette checks below would not
            // apply.
            ASSERT_EQ(file[25], 3) << "netpbm did not write a palette image for " << colours << " colours";
            check_against_pngtopam(out, std::to_string(colours) + " colours variant " + std::to_string(variant));
            if (trns) {
                // With transparency requested, the decoder must report straight alpha and attach
                // palette alpha entries.
                auto got = dec::decode(file, nullptr);
                ASSERT_TRUE(got.has_value());
                EXPECT_EQ(got->image.source.alpha, pictor::types::AlphaMode::Straight);
                EXPECT_FALSE(got->image.palette->alpha.empty());
            }
        }
    }
}

}  // namespace
