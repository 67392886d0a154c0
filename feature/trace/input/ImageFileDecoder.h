#pragma once

#include <QImage>
#include <QString>

// Decodes the image files the trace pipeline accepts (png, jpeg, gif, webp,
// bmp, tiff through Qt's image plugins; HEIF through libheif), recognised by
// their content, not their name. The result is upright (orientation applied)
// and in sRGB when the file carried a colour profile.
namespace ImageFileDecoder {

// The engine clusters with 32-bit indices: fewer than 2^32 pixels.
inline constexpr qint64 kMaxPixels = qint64(1) << 32;

// Throws VectorizationError::invalidImage for anything unreadable and
// ImageTooLargeError for an image beyond kMaxPixels. With maxDimension > 0
// the image comes back reduced so that its longer side is at most that.
QImage decode(const QString& path, int maxDimension = 0);
// The same for a file's contents already in memory.
QImage decode(const QByteArray& bytes, int maxDimension = 0);

// Converts an image carrying a colour space other than sRGB into sRGB.
void convertToSRgb(QImage& image);

// Throws ImageTooLargeError when an image of this size cannot be traced.
void checkSize(qint64 width, qint64 height);

}  // namespace ImageFileDecoder
