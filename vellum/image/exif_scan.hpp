// Finding the EXIF block of an encoded JPEG or TIFF file without decoding it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vellum/image/encoded_bytes.hpp"
#include "vellum/image/shared_bytes.hpp"

namespace vellum::image::exif_scan {

// The payload of the first APP1 segment when it is an EXIF block ("Exif", two zero
// bytes and the rest, all kept); empty when the bytes are not a JPEG, when the scan
// reaches the image data or the end first, when a segment length is broken, or when
// the first APP1 segment holds something else.
std::vector<std::uint8_t> jpeg_exif(std::span<const std::uint8_t> bytes);

// A TIFF file's EXIF block: the file up to the end of its structure (padding after
// the pages left out; the whole file when its header cannot be read), with the bytes
// of strip and tile data that nothing else shares reading as zeros and not stored.
// Header, directories and tag values keep their bytes at their offsets, so the
// block's tags read as the file's. Mapped pages are given back as the kept bytes are
// copied, a few megabytes at a time, so a large kept range is not held twice.
SharedBytes tiff_exif(const EncodedBytes& encoded);

}  // namespace vellum::image::exif_scan
