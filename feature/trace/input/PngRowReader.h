#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

class CancelToken;
class QIODevice;

// Reads a PNG through libpng row by row, reducing it while it reads, for
// the files Qt's reader would read whole before reducing (16-bit, grey,
// palette and interlaced ones): it holds a few rows, the sums of the
// output rows they reach (of the whole output for an interlaced file) and
// the output, whatever the image's size. The output matches Qt's reading
// of the file (transparency, colour space) reduced by area averaging,
// premultiplied, with 16 bits a channel for a 16-bit file.
namespace PngRowReader {

// What a PNG's chunks before its image data tell: its IHDR, and whether a
// tRNS chunk adds transparency and an ICC profile or a gamma may ask for a
// conversion to sRGB.
struct Header {
    QSize size;
    int depth = 0, colourType = 0;
    bool interlaced = false;
    bool transparency = false;
    bool colourSpace = false;
};
// Nothing for a device that holds no PNG header; leaves the device where
// it was.
std::optional<Header> header(QIODevice& device);

// Qt 6.4's reader makes pixels transparent that are not the tRNS colour of
// a 16-bit grey or RGB PNG: such a file is read here (read), whatever else
// it carries.
inline bool qtMisreads(const Header& header) {
    return header.depth == 16 && header.transparency && (header.colourType == 0 || header.colourType == 2);
}

// The PNG on `device` (read from its start) reduced to `target`, no larger
// than the image on either side. Null with `error` set for anything libpng
// cannot read (a truncated or corrupt file, or one that is not the `size`
// its header said), and between two rows once `cancel` (when given) is
// cancelled.
QImage decode(QIODevice& device, QSize size, QSize target, QString& error,
              const CancelToken* cancel = nullptr);

// The 16-bit PNG on `device` (read from its start) whole, as straight
// 16-bit RGBA (Format_RGBA64) in the file's colour space: transparency of
// tRNS as alpha, which Qt 6.4's reader gets wrong for 16-bit files. Null
// with `error` set as for decode (and for a file of another depth).
QImage read(QIODevice& device, QSize size, QString& error, const CancelToken* cancel = nullptr);

// The bytes decode holds at most for a file with this header reduced to
// `target`.
qint64 bytes(const Header& header, QSize target);

}  // namespace PngRowReader
