/*
 * Provides the buffers that own decoded pixels, the step from an opened image to a finished one,
 * and the choice of format from leading bytes. decode passes on the opener's error and fallback
 * flag, then has the pending decoder fill a new buffer that moves into the RgbaImage.
 */
#include "ImageDecode.h"

#include <cstring>
#include <new>

namespace shapewell_tool {

// Plain allocation: the tool's allocator already puts large blocks on huge
// pages and faults mid-sized ones in at once.
PixelBuffer PixelBuffer::allocate(uint64_t bytes) {
    PixelBuffer b;
    // Failure shows as an empty buffer, not an exception, so callers must test it.
    if (bytes == 0 || bytes > SIZE_MAX) return b;
    b.m_data = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    return b;
}

// The move constructor runs this too, relying on m_data starting out null.
PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
    if (this != &other) {
        reset();
        m_data = other.m_data;
        other.m_data = nullptr;
    }
    return *this;
}

void PixelBuffer::reset() {
    delete[] m_data;
    m_data = nullptr;
}

RgbaImage& RgbaImage::operator=(RgbaImage&& other) noexcept {
    if (this != &other) {
        reset();
        m_owned = std::move(other.m_owned);
        // Moving the owner leaves the block at its address, so the pointer can be copied.
        m_pixels = other.m_pixels;
        m_width = other.m_width;
        m_height = other.m_height;
        other.m_pixels = nullptr;
        other.m_width = other.m_height = 0;
    }
    return *this;
}

void RgbaImage::reset() {
    m_owned.reset();
    m_pixels = nullptr;
    m_width = m_height = 0;
}

DecodeResult decode(OpenedImage opened) {
    DecodeResult r;
    r.error = std::move(opened.error);
    r.needsFallback = opened.needsFallback;
    if (!opened.image) return r;
    PendingImage& pending = *opened.image;
    PixelBuffer pixels = PixelBuffer::allocate(uint64_t{pending.width()} * pending.height() * 4);
    if (!pixels) {
        r.error = "out of memory";
        return r;
    }
    if (!pending.readPixels(pixels.data(), r.error)) return r;
    r.image = RgbaImage(std::move(pixels), pending.width(), pending.height());
    return r;
}

ImageFormat sniffFormat(const uint8_t* head, size_t size) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 8 && std::memcmp(head, kPngSignature, 8) == 0) return ImageFormat::Png;
    // "P6" and a newline is Pnm; "P7" or "P65" is Other.
    if (size >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') {
        const uint8_t c = head[2];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '#')
            return ImageFormat::Pnm;
    }
    return ImageFormat::Other;
}

}  // namespace shapewell_tool
