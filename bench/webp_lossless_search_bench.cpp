// The two tile searches of the lossless WebP encoder on their own: the predictor mode search and
// the cross-colour multiplier search, over a picture given as a PAM file (RGB or RGBA), after
// the transforms the encoder picks for it ahead of them (subtract-green where chosen). Times
// each search, best of the repeats, on one thread, and prints a digest of the mode and
// multiplier images so that two builds can be seen to choose alike.
//
//   bench_webp_lossless_search_bench PICTURE.pam [repeats]
//
// A 12 MP picture as the encode benchmark makes it:
//   python3 bench/webp_lossless_encode_bench.py --make-source photo /tmp/photo.pam
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/encode/vp8l/analysis.hpp"
#include "pictor/codecs/webp/encode/vp8l/cross_color.hpp"
#include "pictor/codecs/webp/encode/vp8l/palette.hpp"
#include "pictor/codecs/webp/encode/vp8l/predictor.hpp"

namespace vp8l = pictor::codecs::webp::encode::vp8l;
using pictor::codecs::webp::encode::Unchecked;

namespace {

// One picture's pixels packed as ARGB words, alpha in the top byte, row after row; argb holds
// width * height entries once read_pam succeeds.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};

// Reads the whole file, takes WIDTH, HEIGHT and DEPTH from the header lines before "ENDHDR\n" and
// ignores any other header line. The samples start right after those 7 characters. With DEPTH 3,
// bytes 10, 20, 30 become 0xFF0A141E, so alpha is opaque; with DEPTH 4 the fourth byte is the
// alpha.
bool read_pam(const char* path, Picture& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::size_t end = data.find("ENDHDR\n");
    if (end == std::string::npos) return false;
    unsigned depth = 0;
    std::size_t at = 0;
    // Each pass takes one header line and moves past its newline; the scan stops once it reaches
    // the start of the ENDHDR line.
    while (at < end) {
        const std::size_t nl = data.find('\n', at);
        const std::string line = data.substr(at, nl - at);
        if (line.rfind("WIDTH ", 0) == 0) out.width = static_cast<std::uint32_t>(std::stoul(line.substr(6)));
        if (line.rfind("HEIGHT ", 0) == 0) out.height = static_cast<std::uint32_t>(std::stoul(line.substr(7)));
        if (line.rfind("DEPTH ", 0) == 0) depth = static_cast<unsigned>(std::stoul(line.substr(6)));
        at = nl + 1;
    }
    const std::size_t n = std::size_t{out.width} * out.height;
    const auto* px = reinterpret_cast<const unsigned char*>(data.data() + end + 7);
    // The check fails for a depth other than 3 or 4, for zero pixels, or when fewer sample bytes
    // than width * height * depth follow the header; extra trailing bytes are allowed.
    if ((depth != 3 && depth != 4) || n == 0 || data.size() < end + 7 + n * depth) return false;
    out.argb.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = px + i * depth;
        const std::uint32_t a = depth == 4 ? p[3] : 255;
        out.argb[i] = a << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
    return true;
}

// Uses the FNV-1a 64-bit offset basis and prime, but folds in one 32-bit word per step rather than
// one byte. Because the result depends on the order of the words, two runs print the same digest
// only when they produce the same sequence.
std::uint64_t digest(const std::vector<std::uint32_t>& v) {
    std::uint64_t h = 1469598103934665603ULL;
    for (const std::uint32_t w : v) h = (h ^ w) * 1099511628211ULL;
    return h;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PICTURE.pam [repeats]\n", argv[0]);
        return 2;
    }
    Picture pic;
    if (!read_pam(argv[1], pic)) {
        std::fprintf(stderr, "cannot read %s as an RGB or RGBA PAM\n", argv[1]);
        return 2;
    }
    // A repeats value of zero or less skips the loop, so the times print as 1e30 and the digests
    // as 0.
    const int repeats = argc > 2 ? std::stoi(argv[2]) : 3;
    // Only the transform kind and the tile bits are used from the choice. Both searches run with
    // those tile bits, whatever kind was chosen.
    const auto choice = vp8l::choose_transforms(std::span<const std::uint32_t>(pic.argb), pic.width, pic.height,
                                                Unchecked{});
    if (!choice) return 1;
    const bool green = choice->kind == vp8l::LosslessTransformKind::SubtractGreen ||
                       choice->kind == vp8l::LosslessTransformKind::SubtractGreenPredictor;
    // Subtract-green is applied once, outside the timing, so every repeat starts from the same
    // pixels.
    if (green && !vp8l::subtract_green(std::span<std::uint32_t>(pic.argb), Unchecked{})) return 1;
    std::printf("%u x %u, tile bits %u, subtract-green %s\n", pic.width, pic.height, choice->transform_bits,
                green ? "yes" : "no");
    double best_predictor = 1e30, best_cross = 1e30;
    std::uint64_t modes_digest = 0, multipliers_digest = 0, pixels_digest = 0;
    for (int r = 0; r < repeats; ++r) {
        // Each round works on a fresh copy of the pixels. The predictor step rewrites px in place,
        // and the cross-colour search then runs on its residuals, so the two steps must stay in
        // this order.
        std::vector<std::uint32_t> px = pic.argb;
        vp8l::predictor::PredictorScratch scratch;
        auto t0 = std::chrono::steady_clock::now();
        if (!vp8l::predictor::select_and_apply(std::span<std::uint32_t>(px), pic.width, pic.height,
                                               choice->transform_bits, scratch, Unchecked{})) {
            return 1;
        }
        best_predictor = std::min(best_predictor, seconds_since(t0));
        std::vector<std::uint32_t> multipliers;
        t0 = std::chrono::steady_clock::now();
        if (!vp8l::cross_color::select_and_apply(std::span<std::uint32_t>(px), pic.width, pic.height,
                                                 choice->transform_bits, multipliers, Unchecked{})) {
            return 1;
        }
        best_cross = std::min(best_cross, seconds_since(t0));
        // These values are overwritten every round, so the printed digests come from the last
        // repeat only.
        modes_digest = digest(scratch.modes);
        multipliers_digest = digest(multipliers);
        pixels_digest = digest(px);
    }
    std::printf("predictor search   %8.3f s  modes %016llx\n", best_predictor,
                static_cast<unsigned long long>(modes_digest));
    std::printf("cross-colour search %7.3f s  multipliers %016llx  residuals %016llx\n", best_cross,
                static_cast<unsigned long long>(multipliers_digest), static_cast<unsigned long long>(pixels_digest));
    return 0;
}
