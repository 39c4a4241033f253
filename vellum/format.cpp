/*
 * Turns a host's format name into the codec library's ImageFormat by lower-casing its ASCII
 * letters and searching a fixed alias table; no match gives UnknownFormat quoting the text as it
 * was given.
 */
#include "vellum/format.hpp"

#include <array>
#include <string>
#include <utility>

namespace vellum::format {

using pictor::types::ImageFormat;

namespace {

constexpr std::array<std::pair<std::string_view, ImageFormat>, 15> NAMES = {{
    {"jpg", ImageFormat::Jpeg},  {"jpe", ImageFormat::Jpeg},   {"jpeg", ImageFormat::Jpeg}, {"jfif", ImageFormat::Jpeg},
    {"png", ImageFormat::Png},   {"apng", ImageFormat::Png},   {"gif", ImageFormat::Gif},   {"bmp", ImageFormat::Bmp},
    {"webp", ImageFormat::WebP}, {"tif", ImageFormat::Tiff},   {"tiff", ImageFormat::Tiff}, {"ico", ImageFormat::Ico},
    {"cur", ImageFormat::Ico},   {"avif", ImageFormat::Avif},  {"avifs", ImageFormat::Avif},
}};

}  // namespace

error::VlmResult<ImageFormat> parse_format_str(std::string_view text) {
    std::string lower(text);
    // Only A to Z are folded, so "PNG" matches, but surrounding spaces or non-ASCII letters never
    // do.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& [name, fmt] : NAMES)
        if (lower == name) return fmt;
    return std::unexpected(error::VlmError::unknown_format("Unsupported format: " + std::string(text)));
}

}  // namespace vellum::format
