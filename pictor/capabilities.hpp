// Codec operations: what a limit or error was about.
#pragma once

#include <cstdint>
#include <string_view>

namespace pictor::capabilities {

// One byte; Debug names are the variant names.
enum class CodecOperation : std::uint8_t {
    Detection = 0,
    Inspection = 1,
    StillDecode = 2,
    StillEncode = 3,
    SequenceDecode = 4,
    SequenceEncode = 5,
};

std::string_view debug_name(CodecOperation op) noexcept;

}  // namespace pictor::capabilities
