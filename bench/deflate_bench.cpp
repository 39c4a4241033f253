// Benchmark helper for the zlib encoder (target bench_deflate_bench); driven by
// bench/deflate_bench.py, which compares it with Python's zlib at the same level.
//
//   deflate_bench gen photo|flat|text|compressed PATH     writes a deterministic test input
//   deflate_bench run PATH ROW_LENGTH LEVEL REPEATS OUT
//       compresses PATH (rows of ROW_LENGTH bytes) REPEATS times, writes the stream
//       to OUT and prints "<compressed bytes> <best seconds> <peak RSS growth in bytes>"
//       (the growth of the process's peak resident set over the encoder calls, the
//       input being already loaded)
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

#include "pictor/codecs/compression/deflate.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kWidth = 4000, kHeight = 3000;

// Scanlines of an RGB image as a PNG writer hands them to zlib: a filter byte, then
// the row with the Sub filter applied (each byte minus the one three to its left).
Bytes filtered_rows(const Bytes& rgb) {
    const std::size_t stride = kWidth * 3;
    Bytes out;
    out.reserve((stride + 1) * kHeight);
    for (std::size_t y = 0; y < kHeight; ++y) {
        const std::uint8_t* row = rgb.data() + y * stride;
        out.push_back(1);
        for (std::size_t i = 0; i < stride; ++i) out.push_back(static_cast<std::uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0)));
    }
    return out;
}

Bytes photo_like() {
    std::mt19937 rng(1234);
    Bytes rgb(kWidth * kHeight * 3);
    for (std::size_t y = 0; y < kHeight; ++y) {
        for (std::size_t x = 0; x < kWidth; ++x) {
            const double fx = static_cast<double>(x) / kWidth, fy = static_cast<double>(y) / kHeight;
            // Smooth shading, a few soft shapes and sensor-like noise.
            const double base = 110 + 60 * std::sin(fx * 5.1 + fy * 2.3) + 40 * std::cos(fy * 7.7 - fx * 1.9);
            const double shape = ((x / 400 + y / 300) % 3 == 0) ? 25 : 0;
            const int noise = static_cast<int>(rng() % 9) - 4;
            const double v = base + shape;
            std::uint8_t* px = &rgb[(y * kWidth + x) * 3];
            px[0] = static_cast<std::uint8_t>(std::clamp(v * 1.05 + noise, 0.0, 255.0));
            px[1] = static_cast<std::uint8_t>(std::clamp(v * 0.9 + noise + 10, 0.0, 255.0));
            px[2] = static_cast<std::uint8_t>(std::clamp(v * 0.7 + noise + 30, 0.0, 255.0));
        }
    }
    return filtered_rows(rgb);
}

Bytes flat_colour() {
    Bytes rgb(kWidth * kHeight * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 120;
        rgb[i + 2] = 40;
    }
    return filtered_rows(rgb);
}

// About 24 MB of word text with Zipf-like word frequencies and punctuation.
Bytes text() {
    std::mt19937 rng(99);
    std::vector<std::string> words;
    const char* syll[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "pe", "da", "an", "or", "is", "el", "um"};
    for (int i = 0; i < 5000; ++i) {
        std::string w;
        const int n = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < n; ++k) w += syll[rng() % 15];
        words.push_back(w);
    }
    std::vector<double> weights(words.size());
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    Bytes out;
    const std::size_t target = 24u << 20;
    std::size_t in_sentence = 0;
    while (out.size() < target) {
        const std::string& w = words[pick(rng)];
        out.insert(out.end(), w.begin(), w.end());
        if (++in_sentence > 6 + rng() % 12) {
            out.push_back('.');
            out.push_back(rng() % 5 == 0 ? '\n' : ' ');
            in_sentence = 0;
        } else {
            out.push_back(rng() % 9 == 0 ? ',' : ' ');
            if (out.back() == ',') out.push_back(' ');
        }
    }
    out.resize(target);
    return out;
}

// Already-compressed data: 24 MB of bytes with no structure (as a JPEG's entropy-coded
// data or a zip member look to a match finder).
Bytes compressed_like() {
    std::mt19937_64 rng(4242);
    Bytes out(24u << 20);
    for (std::size_t i = 0; i + 8 <= out.size(); i += 8) {
        const std::uint64_t v = rng();
        for (int k = 0; k < 8; ++k) out[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    return out;
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in bytes; 0 where unknown.
std::uint64_t status_bytes(const std::string& field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
    }
    return 0;
}

// Resets the peak resident set to the current one (Linux), so that the peak measured
// afterwards belongs to what runs next, not to loading the input.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "gen" && argc == 4) {
        const std::string kind = argv[2];
        Bytes data = kind == "photo" ? photo_like() : kind == "flat" ? flat_colour() : kind == "text"       ? text()
                     : kind == "compressed" ? compressed_like()
                                            : Bytes{};
        if (data.empty()) {
            std::cerr << "unknown kind " << kind << "\n";
            return 2;
        }
        write_file(argv[3], data);
        return 0;
    }
    if (mode == "run" && argc == 7) {
        const Bytes in = read_file(argv[2]);
        reset_peak_rss();
        const std::uint64_t rss_before = status_bytes("VmRSS");
        const std::uint64_t row_length = std::strtoull(argv[3], nullptr, 10);
        const int level = std::atoi(argv[4]);
        const int repeats = std::max(1, std::atoi(argv[5]));
        double best = 1e30;
        Bytes out;
        for (int r = 0; r < repeats; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            auto z = pictor::codecs::compression::deflate::compress_zlib_png_repeated(
                in, row_length, in.size() / row_length, static_cast<std::uint8_t>(level));
            const auto t1 = std::chrono::steady_clock::now();
            if (!z) {
                std::cerr << "compression failed: " << z.error() << "\n";
                return 1;
            }
            best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
            out = std::move(*z);
        }
        const std::uint64_t rss_grown = status_bytes("VmHWM") - rss_before;
        write_file(argv[6], out);
        std::printf("%zu %.6f %llu\n", out.size(), best, static_cast<unsigned long long>(rss_grown));
        return 0;
    }
    std::cerr << "usage: deflate_bench gen photo|flat|text|compressed PATH | run PATH ROW_LENGTH LEVEL REPEATS OUT\n";
    return 2;
}
