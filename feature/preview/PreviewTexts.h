#pragma once

#include <QString>

// Number texts the preview shows, in the user's locale.
namespace PreviewTexts {

// A byte count in the file-size style ("2.4 MB").
QString fileSize(qint64 bytes);

}  // namespace PreviewTexts
