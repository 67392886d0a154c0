// PNG and JPEG files that real writers make and that a reader must take as
// they are: many metadata chunks, long colour profiles, comments.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <utility>

namespace test_support {

using PngChunkList = QList<std::pair<QByteArray, QByteArray>>;

// One chunk: its length, type, data and CRC.
QByteArray pngChunk(const char* type, const QByteArray& data);

// A 157 x 101 picture of soft ramps, a hard edge and (at 8 bits) a band of
// varying transparency, as 8-bit RGBA or 16-bit RGB, with `chunks` (type,
// data) between its header and its image data.
QByteArray pngPicture(int depth, const PngChunkList& chunks = {});

// `pairs` text chunks, each followed by a time stamp.
PngChunkList textBetweenTimeStamps(int pairs);

// The data of an iCCP chunk holding Qt's Display P3 profile, its stated
// size raised to `paddedTo` bytes (when larger) by random bytes after the
// profile, so that it stays about that long compressed.
QByteArray displayP3ProfileChunk(qsizetype paddedTo = 0);

// A width x height 16-bit RGB PNG of noise, stored uncompressed, its image
// data cut into chunks of `chunkBytes` (libpng's default is 8 KiB): a file
// of about 6 bytes a pixel, written a row at a time.
bool writeNoisyPng(const QString& path, int width, int height, int chunkBytes);

// A w x h JPEG of soft ramps written by Qt, with an EXIF orientation
// (turned a quarter clockwise) after its start.
QByteArray jpegPicture(int width, int height);

// `jpeg` with one comment after its start and `fillBytes` fill bytes
// before its frame header.
QByteArray jpegWithFillBytes(const QByteArray& jpeg, qint64 fillBytes);

// `jpeg` with `count` empty comments after its start.
QByteArray jpegWithEmptyComments(const QByteArray& jpeg, qint64 count);

// pngPicture(depth) with a text chunk before its image data, which comes in
// chunks of one byte.
QByteArray pngOfOneByteChunks(int depth);

// An EXIF block of one entry, the orientation `orientation` (1 to 8), as a
// PNG's eXIf chunk holds it; a JPEG's APP1 segment puts "Exif\0\0" first.
QByteArray exifOrientation(int orientation);

// `jpeg` with an EXIF segment stating `orientation` right after its start,
// behind an XMP segment when `afterXmp`.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation, bool afterXmp = false);

// The picture stored as `stored` shown as EXIF orientation `orientation`
// says, worked out pixel by pixel.
QImage orientedByHand(const QImage& stored, int orientation);

// The same JPEG with `commentBytes` of comment segments (and a few other
// segments no reader needs, some after fill bytes) before its frame header
// and its first scan.
QByteArray jpegWithComments(const QByteArray& jpeg, qint64 commentBytes);

}  // namespace test_support
