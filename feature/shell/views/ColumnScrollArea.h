#pragma once

#include <QScrollArea>

// A scroll area for a column of rows that scrolls up and down. The content
// spans the viewport's width and always gets at least the height its layout
// asks for at that width, wrapped text included: when that is more than the
// viewport shows, the area scrolls and no row is squeezed. It refits as soon
// as the viewport or the content's layout changes, so wrapped text re-flows
// with the width, and the first frame after showing is already right.
//
// It sizes the content itself: leave `widgetResizable` off.
class ColumnScrollArea final : public QScrollArea {
    Q_OBJECT

public:
    explicit ColumnScrollArea(QWidget* parent = nullptr);

    // As QScrollArea's, from the content's preferred size.
    QSize sizeHint() const override;

    // Fits the content now rather than after the queued layout pass: for a
    // host that changed the content while it was being shown.
    void fitContent();

protected:
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_fitting = false;
    bool m_refit = false;
};
