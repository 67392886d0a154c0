// The tool's input image: PNG and PNM decoded in process, everything else
// by the Qt decoder program beside the executable (ImageioProtocol.h).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ImageDecode.h"

namespace shapewell_tool {

// Called with the image's size before its pixels are decoded (separateCopy:
// the pixels arrive in a buffer of the tool's own before the engine copies
// them); a non-empty answer refuses the image with that reason.
using SizeCheck = std::function<std::string(uint32_t width, uint32_t height, bool separateCopy)>;

// An opened input: either a decoder that writes the pixels where the caller
// wants them (PNG and PNM, straight into the engine's memory) or pixels
// read already (the Qt decoder's).
class InputImage final {
public:
    uint32_t width() const { return m_pending ? m_pending->width() : m_image.width(); }
    uint32_t height() const { return m_pending ? m_pending->height() : m_image.height(); }
    bool pending() const { return m_pending != nullptr; }
    const RgbaImage& image() const { return m_image; }
    // Writes a pending image's pixels into out (width x height x 4 bytes);
    // false with message() set.
    bool readPixels(uint8_t* out);
    // On failure: one line naming the path.
    const std::string& message() const { return m_message; }

private:
    friend InputImage readInputImage(const std::string& path, const SizeCheck& check);
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    std::string m_path;
    std::string m_kind;                             // "PNG: " or "PNM: ", before a decoding error
    std::unique_ptr<std::FILE, FileCloser> m_file;  // what a pending PNG reads from
    std::vector<uint8_t> m_bytes;                   // a pending PNM's whole file
    std::unique_ptr<PendingImage> m_pending;
    RgbaImage m_image;
    std::string m_message;
};

InputImage readInputImage(const std::string& path, const SizeCheck& check = {});

// Where the Qt decoder program must be: the executable's own folder.
std::string decoderHelperPath();

}  // namespace shapewell_tool
