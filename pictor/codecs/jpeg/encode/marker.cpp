/*
 * Appends JPEG marker segments to a byte vector. SOI, EOI, APP0 and APP14 are copied from fixed
 * byte lists. Every other writer calls begin first, which puts 0xFF, the marker code and a
 * big-endian length worked out from the field counts, and then appends its payload. Values are
 * written as given, cut to their byte or nibble widths. Only the EXIF writer can fail, and it
 * checks the size before appending anything.
 */
#include "pictor/codecs/jpeg/encode/marker.hpp"

#include <algorithm>

#include "pictor/codecs/jpeg/tables.hpp"

namespace pictor::codecs::jpeg::encode::marker {

namespace {

// High byte first: 0x1234 gives 0x12 then 0x34; the casts drop any bits above 16.
void put16(Bytes& out, std::size_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// A segment's marker and length field (lengths above 65535 are written as 65535).
void begin(Bytes& out, std::uint8_t code, std::size_t length) {
    out.push_back(0xFF);
    out.push_back(code);
    put16(out, std::min<std::size_t>(length, 65535));
}

}  // namespace

void write_soi(Bytes& out) { out.insert(out.end(), {0xFF, 0xD8}); }
void write_eoi(Bytes& out) { out.insert(out.end(), {0xFF, 0xD9}); }

void write_jfif_app0(Bytes& out) {
    out.insert(out.end(), {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00,
                           0x01, 0x00, 0x00});
}

void write_adobe_app14(Bytes& out) {
    out.insert(out.end(),
               {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00});
}

std::expected<void, error::CodecError> write_exif_app1(Bytes& out, std::span<const std::uint8_t> payload) {
    // 65533 plus the two length bytes is 65535, so the clamp in begin never shortens an EXIF
    // length.
    if (payload.size() > kMaxExifPayload) {
        return std::unexpected(error::CodecError::parameter("JPEG EXIF payload is too large"));
    }
    begin(out, 0xE1, payload.size() + 2);
    out.insert(out.end(), payload.begin(), payload.end());
    return {};
}

void write_dqt(Bytes& out, std::uint8_t table_id, const QuantTable& table) {
    // 67 is two length bytes, one table byte and 64 entries.
    begin(out, 0xDB, 67);
    out.push_back(table_id);
    for (std::size_t k = 0; k < 64; ++k) out.push_back(static_cast<std::uint8_t>(table[tables::kZigzag[k]]));
}

void write_sof(Bytes& out, std::uint8_t marker, std::uint32_t width, std::uint32_t height,
               std::span<const FrameComponent> components) {
    // 8 covers the length, precision, height, width and count bytes (2+1+2+2+1); each component
    // adds three, so three components give 17.
    begin(out, marker, 8 + 3 * components.size());
    out.push_back(8);
    put16(out, height & 0xFFFF);
    put16(out, width & 0xFFFF);
    out.push_back(static_cast<std::uint8_t>(components.size()));
    for (const auto& c : components) {
        // h goes in the high nibble and v in the low: h 2 and v 1 give 0x21.
        out.insert(out.end(), {c.id, static_cast<std::uint8_t>((c.h << 4) | c.v), c.tq});
    }
}

void write_dht(Bytes& out, std::uint8_t table_class, std::uint8_t table_id, std::span<const std::uint8_t, 16> bits,
               std::span<const std::uint8_t> values) {
    // 19 is two length bytes, the class/id byte and 16 code-length counts; each symbol value adds
    // one more.
    begin(out, 0xC4, 19 + values.size());
    out.push_back(static_cast<std::uint8_t>((table_class << 4) | table_id));
    out.insert(out.end(), bits.begin(), bits.end());
    out.insert(out.end(), values.begin(), values.end());
}

void write_dri(Bytes& out, std::uint32_t interval) {
    begin(out, 0xDD, 4);
    put16(out, interval & 0xFFFF);
}

void write_sos(Bytes& out, std::span<const ScanComponent> components, std::uint8_t ss, std::uint8_t se,
               std::uint8_t ah, std::uint8_t al) {
    // 6 is two length bytes, the count, Ss, Se and the Ah/Al byte; each component adds two.
    begin(out, 0xDA, 6 + 2 * components.size());
    out.push_back(static_cast<std::uint8_t>(components.size()));
    for (const auto& c : components) out.insert(out.end(), {c.id, static_cast<std::uint8_t>((c.td << 4) | c.ta)});
    out.insert(out.end(), {ss, se, static_cast<std::uint8_t>((ah << 4) | al)});
}

}  // namespace pictor::codecs::jpeg::encode::marker
