#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include "trace/records/CancelToken.h"

// The pixels of one image to trace: RGBA, 8 bits a channel, rows packed top
// to bottom, colours in sRGB. Copies share the bytes, which never change.
// Every constructed input gets a fresh id; caches key on it.
class TraceInput final {
public:
    // Raw pixels as given. The byte count should be width * height * 4; an
    // input that breaks this can exist (see pixelsMatchSize), but nothing
    // reads its pixels: it has no image and engines refuse it as invalid.
    TraceInput(QByteArray rgba, int width, int height, bool premultiplied);

    // Decodes an image file. Throws VectorizationError::invalidImage when it
    // is not a readable image, ImageTooLargeError when it is beyond tracing;
    // with `cancel`, CancellationError once it is cancelled.
    static TraceInput fromFile(const QString& path, const CancelToken& cancel = CancelToken());
    // The image at its own size.
    static TraceInput fromImage(const QImage& image);
    // The image drawn (scaled to fill exactly) at width x height, straight
    // alpha. An image moved in that nobody else holds is converted in place.
    static TraceInput fromImage(QImage image, int width, int height);

    // The pixels as an image sharing this input's bytes; null for an empty
    // input or one whose bytes do not match its size.
    QImage makeImage() const;

    // A copy whose longer side is maxDimension, or this very input (same id)
    // when no reduction is needed.
    TraceInput downscaled(int maxDimension) const;
    // maxDimension / longer side when that reduces, else 1.0.
    double proxyScale(int maxDimension) const;

    QUuid id() const { return m_id; }
    const QByteArray& rgba() const { return m_rgba; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool premultiplied() const { return m_premultiplied; }
    QSizeF size() const { return QSizeF(m_width, m_height); }

    // Whether width and height are not negative and rgba holds exactly
    // width * height * 4 bytes.
    // Drops this copy's reference to the pixels (for a holder done with
    // them); the size and id stay.
    void releasePixels() { m_rgba = QByteArray(); }

    bool pixelsMatchSize() const;
    // Throws VectorizationError::invalidImage unless pixelsMatchSize(): every
    // engine and every reader of the bytes calls it first.
    void requireMatchingPixels() const;

private:
    QUuid m_id;
    QByteArray m_rgba;
    int m_width = 0;
    int m_height = 0;
    bool m_premultiplied = false;
};
