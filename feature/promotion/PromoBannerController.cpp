/*
 * Connects the window's events to the promotion manager and turns the manager's flags into banner
 * flags. An event is passed down first and the manager's flag is read back straight after; signals
 * cover what changes outside those calls. Dismissals are only sent to the manager, and the banner
 * hides when the resulting flag change comes back.
 */
#include "promotion/PromoBannerController.h"

#include <QCoreApplication>

#include "promotion/CrossPromotionManager.h"

using namespace Qt::StringLiterals;

PromoBannerContent PromoBannerContent::pixmoth() {
    // The values are positional and follow the struct's field order: icon, name, message, button
    // title, dismiss help.
    return {
        u"PixmothIcon"_s, u"Pixmoth"_s,
        QCoreApplication::translate(
            "PromoBanner", "Large photos compress better than they trace — Pixmoth shrinks them losslessly"),
        QCoreApplication::translate("PromoBanner", "Learn More"),
        QCoreApplication::translate("PromoBanner", "Don't show again")};
}

PromoBannerContent PromoBannerContent::tagmoth() {
    return {u"TagmothIcon"_s, u"Tagmoth"_s,
            QCoreApplication::translate(
                "PromoBanner",
                "These images carry EXIF and GPS data — tracing discards it, Tagmoth reads it first"),
            QCoreApplication::translate("PromoBanner", "Inspect Metadata"),
            QCoreApplication::translate("PromoBanner", "Dismiss")};
}

PromoBannerController::PromoBannerController(CrossPromotionManager& manager, QObject* parent)
    : QObject(parent), m_manager(manager) {
    // Only the fall is followed here. A rise reaches the banner when filesAdded or
    // completedCountChanged reads the flag after its evaluation.
    connect(&manager, &CrossPromotionManager::shouldShowRasterPromoChanged, this, [this](bool show) {
        if (!show) setShowRaster(false);
    });
    // The metadata rule may decide after filesAdded returned (its files are
    // read in the background): its banner follows the flag either way.
    connect(&manager, &CrossPromotionManager::shouldShowTagmothPromoChanged, this,
            [this](bool show) { setShowTagmoth(show); });
}

void PromoBannerController::filesAdded(const QStringList& paths) {
    m_manager.evaluateLargeRasters(paths);
    if (m_manager.shouldShowRasterPromo()) setShowRaster(true);
    m_manager.evaluateMetadata(paths);
    // With the background probe the new files are not counted yet, so a true flag here usually
    // comes from an earlier addition.
    if (m_manager.shouldShowTagmothPromo()) setShowTagmoth(true);
}

void PromoBannerController::filesAdded(const QList<QUrl>& files) {
    QStringList paths;
    paths.reserve(files.size());
    // The empty path has no extension, so it fails the raster tests.
    for (const QUrl& file : files) {
        // A non-local URL keeps its place as a path that names no file.
        paths.append(file.isLocalFile() ? file.toLocalFile() : QString());
    }
    filesAdded(paths);
}

void PromoBannerController::completedCountChanged(qint64 before, qint64 after) {
    // A fall is not a negative conversion: going from 12 to 0 records nothing, and a later move
    // from 0 to 3 records 3.
    if (after <= before) return;
    m_manager.recordConversions(after - before);
    if (m_manager.shouldShowRasterPromo()) setShowRaster(true);
}

void PromoBannerController::pixmothCallToAction() {
    m_manager.openPixmothPage();
}

void PromoBannerController::pixmothDismissed() {
    m_manager.dismissRasterPromo(true);
}

void PromoBannerController::tagmothCallToAction() {
    m_manager.openTagmothPage();
    m_manager.dismissTagmothPromo();
}

void PromoBannerController::tagmothDismissed() {
    m_manager.dismissTagmothPromo();
}

void PromoBannerController::setShowRaster(bool show) {
    if (m_showRaster == show) return;
    m_showRaster = show;
    emit showRasterPromoBannerChanged(show);
}

// The flag can arrive twice, by signal and by the read in filesAdded; the second time changes
// nothing and emits nothing.
void PromoBannerController::setShowTagmoth(bool show) {
    if (m_showTagmoth == show) return;
    m_showTagmoth = show;
    emit showTagmothPromoBannerChanged(show);
}
