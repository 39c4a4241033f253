// The command-line GIF reader of the test oracles, as a black box: a GIF file's first image
// as RGB samples and, when asked, its transparency mask.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "pictor/types.hpp"
#include "tests/pictor/test_support.hpp"

namespace gif_test {

struct Pnm {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // three samples a pixel, 0..255
};

// P4, P5 or P6 with maxval 255 (P4: 1 is black), spread to RGB.
inline std::optional<Pnm> parse_pnm(const std::vector<std::uint8_t>& b) {
    std::size_t at = 0;
    const auto token = [&]() -> std::string {
        while (at < b.size() && (std::isspace(b[at]) || b[at] == '#')) {
            if (b[at] == '#') {
                while (at < b.size() && b[at] != '\n') ++at;
            } else {
                ++at;
            }
        }
        std::string t;
        while (at < b.size() && !std::isspace(b[at])) t.push_back(static_cast<char>(b[at++]));
        return t;
    };
    const std::string magic = token();
    Pnm p;
    p.width = static_cast<std::uint32_t>(std::stoul(token()));
    p.height = static_cast<std::uint32_t>(std::stoul(token()));
    if (magic != "P4" && token() != "255") return std::nullopt;
    ++at;  // the one whitespace byte before the samples
    const std::size_t n = std::size_t{p.width} * p.height;
    p.rgb.reserve(3 * n);
    if (magic == "P4") {
        const std::size_t row = (p.width + 7) / 8;
        if (b.size() < at + row * p.height) return std::nullopt;
        for (std::uint32_t y = 0; y < p.height; ++y) {
            for (std::uint32_t x = 0; x < p.width; ++x) {
                const bool black = (b[at + y * row + x / 8] >> (7 - x % 8)) & 1;
                p.rgb.insert(p.rgb.end(), 3, black ? 0 : 255);
            }
        }
    } else if (magic == "P5") {
        if (b.size() < at + n) return std::nullopt;
        for (std::size_t i = 0; i < n; ++i) p.rgb.insert(p.rgb.end(), 3, b[at + i]);
    } else if (magic == "P6") {
        if (b.size() < at + 3 * n) return std::nullopt;
        p.rgb.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 3 * n));
    } else {
        return std::nullopt;
    }
    return p;
}

// A scratch file named after the test process, removed by the caller's scope.
inline std::filesystem::path scratch_path(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("vellum_gif_" + std::to_string(::getpid()) + "_" + name);
}

// The oracle's reading of the file's first image; with `alpha`, the mask too (255 opaque).
inline std::optional<Pnm> oracle_decode(const std::vector<std::uint8_t>& gif, std::vector<std::uint8_t>* alpha = nullptr) {
    const auto in = scratch_path("in.gif"), out = scratch_path("out.pnm"), mask = scratch_path("alpha.pnm");
    if (!pictor_test::write_file(in, gif)) return std::nullopt;
    std::string cmd = "giftopnm ";
    if (alpha) cmd += "-alphaout=" + mask.string() + " ";
    cmd += in.string() + " > " + out.string();
    const auto r = pictor_test::run(cmd);
    std::optional<Pnm> p;
    if (r.status == 0) p = parse_pnm(pictor_test::read_file(out));
    if (p && alpha) {
        auto m = parse_pnm(pictor_test::read_file(mask));
        if (!m) return std::nullopt;
        alpha->clear();
        for (std::size_t i = 0; i < m->rgb.size(); i += 3) alpha->push_back(m->rgb[i]);
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    std::filesystem::remove(mask);
    return p;
}

// Our image as RGB samples (L8 spread, P8 through its palette) and its alpha (255 opaque).
inline std::vector<std::uint8_t> rgb_of(const pictor::types::DecodedImage& img, std::vector<std::uint8_t>* alpha = nullptr) {
    std::vector<std::uint8_t> rgb;
    if (alpha) alpha->clear();
    for (std::uint8_t v : img.pixels) {
        if (img.mode == pictor::types::ImageMode::P8) {
            rgb.insert(rgb.end(), img.palette->rgb.begin() + 3 * v, img.palette->rgb.begin() + 3 * v + 3);
            if (alpha) alpha->push_back(v < img.palette->alpha.size() ? img.palette->alpha[v] : 255);
        } else {
            rgb.insert(rgb.end(), 3, v);
            if (alpha) alpha->push_back(255);
        }
    }
    return rgb;
}

}  // namespace gif_test
