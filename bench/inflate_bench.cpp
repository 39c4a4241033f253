// Inflate speed against Python's zlib.decompress on the same streams.
//
//   bench_inflate_bench [REPEATS]
//
// Makes a few MB of image-like data (filtered RGB scanlines of a smooth, noisy picture)
// and of text, compresses each with Python's zlib at levels 1, 6 and 9, times
// zlib.decompress in Python (best of REPEATS) and the library's inflater on the same
// bytes (best of REPEATS), and prints MB/s of output for both and the ratio
// ours / zlib (below 1.0: faster than zlib; the goal is at most 1.5).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "pictor/codecs/compression/inflate.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole file as raw bytes through the stream buffer, so no text translation happens; it
// loads the compressed stream the Python script wrote.
Bytes read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
// Writes the raw input where the Python script can read it, since the baseline runs in a separate
// process.
void write_file(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Filtered scanlines of a 1400 x 1000 RGB picture: smooth gradients, soft shapes, noise;
// rows filtered with Sub or Paeth as an encoder might choose.
Bytes image_rows() {
    // Three bytes per pixel give a stride of 4200, and each output row gets one extra filter byte,
    // so the result is (4200 + 1) * 1000 = 4,201,000 bytes.
    const std::size_t w = 1400, h = 1000, stride = w * 3;
    // A fixed seed makes every run compress the same bytes, so times stay comparable between runs.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 3.0);
    Bytes img(stride * h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < 3; ++c) {
                // The sine's frequency differs per channel (0.004, 0.006, 0.008), so the channels
                // are not copies of each other. The centre of 128 plus swings up to 70 + 40 plus
                // the noise can leave 0..255, which is why the value is clamped below.
                const double v = 128 + 70 * std::sin(x * (0.004 + 0.002 * c) + y * 0.003) +
                                 40 * std::cos((x + 2 * y) * 0.011) + noise(rng);
                img[y * stride + x * 3 + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
    Bytes out;
    out.reserve((stride + 1) * h);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* cur = &img[y * stride];
        // Row 0 has no row above it, so the above and upper-left predictors read as 0 there.
        const std::uint8_t* prev = y ? &img[(y - 1) * stride] : nullptr;
        // Rows 0, 3, 6 and so on use Sub (type 1); all other rows use Paeth (type 4). The type
        // byte leads each row, as in PNG.
        const int filter = y % 3 == 0 ? 1 : 4;
        out.push_back(static_cast<std::uint8_t>(filter));
        for (std::size_t i = 0; i < stride; ++i) {
            // a is the same channel one pixel to the left, b is the byte above and cc is the byte
            // above-left. For the first pixel (i < 3), the left and upper-left bytes count as 0.
            const int a = i >= 3 ? cur[i - 3] : 0, b = prev ? prev[i] : 0, cc = (prev && i >= 3) ? prev[i - 3] : 0;
            int pred = a;
            if (filter == 4) {
                // Paeth picks the neighbour closest to a + b - cc, and ties prefer a, then b. For
                // example, a=10, b=20, cc=15 gives p=15 with pa=5, pb=5 and pc=0, so cc is chosen.
                const int p = a + b - cc, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - cc);
                pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : cc);
            }
            // The difference wraps modulo 256 through the uint8 cast, as PNG filtering requires.
            out.push_back(static_cast<std::uint8_t>(cur[i] - pred));
        }
    }
    return out;
}

Bytes text_data() {
    static const char* words[] = {"the", "of", "and", "to", "in", "is", "was", "that", "for", "on", "with", "as",
                                  "compression", "window", "literal", "distance", "huffman", "stream", "block",
                                  "checksum", "a", "by", "this", "be", "are", "from", "or", "which", "it"};
    std::mt19937 rng(3);
    std::string s;
    // The loop stops only once 4,000,000 characters are reached, so the text can overshoot by one
    // word and its separator.
    while (s.size() < 4'000'000) {
        s += words[rng() % (sizeof(words) / sizeof(*words))];
        // About one word in twelve ends a sentence with ".\n" instead of a space.
        s += (rng() % 12 == 0) ? ".\n" : " ";
    }
    return Bytes(s.begin(), s.end());
}

// The script takes the raw path, the level, the repeat count and the output path. It saves the
// compressed stream so the C++ side inflates exactly the bytes zlib timed, then prints its best
// seconds to stdout.
const char* kPython = R"PY(
import sys, time, zlib
raw = open(sys.argv[1], "rb").read()
level, repeats, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
z = zlib.compress(raw, level)
open(out, "wb").write(z)
best = 1e9
for _ in range(repeats):
    t = time.perf_counter(); zlib.decompress(z); best = min(best, time.perf_counter() - t)
print(best)
)PY";

}  // namespace

int main(int argc, char** argv) {
    // The default is 7 repeats. A zero, negative or non-numeric argument becomes 1, because atoi
    // returns 0 and max raises it to 1.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // The process id in the directory name keeps concurrent runs from sharing files.
    const auto dir = std::filesystem::temp_directory_path() / ("inflate_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto script = dir / "zlib_time.py";
    {
        // The inner scope closes the stream, so the script is flushed to disk before python3 reads
        // it.
        std::ofstream f(script);
        f << kPython;
    }
    struct Input {
        const char* name;
        Bytes raw;
    };
    const Input inputs[] = {{"image rows", image_rows()}, {"text", text_data()}};
    std::printf("%-11s %5s %10s %10s %12s %12s %8s\n", "data", "level", "raw MB", "zlib MB", "zlib MB/s",
                "ours MB/s", "ratio");
    double worst = 0;
    for (const auto& in : inputs) {
        const auto raw_path = dir / "raw.bin";
        write_file(raw_path, in.raw);
        for (int level : {1, 6, 9}) {
            const auto z_path = dir / "z.bin";
            const auto out_path = dir / "time.txt";
            // The paths are quoted, and the script's stdout goes to time.txt, which is read back
            // below.
            const std::string cmd = "python3 \"" + script.string() + "\" \"" + raw_path.string() + "\" " +
                                    std::to_string(level) + " " + std::to_string(repeats) + " \"" + z_path.string() +
                                    "\" > \"" + out_path.string() + "\"";
            // A nonzero status, from a missing python3 or a failing script, ends the benchmark.
            if (std::system(cmd.c_str()) != 0) {
                std::fprintf(stderr, "python3 with zlib is needed for the baseline\n");
                return 1;
            }
            double zlib_s = 0;
            {
                std::ifstream t(out_path);
                t >> zlib_s;
            }
            const Bytes z = read_file(z_path);
            double best = 1e9;
            for (int r = 0; r < repeats; ++r) {
                const auto t0 = std::chrono::steady_clock::now();
                // The output limit is the known raw size, so a correct stream fits exactly.
                auto got = pictor::codecs::compression::deflate::decompress_zlib_with_limit_and_token(
                    z, in.raw.size(), nullptr);
                const auto t1 = std::chrono::steady_clock::now();
                // Each repeat is checked byte for byte against the raw input. The check comes
                // after t1, so it is not timed.
                if (!got || got->bytes != in.raw) {
                    std::fprintf(stderr, "inflate gave a wrong result\n");
                    return 1;
                }
                // Keeping the best run matches the Python side, which also keeps its minimum.
                best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
            }
            // Megabytes are decimal and count decompressed output, so both MB/s columns measure
            // output speed.
            const double mb = in.raw.size() / 1e6;
            // For example, 0.010 s here against 0.008 s for zlib gives 1.25, which is within the
            // 1.5 goal.
            const double ratio = best / zlib_s;
            // The worst ratio is the largest over all six runs (two inputs times three levels).
            worst = std::max(worst, ratio);
            std::printf("%-11s %5d %10.2f %10.2f %12.1f %12.1f %8.2f\n", in.name, level, mb, z.size() / 1e6,
                        mb / zlib_s, mb / best, ratio);
        }
    }
    std::printf("time ratio ours / Python zlib.decompress (worst case): %.2f (goal: at most 1.5)\n", worst);
    std::filesystem::remove_all(dir);
    return 0;
}
