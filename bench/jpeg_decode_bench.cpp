// JPEG decoding of one file, timed inside the process: the parse and the reconstruction
// as the decode dispatch runs them, without the file read.
//   bench_jpeg_decode_bench FILE REPEATS
// prints the best time in seconds, the decoded size and the peak resident memory in KiB.
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/codecs/jpeg/decode/parser.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE REPEATS\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int repeats = std::stoi(argv[2]);
    std::size_t decoded = 0;
    bool ok = true;
    const double t = bench::best_seconds(repeats, [&] {
        auto info = pictor::codecs::jpeg::decode::parser::parse_jpeg(bytes);
        if (!info) {
            ok = false;
            return;
        }
        auto img = pictor::codecs::jpeg::decode::implementation::reconstruct_image(*info, bytes, nullptr);
        if (!img) {
            ok = false;
            return;
        }
        decoded = img->pixels.size();
    });
    if (!ok) {
        std::fprintf(stderr, "decode failed\n");
        return 1;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%.6f %zu %ld\n", t, decoded, ru.ru_maxrss);
    return 0;
}
