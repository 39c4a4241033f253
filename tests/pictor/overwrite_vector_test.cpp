// Arrays left unwritten for their maker to fill: the test poison reaches every element in
// either kind of pages (so a decoder's poison test sees any byte it leaves unwritten), a
// reused array keeps its memory, and a vector of either allocator compares by its elements.
#include "pictor/overwrite_vector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ow = pictor::overwrite;

TEST(OverwriteVector, PoisonReachesEveryElementInEitherKindOfPages) {
    // 5 MiB passes the size at which large arrays are advised to huge pages.
    for (const std::size_t n : {std::size_t{1}, std::size_t{4099}, std::size_t{5} << 20}) {
        for (const ow::Pages pages : {ow::Pages::huge_when_large, ow::Pages::system_default}) {
            for (const int poison : {0x00, 0xA7}) {
                ow::Vector<std::uint8_t> v;
                ow::poison_for_tests(poison);
                ow::reset_for_overwrite(v, n, pages);
                ow::poison_for_tests(-1);
                ASSERT_EQ(v.size(), n);
                EXPECT_TRUE(std::all_of(v.begin(), v.end(), [&](std::uint8_t b) { return b == poison; }))
                    << n << " bytes, poison " << poison << (pages == ow::Pages::system_default ? ", system pages" : "");
            }
        }
    }
}

TEST(OverwriteVector, ResetKeepsTheMemoryOfALargeEnoughArray) {
    ow::Vector<std::uint8_t> v;
    ow::reset_for_overwrite(v, 1000, ow::Pages::system_default);
    const std::uint8_t* first = v.data();
    ow::reset_for_overwrite(v, 600);
    EXPECT_EQ(v.data(), first);
    EXPECT_EQ(v.size(), 600u);
    ow::reset_for_overwrite(v, 0);
    EXPECT_TRUE(v.empty());
}

TEST(OverwriteVector, EqualsAStandardVectorByElements) {
    const ow::Vector<std::uint8_t> a{1, 2, 3};
    EXPECT_TRUE(a == (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE((std::vector<std::uint8_t>{1, 2, 3}) == a);
    EXPECT_FALSE(a == (std::vector<std::uint8_t>{1, 2}));
    EXPECT_FALSE(a == (std::vector<std::uint8_t>{1, 2, 4}));
    EXPECT_TRUE(a != (std::vector<std::uint8_t>{1, 2, 3, 0}));
}
