// Exact streams of inputs large and varied enough to reach what small fixtures do not:
// many blocks, the tables' slides past 65,274 bytes, matches at the farthest distance,
// rows of one or two bytes (so that the finders hash and seed near the end of the
// input), and long runs. Each stream is pinned by its 64-bit FNV-1a digest, taken
// from the encoder that built the whole token list before writing any block and kept
// its positions in 64-bit tables: the block-by-block writer must reproduce it byte
// for byte at every level, and level 6 with the TIFF block bound too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "pictor/codecs/compression/deflate.hpp"
#include "pictor/codecs/compression/zlib_ng.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// Segments of random bytes, copies from up to 40,000 bytes back (so that matches
// cross the farthest distance and the tables' slides), runs, and a small alphabet.
Bytes mixed(std::size_t n, std::uint64_t seed) {
    Rng r{seed * 0x9E3779B97F4A7C15ull + 1};
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
        const std::uint64_t kind = r.next() % 4;
        const std::size_t len = 1 + r.next() % 600;
        for (std::size_t i = 0; i < len && out.size() < n; ++i) {
            switch (kind) {
                case 0: out.push_back(static_cast<std::uint8_t>(r.next())); break;
                case 1: {
                    if (out.size() < 8) { out.push_back(7); break; }
                    const std::size_t back = 1 + (r.next() % std::min<std::size_t>(out.size(), 40000));
                    const std::size_t from = out.size() - back;
                    for (std::size_t k = 0; k < len && out.size() < n; ++k) out.push_back(out[from + k]);
                    i = len;
                    break;
                }
                case 2: out.push_back(static_cast<std::uint8_t>(len)); break;
                default: out.push_back(static_cast<std::uint8_t>('a' + r.next() % 5)); break;
            }
        }
    }
    return out;
}

std::uint64_t fnv1a(const Bytes& b) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t x : b) {
        h ^= x;
        h *= 0x100000001b3ull;
    }
    return h;
}

struct Pin {
    const char* name;
    std::size_t n;
    std::uint64_t seed;  // 0: n bytes of 0x5A
    std::uint64_t row_length;
    std::array<std::uint64_t, 11> digests;  // levels 0 to 9, then level 6 with blocks of 16,383 tokens
};

const Pin kPins[] = {
    {"1 byte", 1, 3, 1,
     {0x0b8895ad83be6754ull, 0x3bfba7be7ce8915dull, 0x141189652f5c7eaeull, 0x141189652f5c7eaeull,
      0x141189652f5c7eaeull, 0x141189652f5c7eaeull, 0xc44f06c8d30246b0ull, 0x7aa482037a8cc98aull,
      0x7aa482037a8cc98aull, 0x7aa482037a8cc98aull, 0xc44f06c8d30246b0ull}},
    {"2 bytes in rows of 1", 2, 4, 1,
     {0xa31a0b8b0811716dull, 0x2ea937ed0141d403ull, 0xa0efa29e6c995cdaull, 0xa0efa29e6c995cdaull,
      0xa0efa29e6c995cdaull, 0xa0efa29e6c995cdaull, 0xf82642f0073fec04ull, 0x6403c6a971a40a26ull,
      0x6403c6a971a40a26ull, 0x6403c6a971a40a26ull, 0xf82642f0073fec04ull}},
    {"3 bytes in rows of 1", 3, 5, 1,
     {0x59458b6a44b4c3f0ull, 0x5a04a06638d5ed58ull, 0x858c2bc6e8b12aebull, 0x858c2bc6e8b12aebull,
      0x858c2bc6e8b12aebull, 0x858c2bc6e8b12aebull, 0x7e8a78772e45ba0dull, 0xdb45f1f54fe4ca47ull,
      0xdb45f1f54fe4ca47ull, 0xdb45f1f54fe4ca47ull, 0x7e8a78772e45ba0dull}},
    {"5 bytes in rows of 1", 5, 6, 1,
     {0x78fb346825df9016ull, 0xb2a8eb749a48d234ull, 0xefe9f7cb80b918c7ull, 0xefe9f7cb80b918c7ull,
      0xefe9f7cb80b918c7ull, 0xefe9f7cb80b918c7ull, 0x0d017287883d4cb9ull, 0x180f050a5199ab9bull,
      0x180f050a5199ab9bull, 0x180f050a5199ab9bull, 0x0d017287883d4cb9ull}},
    {"263 bytes in rows of 1", 263, 7, 1,
     {0xce19a7bcc31605f1ull, 0xbe9084999853fdbcull, 0x21f6204f54a6be22ull, 0x21f6204f54a6be22ull,
      0x21f6204f54a6be22ull, 0x21f6204f54a6be22ull, 0xeb9af5d14b49a350ull, 0x804c71e4227593ceull,
      0x804c71e4227593ceull, 0x804c71e4227593ceull, 0xeb9af5d14b49a350ull}},
    {"517 bytes in rows of 11", 517, 8, 11,
     {0x4afe866cbe3b6c0dull, 0x481093b37a1ad5d2ull, 0x080d168e2f290f90ull, 0x080d168e2f290f90ull,
      0x080d168e2f290f90ull, 0x080d168e2f290f90ull, 0x34fe7d3425ef13b2ull, 0xee242d338d256324ull,
      0xee242d338d256324ull, 0xee242d338d256324ull, 0x34fe7d3425ef13b2ull}},
    {"700 bytes in rows of 2", 700, 9, 2,
     {0x93c35474518b7ba6ull, 0x54ed5e2c22ce0daaull, 0x4e3a52d9c2223b1bull, 0x318dad3469bad5a7ull,
      0x318dad3469bad5a7ull, 0xda536da57328ad60ull, 0xa8479e7c2d8b37daull, 0x18158f7da2c8c903ull,
      0x18158f7da2c8c903ull, 0x18158f7da2c8c903ull, 0xa8479e7c2d8b37daull}},
    {"70,000 bytes in rows of 7,000", 70000, 10, 7000,
     {0x7cc542b5097e5ba0ull, 0x373043468d055cf7ull, 0x4b67b6394da50b55ull, 0xe2d96a22e2825af6ull,
      0x736262bb0b7898c8ull, 0x0f512bf2df81f33eull, 0xa548dbd6da300318ull, 0x3f1b04dd9cd81aa5ull,
      0x94f885043acf71d7ull, 0xc0e175e77e61f17cull, 0x3cbef66ae50ba0fcull}},
    {"200,000 bytes in rows of 1", 200000, 11, 1,
     {0x997da1530372c7f4ull, 0x5e54687686410f89ull, 0xd8a14981bce48c30ull, 0x543bb90b10841210ull,
      0xe27acc58644a7508ull, 0xa25e8b53439c70aeull, 0x59241cbad37f79a2ull, 0x71c4d3a0cf440a74ull,
      0x2b7d791dea5b8757ull, 0xd50b7c8ab1e9d20aull, 0xaf9a0375fff013caull}},
    {"240,020 bytes in rows of 12,001", 240020, 12, 12001,
     {0xe044ccd85e732d8eull, 0xb30523d771988b90ull, 0xc023c6afb1e0fed8ull, 0xba4e2b07b2456de5ull,
      0x816fa9a75fdb2677ull, 0x5ab09b29c6840d1bull, 0x85f474cac9c91226ull, 0x1f066d2c7d8cc1e3ull,
      0x8ef95cf316c40c5full, 0xa2111414e1709ed1ull, 0xb6ff160a050003b1ull}},
    {"300,000 bytes in one row", 300000, 13, 300000,
     {0x882aec306291f507ull, 0x59b00b67a92eda94ull, 0x47cbc7ff077b2b02ull, 0x93f25534c545c879ull,
      0x4cb4b1e98774017eull, 0x62e92839f71f9b7bull, 0x138b32214df9a7d4ull, 0x937d79f45d8c11f6ull,
      0x9342943672f42a72ull, 0x2365a6204f706b92ull, 0x5d0aa3ecf761e026ull}},
    {"150,000 equal bytes in rows of 1,000", 150000, 0, 1000,
     {0xd843460de01c5c5bull, 0xd579fee28aa5d218ull, 0x081a32253cc8f324ull, 0x0f89c1db7e404c7cull,
      0x0f89c1db7e404c7cull, 0xd8452aa4a56a7fc1ull, 0xfe7bb2967437d1fbull, 0x7bed5f3cf59e0ad8ull,
      0x7bed5f3cf59e0ad8ull, 0x7bed5f3cf59e0ad8ull, 0xfe7bb2967437d1fbull}},
    {"140,000 equal bytes in one row", 140000, 0, 140000,
     {0x0904bb28dcffb36aull, 0x6ebb1835f8866befull, 0x2cbbe167d5d0fb4dull, 0x2cbbe167d5d0fb4dull,
      0x2cbbe167d5d0fb4dull, 0x9f71bcc5d2a48080ull, 0x3532e9418138845eull, 0xe432874fd99598e1ull,
      0xe432874fd99598e1ull, 0xe432874fd99598e1ull, 0x3532e9418138845eull}},
};

TEST(DeflateStreamPins, EveryLevelReproducesThePinnedStream) {
    namespace d = pictor::codecs::compression::deflate;
    namespace zn = pictor::codecs::compression::zlib_ng;
    for (const Pin& p : kPins) {
        const Bytes in = p.seed == 0 ? Bytes(p.n, 0x5A) : mixed(p.n, p.seed);
        const std::uint64_t rows = p.n / p.row_length;
        for (int level = 0; level <= 9; ++level) {
            auto z = d::compress_zlib_png_repeated(in, p.row_length, rows, static_cast<std::uint8_t>(level));
            ASSERT_TRUE(z.has_value()) << p.name << " level " << level;
            EXPECT_EQ(fnv1a(*z), p.digests[level]) << p.name << " level " << level;
        }
        auto tiff = zn::compress_level6_repeated(in, p.row_length, rows, nullptr, 16383);
        ASSERT_TRUE(tiff.has_value()) << p.name;
        EXPECT_EQ(fnv1a(*tiff), p.digests[10]) << p.name << " level 6, TIFF block bound";
    }
}

}  // namespace
