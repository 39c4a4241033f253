// Every encoder against the decoders: a DecodedImage of 1 to 64 by 1 to 64 pixels in a
// layout chosen from the input (palette and pixels taken from the input too, continued
// past its end by zeros or pseudo-random bytes) is written
// by the PNG writer (level and optimize flag from the input), the TIFF writer (each
// compression, with and without the predictor), the BMP writer and the ICO writer (PNG
// and bitmap entries), and read back through pictor::decode. The result must be the same
// image, except where a format by design does not keep something:
//   - L1 padding bits: only the pixel bits are compared for PNG-backed files, whose
//     reader rebuilds rows from samples (padding comes back 0).
//   - PNG P8 without a palette: the writer stores 256 black entries, so the image comes
//     back with that palette.
//   - BMP: palette alpha is not written; a grey colour table (entry i = (i, i, i)) reads
//     back as L8; P8 without a palette reads back as L8. (Rgba8 comes back whole: it is
//     written as bit fields with an alpha mask.)
//   - ICO bitmap entries: decoded to Rgba8; a 24-bit entry (from Rgb8) comes back opaque.
// Modes a writer does not take must be refused with Unsupported; every other failure to
// write, and every failure to read back what was written, is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "fuzz_input.hpp"
#include "pictor/codecs/bmp/encode.hpp"
#include "pictor/codecs/error.hpp"
#include "pictor/codecs/ico/encode.hpp"
#include "pictor/codecs/png/encode.hpp"
#include "pictor/codecs/tiff/encode.hpp"
#include "pictor/decode.hpp"
#include "pictor/types.hpp"

namespace {

using pictor::codecs::error::CodecError;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using pictor::types::ImagePalette;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "encode round trip fault: %s\n", what);
    std::abort();
}

using Reader = fuzz_input::NoisySource;

constexpr ImageMode kModes[] = {ImageMode::L1,    ImageMode::P8,     ImageMode::L8,     ImageMode::La8,
                                ImageMode::Rgb8,  ImageMode::Rgba8,  ImageMode::Cmyk8,  ImageMode::L16,
                                ImageMode::La16,  ImageMode::Rgb16,  ImageMode::Rgba16, ImageMode::Rgb32F,
                                ImageMode::Rgba32F, ImageMode::F32,  ImageMode::I32};

bool png_takes(ImageMode m) {
    return m == ImageMode::L1 || m == ImageMode::P8 || m == ImageMode::L8 || m == ImageMode::La8 ||
           m == ImageMode::Rgb8 || m == ImageMode::Rgba8 || m == ImageMode::L16;
}
bool tiff_takes(ImageMode m) {
    return m == ImageMode::L1 || m == ImageMode::L8 || m == ImageMode::La8 || m == ImageMode::Rgb8 ||
           m == ImageMode::Rgba8 || m == ImageMode::Cmyk8 || m == ImageMode::L16 || m == ImageMode::F32 ||
           m == ImageMode::I32;
}
bool bmp_takes(ImageMode m) {
    return m == ImageMode::L1 || m == ImageMode::P8 || m == ImageMode::L8 || m == ImageMode::Rgb8 ||
           m == ImageMode::Rgba8;
}

// The image with the padding bits of its L1 rows cleared.
pictor::types::PixelBytes l1_without_padding(const DecodedImage& img) {
    pictor::types::PixelBytes out = img.pixels;
    const std::uint32_t stride = (img.width + 7) / 8;
    if (img.width % 8 != 0) {
        const auto keep = std::uint8_t(0xFF << (8 - img.width % 8));
        for (std::uint32_t y = 0; y < img.height; ++y) out[std::size_t(y) * stride + stride - 1] &= keep;
    }
    return out;
}

// What the PNG reader gives back for an image the PNG writer took.
DecodedImage expected_png(const DecodedImage& img) {
    DecodedImage want = img;
    if (img.mode == ImageMode::L1) want.pixels = l1_without_padding(img);
    if (img.mode == ImageMode::P8 && !img.palette) {
        want.palette = ImagePalette{std::vector<std::uint8_t>(768, 0), {}};
    }
    return want;
}

// The BMP reader's grey test for an 8-bit colour table: entry i is (i, i, i). (A 1-bit
// table of black then white is grey too, but the writer gives 1-bit files to L1 only; an
// 8-bit black-and-white table stays a palette, since its indices 0 and 1 are not greys.)
bool grey_table(const ImagePalette& p) {
    const std::size_t n = p.entry_count();
    for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c)
            if (p.rgb[i * 3 + c] != std::uint8_t(i)) return false;
    }
    return n > 0;
}

DecodedImage expected_bmp(const DecodedImage& img) {
    DecodedImage want = img;
    if (img.mode == ImageMode::P8) {
        if (!img.palette || grey_table(*img.palette)) {
            want.mode = ImageMode::L8;
            want.palette.reset();
        } else {
            want.palette->alpha.clear();
        }
    }
    return want;
}

DecodedImage expected_ico_bitmap(const DecodedImage& img) {
    DecodedImage want = img;
    if (img.mode == ImageMode::Rgb8) {
        want.mode = ImageMode::Rgba8;
        want.color_type = pictor::types::ColorType::Rgba8;
        want.pixels.clear();
        for (std::size_t i = 0; i + 2 < img.pixels.size(); i += 3) {
            want.pixels.insert(want.pixels.end(), img.pixels.begin() + i, img.pixels.begin() + i + 3);
            want.pixels.push_back(255);
        }
    }
    return want;
}

void compare(const DecodedImage& want, const DecodedImage& got, bool mask_l1, const char* what) {
    if (got.width != want.width || got.height != want.height) fail(what);
    if (got.mode != want.mode || got.color_type != want.color_type) fail(what);
    const auto pixels = mask_l1 && got.mode == ImageMode::L1 ? l1_without_padding(got) : got.pixels;
    if (pixels != want.pixels) fail(what);
    if (want.mode == ImageMode::P8 && got.palette != want.palette) fail(what);
    if (want.mode != ImageMode::P8 && got.palette) fail(what);
}

// The file must decode, through detection, to `want`.
void read_back(const std::vector<std::uint8_t>& file, const DecodedImage& want, bool mask_l1, const char* what) {
    auto decoded = pictor::decode(file);
    if (!decoded) {
        std::fprintf(stderr, "%s: %s\n", what, decoded.error().debug_string().c_str());
        fail(what);
    }
    compare(want, decoded->image, mask_l1, what);
}

template <class Result>
bool written_or_refused(const Result& r, bool takes, const char* what) {
    if (r) {
        if (!takes) fail(what);
        return true;
    }
    if (takes || r.error().innermost().kind() != CodecError::Kind::Unsupported) {
        std::fprintf(stderr, "%s: %s\n", what, r.error().debug_string().c_str());
        fail(what);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{fuzz_input::Reader{std::span<const std::uint8_t>(data, size)}};
    DecodedImage img;
    img.width = 1 + in.byte() % 64;
    img.height = 1 + in.byte() % 64;
    img.mode = kModes[in.byte() % std::size(kModes)];
    img.color_type = pictor::types::color_type_for(img.mode);
    const std::uint8_t options = in.byte();
    in.noisy = (options & 0x20) != 0;

    std::size_t entries = 0;
    if (img.mode == ImageMode::P8 && (options & 1)) {
        entries = 1 + in.byte();  // 1 to 256
        std::vector<std::uint8_t> rgb(entries * 3);
        for (auto& b : rgb) b = in.byte();
        std::vector<std::uint8_t> alpha(in.byte() % (entries + 1));
        for (auto& b : alpha) b = in.byte();
        img.palette = ImagePalette{std::move(rgb), std::move(alpha)};
    }
    img.pixels.resize(std::size_t(*pictor::types::pixel_byte_count(img.mode, img.width, img.height)));
    for (auto& b : img.pixels) {
        b = in.byte();
        if (entries) b = std::uint8_t(b % entries);
    }
    if (!img.validate()) fail("generated image is invalid");

    // PNG.
    pictor::codecs::png::encode::PngEncodeOptions png_options;
    png_options.compression = pictor::codecs::png::encode::PngCompression::with_level((options >> 1) % 10);
    if (options & 0x40) png_options.optimize = true;
    auto png = pictor::codecs::png::encode::encode(img, png_options);
    if (written_or_refused(png, png_takes(img.mode), "PNG write")) {
        read_back(*png, expected_png(img), true, "PNG read back");
    }

    // TIFF, every compression, with and without the predictor.
    using pictor::codecs::tiff::encode::TiffCompression;
    const bool predictable = tiff_takes(img.mode) && img.mode != ImageMode::L1;
    for (auto compression :
         {TiffCompression::None, TiffCompression::Lzw, TiffCompression::Deflate, TiffCompression::PackBits}) {
        for (bool predictor : {false, true}) {
            auto tiff = pictor::codecs::tiff::encode::encode(img, predictor, compression);
            const bool takes = tiff_takes(img.mode) && (!predictor || predictable);
            if (written_or_refused(tiff, takes, "TIFF write")) read_back(*tiff, img, false, "TIFF read back");
        }
    }

    // BMP.
    auto bmp = pictor::codecs::bmp::encode::encode(img);
    if (written_or_refused(bmp, bmp_takes(img.mode), "BMP write")) {
        read_back(*bmp, expected_bmp(img), false, "BMP read back");
    }

    // ICO, PNG entry and bitmap entry.
    pictor::codecs::ico::encode::IcoEncodeOptions ico_options;
    if (options & 0x80) ico_options.sizes = {{std::uint16_t(img.width), std::uint16_t(img.height)}};
    auto ico = pictor::codecs::ico::encode::encode_with_token(img, ico_options, nullptr);
    if (written_or_refused(ico, png_takes(img.mode), "ICO (PNG) write")) {
        read_back(*ico, expected_png(img), true, "ICO (PNG) read back");
    }
    ico_options.bmp_backed = true;
    auto ico_bmp = pictor::codecs::ico::encode::encode_with_token(img, ico_options, nullptr);
    const bool bitmap_takes = img.mode == ImageMode::Rgb8 || img.mode == ImageMode::Rgba8;
    if (written_or_refused(ico_bmp, bitmap_takes, "ICO (bitmap) write")) {
        read_back(*ico_bmp, expected_ico_bitmap(img), false, "ICO (bitmap) read back");
    }
    return 0;
}
