// GIF decode and save as whole processes, for bench/gif_bench.py to time against other tools.
//
//   bench_gif_bench noop                 start-up only
//   bench_gif_bench decode IN OUT        decode, write the raw pixels to OUT
//   bench_gif_bench resave IN OUT        decode, encode with the default options, write OUT
//   bench_gif_bench make W H OUT         write an 8-bit (256-colour) photo-like GIF of W x H
//   bench_gif_bench save-pnm IN OUT      read a binary PPM (RGB) or PAM (RGB_ALPHA), save it as GIF
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "pictor/decode.hpp"
#include "pictor/encode.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_all(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool write_all(const char* path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(f);
}

int fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

// Smooth waves with some texture, on a 256-entry palette: the kind of content an 8-bit photo
// quantised to a palette has (long similar runs, no flat areas).
pictor::types::DecodedImage photo_like(std::uint32_t w, std::uint32_t h) {
    pictor::types::DecodedImage img;
    img.width = w;
    img.height = h;
    img.mode = pictor::types::ImageMode::P8;
    img.color_type = pictor::types::ColorType::L8;
    img.pixels.resize(std::size_t{w} * h);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            const double ring = std::hypot(x - w / 3.0, y - h / 2.0);
            const double v = 128 + 60 * std::sin(x * 0.013 + y * 0.007) + 50 * std::cos(ring * 0.02) + ((noise >> 16) % 9);
            img.pixels[std::size_t{y} * w + x] = static_cast<std::uint8_t>(std::fmin(255, std::fmax(0, v)));
        }
    }
    pictor::types::ImagePalette p;
    for (int i = 0; i < 256; ++i) {
        p.rgb.push_back(static_cast<std::uint8_t>(i));
        p.rgb.push_back(static_cast<std::uint8_t>((i * 3) & 255));
        p.rgb.push_back(static_cast<std::uint8_t>(255 - i));
    }
    img.palette = std::move(p);
    return img;
}

// P6 with maxval 255, or P7 with DEPTH 3 or 4 and MAXVAL 255: the pixels as Rgb8 or Rgba8.
std::optional<pictor::types::DecodedImage> read_pnm(const Bytes& b) {
    std::size_t at = 0;
    const auto word = [&]() {
        while (at < b.size() && std::isspace(b[at])) ++at;
        std::string w;
        while (at < b.size() && !std::isspace(b[at])) w.push_back(static_cast<char>(b[at++]));
        return w;
    };
    pictor::types::DecodedImage img;
    std::size_t depth = 3;
    const std::string magic = word();
    if (magic == "P6") {
        img.width = static_cast<std::uint32_t>(std::stoul(word()));
        img.height = static_cast<std::uint32_t>(std::stoul(word()));
        if (word() != "255") return std::nullopt;
    } else if (magic == "P7") {
        for (std::string key = word(); key != "ENDHDR"; key = word()) {
            if (key.empty()) return std::nullopt;
            const std::string value = word();
            if (key == "WIDTH") img.width = static_cast<std::uint32_t>(std::stoul(value));
            if (key == "HEIGHT") img.height = static_cast<std::uint32_t>(std::stoul(value));
            if (key == "DEPTH") depth = std::stoul(value);
            if (key == "MAXVAL" && value != "255") return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    ++at;
    const std::size_t n = std::size_t{img.width} * img.height * depth;
    if ((depth != 3 && depth != 4) || b.size() < at + n) return std::nullopt;
    img.pixels.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
    img.mode = depth == 4 ? pictor::types::ImageMode::Rgba8 : pictor::types::ImageMode::Rgb8;
    img.color_type = depth == 4 ? pictor::types::ColorType::Rgba8 : pictor::types::ColorType::Rgb8;
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "noop") return 0;
    if (cmd == "make" && argc == 5) {
        const auto image = photo_like(std::atoi(argv[2]), std::atoi(argv[3]));
        auto gif = pictor::encode_default(image, pictor::types::ImageFormat::Gif);
        if (!gif) return fail(gif.error().to_string());
        return write_all(argv[4], *gif) ? 0 : fail("write failed");
    }
    if ((cmd == "decode" || cmd == "resave") && argc == 4) {
        const Bytes in = read_all(argv[2]);
        auto decoded = pictor::decode(in);
        if (!decoded) return fail(decoded.error().to_string());
        if (cmd == "decode") return write_all(argv[3], Bytes(decoded->image.pixels.begin(), decoded->image.pixels.end())) ? 0 : fail("write failed");
        auto gif = pictor::encode_default(decoded->image, pictor::types::ImageFormat::Gif);
        if (!gif) return fail(gif.error().to_string());
        return write_all(argv[3], *gif) ? 0 : fail("write failed");
    }
    if (cmd == "save-pnm" && argc == 4) {
        const auto image = read_pnm(read_all(argv[2]));
        if (!image) return fail("not a binary PPM or PAM of 8-bit samples");
        auto gif = pictor::encode_default(*image, pictor::types::ImageFormat::Gif);
        if (!gif) return fail(gif.error().to_string());
        return write_all(argv[3], *gif) ? 0 : fail("write failed");
    }
    return fail("usage: bench_gif_bench noop | decode IN OUT | resave IN OUT | make W H OUT | save-pnm IN OUT");
}
