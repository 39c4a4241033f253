/*
 * Encodes small images with the library's PNG encoder and checks the bytes with helpers built on
 * png_test. chunks_of splits a file into chunks and checks the signature, the framing and each
 * CRC. filtered_rows joins the IDAT payloads and inflates them, and unfilter reverses the row
 * filters, recording each row's filter byte. row_filters chains encode, chunks_of, filtered_rows
 * and unfilter to show which filter the encoder picked per row. The tests cover chunk layout and
 * order, filter choice, colour keys, compression levels, refused modes, output limits, work
 * budgets, and round trips through the library's decoder and, when installed, pngcheck.
 */
#include "pictor/codecs/png/encode.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pictor/codecs/compression/inflate.hpp"
#include "pictor/codecs/png/crc.hpp"
#include "pictor/codecs/png/decode.hpp"
#include "tests/pictor/codecs/png/png_test_writer.hpp"
#include "tests/pictor/test_support.hpp"

namespace {

using pictor_test::Bytes;
using pictor_test::have_tool;
using pictor_test::image_of;
using pictor_test::read_be32;
using pictor_test::write_file;
using pictor::codecs::png::encode::encode;
using pictor::codecs::png::encode::filter_score;
using pictor::codecs::png::encode::OutputLimit;
using pictor::codecs::png::encode::png_output_len;
using pictor::codecs::png::encode::PngCompression;
using pictor::codecs::png::encode::PngEncodeOptions;
using pictor::codecs::png::encode::write_encoded;
using pictor::types::ColorType;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using pictor::types::ImagePalette;
using Kind = pictor::codecs::error::CodecError::Kind;

// One chunk as read back: the four type bytes as text, and the payload without its length or CRC.
struct Chunk {
    std::string type;
    Bytes payload;
};

// Splits a file into its chunks, checking the signature, the framing and every CRC.
std::vector<Chunk> chunks_of(const Bytes& file) {
    std::vector<Chunk> out;
    // The eight-byte PNG signature that every file must start with.
    const Bytes sig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_TRUE(file.size() >= 8 && Bytes(file.begin(), file.begin() + 8) == sig);
    std::size_t p = 8;
    // A chunk needs 12 bytes besides its payload: 4 of length, 4 of type and 4 of CRC. A tail
    // shorter than that ends the loop and is caught by the check after it.
    while (p + 12 <= file.size()) {
        const std::uint32_t n = read_be32(file, p);
        EXPECT_LE(p + 12 + n, file.size());
        // A length that runs past the end stops the walk rather than reading out of range; the
        // EXPECT_LE above has already recorded the failure.
        if (p + 12 + n > file.size()) break;
        Chunk c{std::string(file.begin() + static_cast<std::ptrdiff_t>(p + 4),
                            file.begin() + static_cast<std::ptrdiff_t>(p + 8)),
                Bytes(file.begin() + static_cast<std::ptrdiff_t>(p + 8),
                      file.begin() + static_cast<std::ptrdiff_t>(p + 8 + n))};
        // The CRC covers the type and the payload but not the length, so the type is viewed
        // straight from the file bytes.
        const std::span<const std::uint8_t, 4> type(file.data() + p + 4, 4);
        EXPECT_EQ(read_be32(file, p + 8 + n), pictor::codecs::png::crc::chunk_crc(type, c.payload)) << c.type;
        out.push_back(std::move(c));
        // Skips the header, payload and CRC; an empty IEND advances exactly 12 bytes.
        p += 12 + n;
    }
    // Every byte must belong to a chunk, so nothing may follow the last one.
    EXPECT_EQ(p, file.size());
    return out;
}

std::string chunk_types(const std::vector<Chunk>& chunks) {
    std::string s;
    // Types joined by single spaces, as in "IHDR IDAT IEND".
    for (const Chunk& c : chunks) s += (s.empty() ? "" : " ") + c.type;
    return s;
}

// The filtered rows: the joined IDAT payloads inflated by the library's zlib decoder.
Bytes filtered_rows(const std::vector<Chunk>& chunks) {
    Bytes z;
    for (const Chunk& c : chunks) {
        // The zlib stream may be split over several IDAT chunks, so their payloads are joined in
        // file order.
        if (c.type == "IDAT") z.insert(z.end(), c.payload.begin(), c.payload.end());
    }
    // ~0ull is the largest 64-bit value, so the size limit does not constrain these small images.
    auto r = pictor::codecs::compression::deflate::decompress_zlib_with_limit_and_token(z, ~0ull, nullptr);
    EXPECT_TRUE(r.has_value());
    // A failed inflate yields no bytes, so the caller's comparison fails instead of crashing.
    return r ? r->bytes : Bytes{};
}

// Reverses the five PNG filters (a plain reference, written from the PNG format's definition).
Bytes unfilter(const Bytes& data, std::size_t row_bytes, std::size_t rows, std::size_t distance,
               std::vector<int>* filters = nullptr) {
    // The output holds only the samples: row_bytes per row, with no filter bytes.
    Bytes out(row_bytes * rows);
    // Each filtered row is one filter byte followed by row_bytes filtered bytes.
    EXPECT_EQ(data.size(), (row_bytes + 1) * rows);
    if (data.size() != (row_bytes + 1) * rows) return {};
    for (std::size_t y = 0; y < rows; ++y) {
        const int f = data[y * (row_bytes + 1)];
        if (filters) filters->push_back(f);
        for (std::size_t i = 0; i < row_bytes; ++i) {
            // The a, b and c neighbours come from already unfiltered output, and each is zero off
            // the left edge or above the first row. The distance is the byte length of one pixel,
            // at least 1.
            const int a = i >= distance ? out[y * row_bytes + i - distance] : 0;
            const int b = y > 0 ? out[(y - 1) * row_bytes + i] : 0;
            const int c = (y > 0 && i >= distance) ? out[(y - 1) * row_bytes + i - distance] : 0;
            // Only types 0 to 4 exist; any other value fails the test and returns nothing.
            if (f > 4) {
                ADD_FAILURE() << "filter " << f;
                return {};
            }
            // Adds the prediction back; the cast wraps the sum modulo 256, undoing the subtraction
            // the encoder made.
            out[y * row_bytes + i] =
                static_cast<std::uint8_t>(data[y * (row_bytes + 1) + 1 + i] + png_test::prediction(f, a, b, c));
        }
    }
    return out;
}

// Returns the filter byte of each row in order, or an empty list if encoding fails.
std::vector<int> row_filters(const DecodedImage& img, const PngEncodeOptions& opts, std::size_t row_bytes,
                             std::size_t distance) {
    auto file = encode(img, opts);
    EXPECT_TRUE(file.has_value());
    std::vector<int> filters;
    // Only the recorded filters matter here; the unfiltered bytes are discarded.
    if (file) unfilter(filtered_rows(chunks_of(*file)), row_bytes, img.height, distance, &filters);
    return filters;
}

// IHDR holds width 1 and height 1 in big-endian, depth 8, colour type 2 (RGB), then zero
// compression, filter and interlace bytes.
TEST(PngEncode, OnePixelFileLayout) {
    const DecodedImage img = image_of(ImageMode::Rgb8, 1, 1, {1, 2, 3});
    auto file = encode(img, {});
    ASSERT_TRUE(file.has_value());
    const auto chunks = chunks_of(*file);
    EXPECT_EQ(chunk_types(chunks), "IHDR IDAT IEND");
    EXPECT_EQ(chunks[0].payload, (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
    EXPECT_TRUE(chunks[2].payload.empty());
    // 0x78 marks deflate with a 32 KiB window in the zlib header.
    EXPECT_EQ(chunks[1].payload[0], 0x78);
    EXPECT_EQ(chunks[1].payload[1], 0x9C);  // level 6 by default
    // png_output_len predicts the whole file size from the compressed IDAT size alone.
    EXPECT_EQ(png_output_len(img, {}, chunks[1].payload.size()), file->size());
    // For the single row 1, 2, 3, every filter scores 6 because no neighbour exists, so None (0)
    // is kept.
    EXPECT_EQ(filtered_rows(chunks), (Bytes{0, 1, 2, 3}));
}

// Each candidate filter is scored with filter_score and the lowest wins. In these cases a tie goes
// to the lower filter number. For example, the grey second row 5, 10 scores Up 5 and Paeth 5, and
// Up is kept.
TEST(PngEncode, FilterChoice) {
    // 2 x 2 RGB of 200s: Sub wins the first row (168 against 336), Up the second (0).
    EXPECT_EQ(row_filters(image_of(ImageMode::Rgb8, 2, 2, Bytes(12, 200)), {}, 6, 3), (std::vector<int>{1, 2}));
    // All zeros: every candidate scores 0 and None, the first, is kept.
    EXPECT_EQ(row_filters(image_of(ImageMode::Rgb8, 2, 3, Bytes(18, 0)), {}, 6, 3), (std::vector<int>{0, 0, 0}));
    // Ties between Up and Sub keep Up: a constant grey image of 1-pixel rows 5, 5 scores
    // None 10, Up 0 on the second row; a second row 5, 10 after 5, 5 scores Up 5 and Sub 5.
    EXPECT_EQ(row_filters(image_of(ImageMode::L8, 2, 2, {5, 5, 5, 10}), {}, 2, 1), (std::vector<int>{1, 2}));
    // A palette image always gets filter 0.
    DecodedImage p8 = image_of(ImageMode::P8, 4, 2, {1, 1, 1, 1, 1, 1, 1, 1});
    // Two opaque RGB entries, black and white.
    p8.palette = ImagePalette{{0, 0, 0, 255, 255, 255}, {}};
    // Both rows are identical, so Up would score 0 on the second row against None's 4. It is still
    // not chosen.
    EXPECT_EQ(row_filters(p8, {}, 4, 1), (std::vector<int>{0, 0}));
}

// Without optimize, Average is not among the candidates; with it, Average competes with the other
// filters.
TEST(PngEncode, AverageJoinsWithOptimize) {
    PngEncodeOptions opt;
    opt.optimize = true;
    // Second row scores None 100, Sub 120, Up 80, Average 70, Paeth 90.
    const DecodedImage strict = image_of(ImageMode::L8, 3, 2, {80, 40, 20, 50, 10, 40});
    // Without optimize, Up at 80 wins even though Average would score 70.
    EXPECT_EQ(row_filters(strict, {}, 3, 1)[1], 2);
    // With optimize, Average's 70 is the lowest score.
    EXPECT_EQ(row_filters(strict, opt, 3, 1)[1], 3);
    // Second row scores None 90, Sub 90, Up 70, Average 50, Paeth 50: the tie keeps Average.
    const DecodedImage tie = image_of(ImageMode::L8, 3, 2, {20, 40, 80, 30, 10, 50});
    // Without optimize, Paeth takes the 50 because Average is not tried.
    EXPECT_EQ(row_filters(tie, {}, 3, 1)[1], 4);
    // With optimize, Average and Paeth both score 50, and Average is kept.
    EXPECT_EQ(row_filters(tie, opt, 3, 1)[1], 3);
}

TEST(PngEncode, FilterScore) {
    const Bytes row = {200, 200, 200};
    // filter_score is called with the row, the row above, the pixel distance and the filter type.
    // Under None each byte counts as its magnitude when read as signed, so 3 × 56 = 168.
    EXPECT_EQ(filter_score(row, {}, 3, 0, nullptr), 168u);  // 200 reads as -56
    // Sub with distance 1 leaves 200, 0, 0, which scores 56.
    EXPECT_EQ(filter_score(row, {}, 1, 1, nullptr), 56u);
    // 0x80 reads as -128, so it scores 128, the most one byte can add.
    EXPECT_EQ(filter_score(Bytes{0x80}, {}, 1, 0, nullptr), 128u);
    // Up over an identical row leaves all zeros.
    EXPECT_EQ(filter_score(row, row, 1, 2, nullptr), 0u);
    const Bytes prev = {20, 40, 80}, cur = {30, 10, 50};
    // Traced by hand: None 30+10+50; Sub 30+20+40; Up 10+30+30; Average 20+25+5; Paeth 10+30+10.
    const std::uint64_t want[] = {90, 90, 70, 50, 50};
    for (std::uint8_t f = 0; f < 5; ++f) EXPECT_EQ(filter_score(cur, prev, 1, f, nullptr), want[f]) << int{f};
}

TEST(PngEncode, PaletteChunks) {
    // With no palette set, PLTE is written as 768 zero bytes, which is 256 black entries.
    DecodedImage p8 = image_of(ImageMode::P8, 2, 1, {0, 1});
    auto chunks = chunks_of(*encode(p8, {}));
    EXPECT_EQ(chunk_types(chunks), "IHDR PLTE IDAT IEND");
    EXPECT_EQ(chunks[1].payload, Bytes(768, 0));

    p8.palette = ImagePalette{{1, 2, 3, 4, 5, 6}, {}};
    chunks = chunks_of(*encode(p8, {}));
    EXPECT_EQ(chunk_types(chunks), "IHDR PLTE IDAT IEND");
    EXPECT_EQ(chunks[1].payload, (Bytes{1, 2, 3, 4, 5, 6}));
    // IHDR byte 9 is the colour type; 3 means indexed.
    EXPECT_EQ(chunks[0].payload[9], 3);

    // A single alpha entry adds a tRNS chunk between PLTE and IDAT.
    p8.palette->alpha = {7};
    const auto file = encode(p8, {});
    chunks = chunks_of(*file);
    EXPECT_EQ(chunk_types(chunks), "IHDR PLTE tRNS IDAT IEND");
    EXPECT_EQ(chunks[2].payload, (Bytes{7}));
    EXPECT_EQ(png_output_len(p8, {}, chunks[3].payload.size()), file->size());
}

TEST(PngEncode, ColourKeysAreWrittenAsTrns) {
    // (layout, pixels of a 2 x 1 image, key in decoded sample values) -> tRNS payload.
    struct Case {
        // The image's layout.
        ImageMode mode;
        Bytes pixels;
        // The colour key, as one value for grey or three for RGB.
        std::vector<std::uint16_t> key;
        // The exact tRNS payload expected.
        Bytes trns;
    };
    // Each key sample is written as a 16-bit big-endian value. The bilevel key 255 becomes sample
    // 1. The L16 bytes 0x34, 0x12 form 0x1234 in memory, which the file stores as 0x12, 0x34.
    const Case cases[] = {
        {ImageMode::L1, {0x80}, {255}, {0, 1}},
        {ImageMode::L1, {0x80}, {0}, {0, 0}},
        {ImageMode::L8, {7, 9}, {9}, {0, 9}},
        {ImageMode::L16, {0x34, 0x12, 0, 0}, {0x1234}, {0x12, 0x34}},
        {ImageMode::Rgb8, {1, 2, 3, 4, 5, 6}, {4, 5, 6}, {0, 4, 0, 5, 0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pictor::types::debug_name(c.mode));
        DecodedImage img = image_of(c.mode, 2, 1, c.pixels);
        img.source.color_key = c.key;
        const auto file = encode(img, {});
        ASSERT_TRUE(file.has_value()) << file.error().message();
        const auto chunks = chunks_of(*file);
        // ASSERT rather than EXPECT, since chunks[1] and chunks[2] are indexed next.
        ASSERT_EQ(chunk_types(chunks), "IHDR tRNS IDAT IEND");
        EXPECT_EQ(chunks[1].payload, c.trns);
        EXPECT_EQ(png_output_len(img, {}, chunks[2].payload.size()), file->size());
    }
    // A key that does not fit the layout is refused, not written.
    for (auto [mode, key] : {std::pair{ImageMode::La8, std::vector<std::uint16_t>{1}},
                             std::pair{ImageMode::Rgb8, std::vector<std::uint16_t>{1}},
                             std::pair{ImageMode::L8, std::vector<std::uint16_t>{256}},
                             std::pair{ImageMode::L1, std::vector<std::uint16_t>{1}}}) {
        // A grey-alpha key, a one-value RGB key, 256 for 8-bit grey and 1 for bilevel do not fit
        // their layouts. The pixel buffer falls back to one byte when bytes_per_pixel reports 0.
        DecodedImage img = image_of(mode, 1, 1, Bytes(pictor::types::bytes_per_pixel(mode) ? pictor::types::bytes_per_pixel(mode) : 1, 0));
        img.source.color_key = key;
        auto r = encode(img, {});
        ASSERT_FALSE(r.has_value()) << pictor::types::debug_name(mode);
        EXPECT_EQ(r.error().message(), "colour key does not match the image mode");
    }
}

TEST(PngEncode, AncillaryChunks) {
    PngEncodeOptions opt;
    opt.write_comment = true;
    auto chunks = chunks_of(*encode(image_of(ImageMode::L8, 1, 1, {9}), opt));
    EXPECT_EQ(chunk_types(chunks), "IHDR tEXt IDAT IEND");
    // A tEXt payload is a keyword, a NUL separator, then the text.
    EXPECT_EQ(chunks[1].payload, (Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'v', 'e', 'l', 'l', 'u', 'm'}));

    opt.write_gamma = opt.write_srgb = opt.write_physical_size = opt.write_time = true;
    DecodedImage p8 = image_of(ImageMode::P8, 1, 1, {0});
    p8.palette = ImagePalette{{1, 2, 3}, {0}};
    const auto file = encode(p8, opt);
    chunks = chunks_of(*file);
    // gAMA and sRGB go before the palette, as PNG readers require.
    EXPECT_EQ(chunk_types(chunks), "IHDR gAMA sRGB PLTE tRNS pHYs tEXt tIME IDAT IEND");
    // 0xB18F is 45455, gamma × 100000 for about 1/2.2.
    EXPECT_EQ(chunks[1].payload, (Bytes{0, 0, 0xB1, 0x8F}));
    // The single sRGB byte is the rendering intent, here 0.
    EXPECT_EQ(chunks[2].payload, (Bytes{0}));
    // 0x0B13 is 2835 pixels per unit on each axis, and unit 1 means per metre, about 72 dpi.
    EXPECT_EQ(chunks[5].payload, (Bytes{0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}));
    // tIME is compared against a constant, so the encoder writes a fixed time rather than the
    // clock's.
    EXPECT_EQ(chunks[7].payload, (Bytes{0x07, 0xEA, 7, 4, 0, 0, 0}));
    EXPECT_EQ(png_output_len(p8, opt, chunks[8].payload.size()), file->size());
}

TEST(PngEncode, SixteenBitSamplesAreBigEndian) {
    auto chunks = chunks_of(*encode(image_of(ImageMode::L16, 2, 1, {0x34, 0x12, 0xCD, 0xAB}), {}));
    // IHDR byte 8 is the bit depth.
    EXPECT_EQ(chunks[0].payload[8], 16);
    // One row of two 2-byte pixels, so row_bytes is 4 and the distance is 2. The little-endian
    // samples in memory come out big-endian in the file.
    EXPECT_EQ(unfilter(filtered_rows(chunks), 4, 1, 2), (Bytes{0x12, 0x34, 0xAB, 0xCD}));
}

TEST(PngEncode, Levels) {
    const DecodedImage img = image_of(ImageMode::L8, 3, 3, Bytes(9, 4));
    struct Case {
        PngEncodeOptions opt;
        std::uint8_t flg;
    };
    PngEncodeOptions none, best, lvl1, opt_none;
    none.compression = PngCompression::no_compression();
    best.compression = PngCompression::best();
    lvl1.compression = PngCompression::with_level(1);
    opt_none.compression = PngCompression::no_compression();
    opt_none.optimize = true;
    // The second zlib byte's top two bits give the level class: levels 0 and 1 give 0x01, the
    // default gives 0x9C and best gives 0xDA. With optimize set, even no_compression gives 0xDA.
    const Case cases[] = {{none, 0x01}, {lvl1, 0x01}, {{}, 0x9C}, {best, 0xDA}, {opt_none, 0xDA}};
    for (const Case& c : cases) {
        const auto chunks = chunks_of(*encode(img, c.opt));
        EXPECT_EQ(chunks[1].payload[1], c.flg);
    }
    PngEncodeOptions bad;
    // A level of 12 is refused with a Parameter error instead of producing a file.
    bad.compression = PngCompression::with_level(12);
    auto r = encode(img, bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), Kind::Parameter);
}

TEST(PngEncode, RefusedModes) {
    // Six modes the PNG encoder refuses with Unsupported.
    const DecodedImage cases[] = {
        image_of(ImageMode::La16, 1, 1, Bytes(4)),  image_of(ImageMode::Rgb16, 1, 1, Bytes(6)),
        image_of(ImageMode::Cmyk8, 1, 1, Bytes(4)), image_of(ImageMode::F32, 1, 1, Bytes(4)),
        image_of(ImageMode::Rgba16, 1, 1, Bytes(8)), image_of(ImageMode::I32, 1, 1, Bytes(4)),
    };
    for (const DecodedImage& img : cases) {
        auto r = encode(img, {});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), Kind::Unsupported);
        EXPECT_EQ(r.error().message(), "PNG cannot encode this image mode");
    }
    // A 2 × 2 RGB image needs 12 bytes, and only 11 are given.
    auto r = encode(image_of(ImageMode::Rgb8, 2, 2, Bytes(11)), {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "decoded dimensions and pixel byte length do not agree");
}

TEST(PngEncode, OutputLimitAndToken) {
    const DecodedImage img = image_of(ImageMode::Rgb8, 3, 2, Bytes(18, 7));
    const auto file = encode(img, {});
    Bytes out;
    // A limit equal to the file size succeeds and returns the size written, so the limit is
    // inclusive.
    EXPECT_EQ(write_encoded(img, {}, nullptr, OutputLimit{file->size()}, out), file->size());
    EXPECT_EQ(out, *file);
    out.clear();
    // One byte under the limit fails with LimitExceeded, and the error still reports the full
    // size.
    auto r = write_encoded(img, {}, nullptr, OutputLimit{file->size() - 1}, out);
    ASSERT_FALSE(r.has_value());
    ASSERT_EQ(r.error().kind(), Kind::LimitExceeded);
    EXPECT_EQ(r.error().image_error().observed, file->size());
    EXPECT_EQ(r.error().image_error().format, pictor::types::ImageFormat::Png);

    // The token form writes the same bytes, and a small budget stops it.
    pictor::WorkBudgetToken counting(~0ull, pictor::types::ResourceLimit::Unlimited);
    EXPECT_EQ(pictor::codecs::png::encode::encode_with_token(img, {}, &counting), *file);
    // tick reports the units spent, more than 10 for this six-pixel image.
    EXPECT_GT(counting.tick(), 10u);
    // A budget of 5 encode work units is too small for the same image.
    pictor::WorkBudgetToken small(5, pictor::types::ResourceLimit::EncodeWorkUnits);
    auto stopped = pictor::codecs::png::encode::encode_with_token(img, {}, &small);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind(), Kind::WorkBudgetExceeded);
}

// Every mode at levels 0, 1, 6 and 9: the file passes pngcheck (when installed) and its rows
// inflate and unfilter back to the samples.
TEST(PngEncode, EveryModeRoundTripsAtEveryLevelClass) {
    // 37 is not a multiple of 8, so each bilevel row ends in a byte with 5 used bits.
    const std::uint32_t w = 37, h = 23;
    // Bytes vary through the multiplier, the XOR with i / 7 and 0xA5 on every 13th byte.
    auto ramp = [&](std::size_t n, int mul) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * mul) ^ (i / 7) ^ (i % 13 == 0 ? 0xA5 : 0));
        return b;
    };
    DecodedImage p8 = image_of(ImageMode::P8, w, h, ramp(w * h, 1));
    // Indices are reduced below 40 so that each one names an entry of the 40-entry palette.
    for (auto& v : p8.pixels) v %= 40;
    // 40 RGB entries and 10 alpha values.
    p8.palette = ImagePalette{ramp(40 * 3, 5), ramp(10, 3)};
    struct Case {
        DecodedImage img;
        std::size_t row_bytes, distance;
    };
    // Bilevel rows pack 8 pixels per byte, so (37 + 7) / 8 = 5 bytes with distance 1. The other
    // distances are each mode's bytes per pixel.
    const Case cases[] = {
        {image_of(ImageMode::L1, w, h, ramp(h * ((w + 7) / 8), 3)), (w + 7) / 8, 1},
        {p8, w, 1},
        {image_of(ImageMode::L8, w, h, ramp(w * h, 3)), w, 1},
        {image_of(ImageMode::La8, w, h, ramp(2 * w * h, 5)), 2 * w, 2},
        {image_of(ImageMode::Rgb8, w, h, ramp(3 * w * h, 7)), 3 * w, 3},
        {image_of(ImageMode::Rgba8, w, h, ramp(4 * w * h, 11)), 4 * w, 4},
        {image_of(ImageMode::L16, w, h, ramp(2 * w * h, 13)), 2 * w, 2},
    };
    const bool have_pngcheck = have_tool("pngcheck");
    for (const Case& c : cases) {
        for (std::uint8_t level : {0, 1, 6, 9}) {
            SCOPED_TRACE(std::string(pictor::types::debug_name(c.img.mode)) + " level " + std::to_string(level));
            PngEncodeOptions opt;
            opt.compression = PngCompression::with_level(level);
            // Only level 9 also writes all the ancillary chunks.
            opt.write_gamma = opt.write_srgb = opt.write_physical_size = opt.write_comment = opt.write_time =
                level == 9;
            auto file = encode(c.img, opt);
            ASSERT_TRUE(file.has_value()) << file.error().debug_string();
            Bytes expected(c.img.pixels.begin(), c.img.pixels.end());
            // L16 samples sit little-endian in memory, but file rows are big-endian, so each byte
            // pair is swapped.
            if (c.img.mode == ImageMode::L16) {
                for (std::size_t i = 0; i + 1 < expected.size(); i += 2) std::swap(expected[i], expected[i + 1]);
            }
            EXPECT_EQ(unfilter(filtered_rows(chunks_of(*file)), c.row_bytes, h, c.distance), expected);
            // The library's PNG decoder gives back the same image (the unused low bits of the
            // last byte of a bilevel row come back as zeros).
            auto back = pictor::codecs::png::decode::decode(*file, nullptr);
            ASSERT_TRUE(back.has_value()) << back.error().debug_string();
            EXPECT_EQ(back->image.mode, c.img.mode);
            Bytes samples(c.img.pixels.begin(), c.img.pixels.end());
            if (c.img.mode == ImageMode::L1) {
                // 0xF8 keeps the 5 high bits that hold real pixels.
                for (std::size_t y = 0; y < h; ++y) samples[y * c.row_bytes + c.row_bytes - 1] &= 0xF8;  // 37 = 4 * 8 + 5
            }
            EXPECT_EQ(back->image.pixels, samples);
            EXPECT_EQ(back->image.palette, c.img.palette);
            EXPECT_TRUE(back->diagnostics.empty());
            if (have_pngcheck) {
                const std::string path = pictor_test::temp_path("png_encode_check.png");
                ASSERT_TRUE(write_file(path, *file));
                // The same temporary path is overwritten on each iteration, and a zero return
                // means pngcheck exited successfully.
                EXPECT_EQ(std::system(("pngcheck -v " + path + " >/dev/null 2>&1").c_str()), 0);
            }
        }
    }
}

}  // namespace
