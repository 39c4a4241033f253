// Font-engine codes reach the core as OsError with the engine's message.
#include "vellum/font/outline_font.hpp"

#include <gtest/gtest.h>

namespace {

using vellum::error::VlmError;
using vellum::font::outline_font::lt_error_to_vlm;

// Checks that lt_error_to_vlm turns every font-engine code into an OsError whose text() is the
// engine's message. Codes absent from its table, including negative and very large ones, fall back
// to one shared unknown-error message.
TEST(LtErrorToVlm, CodesBecomeOsErrorsWithTheirMessage) {
    // The last four pairs are codes outside the known set.
    const std::pair<std::int32_t, const char*> cases[] = {
        {6, "invalid argument"},          {0x24, "invalid size handle"},
        {0x26, "invalid charmap handle"}, {0x62, "raster overflow"},
        {0xB9, "Font header corrupted or missing fields"},
        {13, "unknown lettrine error"},   {-1, "unknown lettrine error"},
        {0xBB, "unknown lettrine error"}, {0x7FFFFFFF, "unknown lettrine error"},
    };
    for (const auto& [code, message] : cases) {
        const VlmError e = lt_error_to_vlm(code);
        EXPECT_EQ(e.kind(), VlmError::Kind::OsError) << code;
        ASSERT_NE(e.text(), nullptr);
        EXPECT_EQ(*e.text(), message) << code;
    }
}

}  // namespace
