#pragma once

#include <QString>

#include "vision/VisionApi.h"

// The plumet_vision module (OpenCV's routines), loaded from the
// application's own module folder on first use, once per process.
// Threading: any thread.
namespace VisionLibrary {

// The module's routines, or null when it cannot be loaded (then `why`, when
// given, says why; the first failure is logged).
const vision::Api* api(QString* why = nullptr);

// One load of the module at `path`, for api() and for tests.
const vision::Api* load(const QString& path, QString* why);

}  // namespace VisionLibrary
