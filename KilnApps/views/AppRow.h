#pragma once

#include <QColor>

#include "KilnApps/views/AppButton.h"

// One application of the catalogue as a card: a 48-point icon (or a tile in
// the row colour), name, summary line and an arrow; hovering draws a border
// in the row colour and brightens the arrow.
//
// Threading: GUI thread.
class AppRow final : public AppButton {
    Q_OBJECT

public:
    explicit AppRow(const AppsFeed::Entry& app, QWidget* parent = nullptr);

    // `colorFromHex(app.color)`, or the accent colour.
    QColor rowColor() const;
    bool isHovering() const { return m_hovering; }

protected:
    void paintBackground(QPainter& painter) override;
    QColor tileColor() const override;
    QColor arrowColor() const override { return rowColor(); }
    qreal arrowOpacity() const override { return m_hovering ? 1.0 : 0.35; }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovering = false;
};
