// JPEG decoding of one file, timed inside the process: the parse and the reconstruction
// as the decode dispatch runs them, without the file read.
//   bench_jpeg_decode_bench FILE REPEATS [generic]
// (`generic`: the whole-plane path alone, to compare the direct paths with it)
// prints the best time in seconds (the decoded image released outside the timing), the decoded size and the peak resident memory in KiB.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/codecs/jpeg/decode/parser.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE REPEATS [generic]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int repeats = std::stoi(argv[2]);
    using pictor::codecs::jpeg::decode::implementation::BaselinePaths;
    const BaselinePaths paths = argc > 3 && std::string(argv[3]) == "generic" ? BaselinePaths::generic_only
                                                                               : BaselinePaths::direct_then_generic;
    std::size_t decoded = 0;
    bool ok = true;
    // Only the decode is timed: the image is released after the clock stops, as the peers'
    // results are (imdecode's array outlives its timing; djpeg streams its rows out).
    double t = 1e300;
    for (int r = 0; r < repeats && ok; ++r) {
        std::optional<pictor::types::DecodedImage> kept;
        const auto t0 = std::chrono::steady_clock::now();
        auto info = pictor::codecs::jpeg::decode::parser::parse_jpeg(bytes);
        if (info) {
            auto img = pictor::codecs::jpeg::decode::implementation::reconstruct_image(*info, bytes, nullptr, paths);
            if (img) kept = std::move(*img);
        }
        t = std::min(t, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        ok = kept.has_value();
        if (ok) decoded = kept->pixels.size();
    }
    if (!ok) {
        std::fprintf(stderr, "decode failed\n");
        return 1;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%.6f %zu %ld\n", t, decoded, ru.ru_maxrss);
    return 0;
}
