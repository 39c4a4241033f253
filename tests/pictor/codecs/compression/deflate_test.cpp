// The zlib stream encoder: exact streams for small inputs at each level, level 0's
// block layout, the errors, the work-budget token, and round trips of random,
// structured and image-like inputs at every level and many row splits through
// Python's zlib (a black-box oracle) and through our own inflater.
#include "pictor/codecs/compression/deflate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "pictor/codecs/compression/adler32.hpp"
#include "pictor/codecs/compression/inflate.hpp"
#include "pictor/codecs/compression/zlib_ng.hpp"
#include "tests/pictor/test_support.hpp"

namespace {

using pictor::codecs::compression::deflate::compress_zlib_png_repeated;
using pictor::codecs::error::CodecError;
namespace zn = pictor::codecs::compression::zlib_ng;
using Bytes = std::vector<std::uint8_t>;
using pictor_test::write_file;

// Parses space-separated hex digit pairs into bytes, so "78 01" gives {0x78, 0x01}; spaces are
// dropped first, and a trailing unpaired digit is ignored because the loop needs i + 1 in range.
Bytes hex(const std::string& s) {
    Bytes out;
    std::string digits;
    for (char c : s)
        if (c != ' ') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

// Calls the level entry without a token. A failure is recorded as a non-fatal expectation and
// yields an empty vector, so the caller's byte comparison then fails with a readable diff instead
// of dereferencing an error.
Bytes compress(const Bytes& in, std::uint64_t row_length, std::uint64_t rows, int level) {
    auto r = compress_zlib_png_repeated(in, row_length, rows, static_cast<std::uint8_t>(level));
    EXPECT_TRUE(r.has_value()) << "level " << level;
    return r ? *r : Bytes{};
}

Bytes repeat_byte(std::uint8_t b, std::size_t n) { return Bytes(n, b); }

// Bytes 0..9 repeating, e.g. n = 12 gives 0, 1, ..., 9, 0, 1, so the matchers have short repeats
// at distance 10 to find.
Bytes ten_cycle(std::size_t n) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % 10);
    return v;
}

// Every row split of no data must give the same exact stream for its level: zero rows, five rows
// of length zero and the largest row count all describe zero bytes. The level 0 stream is three
// bytes longer than the others.
TEST(DeflateEncoder, EmptyInputAtEveryLevel) {
    const Bytes empty;
    struct Case {
        int level;
        const char* stream;
    };
    const Case cases[] = {
        {0, "78 01 01 00 00 FF FF 00 00 00 01"}, {1, "78 01 03 00 00 00 00 01"}, {2, "78 5E 03 00 00 00 00 01"},
        {3, "78 5E 03 00 00 00 00 01"},          {4, "78 5E 03 00 00 00 00 01"}, {5, "78 5E 03 00 00 00 00 01"},
        {6, "78 9C 03 00 00 00 00 01"},          {7, "78 DA 03 00 00 00 00 01"}, {8, "78 DA 03 00 00 00 00 01"},
        {9, "78 DA 03 00 00 00 00 01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compress(empty, 0, 0, c.level), hex(c.stream)) << "level " << c.level << ", no rows";
        EXPECT_EQ(compress(empty, 0, 5, c.level), hex(c.stream)) << "level " << c.level << ", empty rows";
        // Any number of empty rows is still no input: the encoder used to walk them one by
        // one, so a count near 2^64 never returned.
        EXPECT_EQ(compress(empty, 0, UINT64_MAX, c.level), hex(c.stream)) << "level " << c.level << ", 2^64-1 rows";
    }
    // Even with UINT64_MAX empty rows, a budget of 1,000 units is enough at every level, so empty
    // rows cost no work units per row.
    const auto token = pictor::work_budget_token(std::uint64_t{1000}, pictor::ResourceLimit::EncodeWorkUnits);
    for (int level = 0; level <= 9; ++level) {
        auto r = compress_zlib_png_repeated(empty, 0, UINT64_MAX, static_cast<std::uint8_t>(level), &*token);
        ASSERT_TRUE(r.has_value()) << "level " << level << ": " << r.error();
    }
}

// Exact streams pin the encoder's choices per level. The row count is size over row length, e.g.
// 300 / 100 gives three rows of the ten-cycle.
TEST(DeflateEncoder, KnownStreams) {
    struct Case {
        Bytes input;
        std::uint64_t row_length;
        int level;
        const char* stream;
    };
    const Case cases[] = {
        {repeat_byte(0x61, 300), 300, 1, "78 01 4A 1C 05 80 11 1D 02 00 D8 A8 71 AD"},
        {repeat_byte(0x61, 300), 300, 6, "78 9C 4B 4C 1C 05 89 44 02 00 D8 A8 71 AD"},
        {repeat_byte(0x61, 300), 300, 9, "78 DA 4B 4C 1C 05 C4 02 00 D8 A8 71 AD"},
        {ten_cycle(300), 100, 6, "78 9C 63 60 64 62 66 61 65 63 E7 E0 64 18 65 71 E2 0F 03 00 11 55 05 47"},
        {ten_cycle(300), 100, 9, "78 DA 63 60 64 62 66 61 65 63 E7 E0 64 18 65 11 60 01 00 11 55 05 47"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compress(c.input, c.row_length, c.input.size() / c.row_length, c.level), hex(c.stream))
            << "level " << c.level << ", rows of " << c.row_length;
    }
}

TEST(DeflateEncoder, HeaderBytesPerLevel) {
    // Second header byte expected at each level 0..9, indexed by level; levels that share a value
    // must produce the same header.
    const std::uint8_t expected_flg[10] = {0x01, 0x01, 0x5E, 0x5E, 0x5E, 0x5E, 0x9C, 0xDA, 0xDA, 0xDA};
    const Bytes in = ten_cycle(1000);
    for (int level = 0; level <= 9; ++level) {
        const Bytes out = compress(in, 100, 10, level);
        ASSERT_GE(out.size(), 6u);
        EXPECT_EQ(out[0], 0x78) << level;
        EXPECT_EQ(out[1], expected_flg[level]) << level;
        // The zlib header check requires CMF*256+FLG to be a multiple of 31, e.g. 0x78*256 + 0x9C
        // = 30876 = 31 x 996.
        EXPECT_EQ((out[0] * 256 + out[1]) % 31, 0) << level;
        // Trailer: big-endian Adler-32 of the input.
        const std::uint32_t a = pictor::codecs::compression::adler32::adler32(in);
        const Bytes tail(out.end() - 4, out.end());
        EXPECT_EQ(tail, (Bytes{std::uint8_t(a >> 24), std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)}));
    }
}

TEST(DeflateEncoder, RefusesLevelAboveNineAndMismatchedRows) {
    const Bytes in = ten_cycle(100);
    const auto token = pictor::work_budget_token(std::uint64_t{1000}, pictor::ResourceLimit::EncodeWorkUnits);
    // With no token and with a token, the level check must fail the same way, with the same
    // Parameter kind and the same text.
    for (const pictor::WorkBudgetToken* t : {static_cast<const pictor::WorkBudgetToken*>(nullptr), &*token}) {
        for (int level : {10, 11, 255}) {
            auto r = compress_zlib_png_repeated(in, 100, 1, static_cast<std::uint8_t>(level), t);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind(), CodecError::Kind::Parameter);
            EXPECT_EQ(r.error().message(), "invalid compression input: compression level is outside 0..=9");
        }
    }
    // The matchers read exactly the rows they are told of: a length that is not
    // row length x row count is refused instead of read out of bounds.
    for (auto [rl, rc] : {std::pair<std::uint64_t, std::uint64_t>{100, 2}, {33, 3}, {UINT64_MAX, 2}}) {
        for (int level : {0, 1, 6, 9}) {
            auto r = compress_zlib_png_repeated(in, rl, rc, static_cast<std::uint8_t>(level));
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind(), CodecError::Kind::Parameter);
        }
    }
}

// Splits a level-0 stream into its stored blocks: (final flag, length) each.
std::vector<std::pair<bool, std::size_t>> stored_blocks(const Bytes& s) {
    std::vector<std::pair<bool, std::size_t>> blocks;
    // Position 2 skips the two-byte zlib header. Level 0 output keeps every block header
    // byte-aligned, so each header is one whole byte whose only set bit is the final flag.
    std::size_t pos = 2;
    for (;;) {
        const bool final = s.at(pos) == 1;
        EXPECT_TRUE(s[pos] == 0 || s[pos] == 1);
        // LEN and NLEN are little-endian 16-bit fields, and NLEN must be the one's complement of
        // LEN, so their XOR is 0xFFFF.
        const std::size_t len = s.at(pos + 1) | (s.at(pos + 2) << 8);
        const std::size_t nlen = s.at(pos + 3) | (s.at(pos + 4) << 8);
        EXPECT_EQ(len ^ nlen, 0xFFFFu);
        blocks.emplace_back(final, len);
        // The next header follows the five header bytes and the stored data; at() throws if a
        // length runs past the stream.
        pos += 5 + len;
        if (final) break;
    }
    // After the final block, only the four Adler-32 trailer bytes may remain.
    EXPECT_EQ(pos + 4, s.size());
    return blocks;
}

TEST(DeflateEncoder, LevelZeroFlushesAtRowBoundaries) {
    std::mt19937 rng(5);
    Bytes in(200000);
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    struct Case {
        std::uint64_t row_length;
        std::vector<std::pair<bool, std::size_t>> blocks;
    };
    const Case cases[] = {
        // 10,000-byte rows: 40,000 pending after row 4 gives a block of 40,000, and so on.
        {10000, {{false, 40000}, {false, 40000}, {false, 40000}, {false, 40000}, {false, 40000}, {true, 0}}},
        // One row of 200,000: blocks of 65,535 while 32,768 or more are pending.
        {200000, {{false, 65535}, {false, 65535}, {false, 65535}, {true, 3395}}},
        // 50,000-byte rows: 50,000 pending -> one block of 50,000 per row.
        {50000, {{false, 50000}, {false, 50000}, {false, 50000}, {false, 50000}, {true, 0}}},
        // 1,000-byte rows: a block as soon as 33,000 bytes are pending; 2,000 left at the end.
        {1000, {{false, 33000}, {false, 33000}, {false, 33000}, {false, 33000}, {false, 33000}, {false, 33000}, {true, 2000}}},
    };
    for (const auto& c : cases) {
        // The row count is 200000 / row_length, so every case covers the whole input exactly.
        const Bytes s = compress(in, c.row_length, in.size() / c.row_length, 0);
        EXPECT_EQ(stored_blocks(s), c.blocks) << "rows of " << c.row_length;
    }
}

TEST(DeflateEncoder, TokenCountsWorkAndStopsWhenTheBudgetIsSpent) {
    std::mt19937 rng(9);
    Bytes in(30000);
    // The value steps every 7 bytes through 0..12, plus up to 3 of noise, so the data has partial
    // repeats rather than exact ones.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>((i / 7) % 13 + (rng() & 3));
    for (int level = 0; level <= 9; ++level) {
        const Bytes plain = compress(in, 300, 100, level);
        // An unlimited token changes nothing in the output and counts the units.
        auto unlimited = pictor::work_budget_token(UINT64_MAX, pictor::ResourceLimit::EncodeWorkUnits);
        auto r = compress_zlib_png_repeated(in, 300, 100, static_cast<std::uint8_t>(level), &*unlimited);
        ASSERT_TRUE(r.has_value()) << level;
        EXPECT_EQ(*r, plain) << level;
        // Read here as the units the encode consumed. More than 100 means more than one unit per
        // row over the 100 rows.
        const std::uint64_t ticks = unlimited->tick();
        EXPECT_GT(ticks, 100u) << level;
        // A budget of exactly that many units suffices; one fewer fails.
        auto exact = pictor::work_budget_token(ticks, pictor::ResourceLimit::EncodeWorkUnits);
        EXPECT_TRUE(compress_zlib_png_repeated(in, 300, 100, static_cast<std::uint8_t>(level), &*exact).has_value());
        auto short_budget = pictor::work_budget_token(ticks - 1, pictor::ResourceLimit::EncodeWorkUnits);
        auto f = compress_zlib_png_repeated(in, 300, 100, static_cast<std::uint8_t>(level), &*short_budget);
        ASSERT_FALSE(f.has_value()) << level;
        EXPECT_EQ(f.error().kind(), CodecError::Kind::WorkBudgetExceeded);
        // The error reports the budget as maximum and the unit that crossed it as observed, here
        // ticks - 1 and ticks.
        EXPECT_EQ(f.error().maximum(), ticks - 1);
        EXPECT_EQ(f.error().observed(), ticks);
    }
}

TEST(DeflateEncoder, CancelHookStopsTheEncoder) {
    const Bytes in = ten_cycle(5000);
    auto token = pictor::work_budget_token(UINT64_MAX, pictor::ResourceLimit::EncodeWorkUnits);
    // The hook receives each tick number and requests cancellation at tick 50. The budget is
    // unlimited, so the failure must be Cancelled and not a budget error.
    token->set_cancel_hook([](std::uint64_t tick) { return tick == 50; });
    auto r = compress_zlib_png_repeated(in, 100, 50, 6, &*token);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), CodecError::Kind::Cancelled);
}

// ---- round trips ----

using pictor_test::random_bytes;

Bytes structured_text(std::size_t n, unsigned seed) {
    // Sixteen fragments, including a newline, picked by rng() % 16, so the index always stays
    // within the array.
    static const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ",
                                  "compression ", "level ", "stream ", "row ", "\n", "zlib ", "window ", "match "};
    std::mt19937 rng(seed);
    Bytes v;
    while (v.size() < n) {
        const char* w = words[rng() % 16];
        for (const char* p = w; *p && v.size() < n; ++p) v.push_back(static_cast<std::uint8_t>(*p));
        // After about one word in 50, an extra insertion of 20 to 419 bytes follows.
        if (rng() % 50 == 0) {
            // A long repeat far back, and runs of one byte.
            const std::size_t len = 20 + rng() % 400;
            if (v.size() > 40000) {
                // The source starts up to 40,000 bytes back, beyond DEFLATE's 32 KiB window for
                // some picks. Because the copy reads from the growing vector, from + i can pass
                // the old end, and then freshly copied bytes are repeated.
                const std::size_t from = v.size() - 1 - rng() % 40000;
                for (std::size_t i = 0; i < len && v.size() < n; ++i) v.push_back(v[from + i]);
            } else {
                // Until 40,000 bytes exist, a run of one letter is inserted instead, clipped so v
                // never grows past n.
                v.insert(v.end(), std::min(len, n - v.size()), static_cast<std::uint8_t>('a' + rng() % 26));
            }
        }
    }
    return v;
}

// Filtered scanlines of a photo-like RGB image: a filter byte then a row of smooth
// gradients with noise; some rows flat.
Bytes image_like(std::size_t width, std::size_t height, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes v;
    // Each row is one filter byte plus 3 bytes per pixel, so width 400 gives rows of 1201 bytes,
    // as the round-trip cases use.
    v.reserve((width * 3 + 1) * height);
    for (std::size_t y = 0; y < height; ++y) {
        v.push_back(static_cast<std::uint8_t>(y % 5));
        for (std::size_t x = 0; x < width; ++x) {
            // Rows with y % 17 below 3 (0, 1, 2, 17, 18, 19, ...) are one flat colour, giving long
            // matches. The other rows wrap modulo 256 through the uint8_t casts.
            if (y % 17 < 3) {
                v.insert(v.end(), {40, 80, 120});
            } else {
                const int noise = static_cast<int>(rng() % 7) - 3;
                v.push_back(static_cast<std::uint8_t>(x + y + noise));
                v.push_back(static_cast<std::uint8_t>(x * 2 - y + noise));
                v.push_back(static_cast<std::uint8_t>((x ^ y) + noise));
            }
        }
    }
    return v;
}

// One input and the row lengths it is split by. When a length does not divide the input size, only
// the whole rows are encoded.
struct RoundTripCase {
    std::string name;
    Bytes input;
    std::vector<std::uint64_t> row_lengths;
};

std::vector<RoundTripCase> round_trip_cases() {
    std::vector<RoundTripCase> cases;
    // Random data is input that barely compresses; a row length of 1 gives one row per byte.
    cases.push_back({"random", random_bytes(70000, 1), {70000, 1, 7, 261, 262, 263, 4096, 33000}});
    cases.push_back({"text", structured_text(150000, 2), {150000, 3, 100, 262, 1000, 65536}});
    // 1201 is one image row, 2402 is two rows and 240200 is all 200 rows; 150 and 600 cut across
    // rows.
    cases.push_back({"image", image_like(400, 200, 3), {1201, 150, 600, 2402, 240200}});
    cases.push_back({"zeros", Bytes(140000, 0), {140000, 1, 5, 300, 70000}});
    Bytes runs;
    // Run i holds 1 + (i x 37) % 300 copies of byte i % 3, so lengths range from 1 to 300 and
    // neighbouring runs always differ in value.
    for (int i = 0; i < 3000; ++i) runs.insert(runs.end(), 1 + (i * 37) % 300, static_cast<std::uint8_t>(i % 3));
    cases.push_back({"runs", runs, {runs.size(), 261, 64}});
    cases.push_back({"tiny", Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3, 4}, {10, 1, 2, 5}});
    return cases;
}

struct Encoded {
    std::string label;
    Bytes input;  // the prefix that was compressed
    Bytes stream;
};

std::vector<Encoded> encode_all() {
    std::vector<Encoded> all;
    for (const auto& c : round_trip_cases()) {
        for (std::uint64_t rl : c.row_lengths) {
            // Integer division drops the tail. For example, random data of 70,000 bytes split at
            // 262 gives 267 rows and a 69,954-byte prefix, and that prefix is stored as the input.
            const std::uint64_t rows = c.input.size() / rl;
            const Bytes in(c.input.begin(), c.input.begin() + static_cast<std::ptrdiff_t>(rl * rows));
            for (int level = 0; level <= 9; ++level) {
                // 31 row splits at ten levels give 310 streams, more than the 200 that the Python
                // test requires.
                all.push_back({c.name + "/rows of " + std::to_string(rl) + "/level " + std::to_string(level), in,
                               compress(in, rl, rows, level)});
            }
        }
    }
    return all;
}

TEST(DeflateRoundTrip, PythonZlibInflatesEveryLevelAndRowSplit) {
    // The test is skipped, not failed, when python3 or its zlib module is missing.
    if (std::system("python3 -c 'import zlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 with zlib not found";
    const auto all = encode_all();
    // The process id keeps concurrent test runs from sharing a directory.
    const auto dir = std::filesystem::temp_directory_path() / ("pictor_deflate_rt_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_TRUE(write_file(dir / (std::to_string(i) + ".in"), all[i].input));
        ASSERT_TRUE(write_file(dir / (std::to_string(i) + ".z"), all[i].stream));
    }
    // For each stream, the script requires the exact input, a reached end of stream and no
    // trailing bytes, so extra data after the trailer also fails. It prints the failing indexes
    // separated by spaces.
    const std::string script =
        "import sys, zlib, pathlib\n"
        "d = pathlib.Path(sys.argv[1]); bad = []\n"
        "for i in range(int(sys.argv[2])):\n"
        "    src = (d / f'{i}.in').read_bytes(); z = (d / f'{i}.z').read_bytes()\n"
        "    try:\n"
        "        o = zlib.decompressobj(); out = o.decompress(z) + o.flush()\n"
        "        ok = out == src and o.eof and not o.unused_data\n"
        "    except zlib.error:\n"
        "        ok = False\n"
        "    if not ok: bad.append(i)\n"
        "print(' '.join(map(str, bad)))\n";
    ASSERT_TRUE(write_file(dir / "check.py", Bytes(script.begin(), script.end())));
    const std::string cmd = "python3 " + (dir / "check.py").string() + " " + dir.string() + " " +
                            std::to_string(all.size()) + " > " + (dir / "result.txt").string();
    // The script's stdout goes to result.txt. A non-zero status means the command itself failed; a
    // stream that fails is reported through the output instead.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream res(dir / "result.txt");
    std::string line;
    std::getline(res, line);
    std::filesystem::remove_all(dir);
    std::string failed;
    // An empty line means no failures. Otherwise each index maps back to its label, e.g. "3 17"
    // names streams 3 and 17.
    if (!line.empty()) {
        std::size_t pos = 0;
        while (pos < line.size()) {
            const std::size_t next = line.find(' ', pos);
            failed += all[std::stoul(line.substr(pos, next - pos))].label + "; ";
            if (next == std::string::npos) break;
            pos = next + 1;
        }
    }
    EXPECT_TRUE(failed.empty()) << "not inflated back by Python's zlib: " << failed;
    // Guards against encode_all producing too few cases for the check to mean much.
    EXPECT_GT(all.size(), 200u);
}

TEST(DeflateRoundTrip, OurInflaterInflatesEveryLevelAndRowSplit) {
    for (const auto& e : encode_all()) {
        // The limit is exactly the input length, so a correct stream fills it without reporting
        // limit_reached.
        auto r = pictor::codecs::compression::deflate::decompress_zlib_with_limit_and_token(e.stream, e.input.size(),
                                                                                             nullptr);
        ASSERT_TRUE(r.has_value()) << e.label << ": " << r.error();
        EXPECT_FALSE(r->limit_reached) << e.label;
        EXPECT_TRUE(r->bytes == e.input) << e.label;
    }
}

TEST(DeflateRoundTrip, TiffBlockBoundCutsLevelSixBlocksSooner) {
    const Bytes in = image_like(400, 200, 8);
    // The last argument is the block bound. The 32767 call must match the level-6 entry's output,
    // while 16383 must change the stream and still inflate back to the input.
    auto png = zn::compress_level6_repeated(in, 1201, 200, nullptr, 32767);
    auto tiff = zn::compress_level6_repeated(in, 1201, 200, nullptr, 16383);
    ASSERT_TRUE(png && tiff);
    const Bytes through_entry = compress(in, 1201, 200, 6);
    EXPECT_EQ(*png, through_entry);
    EXPECT_NE(*png, *tiff);
    auto r = pictor::codecs::compression::deflate::decompress_zlib_with_limit_and_token(*tiff, in.size(), nullptr);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->bytes, in);
}

TEST(DeflateEncoder, DirectEntriesMatchTheLevelEntry) {
    const Bytes in = image_like(200, 100, 12);
    const std::uint64_t rl = 601, rows = 100;
    // Direct calls with explicit parameters; their outputs must equal levels 7, 8 and 6 through
    // the level entry.
    auto l7 = zn::compress_slow_level(in, rl, rows, 32, 8, 128, 256);
    auto l8 = zn::compress_slow_level_with_token(in, rl, rows, 128, 32, 258, 1024, nullptr);
    auto l6 = zn::compress_level6_repeated(in, rl, rows, nullptr, 32767);
    ASSERT_TRUE(l7 && l8 && l6);
    EXPECT_EQ(*l7, compress(in, rl, rows, 7));
    EXPECT_EQ(*l8, compress(in, rl, rows, 8));
    EXPECT_EQ(*l6, compress(in, rl, rows, 6));
}

TEST(DeflateEncoder, StoredBlockAndChecksumHelpers) {
    namespace d = pictor::codecs::compression::deflate;
    Bytes out = {0xAA};
    // The block is appended after the existing 0xAA byte: final flag 1, LEN 3 little-endian, its
    // complement 0xFFFC, then the data.
    ASSERT_TRUE(d::write_stored_block_bounded_with_token(out, Bytes{1, 2, 3}, true, nullptr).has_value());
    EXPECT_EQ(out, (Bytes{0xAA, 0x01, 0x03, 0x00, 0xFC, 0xFF, 1, 2, 3}));
    ASSERT_TRUE(d::write_stored_block_bounded_with_token(out, Bytes{}, false, nullptr).has_value());
    // An empty non-final block adds only its five header bytes: 9 + 5 = 14.
    EXPECT_EQ(out.size(), 14u);
    // 65,536 bytes do not fit the 16-bit LEN field, whose maximum is 65,535.
    EXPECT_FALSE(d::write_stored_block_bounded_with_token(out, Bytes(65536, 0), true, nullptr).has_value());

    // Adler-32 ticks once per 5,552-byte chunk and once at the end.
    struct Case {
        std::size_t n;
        std::uint64_t ticks;
    };
    // Ticks are the number of 5,552-byte chunks, rounded up, plus one: 0 bytes give 0 + 1, 5,553
    // give 2 + 1, and 20,000 give 4 + 1.
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{5552, 2}, Case{5553, 3}, Case{20000, 5}}) {
        const Bytes data = random_bytes(c.n, 3);
        auto token = pictor::work_budget_token(UINT64_MAX, pictor::ResourceLimit::EncodeWorkUnits);
        auto a = d::adler32_with_token(data, &*token);
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(*a, pictor::codecs::compression::adler32::adler32(data)) << c.n;
        EXPECT_EQ(token->tick(), c.ticks) << c.n;
    }
    // With no data, the checksum is its initial value 1.
    EXPECT_EQ(*d::adler32_with_token(Bytes{}, nullptr), 1u);
    // "Wikipedia" is the classic example: 0x11E60398.
    const std::string w = "Wikipedia";
    EXPECT_EQ(*d::adler32_with_token(Bytes(w.begin(), w.end()), nullptr), 0x11E60398u);
}

}  // namespace
