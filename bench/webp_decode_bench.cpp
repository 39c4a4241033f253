// Lossless WebP decode time of one file, for bench/webp_decode_bench.py.
//
//   bench_webp_decode_bench FILE [REPEATS]
//
// Reads the file once, decodes it REPEATS times (default 1) through the WebP decode path and
// prints one line per decode: "decode_ms <milliseconds>", then "peak_rss_kb <kilobytes>" of
// the whole process. A failed decode prints the error and exits with status 1.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "pictor/codecs/webp/decode.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [REPEATS]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    std::ifstream f(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t checksum = 0;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = pictor::codecs::webp::decode::decode(bytes, nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        if (!r) {
            std::cerr << "decode failed: " << r.error() << "\n";
            return 1;
        }
        checksum += r->pixels[r->pixels.size() / 2];
        std::printf("decode_ms %.3f\n", std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_kb %ld\n", usage.ru_maxrss);
    std::fprintf(stderr, "checksum %zu\n", checksum);
    return 0;
}
