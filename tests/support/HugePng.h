// A PNG of a huge uniform image (grey or RGBA), written row by row from one row
// buffer: the file is about a megabyte, its pixels never exist in memory.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <utility>

namespace test_support {

// Writes a width x height 8-bit greyscale PNG of value `grey`; false when
// the file cannot be written.
bool writeHugeGreyPng(const QString& path, uint32_t width, uint32_t height, uint8_t grey = 0x80);
// The same with 8-bit RGBA pixels, every byte `value`.
bool writeHugeRgbaPng(const QString& path, uint32_t width, uint32_t height, uint8_t value = 0x80);
// How the rows are deflated: as runs only (a file far smaller than the
// pixels), or as a fast deflate does (level 1), which finds little to
// shorten in rows that vary: a file about as large as the check scripts'.
enum class Deflate { runs, fast };

// The same of any bit depth and colour type, every row `row` (its packed
// samples, without the filter byte), with `chunks` (type, data) between
// the header and the image data (PLTE, tRNS).
bool writeHugePng(const QString& path, uint32_t width, uint32_t height, int depth, int colourType,
                  const QByteArray& row, const QList<std::pair<QByteArray, QByteArray>>& chunks = {},
                  Deflate compression = Deflate::runs);

// Peak resident memory of this process so far, in bytes (getrusage).
uint64_t peakResidentBytes();

}  // namespace test_support
