// What the codec tests share and write without the library: images built from raw pixels,
// byte-order fields of byte vectors, files, and the command-line tools the suites use as
// black-box oracles.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "pictor/types.hpp"

namespace pictor_test {

using Bytes = std::vector<std::uint8_t>;

// `n` bytes of a fixed pseudo-random sequence (the same for a seed on every run).
inline Bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// ---- images ---------------------------------------------------------------------------

// An image of `mode` and size over the given pixel bytes, unvalidated (a refusal test may
// hand in a buffer of the wrong length).
inline pictor::types::DecodedImage image_of(pictor::types::ImageMode mode, std::uint32_t w, std::uint32_t h,
                                            Bytes pixels) {
    pictor::types::DecodedImage img;
    img.mode = mode;
    img.color_type = pictor::types::color_type_for(mode);
    img.width = w;
    img.height = h;
    img.pixels.assign(pixels.begin(), pixels.end());
    return img;
}

// ---- fields in a byte order -----------------------------------------------------------
// Readers go through `at`, so a field past the end fails the test instead of reading stray
// memory.

inline std::uint16_t read_le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

inline std::uint32_t read_le32(const Bytes& b, std::size_t at) {
    return read_le16(b, at) | std::uint32_t{read_le16(b, at + 2)} << 16;
}

inline std::uint32_t read_be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) | (std::uint32_t{b.at(at + 2)} << 8) |
           std::uint32_t{b.at(at + 3)};
}

inline void append_le16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void append_le24(Bytes& out, std::uint32_t v) {
    append_le16(out, v);
    out.push_back(static_cast<std::uint8_t>(v >> 16));
}

inline void append_le32(Bytes& out, std::uint32_t v) {
    append_le16(out, v);
    append_le16(out, v >> 16);
}

inline void append_be16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

inline void append_be32(Bytes& out, std::uint32_t v) {
    append_be16(out, v >> 16);
    append_be16(out, v);
}

// ---- files and external tools ---------------------------------------------------------

inline bool have_tool(const char* name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// A path in the test temporary directory that no other test process uses at the same
// time (suites of several trees may run at once on one machine).
inline std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
}

// Whether the whole buffer reached the file.
inline bool write_file(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(f);
}

inline Bytes read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct RunResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

inline RunResult run(const std::string& cmd) {
    RunResult r;
    FILE* p = ::popen(("{ " + cmd + " ; } 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    r.status = ::pclose(p);
    return r;
}

}  // namespace pictor_test
