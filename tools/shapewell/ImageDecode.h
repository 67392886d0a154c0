// Reading the input image into one tightly packed RGBA8 buffer (straight
// alpha) for the engine. PNG and the PNM family are decoded here without Qt;
// every other format, and PNGs whose colour space would need converting to
// sRGB, go to the Qt decoder program (InputImage.h, ImageioProtocol.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace shapewell_tool {

enum class ImageFormat { Png, Pnm, Other };

// The format from the file's first bytes; the name's extension is not read.
ImageFormat sniffFormat(const uint8_t* head, size_t size);

// Memory for decoded pixels.
class PixelBuffer final {
public:
    PixelBuffer() = default;
    static PixelBuffer allocate(uint64_t bytes);  // empty when memory runs out
    PixelBuffer(PixelBuffer&& other) noexcept { *this = std::move(other); }
    PixelBuffer& operator=(PixelBuffer&& other) noexcept;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    ~PixelBuffer() { reset(); }

    void reset();
    uint8_t* data() const { return m_data; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    uint8_t* m_data = nullptr;
};

// Decoded pixels with their size.
class RgbaImage final {
public:
    RgbaImage() = default;
    RgbaImage(PixelBuffer pixels, uint32_t width, uint32_t height)
        : m_owned(std::move(pixels)), m_pixels(m_owned.data()), m_width(width), m_height(height) {}
    RgbaImage(RgbaImage&& other) noexcept { *this = std::move(other); }
    RgbaImage& operator=(RgbaImage&& other) noexcept;
    RgbaImage(const RgbaImage&) = delete;
    RgbaImage& operator=(const RgbaImage&) = delete;
    ~RgbaImage() { reset(); }

    void reset();
    const uint8_t* pixels() const { return m_pixels; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }

private:
    PixelBuffer m_owned;
    const uint8_t* m_pixels = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

struct DecodeResult {
    RgbaImage image;
    std::string error;           // set when decoding failed: the reason, without the path
    bool needsFallback = false;  // a PNG with a colour space other than sRGB
    bool ok() const { return error.empty() && !needsFallback; }
};

// A decoder that has read the image's size and writes its pixels on
// demand, straight into memory the caller chose (the engine's own).
class PendingImage {
public:
    virtual ~PendingImage() = default;
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    // Writes width x height RGBA8 pixels (straight alpha, rows tightly
    // packed) into out; false with error set (the reason, without the path).
    virtual bool readPixels(uint8_t* out, std::string& error) = 0;

protected:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

struct OpenedImage {
    std::unique_ptr<PendingImage> image;
    std::string error;
    bool needsFallback = false;
};

// Images above this many bytes of RGBA are refused before any allocation.
inline constexpr uint64_t kMaxRgbaBytes = uint64_t{8192} << 20;

// Reads a PNG's header from file (positioned at its start); the file must
// stay open until the pixels are read.
OpenedImage openPng(std::FILE* file);

// Reads the header of P1 to P6 from the whole file's bytes, which must stay
// alive until the pixels are read.
OpenedImage openPnm(const uint8_t* data, size_t size);

// Both steps at once, into a buffer of the tool's own.
DecodeResult decode(OpenedImage opened);
inline DecodeResult decodePng(std::FILE* file) {
    return decode(openPng(file));
}
inline DecodeResult decodePnm(const uint8_t* data, size_t size) {
    return decode(openPnm(data, size));
}

}  // namespace shapewell_tool
