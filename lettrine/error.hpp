// The font engine's single error type. Every fallible routine of lettrine
// returns its value or one FontError. The variant numbers are part of the
// type: the handle layer maps them to numeric codes, so the order is fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lettrine::error {

class FontError {
public:
    enum class Kind : std::uint8_t {
        InvalidTrueTypeFont = 0,
        LocationsTableMissing = 1,
        InvalidFontTable = 2,
        ArrayAllocationTooLarge = 3,
        RasterizerBufferOverflow = 4,
        InvalidGlyphOutline = 5,
        BytecodeExecutionTooLong = 6,
        ExecutionContextUnavailable = 7,
        BytecodeCodeRangeOverflow = 8,
        BytecodeBadArgument = 9,
        BytecodeStackOverflow = 10,
        BytecodeTooFewArguments = 11,
        BytecodeDivisionByZero = 12,
        BytecodeDebugOpcode = 13,
        BytecodeEndfOutsideExecution = 14,
        InvalidBytecodeOpcode = 15,
        DefinitionInGlyphBytecode = 16,
        CffOperandStackOverflow = 17,
        CffTooFewArguments = 18,
        CffDictStackUnderflow = 19,
        InvalidBytecodePointReference = 20,
        CannotRenderGlyph = 21,
        UnimplementedFeature = 22,
        InvalidArgument = 23,
        InvalidFileFormat = 24,
        UnknownFileFormat = 25,
        MissingEmbeddedBitmap = 26,
        InvalidGlyphComposite = 27,
        InvalidPixelSize = 28,
        BdfMissingStartfont = 29,
        SfntNoTableRecords = 30,
        PcfNoTableRecords = 31,
        BdfGlyphBitmapTooLarge = 32,
        BdfHeaderCorrupted = 33,
        BdfGlyphsCorrupted = 34,
        BdfGlyphMissingBbx = 35,
        BdfGlyphMissingEncoding = 36,
        BdfHeaderMissingFont = 37,
        BdfHeaderMissingFontBoundingBox = 38,
        BdfHeaderMissingSize = 39,
        BdfGlyphMissingStartchar = 40,
    };
    static constexpr int kVariantCount = 41;

    enum class Align : std::uint8_t { Left, Right, Center };

    // A variant without a message; for a message-carrying variant the
    // message is empty.
    explicit FontError(Kind kind) : kind_(kind) {}
    FontError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind() const noexcept { return kind_; }
    int number() const noexcept { return static_cast<int>(kind_); }
    // The message of a message-carrying variant (empty for the others).
    const std::string& message() const noexcept { return message_; }

    // Whether `kind` is one of the eight variants that carry a message.
    static bool carries_message(Kind kind) noexcept;

    // The display text: the variant's fixed text, or its prefix followed by
    // the message. `width` pads the message part only (never the prefix),
    // with `fill`, aligned as asked; a message at least `width` long is
    // written unchanged. Variants without a message ignore the padding.
    std::string display(std::size_t width = 0, Align align = Align::Left, char fill = ' ') const;

    friend bool operator==(const FontError&, const FontError&) = default;

private:
    Kind kind_;
    std::string message_;
};

template <class T>
using FontResult = std::expected<T, FontError>;

// The common case of the SFNT readers: an InvalidTrueTypeFont error.
inline std::unexpected<FontError> invalid_truetype_font(std::string message) {
    return std::unexpected(FontError(FontError::Kind::InvalidTrueTypeFont, std::move(message)));
}

inline std::unexpected<FontError> fail(FontError::Kind kind) { return std::unexpected(FontError(kind)); }

}  // namespace lettrine::error
