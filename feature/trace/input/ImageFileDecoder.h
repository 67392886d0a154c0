#pragma once

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

class CancelToken;

// Decodes the image files the trace pipeline accepts (png, jpeg, gif, webp,
// bmp, tiff through Qt's image plugins; HEIF through libheif), recognised by
// their content, not their name. The result is upright (orientation applied)
// and in sRGB when the file carried a colour profile.
namespace ImageFileDecoder {

// The engine clusters with 32-bit indices: fewer than 2^32 pixels.
inline constexpr qint64 kMaxPixels = qint64(1) << 32;

// Throws VectorizationError::invalidImage for anything unreadable and
// ImageTooLargeError for an image beyond kMaxPixels. With maxDimension > 0
// the image comes back reduced so that its longer side is at most that; a
// reduced image is not for tracing, so it may come from an image beyond
// kMaxPixels (as long as the decoder's memory allowance holds it).
QImage decode(const QString& path, int maxDimension = 0);
// The same, given up with CancellationError once `cancel` is cancelled,
// between two rows where the file is read row by row, at the reader's next
// read from the file where a reader decodes it in one call. A cancelled
// decode logs that it was (plumet.vectorizer, debug); what the image
// libraries make of the file cut short is not heard (QuietOnceCancelled
// says which).
QImage decode(const QString& path, int maxDimension, const CancelToken& cancel);
// The same for a file already open for reading, at its start (`name` names
// it in logs).
QImage decode(QIODevice& file, const QString& name, int maxDimension, const CancelToken& cancel);
// The same for a file's contents already in memory.
QImage decode(const QByteArray& bytes, int maxDimension = 0);

// Converts an image carrying a colour space other than sRGB into sRGB.
void convertToSRgb(QImage& image);

// Width and height as the file's header states them, orientation applied,
// without decoding a pixel; nothing for an unreadable header or a format
// whose header gives no size.
std::optional<QSize> probeSize(const QString& path);
// The same for a whole file's bytes.
std::optional<QSize> probeSize(const QByteArray& bytes);

// Throws ImageTooLargeError when an image of this size cannot be traced.
void checkSize(qint64 width, qint64 height);

// What a reduced decode (decode(path, maxDimension)) holds at once, from the
// header alone: the image's full size, the size the decoder really decodes
// it at (smaller where the format decodes at a reduced scale or is reduced
// while it is read), the bytes the decoder keeps at full size whatever the
// scale (the coefficients of a JPEG coded in several scans, progressive ones
// among them), and the peak bytes of the whole decode: the decoded pixels
// in the format the decoder uses (the dearest it may use where the header
// does not tell), its own buffers, the reduction and the output. Nothing
// for an unreadable header, a header that gives no size, or anything but a
// regular file.
struct ReducedDecode {
    QSize full;
    QSize read;
    qint64 retained = 0;
    qint64 bytes = 0;
};
std::optional<ReducedDecode> probeReducedDecode(const QString& path, int maxDimension);

}  // namespace ImageFileDecoder
