/*
 * Finds the EXIF data of encoded JPEG and TIFF bytes without decoding any pixels. jpeg_exif walks
 * the JPEG marker segments from the start-of-image marker and copies out the first APP1 payload
 * when it begins with the EXIF header. tiff_exif asks the TIFF structure map where the file's
 * structure ends and which ranges hold only strip or tile data, copies the rest of the bytes
 * before that end in pieces, and wraps them as sparse shared bytes of the full length.
 */
#include "vellum/image/exif_scan.hpp"

#include <algorithm>
#include <cstddef>

#include "pictor/codecs/tiff/structure_end.hpp"

namespace vellum::image::exif_scan {

std::vector<std::uint8_t> jpeg_exif(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    // At least six bytes and the FF D8 start-of-image marker are required; anything shorter or
    // different yields no EXIF.
    if (n <= 5 || bytes[0] != 0xFF || bytes[1] != 0xD8) return {};
    std::size_t pos = 2;
    // Each round reads four bytes from pos (FF, marker, two length bytes), so fewer than four left
    // ends the scan.
    while (n - pos >= 4) {
        if (bytes[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const std::uint8_t marker = bytes[pos + 1];
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;  // standalone markers carry no length
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) break;  // end of image, start of scan
        const std::size_t len = (std::size_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
        // The big-endian length counts its own two bytes but not the marker, so a segment spans
        // len + 2 bytes; with len 16 at pos 2 the next marker is at 20. A length below 2 or one
        // running past the end stops the scan.
        if (len < 2 || len + 2 > n - pos) break;
        if (marker == 0xE1) {
            const std::span<const std::uint8_t> payload = bytes.subspan(pos + 4, len - 2);
            static constexpr std::uint8_t EXIF_HEADER[6] = {'E', 'x', 'i', 'f', 0, 0};
            if (payload.size() >= 7 && std::equal(EXIF_HEADER, EXIF_HEADER + 6, payload.begin()))
                return {payload.begin(), payload.end()};
            // Only the first APP1 segment is examined; a non-EXIF one ends the search.
            return {};
        }
        pos += len + 2;
    }
    return {};
}

SharedBytes tiff_exif(const EncodedBytes& encoded) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    const std::span<const std::uint8_t> bytes = encoded.view();
    const auto map = pictor::codecs::tiff::structure_end::structure_map(bytes);
    // Without a readable structure map, everything up to the end of the bytes is kept.
    const std::size_t end = map ? static_cast<std::size_t>(map->end) : bytes.size();
    std::vector<SharedBytes::Range> kept;
    std::size_t at = 0, stored = 0;
    const auto keep = [&](std::size_t to) {
        if (to <= at) return;
        kept.push_back({at, to - at});
        stored += to - at;
    };
    if (map) {
        // Each data-only range closes the kept range before it and moves `at` past itself, so its
        // own bytes are never copied.
        for (const auto& data : map->data_only) {
            keep(static_cast<std::size_t>(data.offset));
            at = static_cast<std::size_t>(data.offset + data.length);
        }
    }
    keep(end);
    std::vector<std::uint8_t> out;
    out.reserve(stored);
    for (const auto& r : kept) {
        // Pieces of at most 1 MiB are copied and their source pages released right after, so a
        // mapped file's pages are not all resident while the copy grows.
        for (std::size_t from = r.offset; from < r.offset + r.length; from += kPiece) {
            const std::size_t len = std::min(kPiece, r.offset + r.length - from);
            out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(from + len));
            encoded.release_pages(from, len);
        }
    }
    return SharedBytes::sparse(end, kept, std::move(out));
}

}  // namespace vellum::image::exif_scan
