// The zlib decoder on any bytes with an output limit taken from the input. The first three
// bytes give the limit (0 to 2^24 - 1); the fourth chooses whether the stream gets a valid
// zlib header put in front (odd) or is taken as it is (even), so the DEFLATE block decoder
// is reached without the fuzzer first having to find the header check. The decoder must
// never produce more than the limit, must produce exactly the limit when it reports that
// the limit stopped it, and must give the same result with a work-budget token as without.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pictor/codecs/compression/inflate.hpp"
#include "pictor/work_budget_token.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint64_t limit = (std::uint64_t(data[0]) << 16) | (std::uint64_t(data[1]) << 8) | data[2];
    std::vector<std::uint8_t> stream;
    if (data[3] & 1) stream = {0x78, 0x9C};
    stream.insert(stream.end(), data + 4, data + size);

    namespace deflate = pictor::codecs::compression::deflate;
    auto plain = deflate::decompress_zlib_with_limit_and_token(stream, limit, nullptr);
    if (plain) {
        if (plain->bytes.size() > limit) std::abort();
        if (plain->limit_reached && plain->bytes.size() != limit) std::abort();
    }
    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
    auto ticked = deflate::decompress_zlib_with_limit_and_token(stream, limit, &token);
    if (plain.has_value() != ticked.has_value()) std::abort();
    if (plain) {
        if (plain->bytes != ticked->bytes || plain->limit_reached != ticked->limit_reached) std::abort();
    } else if (!(plain.error() == ticked.error())) {
        std::abort();
    }
    return 0;
}
