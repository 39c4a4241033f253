// The record an opened, undecoded image keeps: the encoded bytes, the header that
// inspection read, and the codec library's verification and decoding results, each
// computed at most once and shared by every copy of the image.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "pictor/types.hpp"
#include "vellum/image/encoded_bytes.hpp"
#include "vellum/image/once_cell.hpp"
#include "vellum/image/shared_bytes.hpp"

namespace vellum::image {

struct SourceRecord {
    pictor::types::ImageInfo info;  // includes the detected format
    std::shared_ptr<const EncodedBytes> bytes;
    // The codec library's structural check: nothing, or its error.
    mutable once_cell::OnceCell<std::monostate, pictor::types::ImageError> verified;
    // The codec library's decoding result.
    mutable once_cell::OnceCell<std::shared_ptr<const pictor::types::DecodedImage>, pictor::types::ImageError>
        decoded;
    // A TIFF file's EXIF block (its structure, without the strip and tile data): cut
    // out of `bytes` once and shared by every image made from this file.
    mutable once_cell::OnceCell<SharedBytes, std::monostate> exif_block;

    SourceRecord(pictor::types::ImageInfo i, std::shared_ptr<const EncodedBytes> b)
        : info(std::move(i)), bytes(std::move(b)) {}
};

}  // namespace vellum::image
