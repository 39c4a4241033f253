// ImageBuffer (vellum::raster::buffer): a width x height buffer of one
// pixel type, row-major. Pixel (x, y) occupies the CHANNEL_COUNT samples starting
// at (y * width + x) * CHANNEL_COUNT; rows follow each other top to bottom.
//
// Invariant: the sample array holds at least width * height * channels samples
// (buffers made here hold exactly that many; from_raw accepts longer arrays).
// A buffer made by the (width, height) constructor starts all zero; one made by
// for_overwrite starts with indeterminate samples that its maker writes in full
// before the buffer is read (kernels whose every output sample is computed).
// Sizes are not validated here: callers validate dimensions with CheckedDims
// (vellum/checked_dims.hpp) before they build a buffer. Coordinates passed to
// get_pixel/put_pixel/pixel_view must be inside the buffer (asserted).
#pragma once

#include <algorithm>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vellum/raster/color/types.hpp"
#include "vellum/raster/samples.hpp"
#include "vellum/raster/traits/pixel.hpp"

namespace vellum::raster::buffer {

using traits::pixel::Pixel;

// A forward range over consecutive chunks of a sample span: each element is a
// span of `chunk` samples (Extent == chunk when it is static). Used for pixels()
// (fixed extent: one pixel) and rows() (dynamic extent: one row).
template <typename T, std::size_t Extent = std::dynamic_extent>
class Chunks {
public:
    using value_type = std::span<T, Extent>;

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::span<T, Extent>;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(T* p, std::size_t chunk) : p_(p), chunk_(chunk) {}
        value_type operator*() const { return value_type(p_, chunk_); }
        iterator& operator++() { p_ += chunk_; return *this; }
        iterator operator++(int) { iterator t = *this; ++*this; return t; }
        friend bool operator==(const iterator& a, const iterator& b) { return a.p_ == b.p_; }
    private:
        T* p_ = nullptr;
        std::size_t chunk_ = 0;
    };

    Chunks(T* data, std::size_t count, std::size_t chunk) : data_(data), count_(count), chunk_(chunk) {}
    iterator begin() const { return iterator(data_, chunk_); }
    iterator end() const { return iterator(data_ + count_ * chunk_, chunk_); }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    value_type operator[](std::size_t i) const { return value_type(data_ + i * chunk_, chunk_); }

private:
    T* data_;
    std::size_t count_;
    std::size_t chunk_;
};

template <Pixel P>
class ImageBuffer {
public:
    using PixelType = P;
    using Subpixel = typename P::Subpixel;
    static constexpr std::size_t CHANNEL_COUNT = P::CHANNEL_COUNT;

    // An empty 0 x 0 buffer.
    ImageBuffer() = default;

    // width x height, all samples zero.
    ImageBuffer(std::uint32_t width, std::uint32_t height)
        : samples_(Samples::zeroed(sample_len(width, height))), width_(width), height_(height) {}

    // width x height with indeterminate samples: the caller writes every sample
    // before the buffer is read, copied or compared.
    static ImageBuffer for_overwrite(std::uint32_t width, std::uint32_t height) {
        ImageBuffer b;
        b.samples_ = Samples::uninitialised(sample_len(width, height));
        b.width_ = width;
        b.height_ = height;
        return b;
    }

    // `ImageBuffer::new` (`new` is a C++ keyword).
    static ImageBuffer new_(std::uint32_t width, std::uint32_t height) { return ImageBuffer(width, height); }

    // Every pixel equal to `pixel`.
    static ImageBuffer from_pixel(std::uint32_t width, std::uint32_t height, const P& pixel) {
        ImageBuffer b;
        b.width_ = width;
        b.height_ = height;
        const std::size_t n = sample_len(width, height);
        b.samples_ = Samples::uninitialised(n);
        Subpixel* s = b.samples_.data_mut();
        if constexpr (CHANNEL_COUNT == 1) {
            std::fill(s, s + n, pixel.data[0]);
        } else {
            for (std::size_t i = 0; i < n; i += CHANNEL_COUNT)
                for (std::size_t c = 0; c < CHANNEL_COUNT; ++c) s[i + c] = pixel.data[c];
        }
        return b;
    }

    // pixel (x, y) = f(x, y); f is called once per pixel in row-major order (x fastest).
    template <typename F>
    static ImageBuffer from_fn(std::uint32_t width, std::uint32_t height, F&& f) {
        ImageBuffer b = for_overwrite(width, height);
        Subpixel* s = b.samples_.data_mut();
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const P p = f(x, y);
                for (std::size_t c = 0; c < CHANNEL_COUNT; ++c) s[c] = p.data[c];
                s += CHANNEL_COUNT;
            }
        }
        return b;
    }

    // Takes over `samples` as a width x height buffer. Nothing when the array is
    // shorter than width * height * channels (the array is then released); a
    // longer one is kept whole (only the leading samples are pixels).
    static std::optional<ImageBuffer> from_raw(std::uint32_t width, std::uint32_t height,
                                               std::vector<Subpixel> samples) {
        return adopt(width, height, Samples(std::move(samples)));
    }
    // The same for an array made for overwriting (samples::for_overwrite), which the
    // caller has written in full. (A template, so that a braced list of samples
    // still means the vector above.)
    template <typename V>
        requires std::same_as<V, samples::OverwriteVector<Subpixel>>
    static std::optional<ImageBuffer> from_raw(std::uint32_t width, std::uint32_t height, V samples) {
        return adopt(width, height, Samples(std::move(samples)));
    }

    // width * height * channels, computed in 64 bits. A product that does not fit
    // std::size_t is a broken precondition (CheckedDims rules it out).
    static std::size_t sample_len(std::uint32_t width, std::uint32_t height) {
        const std::uint64_t n = std::uint64_t{width} * height * CHANNEL_COUNT;
        assert(std::uint64_t{width} * height <= UINT64_MAX / CHANNEL_COUNT);
        return static_cast<std::size_t>(n);
    }

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    std::pair<std::uint32_t, std::uint32_t> dimensions() const noexcept { return {width_, height_}; }
    // The number of samples that are pixels: width * height * channels.
    std::size_t len() const { return sample_len(width_, height_); }

    // The whole sample array (may be longer than len() for a from_raw buffer).
    const samples::SampleArray<Subpixel>& as_raw() const noexcept { return samples_; }
    // Gives the sample array away; the buffer is left empty (0 x 0). An array the
    // buffer took over with from_raw, or got as a copy of another buffer's, is
    // handed back as it is; one the buffer made itself is copied into the vector.
    std::vector<Subpixel> into_raw() && {
        width_ = height_ = 0;
        return std::move(samples_).into_vector();
    }

    // The first width * height * channels samples.
    std::span<const Subpixel> inner_pixels() const { return {samples_.data(), len()}; }
    std::span<Subpixel> inner_pixels_mut() { return {samples_.data_mut(), len()}; }

    // The pixels in row-major order, each a view of CHANNEL_COUNT samples.
    Chunks<const Subpixel, CHANNEL_COUNT> pixels() const {
        return {samples_.data(), std::size_t{width_} * height_, CHANNEL_COUNT};
    }
    Chunks<Subpixel, CHANNEL_COUNT> pixels_mut() {
        return {samples_.data_mut(), std::size_t{width_} * height_, CHANNEL_COUNT};
    }

    // The rows in order, each the width * channels samples of one row. A buffer
    // of width 0 gives no rows.
    Chunks<const Subpixel> rows() const {
        assert(samples_.size() >= len());
        const std::size_t row = std::size_t{width_} * CHANNEL_COUNT;
        return {samples_.data(), row == 0 ? 0 : std::size_t{height_}, row};
    }
    Chunks<Subpixel> rows_mut() {
        const std::size_t row = std::size_t{width_} * CHANNEL_COUNT;
        return {samples_.data_mut(), row == 0 ? 0 : std::size_t{height_}, row};
    }

    // Pixel (x, y); the caller guarantees x < width and y < height.
    std::span<const Subpixel, CHANNEL_COUNT> pixel_view(std::uint32_t x, std::uint32_t y) const {
        return std::span<const Subpixel, CHANNEL_COUNT>(samples_.data() + offset(x, y), CHANNEL_COUNT);
    }
    std::span<Subpixel, CHANNEL_COUNT> pixel_view_mut(std::uint32_t x, std::uint32_t y) {
        return std::span<Subpixel, CHANNEL_COUNT>(samples_.data_mut() + offset(x, y), CHANNEL_COUNT);
    }
    P get_pixel(std::uint32_t x, std::uint32_t y) const { return P::from_slice(pixel_view(x, y)); }
    void put_pixel(std::uint32_t x, std::uint32_t y, const P& p) {
        Subpixel* s = samples_.data_mut() + offset(x, y);
        for (std::size_t c = 0; c < CHANNEL_COUNT; ++c) s[c] = p.data[c];
    }

    // Same dimensions and same sample array (NaN samples compare unequal).
    friend bool operator==(const ImageBuffer&, const ImageBuffer&) = default;

private:
    using Samples = samples::SampleArray<Subpixel>;

    static std::optional<ImageBuffer> adopt(std::uint32_t width, std::uint32_t height, Samples samples) {
        if (samples.size() < sample_len(width, height)) return std::nullopt;
        ImageBuffer b;
        b.samples_ = std::move(samples);
        b.width_ = width;
        b.height_ = height;
        return b;
    }

    std::size_t offset(std::uint32_t x, std::uint32_t y) const {
        assert(x < width_ && y < height_);
        return (std::size_t{y} * width_ + x) * CHANNEL_COUNT;
    }

    Samples samples_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace vellum::raster::buffer
