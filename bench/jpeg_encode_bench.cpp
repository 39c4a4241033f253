// JPEG encode of an RGB image read from a binary PPM, timed inside the process (start-up and
// file reading excluded). Used by jpeg_encode_bench.py, which times the peers the same way.
//
//     bench_jpeg_encode_bench <in.ppm> <quality> <repeats> [<out.jpg>]
//
// Prints one line per run with its seconds, then "bytes N" and "peak_kib N".
#include <sys/resource.h>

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
