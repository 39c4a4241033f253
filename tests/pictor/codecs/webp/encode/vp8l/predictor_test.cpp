#include "pictor/codecs/webp/encode/vp8l/predictor.hpp"

#include <gtest/gtest.h>

#include <random>

#include "pictor/codecs/webp/encode/vp8l/encoder.hpp"
#include "pictor/codecs/webp/encode/vp8l/palette.hpp"
#include "pictor/codecs/webp/native/lossless.hpp"

namespace vp8l = pictor::codecs::webp::encode::vp8l;
namespace pred = pictor::codecs::webp::encode::vp8l::predictor;
namespace ll = pictor::codecs::webp::native::lossless;
using pictor::codecs::webp::encode::Checked;
using pictor::codecs::webp::encode::Unchecked;
using Words = std::vector<std::uint32_t>;

namespace {

// Pictures that favour different modes: smooth ramps, noise, hard edges, transparent areas
// whose pixels still carry colour (as the alpha plane or a caller may hand them).
Words picture(int kind, std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Words px(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t p = 0;
            switch (kind) {
                case 0: p = 0xFF000000u | (x * 5 + y) << 16 | (x + y * 3) << 8 | ((x * y) & 0xFF); break;
                case 1: p = rng(); break;
                case 2: p = ((x / 5 + y / 3) % 2) ? 0xFF204060u : 0xFFE0C0A0u; break;
                default: {
                    const std::uint32_t a = (x + y) % 4 == 0 ? 0 : 0x80 + (x & 0x7F);
                    p = a << 24 | (rng() & 0x00FFFFFFu);
                }
            }
            px[std::size_t{y} * w + x] = p;
        }
    }
    return px;
}

// A decoder holding one predictor transform with `modes` at `bits`.
ll::LosslessDecoder predictor_decoder(std::uint32_t w, std::uint32_t h, std::uint8_t bits, const Words& modes) {
    ll::LosslessDecoder d({});
    d.width = static_cast<std::uint16_t>(w);
    d.height = static_cast<std::uint16_t>(h);
    d.transform_count = 1;
    d.transform_order[0] = 0;
    d.transforms[0].tag = 0;
    d.transforms[0].size_bits = bits;
    d.transforms[0].data = modes;
    return d;
}

// Alpha everywhere and colour where alpha is not 0.
::testing::AssertionResult same_visible(const Words& got, const Words& want) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "size";
    for (std::size_t i = 0; i < want.size(); ++i) {
        const bool same = (want[i] >> 24) == 0 ? (got[i] >> 24) == 0 : got[i] == want[i];
        if (!same) return ::testing::AssertionFailure() << "pixel " << i << ": " << std::hex << got[i] << " vs " << want[i];
    }
    return ::testing::AssertionSuccess();
}

Words decode(const std::vector<std::uint8_t>& stream) {
    ll::LosslessDecoder d(stream);
    EXPECT_TRUE(d.read_frame_header().has_value());
    auto out = d.decode_pixels();
    EXPECT_TRUE(out.has_value());
    return out ? *out : Words{};
}

}  // namespace

TEST(WebpPredictorTransform, PredictOfEveryMode) {
    const std::uint32_t l = 0xFF102030u, tl = 0x80204160u, t = 0xFF305070u, tr = 0x01FF0010u;
    struct Case {
        unsigned mode;
        std::uint32_t want;
    };
    // Averages round down per byte; select keeps L when T is nearer TL (174 against 224 here);
    // the clamped forms saturate alpha, and mode 13 halves green's -9 to -4 (toward zero).
    const Case cases[] = {{0, 0xFF000000u}, {1, l},           {2, t},           {3, tr},
                          {4, tl},          {5, 0xBF5B3048u}, {6, 0xBF183048u}, {7, 0xFF203850u},
                          {8, 0xBF284868u}, {9, 0x80972840u}, {10, 0x9F572C44u}, {11, l},
                          {12, 0xFF202F40u}, {13, 0xFF203448u}, {14, 0xFF000000u}, {255, 0xFF000000u}};
    for (const Case& c : cases) EXPECT_EQ(pred::predict(c.mode, l, tl, t, tr), c.want) << "mode " << c.mode;
    // Select takes T when L is the nearer to TL.
    EXPECT_EQ(pred::predict(11, 0xFF000000u, 0xFF000000u, 0xFF0A0A0Au, 0), 0xFF0A0A0Au);
}

// The residuals of the chosen modes, undone by the decoder's inverse, give the pixels back
// (colour only where alpha is not 0), for widths around the tile edges and several tile sizes.
// The row residuals of the search's vector groups and tails are the scalar prediction's, for
// every mode, on rows of any bytes, of extreme bytes (where the clamping modes clamp) and of
// close neighbours, for lengths below, at and past a group of eight.
TEST(WebpPredictorTransform, RowResidualsMatchThePrediction) {
    std::mt19937 rng(77);
    for (int kind = 0; kind < 3; ++kind) {
        for (std::uint32_t n = 1; n <= 27; ++n) {
            // cur and up start one pixel early (the left neighbours) and up runs one pixel past.
            Words cur(n + 1), up(n + 2);
            const auto pixel = [&] {
                switch (kind) {
                    case 0: return static_cast<std::uint32_t>(rng() & 0xFFFFFFFFu);
                    case 1: {
                        std::uint32_t p = 0;
                        for (unsigned s = 0; s < 32; s += 8) p |= (rng() % 2 ? 0xFFu : 0x00u) << s;
                        return p;
                    }
                    default: return static_cast<std::uint32_t>(0x80808080u + (rng() & 0x07070707u));
                }
            };
            for (auto& p : cur) p = pixel();
            for (auto& p : up) p = pixel();
            for (unsigned mode = 0; mode < 14; ++mode) {
                Words out(n, 0xDEADBEEFu);
                pred::row_residuals(mode, cur.data() + 1, up.data() + 1, out.data(), n);
                for (std::uint32_t k = 0; k < n; ++k) {
                    const std::uint32_t want =
                        vp8l::sub_pixels(cur[k + 1], pred::predict(mode, cur[k], up[k], up[k + 1], up[k + 2]));
                    ASSERT_EQ(out[k], want) << "mode " << mode << " n " << n << " k " << k << " kind " << kind;
                }
            }
        }
    }
}

TEST(WebpPredictorTransform, DecoderInvertsSearchAndFixedModes) {
    for (int kind = 0; kind < 4; ++kind) {
        for (const auto& [w, h] : {std::pair{1U, 1U}, {1U, 9U}, {5U, 1U}, {9U, 7U}, {37U, 23U}, {70U, 40U}}) {
            for (const std::uint8_t bits : {2, 3, 5}) {
                const Words px = picture(kind, w, h, kind * 100 + w);
                for (const bool fixed : {false, true}) {
                    Words res = px;
                    pred::PredictorScratch s;
                    auto b = fixed ? pred::apply_fixed(std::span<std::uint32_t>(res), w, h, bits, s, Unchecked{})
                                   : pred::select_and_apply(std::span<std::uint32_t>(res), w, h, bits, s, Unchecked{});
                    ASSERT_TRUE(b.has_value());
                    ASSERT_GE(*b, bits);
                    ASSERT_LE(*b, 9);
                    ASSERT_EQ(s.modes.size(), std::size_t{((w - 1) >> *b) + 1} * (((h - 1) >> *b) + 1));
                    predictor_decoder(w, h, *b, s.modes).apply_transforms(res, w);
                    EXPECT_TRUE(same_visible(res, px)) << kind << " " << w << "x" << h << " bits " << int{bits}
                                                       << (fixed ? " fixed" : " search");
                }
            }
        }
    }
}

// A transparent pixel keeps only its alpha residual; what follows is predicted from the value
// the decoder will rebuild (the prediction with alpha 0), also across a row start.
TEST(WebpPredictorTransform, TransparentPixelsTakeThePrediction) {
    pred::PredictorScratch s;
    s.modes = {0xFF000000u | 1u << 8};  // mode 1 (left); row 0 and column 0 follow the edge rules anyway
    Words px = {0x00C80000u, 0xFF102030u, 0xFF102031u, 0x00AABBCCu, 0xFF000000u, 0xFF0000FFu};
    ASSERT_TRUE(pred::apply_modes(std::span<std::uint32_t>(px), 3, 2, 2, s, Unchecked{}).has_value());
    // Pixel 0 against opaque black: alpha 0 - 255 = 1, colour 0; pixel 1 against it as 0x00000000.
    EXPECT_EQ(px[0], 0x01000000u);
    EXPECT_EQ(px[1], 0xFF102030u);
    EXPECT_EQ(px[2], 0x00000001u);
    // Row 1, column 0 predicts from above (0x00000000): alpha residual 0, colour 0; the next
    // pixel's left neighbour is then 0x00000000.
    EXPECT_EQ(px[3], 0x00000000u);
    EXPECT_EQ(px[4], 0xFF000000u);
    EXPECT_EQ(px[5], 0x000000FFu);
}

// Grey takes mode 12 everywhere, written as one word at bits 9 when it fits one tile; a single
// row picks mode 0 in every tile (equal costs keep the lower mode, then the left bonus).
TEST(WebpPredictorTransform, GreyFixedModeAndSingleRow) {
    Words grey(200 * 30);
    std::mt19937 rng(4);
    for (auto& p : grey) {
        const std::uint32_t v = rng() & 0xFF;
        p = 0xFF000000u | v << 16 | v << 8 | v;
    }
    vp8l::LosslessScratch scratch;
    Words work = grey;
    auto stream = vp8l::encode_frame_stream(std::span<std::uint32_t>(work), 200, 30, false,
                                            vp8l::LosslessTransformKind::Predictor, true, 5, {}, scratch, Unchecked{});
    ASSERT_TRUE(stream.has_value());
    ll::LosslessDecoder d(*stream);
    ASSERT_TRUE(d.read_frame_header().has_value());
    ASSERT_TRUE(d.read_transforms().has_value());
    ASSERT_EQ(d.transform_count, 1);  // cross-colour skipped
    EXPECT_EQ(d.transforms[0].size_bits, 9);
    EXPECT_EQ(d.transforms[0].data, Words{0xFF000C00u});
    EXPECT_EQ(decode(*stream), grey);

    Words row = picture(1, 100, 1, 3);
    pred::PredictorScratch s;
    auto b = pred::select_and_apply(std::span<std::uint32_t>(row), 100, 1, 3, s, Unchecked{});
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, 9);
    EXPECT_EQ(s.modes, Words{0xFF000000u});
}

// The search picks the mode that fits: a picture that repeats its upper row takes mode 2 (top)
// in every tile away from the first row, and one that repeats its left column takes mode 1.
TEST(WebpPredictorTransform, SearchFindsTheFittingMode) {
    const std::uint32_t w = 64, h = 64;
    Words vertical(w * h), horizontal(w * h);
    std::mt19937 rng(8);
    for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint32_t c = rng() | 0xFF000000u;
        for (std::uint32_t y = 0; y < h; ++y) vertical[y * w + x] = c;
    }
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint32_t c = rng() | 0xFF000000u;
        for (std::uint32_t x = 0; x < w; ++x) horizontal[y * w + x] = c;
    }
    for (const auto& [px, mode] : {std::pair{&vertical, 2U}, {&horizontal, 1U}}) {
        Words work = *px;
        pred::PredictorScratch s;
        auto b = pred::select_and_apply(std::span<std::uint32_t>(work), w, h, 3, s, Unchecked{});
        ASSERT_TRUE(b.has_value());
        const std::uint32_t tiles_x = ((w - 1) >> *b) + 1;
        for (std::size_t i = tiles_x; i < s.modes.size(); ++i) {
            EXPECT_EQ((s.modes[i] >> 8) & 0xFF, mode) << "tile " << i;
        }
        std::size_t nonzero = 0;
        for (std::size_t i = w; i < work.size(); ++i) nonzero += work[i] != 0;
        EXPECT_EQ(nonzero, mode == 2 ? 0U : h - 1) << "residuals below the first row";
    }
}

// Whole streams with the predictor, with and without subtract-green and cross-colour, decode to
// the input; the budgeted form writes the same bytes, and a short budget stops it.
TEST(WebpPredictorTransform, StreamsRoundTripAndBudgetedFormMatches) {
    const pictor::WorkBudgetToken unlimited(0, pictor::ResourceLimit::Unlimited);
    for (int kind = 0; kind < 4; ++kind) {
        const std::uint32_t w = 45, h = 19;
        const Words px = picture(kind, w, h, 77 + kind);
        for (const auto tk : {vp8l::LosslessTransformKind::Predictor, vp8l::LosslessTransformKind::SubtractGreenPredictor}) {
            for (const bool skip : {false, true}) {
                Words a = px, b = px;
                vp8l::LosslessScratch s1, s2;
                auto plain = vp8l::encode_frame_stream(std::span<std::uint32_t>(a), w, h, true, tk, skip, 3, {}, s1,
                                                       Unchecked{});
                auto checked = vp8l::encode_frame_stream(std::span<std::uint32_t>(b), w, h, true, tk, skip, 3, {}, s2,
                                                         Checked{&unlimited});
                ASSERT_TRUE(plain.has_value() && checked.has_value());
                EXPECT_EQ(*plain, *checked);
                EXPECT_TRUE(same_visible(decode(*plain), px)) << kind << " " << static_cast<int>(tk) << skip;
                ll::LosslessDecoder d(*plain);
                ASSERT_TRUE(d.read_frame_header().has_value());
                ASSERT_TRUE(d.read_transforms().has_value());
                const int expected = (tk == vp8l::LosslessTransformKind::SubtractGreenPredictor) + 1 + !skip;
                EXPECT_EQ(d.transform_count, expected);
            }
        }
    }
    const Words px = picture(0, 40, 40, 1);
    Words c = px, e = px;
    vp8l::LosslessScratch s3, s4;
    const pictor::WorkBudgetToken one_run(0, pictor::ResourceLimit::Unlimited);
    ASSERT_TRUE(vp8l::encode_frame_stream(std::span<std::uint32_t>(e), 40, 40, true,
                                          vp8l::LosslessTransformKind::Predictor, false, 3, {}, s4, Checked{&one_run})
                    .has_value());
    const pictor::WorkBudgetToken short_budget(one_run.tick() / 2, pictor::ResourceLimit::EncodeWorkUnits);
    auto stopped = vp8l::encode_frame_stream(std::span<std::uint32_t>(c), 40, 40, true,
                                             vp8l::LosslessTransformKind::Predictor, false, 3, {}, s3,
                                             Checked{&short_budget});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind(), pictor::codecs::error::CodecError::Kind::WorkBudgetExceeded);
}

// On opaque pictures the search reads the rows in place and leaves alpha out; it must choose
// the modes, write the residuals and spend the work units of the general search, which counts
// every channel through the row buffers. One non-opaque pixel sends the search the general way.
TEST(WebpPredictorTransform, OpaqueSearchMatchesGeneralSearch) {
    std::mt19937 rng(21);
    for (int kind = 0; kind < 4; ++kind) {
        for (const auto& [w, h] : {std::pair{1U, 1U}, {1U, 17U}, {9U, 1U}, {33U, 18U}, {67U, 41U}}) {
            for (const std::uint8_t bits : {2, 3, 4}) {
                Words px = picture(kind == 3 ? 0 : kind, w, h, 500 + kind * 7 + w);
                for (auto& p : px) p |= 0xFF000000u;
                if (kind == 3) {
                    // Smooth with noise, the common photo case: many modes close in cost.
                    for (auto& p : px) p = (p & 0xFFF0F0F0u) | (rng() & 0x000F0F0Fu);
                }
                const pictor::WorkBudgetToken t_fast(0, pictor::ResourceLimit::Unlimited);
                const pictor::WorkBudgetToken t_general(0, pictor::ResourceLimit::Unlimited);
                Words fast = px, general = px;
                pred::PredictorScratch sf, sg;
                auto bf = pred::select_and_apply(std::span<std::uint32_t>(fast), w, h, bits, sf, Checked{&t_fast},
                                                 pred::SearchPath::Fastest);
                auto bg = pred::select_and_apply(std::span<std::uint32_t>(general), w, h, bits, sg,
                                                 Checked{&t_general}, pred::SearchPath::General);
                ASSERT_TRUE(bf.has_value() && bg.has_value());
                EXPECT_EQ(*bf, *bg);
                EXPECT_EQ(sf.modes, sg.modes) << kind << " " << w << "x" << h << " bits " << int{bits};
                EXPECT_EQ(fast, general);
                EXPECT_EQ(t_fast.tick(), t_general.tick());
            }
        }
    }
    // The default entry takes the quickest way, with the same result.
    Words px = picture(0, 40, 24, 3), a = px, b = px;
    pred::PredictorScratch s1, s2;
    ASSERT_TRUE(pred::select_and_apply(std::span<std::uint32_t>(a), 40, 24, 3, s1, Unchecked{}).has_value());
    ASSERT_TRUE(pred::select_and_apply(std::span<std::uint32_t>(b), 40, 24, 3, s2, Unchecked{},
                                       pred::SearchPath::General)
                    .has_value());
    EXPECT_EQ(s1.modes, s2.modes);
    EXPECT_EQ(a, b);
}
