/*
 * Tests the process-wide log sink. A sink is a pair of an enabled predicate and a writer,
 * installed with set_sink. It decides which records pass and receives them; with both set to null,
 * nothing is enabled and writes are dropped. Each test installs and clears the sink itself,
 * because the state is global and carries over between tests. The last test swaps sinks while
 * another thread keeps emitting.
 */
#include "lettrine/log.hpp"

#include "font_bytes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lg = lettrine::log;

TEST(FontLog, NothingIsEnabledWithoutASink) {
    lg::set_sink({nullptr, nullptr});
    EXPECT_FALSE(lg::enabled(lg::Level::Error, "lettrine::tt::cmap"));
    lg::write(lg::Level::Error, "lettrine::tt::cmap", "dropped");  // no sink: nothing happens
}

TEST(FontLog, TheSinkDecidesAndReceives) {
    {
        // For its lifetime the capture installs a sink that stores every record; with this
        // argument it turns down Warn while still accepting Debug.
        lettrine_test::CapturedLog log(/*warn_enabled=*/false);
        EXPECT_FALSE(lg::enabled(lg::Level::Warn, "t"));
        EXPECT_TRUE(lg::enabled(lg::Level::Debug, "t"));
        lg::write(lg::Level::Info, "lettrine::x", "hello");
        ASSERT_EQ(log.records.size(), 1u);
        EXPECT_EQ(log.records[0].level, lg::Level::Info);
        EXPECT_EQ(log.records[0].target, "lettrine::x");
        EXPECT_EQ(log.records[0].message, "hello");
    }
    EXPECT_FALSE(lg::enabled(lg::Level::Error, "t"));  // removed with the capture
}

namespace {
std::atomic<int> g_a{0};
std::atomic<int> g_b{0};
bool yes(lg::Level, std::string_view) { return true; }
void count_a(lg::Level, std::string_view, std::string_view) { ++g_a; }
void count_b(lg::Level, std::string_view, std::string_view) { ++g_b; }
}  // namespace

TEST(FontLog, SinksSwapWhileOtherThreadsEmit) {
    std::atomic<bool> stop{false};
    std::thread emitter([&] {
        while (!stop.load()) {
            if (lg::enabled(lg::Level::Warn, "t")) lg::write(lg::Level::Warn, "t", "m");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Odd iterations count into g_a and even ones into g_b; every seventh iteration also
        // clears the sink, so the emitter races against removal as well as replacement.
        lg::set_sink({yes, i % 2 ? count_a : count_b});
        if (i % 7 == 0) lg::set_sink({nullptr, nullptr});
    }
    stop = true;
    emitter.join();
    lg::set_sink({nullptr, nullptr});
    // With the emitter joined and the sink cleared, a later write must leave both counters
    // unchanged.
    const int before = g_a + g_b;
    lg::write(lg::Level::Warn, "t", "after removal");
    EXPECT_EQ(g_a + g_b, before);
}
