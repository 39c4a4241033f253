// Progressive JPEG, timed inside the process (start-up and file reading excluded):
//   bench_jpeg_progressive_bench decode FILE REPEATS
//       prints the best decode time in seconds, the decoded size and the peak RSS in KiB;
//   bench_jpeg_progressive_bench encode PPM QUALITY REPEATS [OUT]
//       prints the best progressive encode time in seconds, the file size and the peak RSS,
//       and writes the file to OUT when given.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "pictor/codecs/jpeg/decode/parser.hpp"
#include "pictor/codecs/jpeg/decode/progressive.hpp"
#include "pictor/codecs/jpeg/encode/front.hpp"

namespace {

// ru_maxrss is the process's peak resident size so far, so it covers the whole run, including the
// file buffers, not only the timed part.
long peak_kib() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// The file is read once before timing, so only the parse and the reconstruction fall inside the
// timed lambda.
int decode(const char* path, int repeats) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t decoded = 0;
    bool ok = true;
    const double t = bench::best_seconds(repeats, [&] {
        auto info = pictor::codecs::jpeg::decode::parser::parse_jpeg(bytes);
        // When parsing fails, its error becomes the result, so img holds no image and the run
        // counts as failed.
        auto img = info ? pictor::codecs::jpeg::decode::progressive::progressive_reconstruct(*info, bytes, nullptr)
                        : std::unexpected(info.error());
        // ok latches: after any failed run it stays false, even if later runs succeed.
        ok = ok && img.has_value();
        // decoded keeps the pixel byte count from the latest successful run.
        if (img) decoded = img->pixels.size();
    });
    if (!ok) {
        std::fprintf(stderr, "decode failed\n");
        return 1;
    }
    std::printf("%.6f %zu %ld\n", t, decoded, peak_kib());
    return 0;
}

int encode(const char* path, int quality, int repeats, const char* out_path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    unsigned width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    // get() consumes the single whitespace byte after maxval, so the binary pixel data starts
    // exactly at the next read.
    in.get();
    // Only 8-bit binary P6 with non-zero sizes is accepted.
    if (magic != "P6" || maxval != 255 || width == 0 || height == 0) {
        std::fprintf(stderr, "expected a binary 8-bit PPM\n");
        return 2;
    }
    pictor::types::DecodedImage image;
    image.width = width;
    image.height = height;
    image.mode = pictor::types::ImageMode::Rgb8;
    image.color_type = pictor::types::ColorType::Rgb8;
    // Multiplying in size_t keeps width * height * 3 from overflowing 32-bit unsigned for large
    // images.
    image.pixels.resize(std::size_t{width} * height * 3);
    in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    pictor::codecs::jpeg::encode::JpegEncodeOptions options;
    options.quality = static_cast<std::uint8_t>(quality);
    // Apart from quality, turning on progressive is the only change from the default options.
    options.progressive = true;
    std::vector<std::uint8_t> last;
    bool ok = true;
    const double t = bench::best_seconds(repeats, [&] {
        auto out = pictor::codecs::jpeg::encode::encode_with_token(image, options, nullptr);
        ok = ok && out.has_value();
        // last holds the output of the latest successful run; it is what gets written to OUT and
        // whose size is printed.
        if (out) last = std::move(*out);
    });
    if (!ok) {
        std::fprintf(stderr, "encode failed\n");
        return 1;
    }
    if (out_path != nullptr) {
        std::ofstream f(out_path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(last.size()));
    }
    std::printf("%.6f %zu %ld\n", t, last.size(), peak_kib());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // With no arguments, mode is empty, and control falls through to the usage message.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "decode" && argc >= 4) return decode(argv[2], std::atoi(argv[3]));
    // OUT is optional as the sixth argument; without it, nullptr skips writing the file.
    if (mode == "encode" && argc >= 5) return encode(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argc > 5 ? argv[5] : nullptr);
    std::fprintf(stderr, "usage: %s decode FILE REPEATS | encode PPM QUALITY REPEATS [OUT]\n", argv[0]);
    // Exit code 2 marks usage or input-format errors, and 1 marks a failed codec run.
    return 2;
}
