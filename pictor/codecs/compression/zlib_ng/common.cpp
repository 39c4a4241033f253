/*
 * Formats tokens as text for test output and implements TokenTick. A TokenTick polls the
 * WorkBudgetToken's cancellation check once per call and keeps the first error it sees.
 */
#include "pictor/codecs/compression/zlib_ng/common.hpp"

#include <charconv>


namespace pictor::codecs::compression::zlib_ng {

std::string to_string(const DeflateToken& t) {
    // 32 bytes leave room for the longest text, a match such as "M65535/65535" of 12 characters.
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = buf;
    *p++ = t.is_literal() ? 'L' : 'M';
    if (t.is_literal()) {
        p = std::to_chars(p, end, t.literal).ptr;
    } else {
        p = std::to_chars(p, end, t.length).ptr;
        *p++ = '/';
        p = std::to_chars(p, end, t.distance).ptr;
    }
    return std::string(buf, p);
}

std::ostream& operator<<(std::ostream& os, const DeflateToken& t) { return os << to_string(t); }

bool TokenTick::operator()() {
    // A kept error makes every later tick fail without polling again, so a routine that misses one
    // false still stops at its next tick.
    if (error) return false;
    auto r = pictor::codecs::error::check_cancelled(token);
    if (!r) {
        error = std::move(r).error();
        return false;
    }
    return true;
}

}  // namespace pictor::codecs::compression::zlib_ng
