/*
 * Events such as added files, finished conversions and metadata matches become stored counters
 * here, and two in-memory flags tell the user interface when to show something. Each evaluation
 * checks the stored switches first, then its own condition, and raises a flag through a setter
 * that signals only a real change. The Pixmoth route ends in showPixmoth, which stamps the time
 * that cooldownElapsed later reads. The Tagmoth route ends in recordMetadataMatches, whether the
 * files were probed at once or on the pool. Settings are read afresh at each decision, so a
 * changed switch takes effect with the next event.
 */
#include "promotion/CrossPromotionManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <memory>

#include "promotion/EmbeddedMetadata.h"
#include "shell/LinkOpener.h"
#include "shell/MakerLinks.h"
#include "shell/SettingsStore.h"
#include "shell/TaskPools.h"

using namespace Qt::StringLiterals;

namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

}  // namespace

// Built on the first call. If an application object exists by then, it becomes the parent and
// deletes the manager with itself, so the reference must not be used beyond the application's
// life.
CrossPromotionManager& CrossPromotionManager::shared() {
    static CrossPromotionManager* manager = [] {
        auto* made = new CrossPromotionManager(SettingsStore::shared());
        if (QCoreApplication* app = QCoreApplication::instance()) made->setParent(app);
        return made;
    }();
    return *manager;
}

// An empty clock or opener is replaced here, but an empty probe stays empty: evaluateMetadata
// takes that as the sign to scan in the background.
CrossPromotionManager::CrossPromotionManager(SettingsStore& store, Clock clock, Opener opener,
                                             MetadataProbe probe, QObject* parent)
    : QObject(parent),
      m_store(store),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      m_opener(opener ? std::move(opener) : Opener([](const QUrl& url) { LinkOpener::open(url); })),
      m_probe(std::move(probe)) {}

bool CrossPromotionManager::isLargeRaster(const QString& path) {
    static const QSet<QString> rasterExtensions{u"png"_s,  u"jpg"_s,  u"jpeg"_s, u"gif"_s,
                                                u"webp"_s, u"heic"_s, u"bmp"_s,  u"tiff"_s};
    const QFileInfo info(path);
    // The name is tested before the disk is touched, and only the part after the last dot counts,
    // in either case: "a.b.PNG" passes.
    if (!rasterExtensions.contains(info.suffix().toLower())) return false;
    // Unreadable attributes make a file not large.
    if (!info.exists()) return false;
    // Strictly more: a file of 1,000,000 bytes is not large, one of 1,000,001 is.
    return info.size() > largeRasterThreshold;
}

void CrossPromotionManager::evaluateLargeRasters(const QStringList& paths) {
    if (!recommendationsOn() || flag(kPixmothBannerDismissed) || flag(kPixmothBannerShown)) return;
    if (paths.isEmpty()) return;
    // Stops at the first large file, so the files after it are not looked up on disk.
    const bool anyLarge = std::any_of(paths.begin(), paths.end(), &CrossPromotionManager::isLargeRaster);
    if (!anyLarge || !cooldownElapsed()) return;
    showPixmoth();
}

// The count is stored even while the cooldown holds the banner back. With 8 stored and 3 added
// after an earlier showing, 11 passes the threshold of 10; two days into the cooldown the 11 is
// kept, and the first rise after the cooldown shows the banner.
void CrossPromotionManager::recordConversions(qint64 added) {
    if (!recommendationsOn() || flag(kPixmothBannerDismissed)) return;
    const qint64 counted = count(kConversionsSinceLastPromo) + added;
    store(kConversionsSinceLastPromo, counted);
    const int threshold =
        flag(kPixmothBannerShown) ? conversionPromotionFrequency : firstConversionPromotionThreshold;
    if (counted < threshold || !cooldownElapsed()) return;
    // Starts again from zero rather than carrying the excess over: 12 counted against 10 leaves 0,
    // not 2.
    store(kConversionsSinceLastPromo, qint64(0));
    showPixmoth();
}

void CrossPromotionManager::evaluateMetadata(const QStringList& paths) {
    if (!recommendationsOn() || flag(kTagmothPromoShown)) return;
    if (!m_probe) return probeMetadataInBackground(paths);
    // Every file is looked at, so that the sum counts them all.
    qint64 found = 0;
    for (const QString& path : paths) {
        if (m_probe(path)) ++found;
    }
    recordMetadataMatches(found);
}

// The pool task counts into a Scan that it shares with two GUI-thread callers of record: the
// continuation after the scan and the deadline timer. Shared ownership keeps the Scan alive for
// whichever of them finishes last.
void CrossPromotionManager::probeMetadataInBackground(const QStringList& paths) {
    // Files arrive from downloads and archives: never parsed on the GUI
    // thread, and a slow disk cannot hold the count back for long. The
    // count is discardable: the scan stops at the time limit, and at quit.
    struct Scan {
        std::atomic<qint64> found{0};
        CancelToken stop;
        bool recorded = false;  // GUI thread
    };
    auto scan = std::make_shared<Scan>();
    const auto record = [this, scan] {
        // The first caller records and the second returns. A scan done after 2 seconds is recorded
        // then, and the timer at 10 seconds does nothing. If the timer comes first, the matches
        // found so far are recorded and later ones are dropped. Without this the same matches
        // would be added twice.
        if (std::exchange(scan->recorded, true)) return;
        scan->stop.cancel();
        recordMetadataMatches(scan->found);
    };
    TaskPools::run(TaskPools::utility(), [paths, scan] {
        const TaskPools::CancelAtQuit tied(scan->stop);
        for (const QString& path : paths) {
            if (scan->stop.isCancelled()) return;
            if (EmbeddedMetadata::probeFile(path, scan->stop)) ++scan->found;
        }
    }).then(this, record);
    QTimer::singleShot(metadataProbeDeadlineMs, this, record);
}

void CrossPromotionManager::recordMetadataMatches(qint64 found) {
    // The flags may have moved while the files were read.
    if (found == 0 || !recommendationsOn() || flag(kTagmothPromoShown)) return;
    const qint64 sum = count(kTagmothMetadataMatchCount) + found;
    store(kTagmothMetadataMatchCount, sum);
    if (sum <= tagmothMetadataThreshold) return;
    // Stored before the flag is raised, so a slot that reads the settings or the snapshot during
    // the signal sees this showing already counted.
    store(kTagmothPromoShown, true);
    store(kTagmothImpressionCount, count(kTagmothImpressionCount) + 1);
    setShowTagmoth(true);
}

// Without `permanently` only the in-memory flag falls, and later conversions can raise it again.
void CrossPromotionManager::dismissRasterPromo(bool permanently) {
    setShowRaster(false);
    if (permanently) store(kPixmothBannerDismissed, true);
}

void CrossPromotionManager::dismissTagmothPromo() {
    setShowTagmoth(false);
}

void CrossPromotionManager::openPixmothPage() {
    store(kPixmothClickCount, count(kPixmothClickCount) + 1);
    m_opener(MakerLinks::pixmoth(m_store));
}

void CrossPromotionManager::openTagmothPage() {
    store(kTagmothClickCount, count(kTagmothClickCount) + 1);
    m_opener(MakerLinks::tagmoth(m_store));
}

void CrossPromotionManager::openMailmothPage() {
    m_opener(MakerLinks::mailmoth(m_store));
}

void CrossPromotionManager::openHarrowmarkWebsite() {
    m_opener(MakerLinks::website(m_store));
}

// Impression and click counts are kept, as is the user's recommendations switch. A timestamp of 0
// means 1970, which lets the cooldown pass at once.
void CrossPromotionManager::resetPromotionState() {
    store(kPixmothBannerDismissed, false);
    store(kPixmothBannerShown, false);
    store(kConversionsSinceLastPromo, qint64(0));
    store(kPixmothLastShownTimestamp, 0.0);
    setShowRaster(false);
    resetTagmothPromotion();
}

void CrossPromotionManager::resetTagmothPromotion() {
    store(kTagmothMetadataMatchCount, qint64(0));
    store(kTagmothPromoShown, false);
    setShowTagmoth(false);
}

bool CrossPromotionManager::cooldownElapsed() const {
    const double seconds = m_store.doubleValue(key(kPixmothLastShownTimestamp), 0.0);
    // A stored infinity or NaN counts as no earlier showing; llround has no defined result for
    // either.
    if (!std::isfinite(seconds)) return true;
    const QDateTime last =
        QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC).toLocalTime();
    const QDateTime now = m_clock().toLocalTime();
    if (!last.isValid() || !now.isValid()) return true;
    // Whole days in the local calendar, as a calendar counts them (a day
    // with a clock change is still one day), not seconds / 86400.
    qint64 days = last.date().daysTo(now.date());
    // The date difference counts midnights, so a last day not yet complete is taken off. Shown on
    // the 1st at 18:00, the 8th at 09:00 gives 7, reduced to 6, and the answer is no; from 18:00
    // on it stays 7 and the answer is yes.
    if (days > 0 && last.addDays(days) > now) --days;
    // With the clock set back the difference is negative and is rounded towards zero, which still
    // leaves the cooldown running.
    if (days < 0 && last.addDays(days) < now) ++days;
    return days > impressionCooldownDays - 1;
}

// exif_seen_images is the running sum of files found to carry metadata, not of all files examined,
// and resetTagmothPromotion sets it back to zero.
QVariantMap CrossPromotionManager::analyticsSnapshot() const {
    return QVariantMap{
        {u"raster_impressions"_s, count(kPixmothImpressionCount)},
        {u"raster_clicks"_s, count(kPixmothClickCount)},
        {u"raster_permanently_dismissed"_s, flag(kPixmothBannerDismissed)},
        {u"recommendations_enabled"_s, recommendationsOn()},
        {u"exif_impressions"_s, count(kTagmothImpressionCount)},
        {u"exif_clicks"_s, count(kTagmothClickCount)},
        {u"exif_seen_images"_s, count(kTagmothMetadataMatchCount)},
        {u"exif_promo_shown"_s, flag(kTagmothPromoShown)},
    };
}

// If the flag is still up from an earlier showing, the impression and the time are recorded but no
// signal goes out.
void CrossPromotionManager::showPixmoth() {
    store(kPixmothBannerShown, true);
    store(kPixmothImpressionCount, count(kPixmothImpressionCount) + 1);
    store(kPixmothLastShownTimestamp, double(m_clock().toMSecsSinceEpoch()) / 1000.0);
    setShowRaster(true);
}

void CrossPromotionManager::setShowRaster(bool show) {
    if (m_showRaster == show) return;
    m_showRaster = show;
    emit shouldShowRasterPromoChanged(show);
}

void CrossPromotionManager::setShowTagmoth(bool show) {
    if (m_showTagmoth == show) return;
    m_showTagmoth = show;
    emit shouldShowTagmothPromoChanged(show);
}

bool CrossPromotionManager::recommendationsOn() const {
    return flag(kShowAppRecommendations, true);
}

qint64 CrossPromotionManager::count(const char* name) const {
    return m_store.intValue(key(name), 0);
}

bool CrossPromotionManager::flag(const char* name, bool fallback) const {
    return m_store.boolValue(key(name), fallback);
}

void CrossPromotionManager::store(const char* name, const QVariant& value) {
    m_store.setValue(key(name), value);
}
