// Hostile TIFF structures fail (or finish) without following the file's sizes into large
// allocations: directory loops and long page chains, huge tiles on tiny images, thousands
// of entries pointing at one large range, and large images declared by tiny files.
//
// Memory is measured as the growth of this process's peak resident size while one call
// runs; the bound is generous (tens of megabytes) against the gigabytes the files ask for.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "pictor/codecs/tiff/decode.hpp"
#include "pictor/codecs/tiff/inspect.hpp"
#include "tests/pictor/codecs/tiff/tiff_test_util.hpp"

using namespace pictor::codecs::tiff;
using tiff_test::Bytes;
using tiff_test::message_of;
using tiff_test::TiffBuilder;

namespace {

// Resets the peak resident size (Linux: writing 5 to clear_refs) and returns a reader of
// the growth since then, in MiB; -1 where the kernel does not offer it.
class PeakMemory {
public:
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = read_kib("VmRSS:");
    }
    long grown_mib() const {
        const long peak = read_kib("VmHWM:");
        return peak < 0 || start_ < 0 ? -1 : (peak - start_) / 1024;
    }

private:
    static long read_kib(const std::string& key) {
        std::ifstream f("/proc/self/status");
        std::string k;
        long v;
        while (f >> k) {
            if (k == key && f >> v) return v;
        }
        return -1;
    }
    long start_;
};

constexpr long kBoundMib = 64;

}  // namespace

TEST(TiffHostile, LongAndLoopingPageChains) {
    // 100,000 empty directories of 6 bytes, each pointing at the next: the walk stops at
    // its page cap and reports the chain as incomplete.
    Bytes file = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    const std::uint32_t pages = 100'000;
    for (std::uint32_t i = 0; i < pages; ++i) {
        tiff_test::put16(file, 0);
        tiff_test::put32(file, i + 1 < pages ? 8 + 6 * (i + 1) : 0);
    }
    auto [count, complete] = inspect::count_directories(file, 8, false);
    EXPECT_EQ(count, inspect::kMaxPages);
    EXPECT_FALSE(complete);
    // The last directory points back into the middle of the chain: it ends, complete.
    Bytes loop = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    for (std::uint32_t i = 0; i < 1000; ++i) {
        tiff_test::put16(loop, 0);
        tiff_test::put32(loop, 8 + 6 * (i + 1 < 1000 ? i + 1 : 500));
    }
    EXPECT_EQ(inspect::count_directories(loop, 8, false), (std::pair<std::uint64_t, bool>{1000, true}));
    // Overlapping directories: directory k starts 12 k bytes after directory 0, so every
    // one of them re-reads 4095 entries of the same 98 KB. The walk stops after a bounded
    // number of entries in total, long before the 4,000 pages x 4,095 entries the file
    // describes.
    const std::uint32_t n = 8192, per_dir = 4095;
    Bytes fat = {'I', 'I', 0x2A, 0, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    tiff_test::put16(fat, per_dir);  // count of directory 0, at 14
    for (std::uint32_t j = 0; j < n; ++j) {
        // Entry j ends a directory's entry list when j >= 4095: read as a next-directory
        // offset, its tag points at directory j - 4094. Its value's high half is the entry
        // count of the directory that starts there.
        tiff_test::put16(fat, static_cast<std::uint16_t>(j >= per_dir ? 14 + 12 * (j - per_dir + 1) : 60000));
        tiff_test::put16(fat, 0);
        tiff_test::put32(fat, 1);
        tiff_test::put32(fat, per_dir << 16);
    }
    tiff_test::put32(fat, 0);
    auto [fat_count, fat_complete] = inspect::count_directories(fat, 14, false);
    EXPECT_GT(fat_count, 100u);
    EXPECT_LE(fat_count, inspect::kMaxWalkedEntries / per_dir + 1);
    EXPECT_FALSE(fat_complete);
}

TEST(TiffHostile, PeakMemoryMeasuresGrowth) {
    PeakMemory mem;
    {
        std::vector<std::uint8_t> big(128u << 20, 1);
        ASSERT_EQ(big[12345], 1);
    }
    const long grown = mem.grown_mib();
    if (grown < 0) GTEST_SKIP() << "peak resident size is not available here";
    EXPECT_GE(grown, 100);
}

TEST(TiffHostile, HugeTilesOnATinyImage) {
    struct Case {
        std::uint32_t tw, th;
        std::string message;
    };
    const Case cases[] = {
        {65535, 65535, "TIFF tile grid exceeds Vellum's decompression-bomb limit"},
        {0xFFFFFFF0u, 1, "TIFF tile grid exceeds Vellum's decompression-bomb limit"},
        {1u << 31, 1u << 31, "TIFF tile byte size overflows"},
        // Allowed by the grid (12,000 x 12,000 pixels), but the tile's few bytes of LZW data
        // run out long before: the failure comes without a tile-sized allocation.
        {12000, 12000, "TIFF LZW stream ended before the expected output"},
    };
    for (const auto& c : cases) {
        TiffBuilder t;
        const auto data = t.blob(Bytes{0x80, 0x00, 0x20, 0x08});  // Clear, then a few codes
        t.longs(256, {1});
        t.longs(257, {1});
        t.shorts(258, {8, 8, 8, 8});
        t.shorts(259, {5});
        t.shorts(262, {2});
        t.shorts(277, {4});
        t.longs(322, {c.tw});
        t.longs(323, {c.th});
        t.longs(324, {data});
        t.longs(325, {4});
        const Bytes file = t.finish();
        PeakMemory mem;
        auto r = pictor::codecs::tiff::decode::decode_ifd(file);
        ASSERT_FALSE(r) << c.tw;
        EXPECT_EQ(message_of(r.error()), c.message);
        EXPECT_LT(mem.grown_mib(), kBoundMib) << c.tw << " x " << c.th;
    }
}

TEST(TiffHostile, ThousandsOfEntriesOnOneRange) {
    // One 4 MiB range, and 4096 unknown tags that all point at it: copying each would take
    // 16 GiB. The directory copies values only up to its cap.
    Bytes file = {'I', 'I', 0x2A, 0, 0, 0, 0, 0};
    const std::uint32_t range = 4u << 20;
    file.resize(8 + range, 0x5A);
    const auto ifd = static_cast<std::uint32_t>(file.size());
    tiff_test::set32(file, 4, ifd);
    tiff_test::put16(file, 4096);
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        tiff_test::put16(file, tag);
        tiff_test::put16(file, type);
        tiff_test::put32(file, count);
        tiff_test::put32(file, value);
    };
    entry(256, 4, 1, 16);
    entry(257, 4, 1, 16);
    entry(273, 4, 1, 8);
    for (int i = 3; i < 4096; ++i) entry(static_cast<std::uint16_t>(50000 + i), 7, range, 8);
    tiff_test::put32(file, 0);

    PeakMemory mem;
    auto info = inspect::inspect_tiff(file);
    ASSERT_TRUE(info) << message_of(info.error());
    auto r = decode::decode_ifd(file);
    ASSERT_TRUE(r) << message_of(r.error());
    std::uint64_t copied = 0;
    for (const auto& b : r->first.opaque_blocks) copied += b.payload.size();
    EXPECT_LE(copied, decode::kMaxCopiedValueBytes);
    EXPECT_GT(copied, 0u);
    EXPECT_LT(mem.grown_mib(), kBoundMib);
}

TEST(TiffHostile, LargeImagesDeclaredByTinyFiles) {
    // 13,000 x 13,000 RGBA (676 MB) with strips or tiles that are not in the file.
    for (std::uint16_t comp : {1, 5, 32773}) {
        for (bool tiled : {false, true}) {
            TiffBuilder t;
            const auto data = t.blob(Bytes{0x80, 0x00, 0x20, 0x08});
            t.longs(256, {13000});
            t.longs(257, {13000});
            t.shorts(258, {8, 8, 8, 8});
            t.shorts(259, {comp});
            t.shorts(262, {2});
            t.shorts(277, {4});
            if (tiled) {
                t.longs(322, {13008});
                t.longs(323, {13008});
                t.longs(324, {data});
                t.longs(325, {4});
            } else {
                t.longs(273, {data});
                t.longs(279, {4});
            }
            const Bytes file = t.finish();
            PeakMemory mem;
            auto r = decode::decode_ifd(file);
            ASSERT_FALSE(r) << comp << " " << tiled;
            EXPECT_LT(mem.grown_mib(), kBoundMib) << comp << " " << tiled << ": " << message_of(r.error());
        }
    }
    // One pixel more than the limit is refused before anything is read.
    TiffBuilder t;
    t.longs(256, {178'956'971});
    t.longs(257, {1});
    t.longs(273, {8});
    auto r = decode::decode_ifd(t.finish());
    ASSERT_FALSE(r);
    EXPECT_EQ(message_of(r.error()), "TIFF dimensions exceed Vellum's decompression-bomb limit");
}
