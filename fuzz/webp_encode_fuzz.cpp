// The WebP writer against our own reader: a DecodedImage of 1 to 64 by 1 to 64 pixels in
// any layout (the writer takes L1, P8, L8, La8, Rgb8, Rgba8, Cmyk8 and L16; the others must
// be refused with Unsupported), pixels and palette from the input (continued past its end by
// zeros or pseudo-random bytes), quality, method, lossless flag and ICC, EXIF and XMP payloads
// from the input, is written and read back through detection and decoding. With flag 0x80 an
// 8-bit grey or colour picture is instead described by the input: sides up to 512 (at most
// 512 x 256 pixels), a gradient per channel, grey or colour, noisy blocks, and an alpha plane
// (noisy, smooth, opaque with a noisy block, only 0 and 255): the structure the lossless
// writer's transforms, tiles and groups work on, which raw input bytes of a small picture
// seldom have. Then:
//   - the file decodes, at exactly the image's size;
//   - the reader gives RGBA exactly when some pixel of the image is not fully opaque;
//   - alpha comes back exactly (lossless, and lossy files code their alpha plane losslessly);
//   - lossless files give back every colour exactly, except that a fully transparent pixel
//     keeps no colour;
//   - every metadata payload given comes back as its chunk (EXIF without a leading
//     "Exif\0\0").
// The expected colours are computed here, from the image, independently of the writer's
// own conversion of each layout to RGB or RGBA.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/front.hpp"
#include "pictor/decode.hpp"
#include "pictor/types.hpp"

namespace {

using pictor::codecs::error::CodecError;
using pictor::codecs::webp::encode::WebPEncodeOptions;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using pictor::types::ImagePalette;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "WebP encode round trip fault: %s\n", what);
    std::abort();
}

using Source = fuzz_input::NoisySource;

constexpr ImageMode kModes[] = {ImageMode::L1,    ImageMode::P8,     ImageMode::L8,     ImageMode::La8,
                                ImageMode::Rgb8,  ImageMode::Rgba8,  ImageMode::Cmyk8,  ImageMode::L16,
                                ImageMode::La16,  ImageMode::Rgb16,  ImageMode::Rgba16, ImageMode::Rgb32F,
                                ImageMode::Rgba32F, ImageMode::F32,  ImageMode::I32};

bool writer_takes(ImageMode m) {
    return m == ImageMode::L1 || m == ImageMode::P8 || m == ImageMode::L8 || m == ImageMode::La8 ||
           m == ImageMode::Rgb8 || m == ImageMode::Rgba8 || m == ImageMode::Cmyk8 || m == ImageMode::L16;
}

// The image's pixels as RGBA, as a viewer shows them: L1 black or white, a palette index
// past the table black, a missing alpha entry opaque, L16 clamped to 255, CMYK inverted and
// scaled by the key (rounded to nearest).
std::vector<std::uint8_t> expected_rgba(const DecodedImage& img) {
    const std::size_t w = img.width, n = w * img.height;
    const auto src = img.pixel_bytes();
    std::vector<std::uint8_t> out(n * 4, 255);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* o = out.data() + 4 * i;
        switch (img.mode) {
            case ImageMode::L1: {
                const std::size_t x = i % w, y = i / w;
                const bool set = (src[y * ((w + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
                std::fill_n(o, 3, set ? 255 : 0);
                break;
            }
            case ImageMode::P8: {
                const std::size_t idx = src[i];
                const ImagePalette* p = img.palette ? &*img.palette : nullptr;
                for (int c = 0; c < 3; ++c) o[c] = p && idx < p->entry_count() ? p->rgb[3 * idx + c] : 0;
                o[3] = p && idx < p->alpha.size() ? p->alpha[idx] : 255;
                break;
            }
            case ImageMode::L8: std::fill_n(o, 3, src[i]); break;
            case ImageMode::La8:
                std::fill_n(o, 3, src[2 * i]);
                o[3] = src[2 * i + 1];
                break;
            case ImageMode::Rgb8: std::copy_n(src.data() + 3 * i, 3, o); break;
            case ImageMode::Rgba8: std::copy_n(src.data() + 4 * i, 4, o); break;
            case ImageMode::Cmyk8: {
                const unsigned k = 255U - src[4 * i + 3];
                for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(((255U - src[4 * i + c]) * k + 127) / 255);
                break;
            }
            case ImageMode::L16: {
                const unsigned v = src[2 * i] | (unsigned{src[2 * i + 1]} << 8);
                std::fill_n(o, 3, static_cast<std::uint8_t>(std::min(v, 255U)));
                break;
            }
            default: fail("expected_rgba of a layout the writer refuses");
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> payload(Source& s) {
    const std::uint8_t n = s.byte();
    if ((n & 0x80) == 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(n % 24);
    for (auto& b : bytes) b = s.byte();
    // Sometimes an EXIF-style header in front, which the writer drops for its EXIF chunk.
    if ((n & 0x40) != 0) bytes.insert(bytes.begin(), {'E', 'x', 'i', 'f', 0, 0});
    return bytes;
}

void check_metadata(const DecodedImage& got, std::string_view key, const std::optional<std::vector<std::uint8_t>>& given,
                    bool drop_exif_header) {
    if (!given) return;
    std::vector<std::uint8_t> want = *given;
    static constexpr std::uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    if (drop_exif_header && want.size() >= 6 && std::equal(kHeader, kHeader + 6, want.begin())) {
        want.erase(want.begin(), want.begin() + 6);
    }
    // An empty payload may be written as an empty chunk or left out.
    bool found = want.empty();
    for (const auto& item : got.metadata) {
        if (std::string_view(reinterpret_cast<const char*>(item.key.data()), item.key.size()) != key) continue;
        if (item.value != want) fail("a metadata chunk came back changed");
        found = true;
    }
    if (!found) fail("a metadata payload was lost");
}

// Width or height of a described picture: the byte already read and one more, 1 to 512.
std::uint32_t described_side(std::uint8_t low, Source& s) { return 1 + ((low | (std::uint32_t{s.byte()} << 8)) % 512); }

// At most 512 x 256 pixels a picture: the faults of whole pictures show at some thousands of
// pixels, and one unit stays well under the fuzzer's time limit in the instrumented build.
constexpr std::uint32_t kMaxDescribedPixels = 512 * 256;

struct Box {
    std::uint32_t x0, y0, x1, y1;
};

// A box of at least one pixel inside the picture, from four bytes.
Box described_box(Source& s, std::uint32_t w, std::uint32_t h) {
    const std::uint32_t x0 = s.byte() * w / 256, y0 = s.byte() * h / 256;
    const std::uint32_t x1 = x0 + 1 + s.byte() * (w - x0) / 256, y1 = y0 + 1 + s.byte() * (h - y0) / 256;
    return {x0, y0, x1, y1};
}

// The pixels of a described picture in an 8-bit layout of `channels` bytes (1 to 4; with 2
// or 4 the last is alpha). Per colour channel: a gradient of slopes -4 to 4 per pixel; then up
// to four boxes of noise over the colour channels (the same noise in each when grey); the
// alpha plane by its kind.
void describe_picture(Source& s, DecodedImage& img, unsigned channels) {
    const std::uint32_t w = img.width, h = img.height;
    const bool has_alpha = channels % 2 == 0;
    const unsigned colours = has_alpha ? channels - 1 : channels;
    const std::uint8_t shape = s.byte();
    const bool grey = (shape & 1) != 0;
    std::uint32_t noise = s.byte() | (std::uint32_t{s.byte()} << 8) | 1;
    auto at = [&](std::uint32_t x, std::uint32_t y, unsigned c) -> std::uint8_t& {
        return img.pixels[(std::size_t{y} * w + x) * channels + c];
    };
    for (unsigned c = 0; c < colours; ++c) {
        const int dx = static_cast<std::int8_t>(s.byte()), dy = static_cast<std::int8_t>(s.byte());
        const int base = s.byte();
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const int v = base + (dx * static_cast<int>(x) + dy * static_cast<int>(y)) / 32;
                at(x, y, c) = grey && c > 0 ? at(x, y, 0) : static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
    for (unsigned b = 0; b < (shape >> 1) % 5; ++b) {
        const Box box = described_box(s, w, h);
        for (std::uint32_t y = box.y0; y < box.y1; ++y) {
            for (std::uint32_t x = box.x0; x < box.x1; ++x) {
                const auto v = static_cast<std::uint8_t>(fuzz_input::xorshift32(noise) >> 24);
                for (unsigned c = 0; c < colours; ++c) at(x, y, c) = grey ? v : static_cast<std::uint8_t>(fuzz_input::xorshift32(noise) >> 24);
            }
        }
    }
    if (!has_alpha) return;
    const unsigned kind = (shape >> 4) % 5;
    const Box box = described_box(s, w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool inside = x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1;
            const auto r = static_cast<std::uint8_t>(fuzz_input::xorshift32(noise) >> 24);
            std::uint8_t a = 255;
            switch (kind) {
                case 0: a = r == 0 ? 1 : r; break;                                    // noisy, never 0
                case 1: a = static_cast<std::uint8_t>((x * 255 / w + y * 255 / h) / 2); break;  // smooth
                case 2: a = inside ? r : 255; break;                                  // opaque, one noisy block
                case 3: a = inside || r < 26 ? 0 : 255; break;                        // only 0 and 255
                default: a = r; break;                                                // noisy with zeros
            }
            at(x, y, channels - 1) = a;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Source s{fuzz_input::Reader{std::span<const std::uint8_t>(data, size)}};
    DecodedImage img;
    const std::uint8_t width_byte = s.byte(), height_byte = s.byte();
    img.width = 1 + width_byte % 64;
    img.height = 1 + height_byte % 64;
    img.mode = kModes[s.byte() % std::size(kModes)];
    img.color_type = pictor::types::color_type_for(img.mode);
    const std::uint8_t flags = s.byte();
    s.noisy = (flags & 0x20) != 0;

    WebPEncodeOptions options;
    options.lossless = (flags & 1) != 0;
    if (flags & 2) options.quality = static_cast<std::uint8_t>(s.byte() % 101);
    if (flags & 4) options.method = static_cast<std::uint8_t>(s.byte() % 7);
    if (flags & 8) {
        options.icc_profile = payload(s);
        options.exif = payload(s);
        options.xmp = payload(s);
    }

    std::size_t entries = 0;
    if (img.mode == ImageMode::P8 && (flags & 0x10)) {
        entries = 1 + s.byte();  // 1 to 256
        std::vector<std::uint8_t> rgb(entries * 3);
        for (auto& b : rgb) b = s.byte();
        std::vector<std::uint8_t> alpha(s.byte() % (entries + 1));
        for (auto& b : alpha) b = s.byte();
        img.palette = ImagePalette{std::move(rgb), std::move(alpha)};
    }
    const unsigned described_channels = img.mode == ImageMode::L8     ? 1
                                        : img.mode == ImageMode::La8  ? 2
                                        : img.mode == ImageMode::Rgb8 ? 3
                                        : img.mode == ImageMode::Rgba8 ? 4
                                                                       : 0;
    if ((flags & 0x80) && described_channels != 0) {
        img.width = described_side(width_byte, s);
        img.height = std::min(described_side(height_byte, s), kMaxDescribedPixels / img.width);
        img.pixels.resize(std::size_t{img.width} * img.height * described_channels);
        describe_picture(s, img, described_channels);
    } else {
        // Images of few distinct values (flat areas, few colours) reach the palette and
        // cache paths of the lossless writer and the skipped blocks of the lossy one.
        const std::uint8_t levels = (flags & 0x40) ? static_cast<std::uint8_t>(1 + s.byte() % 4) : 0;
        img.pixels.resize(static_cast<std::size_t>(*pictor::types::pixel_byte_count(img.mode, img.width, img.height)));
        for (auto& b : img.pixels) {
            b = s.byte();
            if (levels) b = static_cast<std::uint8_t>(b % levels * (255 / levels));
            if (entries) b = static_cast<std::uint8_t>(b % entries);
        }
    }
    if (!img.validate()) fail("generated image is invalid");

    auto file = pictor::codecs::webp::encode::encode_with_token(img, options, nullptr);
    if (!writer_takes(img.mode)) {
        if (file || file.error().innermost().kind() != CodecError::Kind::Unsupported) fail("a layout was not refused");
        return 0;
    }
    if (!file) {
        std::fprintf(stderr, "%s\n", file.error().debug_string().c_str());
        fail("the writer refused an image it takes");
    }
    auto decoded = pictor::decode(*file);
    if (!decoded) {
        std::fprintf(stderr, "%s\n", decoded.error().debug_string().c_str());
        fail("the file written does not decode");
    }
    const DecodedImage& got = decoded->image;
    if (decoded->format != pictor::types::ImageFormat::WebP) fail("the file is not detected as WebP");
    if (got.width != img.width || got.height != img.height) fail("the size changed");

    const auto want = expected_rgba(img);
    const std::size_t n = std::size_t{img.width} * img.height;
    bool translucent = false;
    for (std::size_t i = 0; i < n; ++i) translucent = translucent || want[4 * i + 3] != 255;
    const std::size_t channels = got.mode == ImageMode::Rgba8 ? 4 : 3;
    if (got.mode != (translucent ? ImageMode::Rgba8 : ImageMode::Rgb8)) fail("alpha appeared or vanished");
    const auto pixels = got.pixel_bytes();
    if (pixels.size() != n * channels) fail("the pixel bytes do not match the size");
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* g = pixels.data() + channels * i;
        const std::uint8_t* w = want.data() + 4 * i;
        if (channels == 4 && g[3] != w[3]) fail("alpha changed");
        if (*options.lossless && w[3] != 0 && !std::equal(w, w + 3, g)) fail("a lossless colour changed");
    }
    check_metadata(got, "ICCP", options.icc_profile, false);
    check_metadata(got, "EXIF", options.exif, true);
    check_metadata(got, "XMP ", options.xmp, false);
    return 0;
}
