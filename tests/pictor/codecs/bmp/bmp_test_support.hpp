// Helpers for the BMP tests, and the ICO tests built on them: a small bitmap-file builder,
// netpbm readers for the committed fixtures, a flattened view of located codec errors and
// the error tables written with it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <expected>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"
#include "tests/pictor/test_support.hpp"

namespace bmp_test {

using pictor::codecs::error::CodecError;
using pictor_test::Bytes;
using pictor_test::read_file;

inline void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2, 0);
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A file with an info header of `header_size` bytes (>= 40), the optional bit masks at 54
// (inside a larger header, or right after a 40-byte one), a colour table of 4-byte entries
// given as 0xRRGGBB, then `pixels` at the pixel data offset.
struct BmpLayout {
    std::uint32_t header_size = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bit_count = 24;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;
    std::vector<std::uint32_t> masks{};  // red, green, blue[, alpha]
    std::vector<std::uint32_t> table{};  // 0xRRGGBB
    Bytes pixels{};
};

inline Bytes build_bmp(const BmpLayout& s) {
    Bytes b(14 + s.header_size, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 14, s.header_size);
    put32(b, 18, static_cast<std::uint32_t>(s.width));
    put32(b, 22, static_cast<std::uint32_t>(s.height));
    put16(b, 26, 1);
    put16(b, 28, s.bit_count);
    put32(b, 30, s.compression);
    put32(b, 46, s.colours_used);
    for (std::size_t i = 0; i < s.masks.size(); ++i) put32(b, 54 + 4 * i, s.masks[i]);
    b.resize(std::max<std::size_t>(b.size(), 14 + s.header_size));
    for (std::uint32_t c : s.table) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
        b.push_back(static_cast<std::uint8_t>(c >> 16));
        b.push_back(0);
    }
    put32(b, 10, static_cast<std::uint32_t>(b.size()));
    append(b, s.pixels);
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    return b;
}

// A netpbm image (P1 bits, P5 grey or P6 RGB, maxval 255).
struct Pnm {
    std::uint32_t width = 0, height = 0;
    bool bits = false;  // P1: one byte per pixel here, 1 = black
    Bytes samples;      // P6: RGB triples; P5: grey bytes; P1: one 0/1 byte per pixel
};

inline Pnm read_pnm(const std::string& path) {
    const Bytes raw = read_file(path);
    std::size_t pos = 0;
    auto token = [&] {
        while (pos < raw.size()) {
            if (raw[pos] == '#') {
                while (pos < raw.size() && raw[pos] != '\n') ++pos;
            } else if (std::isspace(raw[pos])) {
                ++pos;
            } else {
                break;
            }
        }
        std::string t;
        while (pos < raw.size() && !std::isspace(raw[pos])) t.push_back(static_cast<char>(raw[pos++]));
        return t;
    };
    Pnm p;
    const std::string magic = token();
    p.width = static_cast<std::uint32_t>(std::stoul(token()));
    p.height = static_cast<std::uint32_t>(std::stoul(token()));
    if (magic == "P6" || magic == "P5") {
        token();  // maxval
        ++pos;
        p.samples.assign(raw.begin() + static_cast<std::ptrdiff_t>(pos), raw.end());
    } else if (magic == "P1") {
        p.bits = true;
        for (std::uint32_t i = 0; i < p.width * p.height; ++i) p.samples.push_back(token() == "1" ? 1 : 0);
    }
    return p;
}

// A located error flattened: the innermost error's kind, message and minimum, with the
// outermost location (absent: offset ~0 and empty identity).
struct Flat {
    CodecError::Kind kind;
    std::string message;
    std::uint64_t offset;
    std::string identity;
    std::uint64_t minimum;
    bool operator==(const Flat&) const = default;
};

inline Flat flatten(const CodecError& e) {
    const CodecError& in = e.innermost();
    Flat f{in.kind(), in.message(), ~0ull, "", in.kind() == CodecError::Kind::NeedMore ? in.minimum() : 0};
    if (e.is_at()) {
        f.offset = e.offset();
        f.identity = std::string(e.identity());
    }
    return f;
}

inline std::ostream& operator<<(std::ostream& os, const Flat& f) {
    return os << "{kind " << static_cast<int>(f.kind) << ", \"" << f.message << "\", offset " << f.offset << ", "
              << f.identity << ", minimum " << f.minimum << "}";
}

// The value of a result that must succeed (a default one, the failure recorded, when not).
template <class T>
T success_of(std::expected<T, CodecError> r) {
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().debug_string());
    return r ? std::move(*r) : T{};
}

// The error of a result that must fail, flattened (an empty Flat, the success recorded, when not).
template <class Result>
Flat failure_of(const Result& r) {
    EXPECT_FALSE(r.has_value());
    return r ? Flat{} : flatten(r.error());
}

// One row of an error table: a file and the located error it must give.
struct FailureCase {
    const char* name;
    Bytes file;
    Flat want;
};

// Copies of one good file, each changed by an edit, for the rows of an error table.
struct Edits {
    const Bytes& good;
    template <class Edit>
    Bytes operator()(Edit edit) const {
        Bytes b = good;
        edit(b);
        return b;
    }
};

// Every row of the table fails with the error it names.
template <class MustFail>
void expect_failures(std::span<const FailureCase> cases, MustFail must_fail) {
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(must_fail(c.file), c.want);
    }
}

// Inspection of a whole still-image file agrees with its decode on format, size and mode, and
// reports one complete, unanimated frame.
inline void expect_info_of_decode(const pictor::types::ImageInfo& info, const pictor::types::DecodedImage& img,
                                  pictor::types::ImageFormat format) {
    EXPECT_EQ(info.format, format);
    EXPECT_EQ(info.width, img.width);
    EXPECT_EQ(info.height, img.height);
    EXPECT_EQ(info.mode, img.mode);
    EXPECT_EQ(info.frame_count, 1u);
    EXPECT_FALSE(info.animated);
    EXPECT_TRUE(info.complete);
}

}  // namespace bmp_test
