/*
 * Keeps the strip's two banners in step with the two flags of the controller. The constructor's
 * first reading and each later change signal lead to the same show methods, which build a banner
 * or hand the old one to `remove`. Button presses travel back to the controller through the
 * lambdas given to each banner.
 */
#include "promotion/views/PromoBannerArea.h"

#include <QVBoxLayout>

#include "promotion/PromoBannerController.h"
#include "promotion/views/PromoBanner.h"

PromoBannerArea::PromoBannerArea(PromoBannerController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    connect(&controller, &PromoBannerController::showRasterPromoBannerChanged, this,
            &PromoBannerArea::showPixmoth);
    connect(&controller, &PromoBannerController::showTagmothPromoBannerChanged, this,
            &PromoBannerArea::showTagmoth);
    // A flag that is already on at construction brings its banner up here, without waiting for a
    // change signal.
    showPixmoth(controller.showRasterPromoBanner());
    showTagmoth(controller.showTagmothPromoBanner());
}

void PromoBannerArea::showPixmoth(bool show) {
    if (!show) {
        remove(m_pixmoth);
        return;
    }
    if (m_pixmoth) return;
    m_pixmoth = new PromoBanner(
        PromoBannerContent::pixmoth(), [this] { m_controller.pixmothCallToAction(); },
        [this] { m_controller.pixmothDismissed(); }, this);
    // Index 0 keeps this banner on top even when the other one is already in the column.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_pixmoth);
    m_pixmoth->animateIn();
}

void PromoBannerArea::showTagmoth(bool show) {
    if (!show) {
        remove(m_tagmoth);
        return;
    }
    if (m_tagmoth) return;
    m_tagmoth = new PromoBanner(
        PromoBannerContent::tagmoth(), [this] { m_controller.tagmothCallToAction(); },
        [this] { m_controller.tagmothDismissed(); }, this);
    layout()->addWidget(m_tagmoth);
    m_tagmoth->animateIn();
}

void PromoBannerArea::remove(QPointer<PromoBanner>& banner) {
    if (!banner) return;
    PromoBanner* leaving = banner;
    // Cleared before the animation starts, so a flag that comes back on meanwhile builds a new
    // banner while the old one is still leaving.
    banner.clear();
    if (leaving->isShownState()) {
        connect(leaving, &PromoBanner::left, leaving, &QObject::deleteLater);
        leaving->leave();
    } else {
        // Dismissed: its own animation has already run.
        leaving->deleteLater();
    }
}
