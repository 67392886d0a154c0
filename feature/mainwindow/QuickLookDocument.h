#pragma once

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTimer>
#include <memory>

#include "trace/records/CancelToken.h"

class SVGDrawing;

// The SVG file the Quick Look panel shows. Reading, preparing and drawing it
// can take long for a big file (minutes for one huge path), so all of it
// runs off the GUI thread: the picture, drawn for the panel's size, is
// handed over when it is ready. Clearing, loading another file or going
// away stops the work at its next check.
//
// Threading: the object belongs to the GUI thread, where `changed` is
// emitted. The work runs on TaskPools::userInitiated().
class QuickLookDocument final : public QObject {
    Q_OBJECT

public:
    explicit QuickLookDocument(QObject* parent = nullptr);
    ~QuickLookDocument() override;

    // Starts reading the file; what an earlier call still does is stopped.
    void load(const QString& path);
    void clear();
    // The pixels the picture should fill at most; a change draws it again
    // (after a short pause, so that a resize draws once).
    void setAreaSize(QSize pixels);
    bool isLoading() const { return m_loading; }
    // The document's size, its shape; empty until it is read (or when the
    // file could not be read as an SVG).
    QSizeF documentSize() const { return m_documentSize; }
    // The last picture drawn, for the area size it was asked at; null before.
    const QImage& picture() const { return m_picture; }

    // Where a document of `size` is drawn inside `area`: as large as fits,
    // its shape kept, centred.
    static QRectF documentRect(QSizeF size, const QRectF& area);
    // The document's size as the panel lays it out: its view box, else its
    // own size.
    static QSizeF documentSize(const SVGDrawing& drawing);
    // Reads and prepares the file (any thread); null when it is no SVG or
    // when cancelled.
    static std::shared_ptr<SVGDrawing> prepare(const QString& path,
                                               const CancelToken& cancel = CancelToken());
    // The picture of the document fitting `area` pixels (any thread); a
    // cancelled draw gives a null image.
    static QImage draw(SVGDrawing& drawing, QSize area, const CancelToken& cancel = CancelToken());

signals:
    void changed();

private:
    struct Prepared;
    void drawPicture();

    int m_generation = 0;
    int m_pictureGeneration = 0;
    bool m_loading = false;
    QSize m_area;
    QSizeF m_documentSize;
    QImage m_picture;
    std::shared_ptr<Prepared> m_prepared;
    CancelToken m_loadCancel;
    CancelToken m_drawCancel;
    QTimer m_redraw;
};
