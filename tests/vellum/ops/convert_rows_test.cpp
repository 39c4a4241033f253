// The vectorised YCbCr and HSV row kernels against the single-pixel formulas:
// all 2^24 colours with every clone (a strided subset under the sanitizers),
// every (g, b) pair for a spread of r values in both pixel strides (the fallback
// kernels too), and whole conversions of random images of every 8-bit source
// layout the kernels take (and a 16-bit one) with odd sides, on one thread and
// on the pool. The same for the four-byte "CMYK", "I" and "F" row kernels.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/ops/convert.hpp"
#include "vellum/ops/convert_rows.hpp"
#include "vellum/raster/samples.hpp"

namespace {

using namespace vellum::ops;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageLumaA8;
using vellum::raster::dynamic::ImageRgb16;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

using Pixel = std::array<std::uint8_t, 3>;
using Single = Pixel (*)(std::uint8_t, std::uint8_t, std::uint8_t);
using Rows = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t);

struct Kernel {
    const char* name;
    Rows rows;
    Single single;
    ConvertMode mode;
};

const Kernel KERNELS[] = {
    {"YCbCr", convert_rows::ycbcr_rows, convert::rgb_to_ycbcr, ConvertMode::YCbCr},
    {"HSV", convert_rows::hsv_rows, convert::rgb_to_hsv, ConvertMode::HSV},
};

// The kernels above and the ones they fall back to.
const Kernel ROW_KERNELS[] = {
    KERNELS[0],
    KERNELS[1],
    {"YCbCr 32-bit forms", convert_rows::ycbcr_rows_wide_forms, convert::rgb_to_ycbcr, ConvertMode::YCbCr},
    {"HSV selected", convert_rows::hsv_rows_selected, convert::rgb_to_hsv, ConvertMode::HSV},
};

TEST(ConvertRows, YcbcrTablesHaveExact16BitForms) {
    // Without them the kernel takes the 32-bit forms: make sure the 16-bit lanes
    // are what the product runs, entry for entry.
    const auto& forms = convert_rows::ycbcr_narrow_forms();
    ASSERT_TRUE(forms.has_value());
    const auto& tables = convert::ycbcr_tables();
    for (std::size_t k = 0; k < 8; ++k)
        for (std::int32_t v = 0; v < 256; ++v)
            ASSERT_EQ(convert_rows::narrow_at((*forms)[k], convert_rows::YCBCR_NEVER_POSITIVE[k], v),
                      tables[k][static_cast<std::size_t>(v)])
                << "table " << k << " entry " << v;
}

TEST(ConvertRows, HsvHueMaskMarksWholeHuesTheFormulaRoundsDown) {
    const auto& mask = convert_rows::hsv_hue_mask();
    ASSERT_TRUE(mask.has_value());
    const auto bit = [&](std::uint32_t k) { return ((*mask)[k >> 5] >> (k & 31)) & 1u; };
    // (255, 6, 0) sits exactly at hue 1 (6 / 255 of a sixth of the circle), yet the
    // float and double steps give 0; (255, 255, 0) sits at 42.5, floored to 42 with
    // no whole number involved; pure red, green and blue stay whole.
    EXPECT_EQ(convert::rgb_to_hsv(255, 6, 0)[0], 0);
    EXPECT_EQ(bit(1), 1u);
    EXPECT_EQ(convert::rgb_to_hsv(255, 255, 0)[0], 42);
    EXPECT_EQ(convert::rgb_to_hsv(0, 255, 0)[0], 85);
    EXPECT_EQ(convert::rgb_to_hsv(0, 0, 255)[0], 170);
    EXPECT_EQ(bit(0) + bit(85) + bit(170), 0u);
}

TEST(ConvertRows, EveryColourMatchesTheSinglePixelFormulaWithEveryClone) {
    using pictor::cpu::Level;
#if defined(__SANITIZE_ADDRESS__)
    // Instrumented code is many times slower: every 15th red value and the ends.
    constexpr std::uint32_t RED_STEP = 15;
#else
    constexpr std::uint32_t RED_STEP = 1;
#endif
    std::vector<std::uint8_t> src(3 * 65536), want(3 * 65536), got(3 * 65536);
    std::vector<std::uint32_t> reds;
    for (std::uint32_t r = 0; r < 256; r += RED_STEP) reds.push_back(r);
    if (reds.back() != 255) reds.push_back(255);
    for (const std::uint32_t r : reds) {
        for (std::size_t i = 0; i < 65536; ++i) {
            src[3 * i] = static_cast<std::uint8_t>(r);
            src[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
            src[3 * i + 2] = static_cast<std::uint8_t>(i);
        }
        for (const Kernel& k : KERNELS) {
            for (std::size_t i = 0; i < 65536; ++i) {
                const Pixel v = k.single(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
                std::copy(v.begin(), v.end(), want.begin() + static_cast<std::ptrdiff_t>(3 * i));
            }
            for (const Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
                pictor::cpu::cap_level_for_tests(cap);
                std::fill(got.begin(), got.end(), 0x5a);
                // Two calls, so that each clone also runs a tail shorter than its vectors.
                k.rows(src.data(), 3, got.data(), 65531);
                k.rows(src.data() + 3 * 65531, 3, got.data() + 3 * 65531, 5);
                pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                if (got == want) continue;
                std::size_t i = 0;
                while (got[i] == want[i]) ++i;
                i /= 3;
                FAIL() << k.name << " level " << static_cast<int>(cap) << " rgb " << r << "," << (i >> 8) << ","
                       << (i & 255) << ": got " << int{got[3 * i]} << "," << int{got[3 * i + 1]} << ","
                       << int{got[3 * i + 2]} << " want " << int{want[3 * i]} << "," << int{want[3 * i + 1]} << ","
                       << int{want[3 * i + 2]};
            }
        }
    }
}

TEST(ConvertRows, YcbcrTablesHaveExactIntegerForms) {
    // Without the forms the kernel falls back to the lookups: make sure the fast
    // path is the one the product runs, and that it is the table entry for entry.
    const auto& forms = convert_rows::ycbcr_forms();
    ASSERT_TRUE(forms.has_value());
    const auto& tables = convert::ycbcr_tables();
    for (std::size_t k = 0; k < 8; ++k)
        for (std::int32_t v = 0; v < 256; ++v)
            ASSERT_EQ(convert_rows::form_at((*forms)[k], v), tables[k][static_cast<std::size_t>(v)])
                << "table " << k << " entry " << v;
}

TEST(ConvertRows, MatchSinglePixelFormulaOverAllGreenBluePairs) {
    for (const Kernel& k : ROW_KERNELS) {
        for (const std::uint8_t r : {0, 1, 2, 63, 127, 128, 200, 254, 255}) {
            for (const std::size_t stride : {3u, 4u}) {
                SCOPED_TRACE(std::string(k.name) + " r=" + std::to_string(r) + " stride " + std::to_string(stride));
                // 65,536 pixels (every g, b) plus 3 so a vector tail is left over.
                const std::size_t n = 65536 + 3;
                std::vector<std::uint8_t> src(n * stride, 0x5a), out(n * 3);
                for (std::size_t i = 0; i < n; ++i) {
                    src[i * stride] = r;
                    src[i * stride + 1] = static_cast<std::uint8_t>(i >> 8);
                    src[i * stride + 2] = static_cast<std::uint8_t>(i);
                }
                k.rows(src.data(), stride, out.data(), n);
                for (std::size_t i = 0; i < n; ++i) {
                    const Pixel want = k.single(r, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i));
                    const Pixel got = {out[3 * i], out[3 * i + 1], out[3 * i + 2]};
                    ASSERT_EQ(got, want) << "g=" << (i >> 8 & 255) << " b=" << (i & 255);
                }
            }
        }
    }
}

TEST(ConvertRows, MatchSinglePixelFormulaOverAllRedGreenPairs) {
    // With the green-blue pairs above, every entry of every per-channel term the
    // kernels add (the red ones included, 0 and 255 among them) goes through them.
    for (const Kernel& k : ROW_KERNELS) {
        for (const std::uint8_t b : {0, 1, 128, 255}) {
            SCOPED_TRACE(std::string(k.name) + " b=" + std::to_string(b));
            const std::size_t n = 65536 + 5;
            std::vector<std::uint8_t> src(n * 3), out(n * 3);
            for (std::size_t i = 0; i < n; ++i) {
                src[i * 3] = static_cast<std::uint8_t>(i >> 8);
                src[i * 3 + 1] = static_cast<std::uint8_t>(i);
                src[i * 3 + 2] = b;
            }
            k.rows(src.data(), 3, out.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                const Pixel want = k.single(src[3 * i], src[3 * i + 1], b);
                ASSERT_EQ((Pixel{out[3 * i], out[3 * i + 1], out[3 * i + 2]}), want)
                    << "r=" << int{src[3 * i]} << " g=" << int{src[3 * i + 1]};
            }
        }
    }
}

TEST(ConvertRows, HsvMatchesOverEveryHueTheFormulaReaches) {
    // The hue depends only on each channel's distance to the smallest one, so the
    // colours whose smallest channel is 0 reach every hue operand of all 2^24
    // colours; the kernel's hue step (a multiplication by the nearest double to
    // 1/6 in place of the division) must give the division's bytes on each.
    std::vector<std::uint8_t> src;
    for (std::uint32_t r = 0; r < 256; ++r)
        for (std::uint32_t g = 0; g < 256; ++g)
            for (std::uint32_t b = 0; b < (r == 0 || g == 0 ? 256u : 1u); ++b)
                src.insert(src.end(),
                           {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
    const std::size_t n = src.size() / 3;
    ASSERT_EQ(n, std::size_t{256} * 256 * 256 - std::size_t{255} * 255 * 255);
    std::vector<std::uint8_t> out(3 * n);
    convert_rows::hsv_rows(src.data(), 3, out.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
        const Pixel want = convert::rgb_to_hsv(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
        ASSERT_EQ((Pixel{out[3 * i], out[3 * i + 1], out[3 * i + 2]}), want)
            << "rgb " << int{src[3 * i]} << "," << int{src[3 * i + 1]} << "," << int{src[3 * i + 2]};
    }
}

DynamicImage random_image(std::mt19937& rng, std::uint32_t w, std::uint32_t h, std::uint32_t c) {
    std::vector<std::uint8_t> b(std::size_t{w} * h * c);
    // Some repeated values so grey pixels and ties between channels occur.
    for (auto& v : b) v = rng() % 3 == 0 ? static_cast<std::uint8_t>(rng() % 2 * 255) : static_cast<std::uint8_t>(rng());
    switch (c) {
        case 1: return DynamicImage(*ImageLuma8::from_raw(w, h, b));
        case 2: return DynamicImage(*ImageLumaA8::from_raw(w, h, b));
        case 3: return DynamicImage(*ImageRgb8::from_raw(w, h, b));
        default: return DynamicImage(*ImageRgba8::from_raw(w, h, b));
    }
}

vellum::error::VlmResult<DynamicImage> run(const DynamicImage& in, ConvertMode m, bool one_thread) {
    const PipelineOp op(PipelineOp::Convert{m});
    if (!one_thread) return convert::cpu_convert(in, op, std::nullopt);
    vellum::error::VlmResult<DynamicImage> out = convert::cpu_convert(in, op, std::nullopt);
    // A loop started inside a pool task runs inline: the whole kernel on one thread.
    vellum::compute::parallel::parallel_for(0, 1, 1, [&](std::size_t, std::size_t) {
        out = convert::cpu_convert(in, op, std::nullopt);
    });
    return out;
}

TEST(ConvertRows, WholeImagesOfEveryLayoutMatchThePerPixelFormula) {
    std::mt19937 rng(69);
    // 331 x 211 is more than one pool chunk of pixels; the small ones are odd.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {7, 3}, {33, 17}, {331, 211}};
    for (const Kernel& k : KERNELS) {
        for (std::uint32_t c = 1; c <= 4; ++c) {
            // "YCbCr" from a grey layout copies the luma (not this kernel's formula).
            if (k.mode == ConvertMode::YCbCr && c < 3) continue;
            for (const auto& [w, h] : sizes) {
                const DynamicImage in = random_image(rng, w, h, c);
                const ImageRgb8 rgb = in.to_rgb8();
                std::vector<std::uint8_t> want;
                for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
                    const std::uint8_t* p = rgb.as_raw().data() + 3 * i;
                    const Pixel v = k.single(p[0], p[1], p[2]);
                    want.insert(want.end(), v.begin(), v.end());
                }
                for (bool one : {false, true}) {
                    SCOPED_TRACE(std::string(k.name) + " " + std::to_string(w) + "x" + std::to_string(h) + "x" +
                                 std::to_string(c) + (one ? " one thread" : " pool"));
                    const auto out = run(in, k.mode, one);
                    ASSERT_TRUE(out.has_value());
                    const auto bytes = out->as_bytes();
                    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), want);
                }
            }
        }
    }
    // Wide storage goes through its 8-bit RGB view first.
    std::vector<std::uint16_t> samples(9 * 5 * 3);
    for (auto& v : samples) v = static_cast<std::uint16_t>(rng());
    const DynamicImage wide(*ImageRgb16::from_raw(9, 5, samples));
    const ImageRgb8 rgb = wide.to_rgb8();
    const auto out = run(wide, ConvertMode::HSV, false);
    ASSERT_TRUE(out.has_value());
    for (std::size_t i = 0; i < 45; ++i) {
        const std::uint8_t* p = rgb.as_raw().data() + 3 * i;
        const Pixel v = convert::rgb_to_hsv(p[0], p[1], p[2]);
        EXPECT_EQ((Pixel{out->as_bytes()[3 * i], out->as_bytes()[3 * i + 1], out->as_bytes()[3 * i + 2]}), v);
    }
}

// ---- four bytes per pixel: "CMYK", "I", "F" --------------------------------------------

using Word = std::uint32_t;  // the pixel's four output bytes, little-endian

struct WordKernel {
    const char* name;
    Rows rows;
    Word (*single)(std::uint8_t, std::uint8_t, std::uint8_t);
    ConvertMode mode;
};

const WordKernel WORD_KERNELS[] = {
    {"CMYK", convert_rows::cmyk_rows,
     [](std::uint8_t r, std::uint8_t g, std::uint8_t b) -> Word {
         return Word{255u - r} | Word{255u - g} << 8 | Word{255u - b} << 16;
     },
     ConvertMode::CMYK},
    {"I", convert_rows::i_rows,
     [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return static_cast<Word>(convert::rgb_to_i(r, g, b)); },
     ConvertMode::I},
    {"F", convert_rows::f_rows,
     [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return std::bit_cast<Word>(convert::rgb_to_f(r, g, b)); },
     ConvertMode::F},
};

std::vector<std::uint8_t> le_bytes(const std::vector<Word>& words) {
    std::vector<std::uint8_t> out;
    for (const Word w : words)
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    return out;
}

TEST(ConvertWordRows, EveryColourInBothStridesMatchesTheSinglePixelFormulaWithEveryClone) {
    using pictor::cpu::Level;
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::uint32_t RED_STEP = 15;
#else
    constexpr std::uint32_t RED_STEP = 1;
#endif
    constexpr std::size_t N = 65536;
    std::vector<std::uint32_t> reds;
    for (std::uint32_t r = 0; r < 256; r += RED_STEP) reds.push_back(r);
    if (reds.back() != 255) reds.push_back(255);
    for (const std::size_t stride : {3u, 4u}) {
        // The fourth byte of a 4-byte pixel (alpha or padding) must not reach the result.
        std::vector<std::uint8_t> src(stride * N, 0xC3), got(4 * N);
        std::vector<Word> want(N);
        for (const std::uint32_t r : reds) {
            for (std::size_t i = 0; i < N; ++i) {
                src[stride * i] = static_cast<std::uint8_t>(r);
                src[stride * i + 1] = static_cast<std::uint8_t>(i >> 8);
                src[stride * i + 2] = static_cast<std::uint8_t>(i);
                if (stride == 4) src[stride * i + 3] = static_cast<std::uint8_t>(i * 7);
            }
            for (const WordKernel& k : WORD_KERNELS) {
                for (std::size_t i = 0; i < N; ++i)
                    want[i] = k.single(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(i >> 8),
                                       static_cast<std::uint8_t>(i));
                const std::vector<std::uint8_t> want_bytes = le_bytes(want);
                for (const Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
                    pictor::cpu::cap_level_for_tests(cap);
                    std::fill(got.begin(), got.end(), 0x5a);
                    // Two calls, so that each clone also runs a tail shorter than its vectors.
                    k.rows(src.data(), stride, got.data(), N - 7);
                    k.rows(src.data() + stride * (N - 7), stride, got.data() + 4 * (N - 7), 7);
                    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                    if (got == want_bytes) continue;
                    std::size_t i = 0;
                    while (got[i] == want_bytes[i]) ++i;
                    i /= 4;
                    Word g;
                    std::memcpy(&g, got.data() + 4 * i, 4);
                    FAIL() << k.name << " stride " << stride << " level " << static_cast<int>(cap) << " rgb " << r
                           << "," << (i >> 8) << "," << (i & 255) << ": got bytes of " << std::hex << g << " want "
                           << want[i];
                }
            }
        }
    }
}

// The output starts uninitialised: under two different poisons of fresh arrays,
// a byte left unwritten would differ from the formula under one of them.
struct ConvertWordPoison {
    explicit ConvertWordPoison(int byte) { vellum::raster::samples::poison_overwrite_for_tests(byte); }
    ~ConvertWordPoison() { vellum::raster::samples::poison_overwrite_for_tests(-1); }
};

TEST(ConvertWordRows, WholeImagesOfEveryLayoutMatchThePerPixelFormula) {
    std::mt19937 rng(71);
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {7, 3}, {33, 17}, {331, 211}};
    for (const int poison : {0x00, 0xFF}) {
        for (const WordKernel& k : WORD_KERNELS) {
            for (std::uint32_t c = 1; c <= 4; ++c) {
                // "CMYK" from a grey layout takes K from the luma (not this kernel's formula).
                if (k.mode == ConvertMode::CMYK && c < 3) continue;
                for (const auto& [w, h] : sizes) {
                    const DynamicImage in = random_image(rng, w, h, c);
                    const ImageRgb8 rgb = in.to_rgb8();
                    std::vector<Word> want;
                    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
                        const std::uint8_t* p = rgb.as_raw().data() + 3 * i;
                        want.push_back(k.single(p[0], p[1], p[2]));
                    }
                    for (bool one : {false, true}) {
                        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(w) + "x" + std::to_string(h) + "x" +
                                     std::to_string(c) + (one ? " one thread" : " pool") + " poison " +
                                     std::to_string(poison));
                        const ConvertWordPoison scope(poison);
                        const auto out = run(in, k.mode, one);
                        ASSERT_TRUE(out.has_value());
                        // Four bytes per pixel, in the 8-bit RGBA layout those modes are stored in.
                        EXPECT_EQ(out->tag(), vellum::raster::dynamic::DynamicTag::ImageRgba8);
                        const auto bytes = out->as_bytes();
                        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), le_bytes(want));
                    }
                }
            }
        }
    }
}

}  // namespace
