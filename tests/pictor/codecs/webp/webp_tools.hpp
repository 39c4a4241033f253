// The Debian webp tools as black-box oracles for the decoder tests: dwebp decodes a file to
// RGBA bytes, cwebp encodes a PAM picture, webpmux adds metadata chunks. Files live in a
// per-process temporary directory.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pictor/codecs/webp/decode.hpp"
#include "tests/pictor/test_support.hpp"

namespace webp_test {

using Bytes = std::vector<std::uint8_t>;

inline bool have_webp_tools() {
    return pictor_test::have_tool("cwebp") && pictor_test::have_tool("dwebp") && pictor_test::have_tool("webpmux");
}

inline std::filesystem::path scratch(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / ("vellum_webp_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

inline std::string quoted(const std::filesystem::path& p) {
    std::string out(1, '\'');
    out.append(p.string());
    out.push_back('\'');
    return out;
}

// RGBA bytes of a PAM file (depth 3 or 4); empty when it is not one.
inline Bytes pam_rgba(const Bytes& pam, std::uint32_t* w = nullptr, std::uint32_t* h = nullptr) {
    const std::string text(pam.begin(), pam.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(pam.size(), 200)));
    const auto end = text.find("ENDHDR\n");
    if (end == std::string::npos) return {};
    unsigned width = 0, height = 0, depth = 0;
    auto field = [&](const char* key) {
        const auto at = text.find(key);
        return at == std::string::npos ? 0u : static_cast<unsigned>(std::stoul(text.substr(at + std::string(key).size())));
    };
    width = field("WIDTH ");
    height = field("HEIGHT ");
    depth = field("DEPTH ");
    if (w) *w = width;
    if (h) *h = height;
    Bytes out;
    const std::size_t start = end + 7;
    const std::size_t n = std::size_t{width} * height;
    if (pam.size() < start + n * depth || (depth != 3 && depth != 4)) return {};
    for (std::size_t i = 0; i < n; ++i) {
        for (unsigned c = 0; c < 3; ++c) out.push_back(pam[start + i * depth + c]);
        out.push_back(depth == 4 ? pam[start + i * depth + 3] : 255);
    }
    return out;
}

inline Bytes rgba_pam(std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
    const std::string header = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                               "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), rgba.begin(), rgba.end());
    return out;
}

// dwebp's RGBA pixels for a file; absent when dwebp refuses it.
inline std::optional<Bytes> dwebp_rgba(const Bytes& file, const std::string& tag = "d") {
    const auto in = scratch(tag + ".webp");
    const auto out = scratch(tag + ".pam");
    pictor_test::write_file(in, file);
    std::filesystem::remove(out);
    const auto r = pictor_test::run("dwebp -quiet " + quoted(in) + " -pam -o " + quoted(out));
    if (r.status != 0) return std::nullopt;
    Bytes px = pam_rgba(pictor_test::read_file(out));
    if (px.empty()) return std::nullopt;
    return px;
}

// cwebp's file for an RGBA picture with the given options.
inline Bytes cwebp(std::uint32_t w, std::uint32_t h, const Bytes& rgba, const std::string& options,
                   const std::string& tag = "c") {
    const auto in = scratch(tag + ".pam");
    const auto out = scratch(tag + ".webp");
    pictor_test::write_file(in, rgba_pam(w, h, rgba));
    std::filesystem::remove(out);
    const auto r = pictor_test::run("cwebp -quiet " + options + " " + quoted(in) + " -o " + quoted(out));
    if (r.status != 0) return {};
    return pictor_test::read_file(out);
}

// Our decode as RGBA bytes (alpha 255 for an RGB result); absent on failure.
inline std::optional<Bytes> our_rgba(const Bytes& file) {
    auto r = pictor::codecs::webp::decode::decode(file, nullptr);
    if (!r) return std::nullopt;
    if (r->mode == pictor::types::ImageMode::Rgba8) return Bytes(r->pixels.begin(), r->pixels.end());
    Bytes out;
    for (std::size_t i = 0; i + 2 < r->pixels.size(); i += 3) {
        out.insert(out.end(), {r->pixels[i], r->pixels[i + 1], r->pixels[i + 2], 255});
    }
    return out;
}

// Whether a decoded RGBA result equals `want` in every alpha byte and in the colour of every
// pixel that is not fully transparent (the lossless encoder keeps no colour under alpha 0).
inline ::testing::AssertionResult same_visible_rgba(const std::optional<Bytes>& got, const Bytes& want) {
    if (!got) return ::testing::AssertionFailure() << "no decode";
    if (got->size() != want.size()) return ::testing::AssertionFailure() << "size " << got->size();
    for (std::size_t i = 0; i + 3 < want.size(); i += 4) {
        const bool differs = (*got)[i + 3] != want[i + 3] ||
                             (want[i + 3] != 0 && ((*got)[i] != want[i] || (*got)[i + 1] != want[i + 1] ||
                                                   (*got)[i + 2] != want[i + 2]));
        if (differs) return ::testing::AssertionFailure() << "pixel " << i / 4 << " differs";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace webp_test
