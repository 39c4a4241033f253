// Encoding images whose pixels are shared (read in place), and encoding into a sink piece by
// piece: the bytes are always those of the ordinary in-memory encode.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pictor/encode.hpp"
#include "tests/pictor/test_support.hpp"

using pictor::ByteSink;
using pictor::EncodeOptions;
using pictor::encode_to_sink;
using pictor::encode_with_policy;
using pictor::streamed_length;
using pictor::types::DecodedImage;
using pictor::types::ImageError;
using pictor::types::ImageFormat;
using pictor::types::ImageMode;
using pictor::types::SharedPixels;
using TiffCompression = pictor::codecs::tiff::encode::TiffCompression;
using JpegSubsampling = pictor::codecs::jpeg::encode::JpegSubsampling;

namespace {

// A width x height image of the mode with varied samples (L1 rows keep their padding bits
// zero; P8 indices stay within a 6-entry palette).
DecodedImage varied(ImageMode mode, std::uint32_t width, std::uint32_t height) {
    // The buffer is sized by dereferencing pixel_byte_count, so the mode and dimensions must be
    // ones it accepts; the samples are filled in below.
    DecodedImage img = pictor_test::image_of(
        mode, width, height, pictor_test::Bytes(*pictor::types::pixel_byte_count(mode, width, height)));
    // Seeding with the mode gives each mode its own fixed noise, identical on every run.
    std::uint32_t state = 0x9E3779B9u + static_cast<std::uint32_t>(mode);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        // A linear congruential step: state >> 28 keeps its top four bits, noise of 0 to 15 added
        // to a ramp that wraps through the uint8_t cast.
        state = state * 1103515245u + 12345u;
        // Smooth ramps with some noise, so the lossy coders have structure to work on.
        img.pixels[i] = static_cast<std::uint8_t>((i * 7 / 3) + (state >> 28));
    }
    if (mode == ImageMode::L1) {
        const std::size_t stride = (width + 7) / 8;
        // Clears the padding bits of each row's last byte: at width 37 the stride is 5 bytes, 40 -
        // 37 = 3 bits are padding, and the mask keeps 0xF8.
        for (std::size_t y = 0; y < height; ++y) img.pixels[y * stride + stride - 1] &= 0xFF << (stride * 8 - width);
    }
    if (mode == ImageMode::P8) {
        // Six RGB triples make the 18-byte palette, so indices 0 to 5 are the only valid ones.
        for (auto& b : img.pixels) b %= 6;
        img.palette = pictor::types::ImagePalette{{255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 200, 100, 50, 1, 2, 3},
                                                  {}};
    }
    return img;
}

// The same image holding its pixels in a buffer it shares (and not in `pixels`).
DecodedImage sharing(DecodedImage img) {
    // The bytes are copied into a const shared buffer and pixels is emptied, so any reader has to
    // go through the shared view.
    auto buffer = std::make_shared<const std::vector<std::uint8_t>>(img.pixels.begin(), img.pixels.end());
    img.pixels.clear();
    // The first field keeps the buffer alive and the second views its bytes.
    img.shared_pixels = SharedPixels{buffer, *buffer};
    return img;
}

struct Case {
    ImageFormat format;
    ImageMode mode;
    std::uint32_t width, height;
    EncodeOptions options;
};

std::string name_of(const Case& c) {
    return std::string(pictor::types::debug_name(c.format)) + " " + std::string(pictor::types::debug_name(c.mode)) +
           " " + std::to_string(c.width) + "x" + std::to_string(c.height);
}

EncodeOptions jpeg(std::optional<std::uint8_t> quality, JpegSubsampling sub, bool progressive = false,
                   bool optimize = false, std::optional<std::uint32_t> restart = std::nullopt) {
    pictor::encode_options::JpegEncodeOptions o;
    o.quality = quality;
    o.subsampling = sub;
    o.progressive = progressive;
    o.optimize = optimize;
    o.restart_interval = restart;
    return EncodeOptions{o};
}

EncodeOptions tiff(std::optional<bool> predictor, std::optional<TiffCompression> compression) {
    return EncodeOptions{pictor::encode_options::TiffEncodeOptions{predictor, compression}};
}

// Every encoder and every path of the JPEG front (the streamers need 1024 pixels or more,
// the general path takes small, progressive and optimised images).
std::vector<Case> every_encoder() {
    std::vector<Case> cases;
    for (ImageMode m : {ImageMode::L1, ImageMode::P8, ImageMode::L8, ImageMode::Rgb8, ImageMode::Rgba8}) {
        // 37 x 29 is odd in both directions, so row padding and the partial last byte of 1-bit
        // rows are exercised.
        cases.push_back({ImageFormat::Bmp, m, 37, 29, EncodeOptions::default_for(ImageFormat::Bmp)});
    }
    for (ImageMode m : {ImageMode::L1, ImageMode::L8, ImageMode::La8, ImageMode::Rgb8, ImageMode::Rgba8,
                        ImageMode::Cmyk8, ImageMode::L16, ImageMode::F32, ImageMode::I32}) {
        for (auto c : {std::optional<TiffCompression>{}, std::optional(TiffCompression::Lzw),
                       std::optional(TiffCompression::Deflate), std::optional(TiffCompression::PackBits)}) {
            cases.push_back({ImageFormat::Tiff, m, 37, 29, tiff(std::nullopt, c)});
        }
    }
    cases.push_back({ImageFormat::Tiff, ImageMode::Rgb8, 37, 29, tiff(true, TiffCompression::Lzw)});
    for (ImageMode m : {ImageMode::L1, ImageMode::P8, ImageMode::L8, ImageMode::La8, ImageMode::Rgb8,
                        ImageMode::Rgba8, ImageMode::L16}) {
        cases.push_back({ImageFormat::Png, m, 37, 29, EncodeOptions::default_for(ImageFormat::Png)});
        cases.push_back({ImageFormat::Ico, m, 37, 29, EncodeOptions::default_for(ImageFormat::Ico)});
    }
    cases.push_back({ImageFormat::Ico, ImageMode::Rgba8, 37, 29,
                     EncodeOptions{pictor::encode_options::IcoEncodeOptions{{}, true}}});
    for (ImageMode m : {ImageMode::P8, ImageMode::L8, ImageMode::Rgb8, ImageMode::Rgba8}) {
        cases.push_back({ImageFormat::Gif, m, 37, 29, EncodeOptions::default_for(ImageFormat::Gif)});
    }
    for (ImageMode m : {ImageMode::L1, ImageMode::L8, ImageMode::Cmyk8, ImageMode::Rgb8}) {
        // 40 x 33 is 1320 pixels, enough for the streaming JPEG path; 17 x 17 is 289 pixels, below
        // the 1024 the streamers need, so it takes the general path.
        for (auto [w, h] : {std::pair{40u, 33u}, std::pair{17u, 17u}}) {
            cases.push_back({ImageFormat::Jpeg, m, w, h, EncodeOptions::default_for(ImageFormat::Jpeg)});
        }
    }
    for (auto sub : {JpegSubsampling::Yuv444, JpegSubsampling::Yuv422, JpegSubsampling::Yuv420}) {
        cases.push_back({ImageFormat::Jpeg, ImageMode::Rgb8, 40, 33, jpeg(90, sub)});
        // Low quality with a restart interval of 1; the progressive and optimised cases that
        // follow also go down the general path.
        cases.push_back({ImageFormat::Jpeg, ImageMode::Rgb8, 40, 33, jpeg(20, sub, false, false, 1)});
        cases.push_back({ImageFormat::Jpeg, ImageMode::Rgb8, 40, 33, jpeg(75, sub, true)});
        cases.push_back({ImageFormat::Jpeg, ImageMode::Rgb8, 40, 33, jpeg(75, sub, false, true)});
    }
    return cases;
}

// Records what an encode hands over; with `offers_room`, rows are made in its own memory
// (whose stale bytes are 0xEE, so padding a writer forgets to clear shows).
class Recorder final : public ByteSink {
public:
    explicit Recorder(bool offers_room = false) : offers_room_(offers_room) {}
    bool begin(std::uint64_t length) override {
        ++begins;
        announced = length;
        // A begin succeeds only as the first call and before any piece; a repeated begin pushes
        // the count past 1, after which write and room refuse too.
        return begins == 1 && pieces == 0;
    }
    bool write(std::span<const std::uint8_t> bytes) override {
        // No piece is taken before begin or after a second begin.
        if (begins != 1) return false;
        ++pieces;
        // The refused piece is still counted, so after a refusal at piece k the count equals k,
        // which the refusing-sink test relies on.
        if (refuse_at && pieces == *refuse_at) return false;
        data.insert(data.end(), bytes.begin(), bytes.end());
        return true;
    }
    std::span<std::uint8_t> room(std::size_t n) override {
        // An empty span is the no-room answer; the tests then expect every byte to arrive through
        // write.
        if (!offers_room_ || begins != 1) return {};
        // The room is appended to data at once, prefilled with 0xEE, and the span points into
        // data, so it stays valid only until data grows again.
        data.resize(data.size() + n, 0xEE);
        open_room = n;
        return std::span<std::uint8_t>(data).last(n);
    }
    bool commit(std::size_t n) override {
        // Only a commit of exactly the open room's size succeeds; the bytes are already in data,
        // so nothing is copied here.
        if (n != open_room) return false;
        open_room = 0;
        ++pieces;
        ++committed;
        // As in write, a refused commit still counts as a piece, and its bytes stay in data.
        if (refuse_at && pieces == *refuse_at) return false;
        return true;
    }
    int begins = 0;
    std::uint64_t announced = 0;
    std::size_t pieces = 0;
    // The one-based piece number at which write or commit refuses; unset means never.
    std::optional<std::size_t> refuse_at;
    std::vector<std::uint8_t> data;
    // Size of the last room handed out, reset to zero by a matching commit.
    std::size_t open_room = 0;
    std::size_t committed = 0;

private:
    bool offers_room_;
};

}  // namespace

TEST(SharedPixels, ReadInPlaceComparedByBytesAndOwnedOnRequest) {
    const DecodedImage owned = varied(ImageMode::Rgb8, 5, 3);
    const DecodedImage shared = sharing(owned);
    EXPECT_TRUE(shared.pixels.empty());
    // With pixels empty, pixel_bytes views the shared buffer itself rather than a copy of it.
    EXPECT_EQ(shared.pixel_bytes().data(), shared.shared_pixels.bytes.data());
    EXPECT_TRUE(std::ranges::equal(shared.pixel_bytes(), owned.pixels));
    EXPECT_TRUE(shared.validate());
    // Equal pixels are equal whoever holds them; another byte or another field is not.
    EXPECT_EQ(shared, owned);
    DecodedImage other = owned;
    // Flipping the lowest bit of one sample is enough to break equality.
    other.pixels[7] ^= 1;
    EXPECT_FALSE(shared == other);
    DecodedImage wider = owned;
    // 15 x 1 RGB has the same 45 bytes as 5 x 3, so equality has to compare dimensions as well as
    // bytes.
    wider.width = 15;
    wider.height = 1;
    EXPECT_FALSE(shared == wider);
    // A copy shares the same buffer; owned() copies it out.
    const DecodedImage copy = shared;
    EXPECT_EQ(copy.pixel_bytes().data(), shared.pixel_bytes().data());
    // owned() is called on a temporary copy, so shared keeps its buffer; the result holds no
    // owner.
    DecodedImage own = DecodedImage(shared).owned();
    EXPECT_FALSE(own.shared_pixels.owner);
    EXPECT_EQ(own.pixels, owned.pixels);
    EXPECT_EQ(own, owned);
    // Validation counts the shared bytes.
    DecodedImage short_one = sharing(varied(ImageMode::Rgb8, 5, 3));
    // 5 x 3 RGB needs 45 bytes; the view is cut to 44.
    short_one.shared_pixels.bytes = short_one.shared_pixels.bytes.first(44);
    EXPECT_EQ(short_one.validate().error().message, "decoded dimensions and pixel byte length do not agree");
    DecodedImage bad_index = sharing(varied(ImageMode::P8, 4, 4));
    // A 4 x 4 P8 image needs 16 index bytes; index 6 at byte 9 is one past the six-entry palette.
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(16, 0);
    (*buffer)[9] = 6;
    bad_index.shared_pixels = SharedPixels{buffer, *buffer};
    EXPECT_EQ(bad_index.validate().error().message, "palette index is outside the retained palette");
}

TEST(SharedPixels, EveryEncoderWritesTheSameBytes) {
    for (const Case& c : every_encoder()) {
        const DecodedImage owned = varied(c.mode, c.width, c.height);
        // Both encodes use the same options and an empty policy, so any byte difference can only
        // come from where the pixels are held.
        auto want = encode_with_policy(owned, c.format, c.options, {});
        ASSERT_TRUE(want) << name_of(c) << ": " << want.error();
        auto got = encode_with_policy(sharing(owned), c.format, c.options, {});
        ASSERT_TRUE(got) << name_of(c) << ": " << got.error();
        EXPECT_EQ(*got, *want) << name_of(c);
    }
}

TEST(EncodeToSink, TheBytesOfTheInMemoryEncodeAfterTheirLength) {
    for (const Case& c : every_encoder()) {
        // Owned or shared pixels, a sink with or without room.
        for (const auto& [shared, offers_room] : {std::pair{false, false}, std::pair{false, true},
                                                 std::pair{true, false}, std::pair{true, true}}) {
            const DecodedImage image = shared ? sharing(varied(c.mode, c.width, c.height))
                                              : varied(c.mode, c.width, c.height);
            auto want = encode_with_policy(image, c.format, c.options, {});
            ASSERT_TRUE(want) << name_of(c);
            Recorder sink(offers_room);
            auto done = encode_to_sink(image, c.format, c.options, sink);
            ASSERT_TRUE(done) << name_of(c) << ": " << done.error();
            EXPECT_EQ(sink.data, *want) << name_of(c);
            EXPECT_EQ(sink.begins, 1) << name_of(c);
            EXPECT_EQ(sink.announced, want->size()) << name_of(c);
            // BMP and uncompressed TIFF stream: they know the length first and hand the file
            // over in pieces (rows; the structure, then the pixels). The others are made whole.
            const auto length = streamed_length(image, c.format, c.options);
            // Non-TIFF cases get default TIFF options only so the expression has a value; they are
            // not read, because the format is checked first.
            const auto& tiff_options = c.format == ImageFormat::Tiff
                                           ? std::get<pictor::encode_options::TiffEncodeOptions>(c.options.value)
                                           : pictor::encode_options::TiffEncodeOptions{};
            const bool streams = c.format == ImageFormat::Bmp ||
                                 (c.format == ImageFormat::Tiff && tiff_options.compression.value_or(
                                                                       TiffCompression::None) == TiffCompression::None);
            // The length is known beforehand only for the streaming formats; the rest report
            // nullopt.
            EXPECT_EQ(length, streams ? std::optional(want->size()) : std::nullopt) << name_of(c);
            // BMP hands over its header, a separate palette piece for L1, P8 and L8, then one
            // piece per row: 37 x 29 L8 gives 2 + 29 = 31 pieces, Rgb8 gives 30.
            const std::size_t bmp_pieces = (c.mode == ImageMode::L1 || c.mode == ImageMode::P8 ||
                                            c.mode == ImageMode::L8) ? 2 + c.height : 1 + c.height;
            const std::size_t pieces = c.format == ImageFormat::Bmp ? bmp_pieces : streams ? 2 : 1;
            EXPECT_EQ(sink.pieces, pieces) << name_of(c);
            // BMP rows are made in the room when there is one.
            EXPECT_EQ(sink.committed, offers_room && c.format == ImageFormat::Bmp ? c.height : 0) << name_of(c);
        }
    }
}

TEST(EncodeToSink, ARefusingSinkStopsTheEncode) {
    const DecodedImage image = varied(ImageMode::Rgb8, 37, 29);
    for (const auto& [f, offers_room] : {std::pair{ImageFormat::Bmp, false}, std::pair{ImageFormat::Bmp, true},
                                        std::pair{ImageFormat::Tiff, false}, std::pair{ImageFormat::Png, false}}) {
        // A refusal at 10 is reached only by BMP, whose 37 x 29 RGB image has 30 pieces.
        for (std::size_t at : {1u, 2u, 10u}) {
            // The in-memory PNG is handed over in one piece, the TIFF strip in two.
            if ((f == ImageFormat::Png && at > 1) || (f == ImageFormat::Tiff && at > 2)) continue;
            Recorder sink(offers_room);
            sink.refuse_at = at;
            auto done = encode_to_sink(image, f, EncodeOptions::default_for(f), sink);
            ASSERT_FALSE(done) << pictor::types::debug_name(f) << " " << at;
            EXPECT_EQ(done.error().kind, ImageError::Kind::OutputWrite);
            EXPECT_EQ(done.error().format, f);
            // Nothing more is written once the sink has refused.
            EXPECT_EQ(sink.pieces, f == ImageFormat::Png ? 1 : at) << pictor::types::debug_name(f);
        }
    }
    // A sink that refuses to begin gets no byte.
    Recorder closed;
    // Presetting the count makes the encoder's begin the second one, which begin refuses; write
    // would refuse too, since begins is no longer 1.
    closed.begins = 1;  // a second begin is refused
    auto done = encode_to_sink(image, ImageFormat::Bmp, EncodeOptions::default_for(ImageFormat::Bmp), closed);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, ImageError::Kind::OutputWrite);
    EXPECT_EQ(closed.pieces, 0u);
}

TEST(EncodeToSink, ErrorsComeBeforeTheSinkIsBegun) {
    struct Bad {
        const char* what;
        DecodedImage image;
        ImageFormat format;
        EncodeOptions options;
    };
    DecodedImage short_pixels = varied(ImageMode::Rgb8, 8, 8);
    // 8 x 8 RGB needs 192 bytes; dropping one leaves 191.
    short_pixels.pixels.pop_back();
    // These cover a mode the format cannot hold, an option the mode forbids, short pixel data,
    // options meant for another format, and JPEG with alpha.
    const Bad cases[] = {
        {"BMP of CMYK", varied(ImageMode::Cmyk8, 8, 8), ImageFormat::Bmp, EncodeOptions::default_for(ImageFormat::Bmp)},
        {"TIFF of P8", varied(ImageMode::P8, 8, 8), ImageFormat::Tiff, EncodeOptions::default_for(ImageFormat::Tiff)},
        {"predictor on 1-bit TIFF", varied(ImageMode::L1, 8, 8), ImageFormat::Tiff, tiff(true, std::nullopt)},
        {"short pixels", short_pixels, ImageFormat::Bmp, EncodeOptions::default_for(ImageFormat::Bmp)},
        {"PNG options for BMP", varied(ImageMode::L8, 8, 8), ImageFormat::Bmp,
         EncodeOptions::default_for(ImageFormat::Png)},
        {"JPEG of RGBA", varied(ImageMode::Rgba8, 8, 8), ImageFormat::Jpeg,
         EncodeOptions::default_for(ImageFormat::Jpeg)},
    };
    for (const Bad& c : cases) {
        // Input the encoder rejects gets no streamed length either.
        EXPECT_EQ(streamed_length(c.image, c.format, c.options), std::nullopt) << c.what;
        Recorder sink;
        auto done = encode_to_sink(c.image, c.format, c.options, sink);
        ASSERT_FALSE(done) << c.what;
        // The in-memory encode's own error, and no byte handed over.
        EXPECT_EQ(done.error(), encode_with_policy(c.image, c.format, c.options, {}).error()) << c.what;
        EXPECT_EQ(sink.begins, 0) << c.what;
        EXPECT_TRUE(sink.data.empty()) << c.what;
    }
}
