#pragma once

#include <QPixmap>
#include <QWidget>

// A picture of what a view showed, laid over it and faded out while the
// view already shows its new content: a cross-fade. Lets clicks through.
class CrossFadeOverlay final : public QWidget {
    Q_OBJECT

public:
    explicit CrossFadeOverlay(QWidget* parent = nullptr);

    // Shows `picture` over `area` (in the parent's coordinates) and fades it
    // out with the quick animation; hidden again at the end.
    void start(const QPixmap& picture, const QRect& area);
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
    double m_opacity = 0;
};
