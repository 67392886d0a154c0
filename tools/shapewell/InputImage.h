// The tool's input image: PNG and PNM decoded in process, everything else
// by the Qt decoder program beside the executable (ImageioProtocol.h).
#pragma once

#include <string>

#include "ImageDecode.h"

namespace shapewell_tool {

struct InputImage {
    RgbaImage image;
    std::string message;  // on failure: one line naming the path
};

InputImage readInputImage(const std::string& path);

// Where the Qt decoder program must be: the executable's own folder.
std::string decoderHelperPath();

}  // namespace shapewell_tool
