#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>

class SettingsStore;

// When to recommend the maker's Pixmoth (large photos, and again after enough
// conversions) and Tagmoth (images with embedded metadata). Counters live in
// the settings so that decisions hold across launches; the two flags live in
// memory and start false at every launch.
//
// Pixmoth: never shown -> shown (by the first large photo or the fifth
// counted conversion) -> again only by conversions (10 since the last
// showing and at least 7 whole local-calendar days) -> dismissed for good.
// Tagmoth: counts files with metadata over all additions, shows once when the
// sum reaches 4, then never again.
//
// The clock, the link opener and the metadata probe are injected (tests).
//
// Threading: GUI thread only. The default metadata probe reads files on the
// utility pool: its result arrives later (by the time limit at the latest,
// or when the quit stops it, files not probed by then counting as none); an
// injected probe runs at once.
class CrossPromotionManager final : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    using Opener = std::function<void(const QUrl&)>;
    using MetadataProbe = std::function<bool(const QString& path)>;

    // Setting keys.
    static constexpr const char* kShowAppRecommendations = "showAppRecommendations";
    static constexpr const char* kPixmothBannerDismissed = "pixmothBannerDismissed";
    static constexpr const char* kPixmothLastShownTimestamp = "pixmothLastShownTimestamp";
    static constexpr const char* kPixmothImpressionCount = "pixmothImpressionCount";
    static constexpr const char* kPixmothClickCount = "pixmothClickCount";
    static constexpr const char* kPixmothBannerShown = "pixmothBannerShown";
    static constexpr const char* kConversionsSinceLastPromo = "conversionsSinceLastPromo";
    static constexpr const char* kTagmothMetadataMatchCount = "tagmothMetadataMatchCount";
    static constexpr const char* kTagmothPromoShown = "tagmothPromoShown";
    static constexpr const char* kTagmothImpressionCount = "tagmothImpressionCount";
    static constexpr const char* kTagmothClickCount = "tagmothClickCount";

    static constexpr int impressionCooldownDays = 7;
    static constexpr qint64 largeRasterThreshold = 1'000'000;
    static constexpr int conversionPromotionFrequency = 10;
    static constexpr int firstConversionPromotionThreshold = 5;
    static constexpr int tagmothMetadataThreshold = 3;
    // How long the default probe may take over one intake's files.
    static constexpr int metadataProbeDeadlineMs = 10'000;

    // The process's manager: the shared settings, the system clock, the
    // link opener and the libexiv2 probe (EmbeddedMetadata::probeFile).
    static CrossPromotionManager& shared();

    // Empty functions mean the defaults above.
    CrossPromotionManager(SettingsStore& store, Clock clock = {}, Opener opener = {},
                          MetadataProbe probe = {}, QObject* parent = nullptr);

    bool shouldShowRasterPromo() const { return m_showRaster; }
    bool shouldShowTagmothPromo() const { return m_showTagmoth; }

    // Files added by the user (local paths), after folders and archives are expanded.
    void evaluateLargeRasters(const QStringList& paths);
    // A rise of the queue's completed count by `count`.
    void recordConversions(qint64 count);
    void evaluateMetadata(const QStringList& paths);

    void dismissRasterPromo(bool permanently);
    void dismissTagmothPromo();
    // The calls to action: count a click and open the page. Neither changes a flag.
    void openPixmothPage();
    void openTagmothPage();
    void openMailmothPage();
    void openHarrowmarkWebsite();

    void resetPromotionState();
    void resetTagmothPromotion();

    // At least 7 whole days in the local calendar since the last Pixmoth showing.
    bool cooldownElapsed() const;
    QVariantMap analyticsSnapshot() const;

    static bool isLargeRaster(const QString& path);

signals:
    void shouldShowRasterPromoChanged(bool show);
    void shouldShowTagmothPromoChanged(bool show);

private:
    void showPixmoth();
    void probeMetadataInBackground(const QStringList& paths);
    void recordMetadataMatches(qint64 found);
    void setShowRaster(bool show);
    void setShowTagmoth(bool show);
    bool recommendationsOn() const;
    qint64 count(const char* key) const;
    bool flag(const char* key, bool fallback = false) const;
    void store(const char* key, const QVariant& value);

    SettingsStore& m_store;
    Clock m_clock;
    Opener m_opener;
    MetadataProbe m_probe;
    bool m_showRaster = false;
    bool m_showTagmoth = false;
};
