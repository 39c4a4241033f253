// Marker segment writers of the JPEG encoder; every field is big-endian and lengths count
// themselves but not the marker.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/encode/quant.hpp"

namespace pictor::codecs::jpeg::encode::marker {

using Bytes = std::vector<std::uint8_t>;

// The largest APP1 payload: its length field counts itself.
inline constexpr std::size_t kMaxExifPayload = 65533;

struct FrameComponent {
    std::uint8_t id, h, v, tq;
};
struct ScanComponent {
    std::uint8_t id, td, ta;
};

void write_soi(Bytes& out);
void write_eoi(Bytes& out);
// JFIF 1.01, no density units, density 1 x 1, no thumbnail.
void write_jfif_app0(Bytes& out);
// "Adobe", version 100, both flag words 0, no colour transform.
void write_adobe_app14(Bytes& out);
// Parameter "JPEG EXIF payload is too large" (nothing appended) above 65533 bytes.
std::expected<void, error::CodecError> write_exif_app1(Bytes& out, std::span<const std::uint8_t> payload);
// 8-bit entries in zig-zag order (the low byte of each entry).
void write_dqt(Bytes& out, std::uint8_t table_id, const QuantTable& table);
// marker 0xC0 (baseline) or 0xC2 (progressive); width and height keep their low 16 bits.
void write_sof(Bytes& out, std::uint8_t marker, std::uint32_t width, std::uint32_t height,
               std::span<const FrameComponent> components);
void write_dht(Bytes& out, std::uint8_t table_class, std::uint8_t table_id, std::span<const std::uint8_t, 16> bits,
               std::span<const std::uint8_t> values);
void write_dri(Bytes& out, std::uint32_t interval);
void write_sos(Bytes& out, std::span<const ScanComponent> components, std::uint8_t ss, std::uint8_t se,
               std::uint8_t ah, std::uint8_t al);

}  // namespace pictor::codecs::jpeg::encode::marker
