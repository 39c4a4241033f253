// Released large blocks serve the next request of their size, within the bounds that
// keep the peak memory what it would be without them.
#include "pictor/recycled_blocks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pictor/overwrite_vector.hpp"

#if defined(__SANITIZE_ADDRESS__)
// This ASan query lets the test check that kept blocks are unreadable.
extern "C" int __asan_address_is_poisoned(void const volatile* addr);
#endif

namespace rb = pictor::recycled_blocks;

namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

// Clearing the kept blocks before and after each test means every count starts at zero and no test
// inherits another's blocks.
class RecycledBlocks : public ::testing::Test {
protected:
    void SetUp() override { rb::release_all(); }
    void TearDown() override { rb::release_all(); }
};

}  // namespace

TEST_F(RecycledBlocks, ABlockOfTheSameSizeIsHandedBackAndSmallOnesAreNotKept) {
    void* a = rb::take(5 * MIB);
    std::memset(a, 0x5A, 5 * MIB);
    rb::give_back(a, 5 * MIB);
    EXPECT_EQ(rb::kept().blocks, 1u);
    EXPECT_EQ(rb::kept().bytes, 5 * MIB);
    void* b = rb::take(5 * MIB);
    EXPECT_EQ(b, a);
    EXPECT_EQ(rb::kept().blocks, 0u);
    rb::give_back(b, 5 * MIB);

    // A block below MIN_BYTES is not kept. The count stays at the 1 left by the 5 MiB block given
    // back just above.
    void* small = rb::take(rb::MIN_BYTES - 1);
    rb::give_back(small, rb::MIN_BYTES - 1);
    EXPECT_EQ(rb::kept().blocks, 1u) << "a block under the minimum is freed, not kept";
}

TEST_F(RecycledBlocks, ARequestOfAnotherSizeReleasesWhatIsKeptFirst) {
    void* a = rb::take(5 * MIB);
    void* b = rb::take(6 * MIB);
    rb::give_back(a, 5 * MIB);
    rb::give_back(b, 6 * MIB);
    ASSERT_EQ(rb::kept().bytes, 11 * MIB);
    // A 7 MiB request matches neither kept size, so both kept blocks are released before it is
    // served, and the kept counts fall to zero.
    void* c = rb::take(7 * MIB);
    EXPECT_EQ(rb::kept().blocks, 0u);
    EXPECT_EQ(rb::kept().bytes, 0u);
    rb::give_back(c, 7 * MIB);
}

TEST_F(RecycledBlocks, TheOldestGoWhenTheCountOrTheByteBoundIsReached) {
    std::vector<void*> blocks;
    // This creates MAX_BLOCKS + 2 blocks of distinct sizes, all at least MIN_BYTES. Giving them
    // back in order leaves the two oldest to be evicted by the count bound.
    for (std::size_t i = 0; i < rb::MAX_BLOCKS + 2; ++i) blocks.push_back(rb::take(rb::MIN_BYTES + i));
    for (std::size_t i = 0; i < blocks.size(); ++i) rb::give_back(blocks[i], rb::MIN_BYTES + i);
    EXPECT_EQ(rb::kept().blocks, rb::MAX_BLOCKS);
    // The newest are kept: the first two sizes are gone.
    void* newest = rb::take(rb::MIN_BYTES + rb::MAX_BLOCKS + 1);
    EXPECT_EQ(newest, blocks.back());
    rb::give_back(newest, rb::MIN_BYTES + rb::MAX_BLOCKS + 1);

    rb::release_all();
    // Each block is over half of MAX_BYTES, so two of them together exceed the byte bound and only
    // one stays kept.
    const std::size_t big = rb::MAX_BYTES / 2 + MIB;
    void* x = rb::take(big);
    void* y = rb::take(big);
    rb::give_back(x, big);
    rb::give_back(y, big);
    EXPECT_EQ(rb::kept().blocks, 1u);
    EXPECT_LE(rb::kept().bytes, rb::MAX_BYTES);
    // A block over MAX_BYTES must not push the kept bytes past the bound.
    void* over = rb::take(rb::MAX_BYTES + 1);
    rb::give_back(over, rb::MAX_BYTES + 1);
    EXPECT_LE(rb::kept().bytes, rb::MAX_BYTES);
}

// Destroying the first overwrite vector gives its block back. The second vector of the same size
// takes that same block, and the test poison still overwrites the 0x11 left in it.
TEST_F(RecycledBlocks, OverwriteArraysOfOneSizeReuseTheirMemoryAndStillTakeThePoison) {
    const std::size_t n = 5 * MIB;
    const std::uint8_t* first = nullptr;
    {
        pictor::overwrite::Vector<std::uint8_t> v;
        pictor::overwrite::reset_for_overwrite(v, n);
        std::memset(v.data(), 0x11, n);
        first = v.data();
    }
    pictor::overwrite::Vector<std::uint8_t> w;
    pictor::overwrite::poison_for_tests(0xC3);
    pictor::overwrite::reset_for_overwrite(w, n);
    pictor::overwrite::poison_for_tests(-1);
    EXPECT_EQ(w.data(), first);
    EXPECT_EQ(w[0], 0xC3);
    EXPECT_EQ(w[n - 1], 0xC3);
    // A zero-filled array of the recycled size is zero, whatever the block held.
    pictor::overwrite::Vector<std::uint8_t>().swap(w);
    pictor::overwrite::Vector<std::uint8_t> z(n, 0);
    EXPECT_EQ(z.data(), first);
    // The block last held 0xC3 throughout. Sampling every 4093rd byte, plus the last byte, shows
    // that the fill wrote the whole block.
    for (std::size_t i = 0; i < n; i += 4093) ASSERT_EQ(z[i], 0) << i;
    EXPECT_EQ(z[n - 1], 0);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(RecycledBlocks, AKeptBlockIsPoisonedUntilHandedOut) {
    void* a = rb::take(5 * MIB);
    rb::give_back(a, 5 * MIB);
    // Under ASan, both ends of a kept block are poisoned; after take returns it, both ends are
    // unpoisoned.
    EXPECT_TRUE(__asan_address_is_poisoned(a));
    EXPECT_TRUE(__asan_address_is_poisoned(static_cast<char*>(a) + 5 * MIB - 1));
    void* b = rb::take(5 * MIB);
    ASSERT_EQ(b, a);
    EXPECT_FALSE(__asan_address_is_poisoned(b));
    EXPECT_FALSE(__asan_address_is_poisoned(static_cast<char*>(b) + 5 * MIB - 1));
    rb::give_back(b, 5 * MIB);
}
#endif

TEST_F(RecycledBlocks, LargeBlocksStartOnTheHugePageBoundaryFreshKeptAndOverTheBound) {
    const auto boundary = static_cast<std::uintptr_t>(rb::BLOCK_ALIGNMENT);
    ASSERT_EQ(boundary, 2 * MIB);
    const auto on_boundary = [&](const void* p) { return reinterpret_cast<std::uintptr_t>(p) % boundary == 0; };
    // Odd sizes, so the C library's own placement would not land there by chance.
    const std::size_t sizes[] = {rb::MIN_BYTES, 5 * MIB + 17, 12000000, rb::MAX_BYTES + 4097};
    for (const std::size_t n : sizes) {
        auto* a = static_cast<std::uint8_t*>(rb::take(n));
        EXPECT_TRUE(on_boundary(a)) << n;
        a[0] = 1;
        a[n - 1] = 2;
        rb::give_back(a, n);
        void* b = rb::take(n);
        EXPECT_TRUE(on_boundary(b)) << n;
        // A block over MAX_BYTES is not kept, so the next take may return a different address.
        if (n <= rb::MAX_BYTES) {
            EXPECT_EQ(b, a) << "the kept block serves the next request of its size: " << n;
        }
        rb::give_back(b, n);
    }
    // Under the minimum: ordinary blocks, still usable and released.
    auto* small = static_cast<std::uint8_t*>(rb::take(rb::MIN_BYTES - 1));
    // Writing the last byte shows that the whole small block is usable.
    small[rb::MIN_BYTES - 2] = 3;
    rb::give_back(small, rb::MIN_BYTES - 1);
}
