#pragma once

#include <QIODevice>

#include "trace/input/ReaderView.h"

// A JPEG as its readers may see it, from a walk over its segments up to the
// first scan. libjpeg, as Qt's reader sets it up, saves every comment and
// every APP1 and APP2 segment in memory until the image is read, and Qt
// copies them again (comments as text, twice), whatever the picture: a
// file of comments around a small picture could make a reader hold several
// times its size. So the readers are handed the file without the segments
// no reader here uses: comments, APP1 other than the first EXIF block (the
// orientation), APP2 other than the ICC profile's (at most the 255
// segments a profile may span) and the other application segments but
// JFIF's and Adobe's (which libjpeg reads for the colour transform). Fill
// bytes before a marker go with its segment; from the first scan on the
// file is left as it is. A file the walk cannot follow is left as it is
// from there: libjpeg judges it.
class JpegSegments final : public ReaderView {
public:
    // Walks the JPEG on `file` from its start (any other content is left
    // as it is); `file` must stay open while this is used. Never refused.
    explicit JpegSegments(QIODevice& file);

private:
    Part partAt(qint64 offset, bool first) override;
    bool keepsApplication(int n, qint64 offset, QByteArrayView head, qint64 length, bool first);
    // The fill bytes from `offset`, the first `known` of them seen, up to
    // kLongestFill.
    qint64 fillRun(qint64 offset, qint64 known);

    // What the first walk met, by offset in the file.
    qint64 m_exifAt = -1;
    qint64 m_lastProfileAt = -1;
    int m_profileSegments = 0;
};
