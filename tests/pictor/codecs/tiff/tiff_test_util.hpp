// Helpers shared by the TIFF suites: building small TIFF files by hand, and running the
// Debian's TIFF and netpbm command-line tools as black-box oracles on temporary files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "tests/pictor/test_support.hpp"

namespace tiff_test {

using pictor_test::Bytes;

// Appends in the file's byte order.
inline void put16(Bytes& b, std::uint16_t v, bool be = false) {
    be ? pictor_test::append_be16(b, v) : pictor_test::append_le16(b, v);
}
inline void put32(Bytes& b, std::uint32_t v, bool be = false) {
    be ? pictor_test::append_be32(b, v) : pictor_test::append_le32(b, v);
}
inline void set32(Bytes& b, std::size_t at, std::uint32_t v, bool be = false) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (be ? 24 - 8 * i : 8 * i));
}

// One IFD entry as written by TiffBuilder: inline when its value fits in 4 bytes,
// otherwise placed in the file's data area (or already there, at `placed`).
struct Field {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    Bytes value;  // count x size bytes in the file's byte order
    std::optional<std::uint32_t> placed = std::nullopt;
};

// Builds a classic TIFF: header, data blobs, then the IFD (or several: `directory`
// writes the fields given so far as one and starts the next).
class TiffBuilder {
public:
    explicit TiffBuilder(bool big_endian = false) : be_(big_endian) {
        file_ = {static_cast<std::uint8_t>(be_ ? 'M' : 'I'), static_cast<std::uint8_t>(be_ ? 'M' : 'I')};
        put16(file_, 42, be_);
        put32(file_, 0, be_);
    }
    bool big_endian() const { return be_; }
    // Appends raw bytes to the file and returns their offset (kept even).
    std::uint32_t blob(const Bytes& b) {
        if (file_.size() & 1) file_.push_back(0);
        const auto at = static_cast<std::uint32_t>(file_.size());
        file_.insert(file_.end(), b.begin(), b.end());
        return at;
    }
    void shorts(std::uint16_t tag, std::vector<std::uint16_t> v) {
        Bytes b;
        for (auto x : v) put16(b, x, be_);
        fields_.push_back({tag, 3, static_cast<std::uint32_t>(v.size()), b});
    }
    void longs(std::uint16_t tag, std::vector<std::uint32_t> v) {
        Bytes b;
        for (auto x : v) put32(b, x, be_);
        fields_.push_back({tag, 4, static_cast<std::uint32_t>(v.size()), b});
    }
    void raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes value) {
        fields_.push_back({tag, type, count, std::move(value)});
    }
    // A field whose value already lies in the file at `offset`.
    void placed(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t offset) {
        fields_.push_back({tag, type, count, {}, offset});
    }
    // Writes the fields given since the last directory as an IFD (entries in the order
    // given, next-IFD word 0) and returns its offset; the header is left as it is.
    std::uint32_t directory() {
        std::vector<std::uint32_t> offsets;
        for (auto& f : fields_) offsets.push_back(f.placed ? *f.placed : f.value.size() > 4 ? blob(f.value) : 0);
        if (file_.size() & 1) file_.push_back(0);
        const auto ifd = static_cast<std::uint32_t>(file_.size());
        put16(file_, static_cast<std::uint16_t>(fields_.size()), be_);
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const auto& f = fields_[i];
            put16(file_, f.tag, be_);
            put16(file_, f.type, be_);
            put32(file_, f.count, be_);
            if (f.placed || f.value.size() > 4) {
                put32(file_, offsets[i], be_);
            } else {
                Bytes v = f.value;
                v.resize(4, 0);
                file_.insert(file_.end(), v.begin(), v.end());
            }
        }
        put32(file_, 0, be_);
        fields_.clear();
        return ifd;
    }
    // Points the directory at `ifd` (its table of `entries`) on to `next`.
    void link(std::uint32_t ifd, std::uint32_t next) {
        const std::uint32_t entries = be_ ? (std::uint32_t{file_[ifd]} << 8 | file_[ifd + 1])
                                          : (std::uint32_t{file_[ifd + 1]} << 8 | file_[ifd]);
        set32(file_, ifd + 2 + 12 * entries, next, be_);
    }
    // Points the header at the first directory.
    void first(std::uint32_t ifd) { set32(file_, 4, ifd, be_); }
    const Bytes& bytes() const { return file_; }

    // Writes the IFD and points the header at it.
    Bytes finish(std::uint32_t next_ifd = 0) {
        const std::uint32_t ifd = directory();
        link(ifd, next_ifd);
        first(ifd);
        ifd_offset_ = ifd;
        return file_;
    }
    std::uint32_t ifd_offset() const { return ifd_offset_; }

private:
    bool be_;
    Bytes file_;
    std::vector<Field> fields_;
    std::uint32_t ifd_offset_ = 0;
};

// ---- external tools -------------------------------------------------------------------

using pictor_test::have_tool;
using pictor_test::read_file;
using pictor_test::run;
using pictor_test::RunResult;
using pictor_test::write_file;

inline std::filesystem::path temp_dir() {
    static const std::filesystem::path dir = [] {
        auto base = std::filesystem::path(testing::TempDir());
        std::string templ = (base / "pictor_tiff_XXXXXX").string();
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        const char* made = ::mkdtemp(buf.data());
        return std::filesystem::path(made ? made : base.string());
    }();
    return dir;
}

inline std::string path_arg(const std::filesystem::path& p) {
    std::string s(1, '\'');
    s.append(p.string());
    s.push_back('\'');
    return s;
}

// Deterministic pseudo-random bytes with some runs, so every compression has work to do.
inline Bytes pattern(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::uint32_t s = seed * 2654435761u + 12345;
    for (std::size_t i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        b[i] = ((i / 7) % 3 == 0) ? static_cast<std::uint8_t>(i / 13) : static_cast<std::uint8_t>(s >> 16);
    }
    return b;
}

// What a decoder must make of pixels of `channels` 8-bit samples whose last is associated
// alpha: each colour c at alpha a > 0 becomes c x 255 / a rounded half up, at most 255; at
// alpha 0, 0. (Computed in doubles: c x 255 / a is at least 1 / 510 away from any other
// half, far more than a double's error, so the rounding is exact.)
inline Bytes straight_from_associated(Bytes pixels, std::size_t channels) {
    for (std::size_t i = 0; i + channels <= pixels.size(); i += channels) {
        const double a = pixels[i + channels - 1];
        for (std::size_t k = 0; k + 1 < channels; ++k) {
            const double v = a == 0 ? 0.0 : std::min(255.0, std::floor(pixels[i + k] * 255.0 / a + 0.5));
            pixels[i + k] = static_cast<std::uint8_t>(v);
        }
    }
    return pixels;
}

// Little-endian two's-complement samples of `bytes` each (1, 2 or 4) as 32-bit
// little-endian integers of the same values.
inline Bytes sign_extended(const Bytes& samples, std::size_t bytes) {
    Bytes out;
    for (std::size_t i = 0; i + bytes <= samples.size(); i += bytes) {
        const bool negative = (samples[i + bytes - 1] & 0x80) != 0;
        for (std::size_t k = 0; k < 4; ++k) out.push_back(k < bytes ? samples[i + k] : (negative ? 0xFF : 0x00));
    }
    return out;
}

inline std::string message_of(const pictor::codecs::error::CodecError& e) {
    return e.innermost().message();
}

}  // namespace tiff_test
