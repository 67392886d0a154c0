// The tool's input image: PNG and PNM decoded in process, everything else
// through the Qt decoder module beside the executable.
#pragma once

#include <string>

#include "ImageDecode.h"

namespace shapewell_tool {

struct InputImage {
    RgbaImage image;
    std::string message;  // on failure: one line naming the path
};

InputImage readInputImage(const std::string& path, int argc, char** argv);

// Where the Qt decoder module must be: the executable's own folder.
std::string decoderModulePath();

}  // namespace shapewell_tool
