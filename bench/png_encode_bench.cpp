// Benchmark helper for the PNG writer; driven by bench/png_encode_bench.py, which
// compares the compressed image data with Python's zlib on the same filtered rows.
//
//   png_encode_bench run OUT_PNG OUT_FILTERED REPEATS
//       saves a deterministic photo-like 4000x3000 RGB image with the default options
//       REPEATS times, writes the file to OUT_PNG and the filtered rows it compressed
//       (inflated back from its IDAT chunks) to OUT_FILTERED, and prints
//       "<file bytes> <IDAT bytes> <best seconds>"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "pictor/codecs/compression/inflate.hpp"
#include "pictor/codecs/png/encode.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kWidth = 4000, kHeight = 3000;

pictor::types::DecodedImage photo_like() {
    std::mt19937 rng(1234);
    pictor::types::DecodedImage img;
    img.width = kWidth;
    img.height = kHeight;
    img.mode = pictor::types::ImageMode::Rgb8;
    img.color_type = pictor::types::ColorType::Rgb8;
    img.pixels.resize(std::size_t{kWidth} * kHeight * 3);
    for (std::size_t y = 0; y < kHeight; ++y) {
        for (std::size_t x = 0; x < kWidth; ++x) {
            const double fx = static_cast<double>(x) / kWidth, fy = static_cast<double>(y) / kHeight;
            // Smooth shading, a few soft shapes and sensor-like noise.
            const double base = 110 + 60 * std::sin(fx * 5.1 + fy * 2.3) + 40 * std::cos(fy * 7.7 - fx * 1.9);
            const double v = base + (((x / 400 + y / 300) % 3 == 0) ? 25 : 0);
            const int noise = static_cast<int>(rng() % 9) - 4;
            std::uint8_t* px = &img.pixels[(y * kWidth + x) * 3];
            px[0] = static_cast<std::uint8_t>(std::clamp(v * 1.05 + noise, 0.0, 255.0));
            px[1] = static_cast<std::uint8_t>(std::clamp(v * 0.9 + noise + 10, 0.0, 255.0));
            px[2] = static_cast<std::uint8_t>(std::clamp(v * 0.7 + noise + 30, 0.0, 255.0));
        }
    }
    return img;
}

// The joined IDAT payloads of a file the writer produced.
Bytes idat_of(const Bytes& png) {
    Bytes z;
    for (std::size_t p = 8; p + 12 <= png.size();) {
        const std::size_t n = std::size_t{png[p]} << 24 | png[p + 1] << 16 | png[p + 2] << 8 | png[p + 3];
        if (std::string(png.begin() + static_cast<std::ptrdiff_t>(p + 4), png.begin() + static_cast<std::ptrdiff_t>(p + 8)) == "IDAT") {
            z.insert(z.end(), png.begin() + static_cast<std::ptrdiff_t>(p + 8),
                     png.begin() + static_cast<std::ptrdiff_t>(p + 8 + n));
        }
        p += 12 + n;
    }
    return z;
}

void write_file(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) != "run") {
        std::cerr << "usage: png_encode_bench run OUT_PNG OUT_FILTERED REPEATS\n";
        return 2;
    }
    const int repeats = std::max(1, std::atoi(argv[4]));
    const pictor::types::DecodedImage img = photo_like();
    Bytes file;
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = pictor::codecs::png::encode::encode(img, {});
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r) {
            std::cerr << "encode failed: " << r.error().debug_string() << "\n";
            return 1;
        }
        best = std::min(best, s);
        file = std::move(*r);
    }
    const Bytes idat = idat_of(file);
    auto filtered = pictor::codecs::compression::deflate::decompress_zlib_with_limit_and_token(idat, ~0ull, nullptr);
    if (!filtered) {
        std::cerr << "inflate failed: " << filtered.error().debug_string() << "\n";
        return 1;
    }
    write_file(argv[2], file);
    write_file(argv[3], filtered->bytes);
    std::printf("%zu %zu %.6f\n", file.size(), idat.size(), best);
    return 0;
}
