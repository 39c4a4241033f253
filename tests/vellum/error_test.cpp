// VlmError: variant order, display and debug texts, clone semantics.
#include "vellum/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "pictor/types/error.hpp"

using vellum::error::IoErrorInfo;
using vellum::error::IoErrorKind;
using vellum::error::UnicodeEncodeErrorInfo;
using vellum::error::VlmError;
using Kind = VlmError::Kind;

namespace {
// Checks that VlmError keeps a fixed kind order and variant names. It also checks the display text
// each factory gives (the plain message or a prefixed one), the debug forms and their escaping,
// and how copies treat payloads. Text and wrapped codec errors are copied, while I/O errors share
// one handle whose use_count the tests track. sample_record builds the Unicode encode record that
// two tests compare against.
UnicodeEncodeErrorInfo sample_record() {
    return UnicodeEncodeErrorInfo{"'latin-1' codec can't encode character", "latin-1", "a\u20ACb", 1, 2,
                                  "ordinal not in range(256)"};
}
}  // namespace

// Each factory's position in the array must equal its kind's numeric value.
TEST(VlmError, VariantOrderAndNames) {
    const VlmError all[] = {
        VlmError::io_error("m"),           VlmError::os_error("m"),
        VlmError::assertion_error("m"),    VlmError::index_error("m"),
        VlmError::key_error("m"),          VlmError::key_error_int(1),
        VlmError::attribute_error("m"),    VlmError::eof_error("m"),
        VlmError::unsupported_libraqm(),   VlmError::unidentified_image_error("m"),
        VlmError::value_error("m"),        VlmError::overflow_error("m"),
        VlmError::decompression_bomb_error("m"), VlmError::unicode_encode_error(sample_record()),
        VlmError::syntax_error("m"),       VlmError::type_error("m"),
        VlmError::zero_division_error("m"), VlmError::system_error("m"),
        VlmError::image_error(pictor::types::error::ImageError::unknown_format()),
        VlmError::not_implemented_error("m"), VlmError::unknown_format("m"),
        VlmError::from_io(IoErrorInfo::from_raw_os_error(ENOENT)), VlmError::palette_error("m"),
        VlmError::internal_error("m"),     VlmError::dimension_error("m"),
    };
    const char* names[] = {"IOError",       "OsError",        "AssertionError",       "IndexError",
                           "KeyError",      "KeyErrorInt",    "AttributeError",       "EOFError",
                           "UnsupportedLibraqm", "UnidentifiedImageError", "ValueError", "OverflowError",
                           "DecompressionBombError", "UnicodeEncodeError", "SyntaxError", "TypeError",
                           "ZeroDivisionError", "SystemError", "ImageError",          "NotImplementedError",
                           "UnknownFormat", "Io",             "PaletteError",         "InternalError",
                           "DimensionError"};
    // Fails the build if a kind is added or removed without updating both arrays and the loop
    // bound of 25.
    static_assert(VlmError::VARIANT_COUNT == 25);
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(static_cast<std::size_t>(all[i].kind()), i);
        EXPECT_EQ(all[i].variant_name(), names[i]);
        // carries_text must agree with whether text() returns a message, for every kind.
        EXPECT_EQ(VlmError::carries_text(all[i].kind()), all[i].text() != nullptr) << names[i];
    }
}

TEST(VlmError, DisplayTexts) {
    EXPECT_EQ(VlmError::io_error("x").to_string(), "x");
    EXPECT_EQ(VlmError::os_error("x").to_string(), "x");
    EXPECT_EQ(VlmError::assertion_error("x").to_string(), "assertion failed: x");
    EXPECT_EQ(VlmError::index_error("image index out of range").to_string(), "image index out of range");
    EXPECT_EQ(VlmError::key_error("x").to_string(), "x");
    EXPECT_EQ(VlmError::key_error_int(-1).to_string(), "-1");
    // The most negative 64-bit key must print in full.
    EXPECT_EQ(VlmError::key_error_int(INT64_MIN).to_string(), "-9223372036854775808");
    EXPECT_EQ(VlmError::attribute_error("x").to_string(), "x");
    EXPECT_EQ(VlmError::eof_error("x").to_string(), "x");
    EXPECT_EQ(VlmError::value_error("x").to_string(), "x");
    EXPECT_EQ(VlmError::overflow_error("x").to_string(), "x");
    EXPECT_EQ(VlmError::decompression_bomb_error("x").to_string(), "x");
    EXPECT_EQ(VlmError::syntax_error("x").to_string(), "x");
    EXPECT_EQ(VlmError::type_error("x").to_string(), "x");
    EXPECT_EQ(VlmError::zero_division_error("x").to_string(), "x");
    EXPECT_EQ(VlmError::system_error("x").to_string(), "x");
    EXPECT_EQ(VlmError::not_implemented_error("x").to_string(), "x");
    EXPECT_EQ(VlmError::unknown_format("XYZ").to_string(), "unknown format: XYZ");
    EXPECT_EQ(VlmError::palette_error("x").to_string(), "palette error: x");
    EXPECT_EQ(VlmError::internal_error("x").to_string(), "internal error: x");
    EXPECT_EQ(VlmError::dimension_error("x").to_string(), "invalid dimensions: x");
    EXPECT_EQ(VlmError::unidentified_image_error("memory").to_string(), "cannot identify image file 'memory'");
    // text() returns the bare message, while to_string adds the "palette error: " prefix.
    EXPECT_EQ(VlmError::palette_error("x").text() ? *VlmError::palette_error("x").text() : "", "x");
}

TEST(VlmError, UnsupportedLibraqm) {
    const auto e = VlmError::unsupported_libraqm();
    const std::string t = e.to_string();
    EXPECT_EQ(t, "'setting text direction, language or font features is not supported without libraqm'");
    // The message is 82 characters, and the two enclosing quotes make 84.
    EXPECT_EQ(t.size(), 84u);
    EXPECT_EQ(t.front(), '\'');
    EXPECT_EQ(t.back(), '\'');
    EXPECT_EQ(e.debug_string(), "UnsupportedLibraqm");
    // This kind stores no text; its display string is fixed.
    EXPECT_EQ(e.text(), nullptr);
}

TEST(VlmError, ImageErrorWrapsCodecError) {
    using pictor::types::ImageFormat;
    using pictor::types::error::ImageError;
    // The quotes in the message check that the debug form passes through the inner error's own
    // escaping.
    const ImageError inner = ImageError::malformed(ImageFormat::Png, "bad \"chunk\"");
    const auto e = VlmError::image_error(inner);
    EXPECT_EQ(e.to_string(), "image processing error: " + inner.to_string());
    EXPECT_EQ(e.debug_string(), "ImageError(" + inner.debug_string() + ")");
    ASSERT_NE(e.codec_error(), nullptr);
    EXPECT_EQ(e.codec_error()->kind, ImageError::Kind::Malformed);
    const auto c = e.clone();
    EXPECT_EQ(c, e);
    // The codec error is held by value, so the clone has its own copy at another address that
    // still compares equal.
    EXPECT_NE(c.codec_error(), e.codec_error());  // held inline, copied
    EXPECT_EQ(VlmError::image_error(ImageError::unknown_format()).to_string(),
              "image processing error: " + ImageError::unknown_format().to_string());
}

TEST(VlmError, IoDisplayDebugAndKind) {
    const auto nf = VlmError::from_io(IoErrorInfo::from_raw_os_error(ENOENT));
    EXPECT_EQ(nf.to_string(), "IO error: No such file or directory (os error 2)");
    EXPECT_EQ(nf.debug_string(), "Io(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })");
    ASSERT_NE(nf.io_info(), nullptr);
    EXPECT_TRUE(nf.io_info()->is_not_found());
    EXPECT_EQ(nf.io_info()->raw_os_error(), ENOENT);
    // Only this error holds the I/O handle.
    EXPECT_EQ(nf.io_handle()->use_count(), 1);

    const auto perm = VlmError::from_io(IoErrorInfo::from_raw_os_error(EACCES));
    EXPECT_FALSE(perm.io_info()->is_not_found());
    EXPECT_EQ(perm.io_info()->kind(), IoErrorKind::PermissionDenied);
    EXPECT_EQ(perm.to_string(), "IO error: Permission denied (os error 13)");

    // A std::error_code for no_such_file_or_directory classifies as not found, like raw ENOENT.
    const auto ec = IoErrorInfo::from_error_code(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_TRUE(ec.is_not_found());
    const auto custom = VlmError::from_io(IoErrorInfo::custom(IoErrorKind::WriteZero, "failed to write whole buffer"));
    // A custom I/O error has no OS code, so its display shows only the message.
    EXPECT_EQ(custom.to_string(), "IO error: failed to write whole buffer");
    EXPECT_EQ(custom.debug_string(), "Io(Custom { kind: WriteZero, error: \"failed to write whole buffer\" })");
}

TEST(VlmError, IoCloneSharesTheHandle) {
    std::unique_ptr<VlmError> clone;
    std::string text;
    {
        const auto e = VlmError::from_io(IoErrorInfo::from_raw_os_error(ENOSPC));
        text = e.to_string();
        clone = std::make_unique<VlmError>(e.clone());
        EXPECT_EQ(e.io_handle()->get(), clone->io_handle()->get());  // one I/O error
        // The clone shares the handle rather than copying it, so the count is 2.
        EXPECT_EQ(e.io_handle()->use_count(), 2);
        EXPECT_EQ(*clone, e);
    }
    // The original is gone; the clone still works.
    EXPECT_EQ(clone->io_handle()->use_count(), 1);
    EXPECT_EQ(clone->to_string(), text);
    // And the other way round: drop the clone, the original stays usable.
    const auto e2 = VlmError::from_io(IoErrorInfo::from_raw_os_error(ENOENT));
    { const VlmError c2 = e2; EXPECT_EQ(c2.to_string(), e2.to_string()); }
    // A plain copy also shares the handle; once the copy is gone, the count returns to 1.
    EXPECT_EQ(e2.io_handle()->use_count(), 1);
    EXPECT_EQ(e2.to_string(), "IO error: No such file or directory (os error 2)");
    // An existing handle can be wrapped too.
    auto h = std::make_shared<const IoErrorInfo>(IoErrorInfo::from_raw_os_error(EISDIR));
    const auto e3 = VlmError::io(h);
    // io() adopts the given shared handle, so the count is h plus the error.
    EXPECT_EQ(h.use_count(), 2);
    EXPECT_EQ(e3.io_info()->kind(), IoErrorKind::IsADirectory);
}

TEST(VlmError, UnicodeEncodeErrorRecord) {
    const auto e = VlmError::unicode_encode_error(sample_record());
    EXPECT_EQ(e.to_string(), "'latin-1' codec can't encode character");
    const auto c = e.clone();
    ASSERT_NE(c.unicode_encode(), nullptr);
    EXPECT_EQ(*c.unicode_encode(), sample_record());
    EXPECT_EQ(c.unicode_encode()->encoding, "latin-1");
    EXPECT_EQ(c.unicode_encode()->object, "a\u20ACb");
    EXPECT_EQ(c.unicode_encode()->start, 1u);
    // start 1 and end 2 select the single character between 'a' and 'b'.
    EXPECT_EQ(c.unicode_encode()->end, 2u);
    EXPECT_EQ(c.unicode_encode()->reason, "ordinal not in range(256)");
    EXPECT_EQ(c.to_string(), "'latin-1' codec can't encode character");
    EXPECT_EQ(e.debug_string(),
              "UnicodeEncodeError { message: \"'latin-1' codec can't encode character\", encoding: \"latin-1\", "
              "object: \"a\u20ACb\", start: 1, end: 2, reason: \"ordinal not in range(256)\" }");
}

TEST(VlmError, DebugForms) {
    EXPECT_EQ(VlmError::value_error("bad").debug_string(), "ValueError(\"bad\")");
    EXPECT_EQ(VlmError::key_error_int(-1).debug_string(), "KeyErrorInt(-1)");
    EXPECT_EQ(VlmError::dimension_error("0\u00D75").debug_string(), "DimensionError(\"0\u00D75\")");
    EXPECT_EQ(VlmError::internal_error("a\"b\\c\nd\te\x01").debug_string(),
              "InternalError(\"a\\\"b\\\\c\\nd\\te\\u{1}\")");
    // A single quote is left unescaped.
    EXPECT_EQ(VlmError::unknown_format("it's").debug_string(), "UnknownFormat(\"it's\")");
}

TEST(VlmError, CloneOfTextIsDeep) {
    const auto e = VlmError::value_error("hello");
    const auto c = e.clone();
    EXPECT_EQ(c, e);
    // Distinct text pointers show that the clone copied the string.
    EXPECT_NE(c.text(), e.text());
    EXPECT_EQ(*c.text(), "hello");
    // The same text under a different kind compares unequal.
    EXPECT_NE(VlmError::value_error("x"), VlmError::palette_error("x"));
    EXPECT_EQ(VlmError::with_text(Kind::TypeError, "t"), VlmError::type_error("t"));
}

TEST(VlmError, StreamsDisplayAndWorksInExpected) {
    std::ostringstream os;
    // Streaming writes the display text, prefix included.
    os << VlmError::palette_error("p");
    EXPECT_EQ(os.str(), "palette error: p");
    vellum::error::VlmResult<int> r = std::unexpected(VlmError::eof_error("eof"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), Kind::EOFError);
}
