// The zlib encoder against the zlib decoder: random bytes, a level (0 to 9, from the first
// byte) and a row length (1 to 4096, from the next two) go through the encoder, and the
// stream must inflate back to exactly the input: with a limit of the input length plus one
// the decoder must finish the stream (checksum included) without hitting the limit. A
// level above 9 is also tried and must be refused, not crash. The row length matters
// because the encoder is fed row by row and its output depends on the split. Empty rows
// (row length 0) are tried too, with a row count from the input: however many there are,
// they hold no bytes and must give the empty stream at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pictor/codecs/compression/deflate.hpp"
#include "pictor/codecs/compression/inflate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    namespace deflate = pictor::codecs::compression::deflate;
    const std::uint8_t selector = data[0];
    const std::uint8_t level = selector % 11;  // 10: out of range
    if (selector >= 0xF0 && size >= 11) {
        std::uint64_t empty_rows = 0;
        for (int i = 3; i < 11; ++i) empty_rows = empty_rows << 8 | data[i];
        auto stream = deflate::compress_zlib_png_repeated({}, 0, empty_rows, level, nullptr);
        if (stream.has_value() != (level <= 9)) std::abort();
        if (stream) {
            auto back = deflate::decompress_zlib_with_limit_and_token(*stream, 1, nullptr);
            if (!back || !back->bytes.empty() || back->limit_reached) std::abort();
        }
        return 0;
    }
    const std::uint64_t row_length = 1 + ((std::uint64_t(data[1]) << 8 | data[2]) % 4096);
    std::span<const std::uint8_t> input(data + 3, size - 3);
    const std::uint64_t rows = input.size() / row_length;
    input = input.first(std::size_t(rows * row_length));

    auto stream = deflate::compress_zlib_png_repeated(input, row_length, rows, level, nullptr);
    if (level > 9) {
        if (stream) std::abort();
        return 0;
    }
    if (!stream) std::abort();
    auto back = deflate::decompress_zlib_with_limit_and_token(*stream, input.size() + 1, nullptr);
    if (!back || back->limit_reached) std::abort();
    if (back->bytes.size() != input.size()) std::abort();
    if (!std::equal(back->bytes.begin(), back->bytes.end(), input.begin())) std::abort();
    // A wrong row count for the same bytes is a caller error, refused as a value.
    if (deflate::compress_zlib_png_repeated(input, row_length, rows + 1, level, nullptr)) std::abort();
    return 0;
}
