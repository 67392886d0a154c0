#pragma once

#include <QAbstractButton>
#include <QColor>

#include "KilnApps/AppsFeed.h"

// One application of the catalogue as a clickable card: its icon (or a tile
// in the row colour), name, summary line (two lines at most) and an arrow;
// hovering draws a border and brightens the arrow. A click opens its page.
//
// Threading: GUI thread.
class AppRow final : public QAbstractButton {
    Q_OBJECT

public:
    explicit AppRow(const AppsFeed::Entry& app, QWidget* parent = nullptr);

    const AppsFeed::Entry& app() const { return m_app; }
    // `colorFromHex(app.color)`, or the accent colour.
    QColor rowColor() const;
    bool isHovering() const { return m_hovering; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFont nameFont() const;
    QFont summaryFont() const;
    QRect summaryRect(int width) const;

    AppsFeed::Entry m_app;
    QImage m_icon;
    bool m_hovering = false;
    bool m_keyboardFocus = false;
};
