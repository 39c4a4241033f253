// Peak memory of a hostile lossless WebP stream that uses the most prefix-code groups a stream
// can name: a 1024 x 1024 image whose 4 x 4 blocks each take their own group (65,536 groups),
// every group with a 2,328-symbol green code (colour cache of 2,048 entries) of 11- and 12-bit
// codes, three 256-symbol colour codes and a 40-symbol distance code; then the pixels, coded
// with them. With --codes-only the stream ends right after the codes. With --twice the image
// is 2048 rows high and every group serves one block in the upper half and one in the lower
// half, so without the table budget all 65,536 groups would be alive at mid-height.
//
//   bench_webp_hostile_groups_bench [--codes-only | --twice]
//
// Prints the file size, the decode's answer, the time and the peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "pictor/codecs/webp/decode.hpp"
#include "tests/pictor/codecs/webp/webp_test_writer.hpp"

using namespace webp_test;

namespace {

// Code lengths `first` x l1 then `second` x l2, written with one literal and repeats of it.
std::vector<ClSymbol> runs(std::uint32_t l1, std::uint32_t n1, std::uint32_t l2, std::uint32_t n2) {
    std::vector<ClSymbol> seq;
    for (auto [l, n] : {std::pair{l1, n1}, std::pair{l2, n2}}) {
        seq.push_back({l});
        std::uint32_t left = n - 1;
        while (left >= 3) {
            const std::uint32_t r = std::min<std::uint32_t>(6, left);
            if (left - r > 0 && left - r < 3) {
                seq.push_back({16, 0});  // 3, keeping a tail of at least 3
                left -= 3;
                continue;
            }
            seq.push_back({16, r - 3});
            left -= r;
        }
        for (; left > 0; --left) seq.push_back({l});
    }
    return seq;
}

}  // namespace

int main(int argc, char** argv) {
    const bool codes_only = argc > 1 && std::string(argv[1]) == "--codes-only";
    const bool twice = argc > 1 && std::string(argv[1]) == "--twice";
    const std::uint32_t w = 1024, h = twice ? 2048 : 1024;
    BitWriter bw;
    write_header(bw, w, h, false);
    bw.put(0, 1);   // no transform
    bw.put(1, 1);   // colour cache
    bw.put(11, 4);  // of 2048 entries
    bw.put(1, 1);   // meta codes
    bw.put(0, 3);   // 4 x 4 blocks: 256 x 256 of them
    std::vector<std::uint32_t> groups;
    for (std::uint32_t b = 0; b < (w / 4) * (h / 4); ++b) {
        const std::uint32_t i = b % 65536;
        groups.push_back((i & 0xFF00) << 8 | (i & 0xFF) << 8);
    }
    write_image(bw, literals(groups), false);
    std::array<std::uint16_t, 19> cl{};
    cl[16] = 2;
    cl[8] = 2;
    cl[5] = 3;
    cl[6] = 3;
    cl[11] = 3;
    cl[12] = 3;
    const auto green = runs(11, 1768, 12, 560);   // 2328 symbols, complete
    const auto colour = runs(8, 128, 8, 128);      // 256 symbols of 8 bits
    const auto distance = runs(5, 24, 6, 16);      // 40 symbols, complete
    for (std::uint32_t g = 0; g < 65536; ++g) {
        write_normal_code(bw, cl, green);
        for (int k = 0; k < 3; ++k) write_normal_code(bw, cl, colour);
        write_normal_code(bw, cl, distance);
    }
    if (!codes_only) {
        std::vector<std::uint16_t> green_lengths(2328, 12);
        std::fill_n(green_lengths.begin(), 1768, 11);
        const Code g = Code::from_lengths(green_lengths);
        const Code c = Code::from_lengths(std::vector<std::uint16_t>(256, 8));
        for (std::uint32_t i = 0; i < w * h; ++i) {
            g.write(bw, (i * 7) & 0xFF);
            c.write(bw, i & 0xFF);
            c.write(bw, (i >> 8) & 0xFF);
            c.write(bw, 255);
        }
    }
    const Bytes file = lossless_file(bw.bytes());
    std::printf("file %.1f MB\n", file.size() / 1e6);
    const auto t0 = std::chrono::steady_clock::now();
    auto r = pictor::codecs::webp::decode::decode(file, nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    if (r) std::printf("decoded %ux%u\n", r->width, r->height);
    else std::cout << "decode: " << r.error() << "\n";
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("time %.0f ms, peak RSS %.1f MiB\n", std::chrono::duration<double, std::milli>(t1 - t0).count(),
                usage.ru_maxrss / 1024.0);
    return 0;
}
