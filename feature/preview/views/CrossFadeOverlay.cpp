/*
 * Paints a still picture at an opacity that a named animation takes from 1 to 0, then hides and
 * drops the picture.
 */
#include "preview/views/CrossFadeOverlay.h"

#include <QPainter>

#include "preview/views/PreviewAnimations.h"
#include "shell/PL.h"

CrossFadeOverlay::CrossFadeOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    hide();
}

void CrossFadeOverlay::start(const QPixmap& picture, const QRect& area) {
    m_picture = picture;
    m_opacity = 1;
    setGeometry(area);
    show();
    // A second start() during a fade replaces the running animation, whose end callback then
    // cannot hide the new picture.
    PreviewAnimations::run(
        this, "fade", 1, 0, PL::standardDurationMs, PL::quick(),
        [this](double value) {
            m_opacity = value;
            update();
        },
        [this] {
            hide();
            m_picture = {};
        });
}

void CrossFadeOverlay::paintEvent(QPaintEvent*) {
    if (m_picture.isNull() || m_opacity <= 0) return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(rect(), m_picture);
}
