#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPalette>

#include "KilnApps/AppsFeed.h"

class QPainter;

// One application of the catalogue as a button: its icon (a tile until it
// has loaded, or for good without one), its name, its summary line (two
// lines at most, never clipped) and an arrow at the trailing edge. The help
// tag names the maker's site, the accessible name is "name, summary", and a
// click opens the entry's page through the link opener. Icons come from the
// shared icon loader, so each is downloaded once for every view.
//
// The catalogue's card (AppRow) and the Settings window's link row
// (AppLinkRow) are this button with their own sizes and colours.
//
// Threading: GUI thread.
class AppButton : public QAbstractButton {
    Q_OBJECT

public:
    // Sizes in device-independent pixels.
    struct Metrics {
        QMargins padding;
        int iconSide = 0;
        // Corner radius of the tile and of the keyboard focus ring.
        qreal cornerRadius = 0;
        // Between icon, texts and arrow.
        int spacing = 0;
        // Between name and summary.
        int textSpacing = 0;
        // Name size relative to the widget's font.
        qreal nameScale = 1.0;
        QFont::Weight nameWeight = QFont::Normal;
        int arrowSide = 0;
        // Name and (at lower opacity) summary.
        QPalette::ColorRole textRole = QPalette::Text;
    };

    const AppsFeed::Entry& app() const { return m_app; }
    // Whether the icon has loaded (the tile shows otherwise).
    bool hasIcon() const { return !m_icon.isNull(); }
    // Where the icon or its tile is drawn at the current size.
    QRect iconRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    AppButton(const AppsFeed::Entry& app, const Metrics& metrics, QWidget* parent);

    // Drawn under everything else (a card's background, say).
    virtual void paintBackground(QPainter&) {}
    virtual QColor tileColor() const = 0;
    virtual QColor arrowColor() const = 0;
    virtual qreal arrowOpacity() const { return 1.0; }

    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QFont nameFont() const;
    QFont summaryFont() const;
    int textLeft() const;
    int textWidth(int width) const;

    AppsFeed::Entry m_app;
    Metrics m_metrics;
    QImage m_icon;
    bool m_keyboardFocus = false;
};
