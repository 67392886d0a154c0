/*
 * Brings the feed from the network to the caller and keeps a file copy for a later start. fetch()
 * asks the shared fetcher for the bytes, decodes them on a worker pool, writes them to the cache
 * if they decode, and returns to the GUI thread with the result. loadCached() reads the same path
 * through the same decoder. Reading and writing both depend on cacheFilePath(); without a path,
 * one gives nothing and the other does nothing.
 */
#include "KilnApps/AppsLoader.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include "shell/AllowedUrl.h"
#include "shell/AppInfo.h"
#include "shell/GuiContinuation.h"
#include "shell/Log.h"
#include "shell/MakerLinks.h"
#include "shell/TaskPools.h"

using namespace Qt::StringLiterals;

namespace {

FeedFetcher::Limits catalogueLimits() {
    // maxBytes keeps the default of FeedFetcher::Limits; loadCached() applies the same bound to
    // the file.
    FeedFetcher::Limits limits;
    // The feed's request time-out.
    limits.inactivity = std::chrono::seconds(10);
    limits.deadline = std::chrono::seconds(30);
    return limits;
}

}  // namespace

AppsLoader::AppsLoader()
    : AppsLoader(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)) {}

AppsLoader::AppsLoader(const QString& cacheRoot) : m_cacheRoot(cacheRoot), m_limits(catalogueLimits()) {}

QUrl AppsLoader::feedURLFrom(const std::optional<QString>& environmentValue, const QUrl& setting) {
    // A variable that is set but empty counts as unset and falls through without the warning.
    if (environmentValue && !environmentValue->isEmpty()) {
        const QUrl url(*environmentValue, QUrl::StrictMode);
        if (AllowedUrl::isAllowed(url)) return url;
        qCWarning(Log::app()) << "KILN_APPS_FEED_URL is not an https address; using the built-in feed";
    }
    return setting;
}

QUrl AppsLoader::defaultFeedURL() {
    static const QUrl url = [] {
        std::optional<QString> environment;
        if (qEnvironmentVariableIsSet("KILN_APPS_FEED_URL")) {
            environment = qEnvironmentVariable("KILN_APPS_FEED_URL");
        }
        return feedURLFrom(environment, MakerLinks::appsFeed());
    }();
    return url;
}

std::optional<QString> AppsLoader::cacheFilePath() const {
    if (m_cacheRoot.isEmpty()) return std::nullopt;
    QString folder = AppInfo::identifier();
    // With an empty folder the name below would be "/kiln-apps.json", which QDir::filePath() takes
    // for an absolute path outside the cache root.
    if (folder.isEmpty()) folder = u"com.harrowmark.plumet"_s;
    return QDir(m_cacheRoot).filePath(folder + u"/kiln-apps.json"_s);
}

std::optional<AppsFeed> AppsLoader::loadCached() const {
    const std::optional<QString> path = cacheFilePath();
    if (!path) return std::nullopt;
    QFile file(*path);
    // The feed is capped at download; a larger file is no cache of ours.
    if (!file.open(QIODevice::ReadOnly) || file.size() > m_limits.maxBytes) return std::nullopt;
    std::variant<AppsFeed, QString> decoded = AppsFeed::decode(file.readAll());
    if (auto* feed = std::get_if<AppsFeed>(&decoded)) return std::move(*feed);
    return std::nullopt;
}

void AppsLoader::writeCache(const QByteArray& bytes) const {
    const std::optional<QString> path = cacheFilePath();
    if (!path) return;
    // QSaveFile creates no folders, so the first write depends on this.
    QDir().mkpath(QFileInfo(*path).absolutePath());
    QSaveFile file(*path);
    // The tests stop at the first failure, so commit() runs only after a full write. Without a
    // commit QSaveFile drops its temporary file and the previous cache stays in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCDebug(Log::app()) << "Could not write the app catalogue cache" << Log::privateText(*path);
    }
}

void AppsLoader::fetch(const QUrl& url, QObject* context, std::function<void(const Result&)> done) const {
    // The callbacks carry a copy, because the download and the task can outlast this loader.
    const AppsLoader loader = *this;
    QPointer<QObject> guard(context);
    // A null context and a destroyed one both leave the guard null. This flag, taken now, tells
    // them apart, so a call made without a context still gets its result.
    const bool hadContext = context != nullptr;
    FeedFetcher::shared().get(
        url, m_limits, context,
        [loader, guard, hadContext, done = std::move(done)](const FeedFetcher::Result& fetched) {
            if (!fetched.ok()) {
                done(Result(fetched.error));
                return;
            }
            TaskPools::run(TaskPools::utility(), [loader, body = fetched.body] {
                Result decoded = AppsFeed::decode(body);
                if (std::holds_alternative<AppsFeed>(decoded)) loader.writeCache(body);
                return decoded;
            }).then(guiContext(), [guard, hadContext, done](const Result& decoded) {
                // The context can go away while the worker decodes, and `done` may point into it,
                // as the catalogue's callback does by capturing `this`.
                if (hadContext && !guard) return;
                done(decoded);
            });
        });
}
