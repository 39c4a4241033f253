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
    // Room for the next n bytes in the destination itself, for a writer that makes them in
    // place (a converted row) and then hands them over with commit(n) instead of write();
    // empty when the sink has no such room, and the writer uses write().
    virtual std::span<std::uint8_t> room(std::size_t n) {
        (void)n;
        return {};
    }
    virtual bool commit(std::size_t n) {
        (void)n;
        return false;
    }
};

// The error of an encode that a sink stopped.
inline codecs::error::CodecError sink_refused() {
    return codecs::error::CodecError::output_write("the destination refused the encoded bytes");
}

}  // namespace pictor
