#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

#include "KilnApps/AppsFeed.h"
#include "shell/FeedFetcher.h"

// Where the app catalogue comes from and where its last good copy is kept.
//
// - The feed URL of the process is fixed at first use: `KILN_APPS_FEED_URL`
//   when set to an allowed address, else the stored setting (MakerLinks).
// - The cache file is "<cache root>/<application id>/kiln-apps.json", holding
//   the exact bytes of the last download that decoded; it is written only
//   after a good decode, atomically, and failures to write are ignored.
//
// A loader value carries its cache root and fetch limits, so tests point it
// at a folder of their own.
//
// Threading: `defaultFeedURL` any thread; the rest on the GUI thread (the
// fetch's decoding and cache write run on the utility pool).
class AppsLoader {
public:
    using Result = std::variant<AppsFeed, QString>;

    // The user's cache folder (GenericCacheLocation); empty when there is none.
    AppsLoader();
    // An explicit cache root; empty means no cache.
    explicit AppsLoader(const QString& cacheRoot);

    static QUrl defaultFeedURL();
    // The rule behind `defaultFeedURL`: the environment's value when it is an
    // allowed address, else `setting`.
    static QUrl feedURLFrom(const std::optional<QString>& environmentValue, const QUrl& setting);

    // The cache file, or none without a cache root.
    std::optional<QString> cacheFilePath() const;
    std::optional<AppsFeed> loadCached() const;
    // Never fails visibly.
    void writeCache(const QByteArray& bytes) const;

    // Downloads and decodes the feed; on success the bytes are cached before
    // `done` runs. `done` runs on the GUI thread unless `context` is gone.
    void fetch(const QUrl& url, QObject* context, std::function<void(const Result&)> done) const;

    FeedFetcher::Limits limits() const { return m_limits; }
    void setLimits(const FeedFetcher::Limits& limits) { m_limits = limits; }

private:
    QString m_cacheRoot;
    FeedFetcher::Limits m_limits;
};
