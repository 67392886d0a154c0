#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class CrossPromotionManager;

// What a promotion banner shows; the banner widget gets it with two actions.
struct PromoBannerContent {
    QString iconName;
    QString appName;
    QString message;
    QString ctaTitle;
    QString dismissHelp;

    static PromoBannerContent pixmoth();
    static PromoBannerContent tagmoth();
    // "<appName>. <message>", the banner's accessible name.
    QString accessibleName() const { return appName + QStringLiteral(". ") + message; }
};

// The main window's two banner flags and the rules that move them:
// 1. files added: evaluate large photos, then metadata; a banner shows when
//    its manager flag is true afterwards (whether or not its rule just fired);
// 2. the completed count rises: record the rise; the Pixmoth banner shows when
//    its manager flag is true;
// 3. a manager flag turning false hides its banner; the Tagmoth flag turning
//    true (its files are read in the background) shows its banner.
// Also the banners' actions, so the window only forwards button presses.
//
// Threading: GUI thread.
class PromoBannerController final : public QObject {
    Q_OBJECT

public:
    explicit PromoBannerController(CrossPromotionManager& manager, QObject* parent = nullptr);

    bool showRasterPromoBanner() const { return m_showRaster; }
    bool showTagmothPromoBanner() const { return m_showTagmoth; }

    void filesAdded(const QStringList& paths);
    // The same for file URLs (the queue's form); other URLs count as neither
    // large nor carrying metadata.
    void filesAdded(const QList<QUrl>& files);
    // The batch queue's completed count moved from `before` to `after`.
    void completedCountChanged(qint64 before, qint64 after);

    // Pixmoth: "Learn More" opens the page (the banner stays); dismiss hides it for good.
    void pixmothCallToAction();
    void pixmothDismissed();
    // Tagmoth: "Inspect Metadata" opens the page, then closes the banner.
    void tagmothCallToAction();
    void tagmothDismissed();

signals:
    void showRasterPromoBannerChanged(bool show);
    void showTagmothPromoBannerChanged(bool show);

private:
    void setShowRaster(bool show);
    void setShowTagmoth(bool show);

    CrossPromotionManager& m_manager;
    bool m_showRaster = false;
    bool m_showTagmoth = false;
};
