// The BMP and TIFF encoders alone (target bench_bmp_tiff_encoder_bench), without the
// Python save path around them: 5000 x 5000 pixels of RGB, RGBA and L from memory
// to an encoded file in memory. Prints the best of REPEATS runs per case in
// milliseconds; bench/bmp_tiff_encode_bench.py times the whole save and OpenCV's
// imencode on the same work.
//
//   bmp_tiff_encoder_bench [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pictor/codecs/bmp/encode.hpp"
#include "pictor/codecs/tiff/encode.hpp"
#include "pictor/types.hpp"

namespace {

using pictor::types::DecodedImage;
using pictor::types::ImageMode;
constexpr std::uint32_t kSide = 5000;

DecodedImage image(ImageMode mode, std::uint32_t channels) {
    DecodedImage img;
    img.mode = mode;
    img.color_type = pictor::types::color_type_for(mode);
    img.width = kSide;
    img.height = kSide;
    img.pixels.resize(static_cast<std::size_t>(kSide) * kSide * channels);
    std::uint32_t s = 12345;
    for (auto& b : img.pixels) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(s >> 24);
    }
    return img;
}

template <class F>
double best_ms(int repeats, F&& f) {
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!f()) {
            std::fprintf(stderr, "encoding failed\n");
            std::exit(1);
        }
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    struct Case {
        const char* name;
        ImageMode mode;
        std::uint32_t channels;
    };
    for (const Case c : {Case{"RGB", ImageMode::Rgb8, 3}, Case{"RGBA", ImageMode::Rgba8, 4}, Case{"L", ImageMode::L8, 1}}) {
        const DecodedImage img = image(c.mode, c.channels);
        const double bmp = best_ms(repeats, [&] { return pictor::codecs::bmp::encode::encode(img).has_value(); });
        const double tiff = best_ms(repeats, [&] {
            return pictor::codecs::tiff::encode::encode(img, std::nullopt, std::nullopt).has_value();
        });
        std::printf("%-5s BMP encode %8.1f ms   TIFF encode %8.1f ms\n", c.name, bmp, tiff);
    }
    return 0;
}
