// Finding the EXIF block of an encoded JPEG without decoding it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vellum::image::exif_scan {

// The payload of the first APP1 segment when it is an EXIF block ("Exif", two zero
// bytes and the rest, all kept); empty when the bytes are not a JPEG, when the scan
// reaches the image data or the end first, when a segment length is broken, or when
// the first APP1 segment holds something else.
std::vector<std::uint8_t> jpeg_exif(std::span<const std::uint8_t> bytes);

}  // namespace vellum::image::exif_scan
