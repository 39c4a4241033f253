// PNG decode speed on a 4000 x 3000 RGB photo-like image.
//
//   bench_png_decode_bench [REPEATS]
//
// Generates a smooth, noisy RGB picture, has netpbm's pnmtopng (an independent encoder,
// zlib inside) write it as a PNG, checks that the decoder returns exactly the picture, and
// prints the best decode time and megapixels per second; with --interlace also an Adam7
// version of the same picture.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "pictor/codecs/png/decode.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
// The image is 12,000,000 pixels, or 36,000,000 bytes of RGB.
constexpr std::size_t kW = 4000, kH = 3000;

Bytes photo() {
    Bytes img(kW * kH * 3);
    // A fixed seed reproduces the same picture each time, which the byte-for-byte comparison after
    // decoding relies on.
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 2.5);
    for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t x = 0; x < kW; ++x) {
            // sky stays within 0..1, and the cosine of x bends its horizontal bands.
            const double sky = 0.5 + 0.5 * std::sin(y * 0.0021 + std::cos(x * 0.0013) * 1.7);
            const double hills = std::sin(x * 0.0047 + y * 0.0009) * std::cos(y * 0.0031 - x * 0.0007);
            for (std::size_t c = 0; c < 3; ++c) {
                // Per channel (c = 0, 1, 2), the sky weight rises (0.7, 0.85, 1.0) while the hills
                // weight falls (1.0, 0.7, 0.4). The noise tails can leave 0..255, hence the clamp.
                const double v = 40 + 150 * sky * (0.7 + 0.15 * c) + 45 * hills * (1.0 - 0.3 * c) + noise(rng);
                img[(y * kW + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    return img;
}

Bytes read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 5;
    bool interlace = false;
    // Any argument other than --interlace is read as the repeat count, and the last one wins. A
    // non-numeric value becomes 1 through atoi and max.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--interlace") == 0) interlace = true;
        else repeats = std::max(1, std::atoi(argv[i]));
    }
    // The process id keeps concurrent runs from sharing temporary files.
    const auto dir = std::filesystem::temp_directory_path() / ("png_decode_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const Bytes img = photo();
    {
        std::ofstream f(dir / "in.ppm", std::ios::binary);
        // The P6 header with maxval 255 gives pnmtopng 8-bit RGB in the same row-major layout as
        // img, so the decoded pixels can equal img.
        const std::string header = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
        f.write(header.data(), static_cast<std::streamsize>(header.size()));
        f.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    }
    std::printf("%-10s %10s %12s %12s\n", "file", "PNG MB", "best ms", "MP/s");
    // The plain file is always made; the Adam7 file is made only when --interlace was given.
    for (bool il : {false, true}) {
        if (il && !interlace) continue;
        const auto png = dir / (il ? "adam7.png" : "plain.png");
        const std::string cmd = std::string("pnmtopng ") + (il ? "-interlace " : "") + "\"" + (dir / "in.ppm").string() +
                                "\" > \"" + png.string() + "\" 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "netpbm's pnmtopng is needed to make the test file\n");
            return 1;
        }
        const Bytes file = read_file(png);
        double best = 1e9;
        for (int r = 0; r < repeats; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            auto got = pictor::codecs::png::decode::decode(file, nullptr);
            const auto t1 = std::chrono::steady_clock::now();
            // The whole pixel vector must equal the source, so the decoder must return tightly
            // packed RGB8 rows. The comparison comes after t1 and is not timed.
            if (!got || got->image.pixels != img) {
                std::fprintf(stderr, "decode gave a wrong result\n");
                return 1;
            }
            best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
        }
        // MP/s is 12 megapixels divided by the best time, so a best of 0.1 s prints 120.0.
        std::printf("%-10s %10.2f %12.1f %12.1f\n", il ? "adam7" : "plain", file.size() / 1e6, best * 1e3,
                    kW * kH / 1e6 / best);
    }
    // Removing the directory deletes the PPM and the PNGs made for this run.
    std::filesystem::remove_all(dir);
    return 0;
}
