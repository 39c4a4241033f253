// A destination that takes an encoded file piece by piece, in order: how the writers that
// know a file's length before they start (BMP, TIFF without compression) hand their bytes
// to a file or a caller's buffer without building the whole file in memory first.
#pragma once

#include <cstdint>
#include <span>

#include "pictor/codecs/error.hpp"

namespace pictor {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Told the whole length once, before the first write. False stops the encode.
    virtual bool begin(std::uint64_t length) = 0;
    // The next bytes of the file. False stops the encode; the sink keeps its own account of
    // why (the writer reports only that the destination refused).
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

// The error of an encode that a sink stopped.
inline codecs::error::CodecError sink_refused() {
    return codecs::error::CodecError::output_write("the destination refused the encoded bytes");
}

}  // namespace pictor
