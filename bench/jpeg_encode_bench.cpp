// JPEG encode of an image read from a binary PPM, timed inside the process (start-up and
// file reading excluded). Used by jpeg_encode_bench.py, which times the peers the same way.
//
//     bench_jpeg_encode_bench <in.ppm> <quality> <repeats> [<out.jpg> [<layout>]]
//
// layout: 420 (default), 422, 444 (RGB with that subsampling), grey (the PPM's pixels as
// grey by the JPEG luma weights) or cmyk (R, G, B and their mean as C, M, Y, K).
// Prints one line per run with its seconds, then "bytes N" and "peak_kib N".
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pictor/codecs/jpeg/encode/front.hpp"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: bench_jpeg_encode_bench <in.ppm> <quality> <repeats> [<out.jpg>]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string magic;
    unsigned width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || width == 0 || height == 0) {
        std::cerr << "expected a binary 8-bit PPM\n";
        return 2;
    }
    pictor::types::DecodedImage image;
    image.width = width;
    image.height = height;
    image.mode = pictor::types::ImageMode::Rgb8;
    image.color_type = pictor::types::ColorType::Rgb8;
    image.pixels.resize(std::size_t{width} * height * 3);
    in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    if (!in) {
        std::cerr << "short PPM\n";
        return 2;
    }
    pictor::codecs::jpeg::encode::JpegEncodeOptions options;
    options.quality = static_cast<std::uint8_t>(std::atoi(argv[2]));
    const std::string layout = argc > 5 ? argv[5] : "420";
    using pictor::codecs::jpeg::encode::JpegSubsampling;
    if (layout == "422") options.subsampling = JpegSubsampling::Yuv422;
    if (layout == "444") options.subsampling = JpegSubsampling::Yuv444;
    if (layout == "grey" || layout == "cmyk") {
        const std::size_t n = std::size_t{width} * height;
        const bool grey = layout == "grey";
        std::vector<std::uint8_t> pixels(n * (grey ? 1 : 4));
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned r = image.pixels[3 * i], g = image.pixels[3 * i + 1], b = image.pixels[3 * i + 2];
            if (grey) {
                pixels[i] = static_cast<std::uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
            } else {
                const std::uint8_t cmyk[4] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                              static_cast<std::uint8_t>(b), static_cast<std::uint8_t>((r + g + b) / 3)};
                std::copy(cmyk, cmyk + 4, pixels.begin() + static_cast<std::ptrdiff_t>(4 * i));
            }
        }
        image.mode = grey ? pictor::types::ImageMode::L8 : pictor::types::ImageMode::Cmyk8;
        image.color_type = pictor::types::color_type_for(image.mode);
        image.pixels.assign(pixels.begin(), pixels.end());
    }
    const int repeats = std::atoi(argv[3]);
    std::vector<std::uint8_t> last;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        auto out = pictor::codecs::jpeg::encode::encode_with_token(image, options, nullptr);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!out) {
            std::cerr << out.error() << "\n";
            return 1;
        }
        std::printf("%.6f\n", s);
        last = std::move(*out);
    }
    if (argc > 4) {
        std::ofstream f(argv[4], std::ios::binary);
        f.write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(last.size()));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("bytes %zu\npeak_kib %ld\n", last.size(), usage.ru_maxrss);
    return 0;
}
