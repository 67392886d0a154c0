#pragma once

#include <QObject>
#include <QRectF>
#include <QString>
#include <memory>

class QPainter;
class SVGDrawing;

// The SVG file the Quick Look panel shows. Reading it and preparing it for
// drawing (long path data included) can take a while for a big file, so it
// runs off the GUI thread; the drawing is handed over when ready.
//
// Threading: the object belongs to the GUI thread, where `changed` is
// emitted. `prepare` runs on TaskPools::userInitiated().
class QuickLookDocument final : public QObject {
    Q_OBJECT

public:
    explicit QuickLookDocument(QObject* parent = nullptr);
    ~QuickLookDocument() override;

    // Starts reading the file; what an earlier call still prepares is dropped.
    void load(const QString& path);
    void clear();
    bool isLoading() const { return m_loading; }
    // The prepared document; null before it is ready or when the file
    // could not be read as an SVG.
    SVGDrawing* drawing() const { return m_drawing.get(); }

    // Where the document is drawn inside `area`: as large as fits, its
    // shape kept, centred.
    static QRectF documentRect(const SVGDrawing& drawing, const QRectF& area);
    // Reads and prepares the file (any thread); null when it is no SVG.
    static std::shared_ptr<SVGDrawing> prepare(const QString& path);

signals:
    void changed();

private:
    int m_generation = 0;
    bool m_loading = false;
    std::shared_ptr<SVGDrawing> m_drawing;
};
