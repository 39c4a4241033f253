// The row kernels of the reduce at every instruction level the processor has
// (512-bit forms, x86-64-v3 clones, baseline) against the plain per-box models of
// naive_oracle.hpp: 8-bit boxes with and without premultiplied alpha, every factor
// pair up to 8 and every tail of the 2 x 2 steps; every (average, alpha) pair of
// the premultiplied 2 x 2 boxes; "I" and "F" boxes with NaN payloads, infinities,
// signed zeros, subnormals and the largest values; 16-bit layouts in both byte
// orders, and boxes taller than the 32-bit column sums take.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

#include "guarded_lines.hpp"
#include "pictor/cpu_clones.hpp"
#include "test_images.hpp"
#include "vellum/ops/reduce.hpp"
#include "vellum/ops/resize/reduce_rows.hpp"
#include "vellum/ops/resize/reduce_word_rows.hpp"

namespace reduce_rows_test {

using namespace resize_test;
using pictor::cpu::Level;
using resize_test::GuardedLines;
using vellum::ops::reduce::execute_reduce;

constexpr Level LEVELS[] = {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline};

// Runs `body(level)` with the cloned kernels capped at each level in turn.
template <typename F>
void at_every_level(F&& body) {
    for (Level l : LEVELS) {
        pictor::cpu::cap_level_for_tests(l);
        body(static_cast<int>(l));
    }
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
}

TEST(ReduceRows, EightBitBoxesOfEveryFactorPairMatchTheModel) {
    std::mt19937 rng(11);
    at_every_level([&](int level) {
        for (std::size_t ch = 1; ch <= 4; ++ch) {
            const DynamicImage src = image8(37, 23, ch, random_bytes(rng, 37 * 23 * ch, ch, true));
            for (bool alpha : {false, true}) {
                if (alpha && ch % 2 != 0) continue;
                const std::optional<std::string_view> mode = alpha ? std::nullopt : std::optional{"RGBa"};
                for (std::uint32_t fx = 1; fx <= 8; ++fx)
                    for (std::uint32_t fy = 1; fy <= 8; ++fy) {
                        if (fx == 1 && fy == 1) continue;
                        const auto got = execute_reduce(src, fx, fy, ch == 4 || ch == 2 ? mode : std::nullopt);
                        ASSERT_TRUE(got);
                        ASSERT_EQ(bytes_of(*got), naive::reduce8(as_naive(src), fx, fy, alpha).px)
                            << ch << " channels, alpha " << alpha << ", by " << fx << "," << fy << ", level " << level;
                    }
            }
        }
    });
}

// Halvings of every width up to 140 pixels: every tail length of the 2 x 2 steps
// (32 or 64 output bytes, 30 for three-byte pixels), with the odd last column and
// row that the boxes of the general rows take.
TEST(ReduceRows, HalvingsOfEveryWidthMatchTheModel) {
    std::mt19937 rng(12);
    at_every_level([&](int level) {
        for (std::size_t ch = 1; ch <= 4; ++ch)
            for (std::uint32_t w = 1; w <= 140; ++w) {
                const std::uint32_t h = 2 + w % 3;
                const DynamicImage src = image8(w, h, ch, random_bytes(rng, std::size_t{w} * h * ch, ch, true));
                for (bool alpha : {false, true}) {
                    if (alpha && ch % 2 != 0) continue;
                    const auto got = execute_reduce(src, 2, 2, alpha ? std::nullopt : std::optional{"CMYK"});
                    ASSERT_TRUE(got);
                    ASSERT_EQ(bytes_of(*got), naive::reduce8(as_naive(src), 2, 2, alpha && ch % 2 == 0).px)
                        << w << "x" << h << "x" << ch << ", alpha " << alpha << ", level " << level;
                }
            }
    });
}

// Every colour c under every alpha a, four equal pixels a box: the box's
// premultiplied average is (c a + 127) / 255, which takes every value from 0 to
// a as c goes from 0 to 255, so every (average, alpha) pair the division back
// meets is met, in each colour position of four-byte pixels and in grey+alpha.
TEST(ReduceRows, PremultipliedHalvingsOfEveryColourAndAlpha) {
    namespace rr = vellum::ops::resize::reduce_rows;
    constexpr std::size_t BOXES = 65536;
    for (std::size_t ch : {std::size_t{4}, std::size_t{2}}) {
        std::vector<std::uint8_t> row(2 * BOXES * ch);
        std::vector<std::uint8_t> want(BOXES * ch);
        for (std::size_t i = 0; i < BOXES; ++i) {
            const auto c = static_cast<std::uint8_t>(i >> 8), a = static_cast<std::uint8_t>(i);
            const std::uint8_t colours[3] = {c, static_cast<std::uint8_t>(255 - c),
                                             static_cast<std::uint8_t>(c ^ 0x5A)};
            for (std::size_t k = 0; k + 1 < ch; ++k) {
                const int v = (colours[k] * a + 127) / 255;
                want[i * ch + k] = static_cast<std::uint8_t>(a == 0 ? v : std::min(255, v * 255 / a));
                row[2 * i * ch + k] = row[(2 * i + 1) * ch + k] = colours[k];
            }
            want[i * ch + ch - 1] = row[2 * i * ch + ch - 1] = row[(2 * i + 1) * ch + ch - 1] = a;
        }
        at_every_level([&](int level) {
            std::vector<std::uint8_t> out(BOXES * ch), scratch(4 * BOXES * ch);
            rr::halve_alpha(ch, row.data(), row.data(), out.data(), BOXES, scratch.data());
            EXPECT_EQ(out, want) << ch << " channels, level " << level;
        });
    }
}

// Words: ordinary values with the specials the sums must carry exactly.
std::vector<std::uint32_t> awkward_words(std::mt19937& rng, std::size_t n, bool integer) {
    const std::uint32_t floats[] = {0x80000000u, 0x00000001u, 0x80000001u, 0x807FFFFFu, 0x7F7FFFFFu, 0xFF7FFFFFu,
                                    0x7FC00000u, 0x7FC12345u, 0x7F800001u, 0xFFC00077u, 0x7FA00ABCu, 0x7F800000u,
                                    0xFF800000u, 0x00400000u};
    const std::uint32_t ints[] = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x40000000u, 0xC0000000u, 1u};
    std::vector<std::uint32_t> v(n);
    for (auto& w : v) {
        const unsigned pick = rng() % 8;
        if (pick < 2)
            w = integer ? ints[rng() % std::size(ints)] : floats[rng() % std::size(floats)];
        else if (integer)
            w = static_cast<std::uint32_t>(rng());
        else
            w = std::bit_cast<std::uint32_t>(std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng));
    }
    return v;
}

TEST(ReduceRows, WordBoxesOfEveryFactorPairMatchTheModel) {
    std::mt19937 rng(13);
    at_every_level([&](int level) {
        for (bool integer : {false, true})
            for (auto [w, h] : {std::pair{37u, 23u}, std::pair{70u, 9u}}) {
                const auto words = awkward_words(rng, std::size_t{w} * h, integer);
                const DynamicImage src = words_image(w, h, words);
                for (std::uint32_t fx = 1; fx <= 8; ++fx)
                    for (std::uint32_t fy = 1; fy <= 8; ++fy) {
                        if (fx == 1 && fy == 1) continue;
                        const auto got = execute_reduce(src, fx, fy, integer ? "I" : "F");
                        ASSERT_TRUE(got);
                        ASSERT_EQ(words_of<std::uint32_t>(*got), naive::reduce_words(words, w, h, fx, fy, integer))
                            << (integer ? "I " : "F ") << w << "x" << h << " by " << fx << "," << fy << ", level "
                            << level;
                    }
            }
    });
}

// 2 x 2 boxes of words at every width up to 70 (every tail of the sixteen-box
// steps), and boxes wider than a step.
TEST(ReduceRows, WordHalvingsOfEveryWidthMatchTheModel) {
    std::mt19937 rng(14);
    at_every_level([&](int level) {
        for (bool integer : {false, true})
            for (std::uint32_t w = 1; w <= 70; ++w) {
                const std::uint32_t h = 2 + w % 2;
                const auto words = awkward_words(rng, std::size_t{w} * h, integer);
                for (auto [fx, fy] : {std::pair{2u, 2u}, std::pair{w, 2u}, std::pair{w / 2 + 1, 3u}}) {
                    const auto got = execute_reduce(words_image(w, h, words), fx, fy, integer ? "I" : "F");
                    ASSERT_TRUE(got);
                    ASSERT_EQ(words_of<std::uint32_t>(*got), naive::reduce_words(words, w, h, fx, fy, integer))
                        << (integer ? "I " : "F ") << w << " wide by " << fx << "," << fy << ", level " << level;
                }
            }
    });
}

// 2 x 2 boxes whose sums are signed zeros, tiny, past the float range, or meet
// NaNs in each position, repeated over rows long enough for the 512-bit steps
// and their tails.
TEST(ReduceRows, WordHalvingsOfZerosTinyValuesAndNans) {
    const std::uint32_t neg0 = 0x80000000u, tiny = 0x80000001u, quiet = 0x7FC12345u, signalling = 0x7FA00ABCu;
    const std::uint32_t inf = 0x7F800000u, neg_inf = 0xFF800000u, big = 0x7F7FFFFFu, one = 0x3F800000u;
    // p00, p01, p10, p11 of each box.
    const std::uint32_t boxes[][4] = {
        {neg0, neg0, neg0, neg0},       {tiny, neg0, neg0, neg0},       {neg0, tiny, tiny, neg0},
        {0, neg0, neg0, neg0},          {big, big, big, big},           {inf, neg_inf, one, one},
        {quiet, signalling, one, one},  {one, quiet, signalling, one},  {one, one, quiet, signalling},
        {signalling, one, one, quiet},  {0x00000001u, 0x00000001u, 0, 0},
    };
    for (bool integer : {false, true})
        at_every_level([&](int level) {
            for (std::uint32_t n : {1u, 11u, 16u, 40u}) {
                const std::uint32_t w = 2 * n;
                std::vector<std::uint32_t> words(std::size_t{w} * 2);
                for (std::uint32_t i = 0; i < n; ++i) {
                    const auto& b = boxes[i % std::size(boxes)];
                    words[2 * i] = b[0];
                    words[2 * i + 1] = b[1];
                    words[w + 2 * i] = b[2];
                    words[w + 2 * i + 1] = b[3];
                }
                const auto got = execute_reduce(words_image(w, 2, words), 2, 2, integer ? "I" : "F");
                ASSERT_TRUE(got);
                EXPECT_EQ(words_of<std::uint32_t>(*got), naive::reduce_words(words, w, 2, 2, 2, integer))
                    << (integer ? "I, " : "F, ") << n << " boxes, level " << level;
            }
        });
}

// The rows read nothing past their samples: each source row ends where an
// unreadable page starts, for every output count up to 70 (every tail of the
// steps), and gives the model's bytes.
TEST(ReduceRows, RowsReadNothingPastTheirLastSample) {
    namespace rr = vellum::ops::resize::reduce_rows;
    namespace rw = vellum::ops::resize::reduce_word_rows;
    std::mt19937 rng(17);
    // Two guarded rows of `len` bytes: their starts and the bytes put there.
    auto place = [&](GuardedLines& lines, std::size_t len, std::vector<std::uint8_t> (&bytes)[2],
                     const std::uint8_t* (&row)[2]) {
        const std::size_t pad = 4 * ((len + 3) / 4) - len;
        for (std::size_t r = 0; r < 2; ++r) {
            std::memcpy(lines.line(r) + pad, bytes[r].data(), len);
            row[r] = lines.line(r) + pad;
        }
    };
    at_every_level([&](int level) {
        for (std::size_t n = 1; n <= 70; ++n) {
            for (std::size_t ch = 1; ch <= 4; ++ch) {
                const std::size_t len = 2 * n * ch;
                GuardedLines lines((len + 3) / 4);
                ASSERT_TRUE(lines.ok());
                std::vector<std::uint8_t> bytes[2] = {random_bytes(rng, len, ch, true),
                                                      random_bytes(rng, len, ch, true)};
                const std::uint8_t* row[2];
                place(lines, len, bytes, row);
                std::vector<std::uint8_t> both = bytes[0];
                both.insert(both.end(), bytes[1].begin(), bytes[1].end());
                const auto src = as_naive(image8(static_cast<std::uint32_t>(2 * n), 2, ch, both));
                std::vector<std::uint8_t> got(n * ch), scratch(4 * n * ch);
                rr::halve(ch, row[0], row[1], got.data(), n);
                ASSERT_EQ(got, naive::reduce8(src, 2, 2, false).px) << n << " x " << ch << ", level " << level;
                if (ch % 2 != 0) continue;
                rr::halve_alpha(ch, row[0], row[1], got.data(), n, scratch.data());
                ASSERT_EQ(got, naive::reduce8(src, 2, 2, true).px) << n << " x " << ch << ", level " << level;
            }
            for (bool integer : {false, true})
                for (std::uint32_t fx : {2u, 3u, 5u}) {
                    const std::size_t words = n * fx;
                    GuardedLines lines(words);
                    ASSERT_TRUE(lines.ok());
                    std::vector<std::uint32_t> w[2] = {awkward_words(rng, words, integer),
                                                       awkward_words(rng, words, integer)};
                    std::vector<std::uint8_t> bytes[2];
                    for (std::size_t r = 0; r < 2; ++r) {
                        bytes[r].resize(4 * words);
                        std::memcpy(bytes[r].data(), w[r].data(), 4 * words);
                    }
                    const std::uint8_t* row[2];
                    place(lines, 4 * words, bytes, row);
                    std::vector<std::uint32_t> all = w[0];
                    all.insert(all.end(), w[1].begin(), w[1].end());
                    std::vector<std::uint32_t> got(n);
                    std::vector<std::uint32_t> groups(words);
                    std::vector<double> sums(n);
                    if (fx == 2)
                        rw::halve_words(integer, row[0], row[1], reinterpret_cast<std::uint8_t*>(got.data()), n);
                    else
                        rw::box_words(integer, row[0], static_cast<std::size_t>(row[1] - row[0]), fx, 2, n,
                                      groups.data(), sums.data(), reinterpret_cast<std::uint8_t*>(got.data()));
                    ASSERT_EQ(got, naive::reduce_words(all, long(words), 2, fx, 2, integer))
                        << (integer ? "I " : "F ") << n << " boxes " << fx << " wide, level " << level;
                }
        }
    });
}

template <typename Buf>
DynamicImage samples16(std::uint32_t w, std::uint32_t h, const std::vector<std::uint16_t>& v) {
    return DynamicImage(*Buf::from_raw(w, h, v));
}

std::vector<std::uint16_t> samples16_of(const DynamicImage& img) {
    return img.visit([](const auto& b) {
        const auto& raw = b.as_raw();
        if constexpr (std::is_same_v<typename std::decay_t<decltype(b)>::Subpixel, std::uint16_t>)
            return std::vector<std::uint16_t>(raw.begin(), raw.end());
        return std::vector<std::uint16_t>{};
    });
}

TEST(ReduceRows, SixteenBitLayoutsInBothByteOrdersMatchTheModel) {
    std::mt19937 rng(15);
    const std::uint32_t w = 29, h = 19;
    std::vector<std::uint16_t> v(std::size_t{w} * h * 4);
    for (auto& s : v) s = static_cast<std::uint16_t>(rng() % 4 == 0 ? 65535 : rng());
    auto take = [&](std::size_t ch) { return std::vector<std::uint16_t>(v.begin(), v.begin() + w * h * ch); };
    struct Case {
        DynamicImage src;
        std::size_t ch;
        std::optional<std::string_view> mode;
    };
    const Case cases[] = {
        {samples16<ImageLuma16>(w, h, take(1)), 1, "I;16"},
        // Every byte order keeps numbers: "I;16B" averages as "I;16" does.
        {samples16<ImageLuma16>(w, h, take(1)), 1, "I;16B"},
        {samples16<ImageLumaA16>(w, h, take(2)), 2, std::nullopt},
        {samples16<ImageRgb16>(w, h, take(3)), 3, std::nullopt},
        {samples16<ImageRgba16>(w, h, take(4)), 4, std::nullopt},
    };
    at_every_level([&](int level) {
        for (const Case& c : cases)
            for (std::uint32_t fx = 1; fx <= 8; ++fx)
                for (std::uint32_t fy = 1; fy <= 8; ++fy) {
                    if (fx == 1 && fy == 1) continue;
                    const auto got = execute_reduce(c.src, fx, fy, c.mode);
                    ASSERT_TRUE(got);
                    ASSERT_EQ(got->tag(), c.src.tag());
                    ASSERT_EQ(samples16_of(*got), naive::reduce16(take(c.ch), w, h, long(c.ch), fx, fy))
                        << c.ch << " channels, mode " << c.mode.value_or("none") << ", by " << fx << "," << fy
                        << ", level " << level;
                }
    });
}

// One column of 70,003 samples: boxes of up to 65,537 rows keep their column
// sums in 32 bits, taller ones take the per-box sums; both give the model's
// averages, in both byte orders, with white samples (the largest sums).
TEST(ReduceRows, SixteenBitBoxesTallerThanTheColumnSumsTake) {
    std::mt19937 rng(16);
    const std::uint32_t h = 70003;
    std::vector<std::uint16_t> v(h);
    for (auto& s : v) s = static_cast<std::uint16_t>(rng() % 3 == 0 ? 65535 : rng());
    const DynamicImage src = samples16<ImageLuma16>(1, h, v);
    for (const char* mode : {"I;16", "I;16B"})
        for (std::uint32_t fy : {65537u, 65538u, h}) {
            const auto got = execute_reduce(src, 1, fy, mode);
            ASSERT_TRUE(got);
            EXPECT_EQ(samples16_of(*got), naive::reduce16(v, 1, h, 1, 1, fy)) << mode << " by " << fy;
        }
}

}  // namespace reduce_rows_test
