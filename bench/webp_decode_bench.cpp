// Lossless WebP decode time of one file, for bench/webp_decode_bench.py.
//
//   bench_webp_decode_bench FILE [REPEATS]
//
// Reads the file once, decodes it REPEATS times (default 1) through the WebP decode path and
// prints one line per decode: "decode_ms <milliseconds> cpu_ms <milliseconds>" (wall-clock
// time, then the thread's processor time, which a shared, loaded machine disturbs less), then
// "peak_rss_kb <kilobytes>" of the whole process. A failed decode prints the error and exits with status 1.
#include <sys/resource.h>
#include <time.h>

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
    auto thread_cpu_ms = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return 1e3 * static_cast<double>(ts.tv_sec) + 1e-6 * static_cast<double>(ts.tv_nsec);
    };
    std::size_t checksum = 0;
    for (int i = 0; i < repeats; ++i) {
        const double c0 = thread_cpu_ms();
        const auto t0 = std::chrono::steady_clock::now();
        auto r = pictor::codecs::webp::decode::decode(bytes, nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = thread_cpu_ms();
        if (!r) {
            std::cerr << "decode failed: " << r.error() << "\n";
            return 1;
        }
        checksum += r->pixels[r->pixels.size() / 2];
        std::printf("decode_ms %.3f cpu_ms %.3f\n", std::chrono::duration<double, std::milli>(t1 - t0).count(),
                    c1 - c0);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_kb %ld\n", usage.ru_maxrss);
    std::fprintf(stderr, "checksum %zu\n", checksum);
    return 0;
}
