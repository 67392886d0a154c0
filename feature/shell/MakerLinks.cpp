/*
 * Resolves each of the maker's addresses from a setting key. A named reader passes its key to
 * read(), which takes the stored text if it is allowed and otherwise the value from builtIn(); the
 * overloads without a store do the same on the shared one.
 */
#include "shell/MakerLinks.h"

#include "shell/AllowedUrl.h"
#include "shell/AppInfo.h"
#include "shell/SettingsStore.h"

using namespace Qt::StringLiterals;

namespace MakerLinks {
namespace {

// A page below the maker's site, e.g. "apps.json" or "pixmoth".
QUrl sitePage(const QString& path) {
    // The slash is added only when missing, so a site path of /shop or /shop/ gives
    // /shop/apps.json either way, and an empty one gives /apps.json.
    QUrl url = AppInfo::websiteURL();
    QString base = url.path();
    if (!base.endsWith(u'/')) base += u'/';
    url.setPath(base + path);
    return url;
}

QUrl read(const SettingsStore& store, const char* key) {
    const QString name = QString::fromLatin1(key);
    const QUrl fallback = builtIn(name);
    if (!store.contains(name)) return fallback;
    // Strict mode leaves malformed text invalid, where the tolerant default would try to repair it
    // into an address nobody stored.
    const QUrl stored(store.stringValue(name), QUrl::StrictMode);
    return AllowedUrl::isAllowed(stored) ? stored : fallback;
}

}  // namespace

QUrl builtIn(const QString& key) {
    // A new key needs a branch here as well: without one its reader would fall back to the empty
    // URL at the end.
    if (key == QLatin1StringView(kWebsiteKey)) return AppInfo::websiteURL();
    if (key == QLatin1StringView(kAppsFeedKey)) return sitePage(u"apps.json"_s);
    if (key == QLatin1StringView(kChangelogFeedKey)) return AppInfo::changelogFeedURL();
    if (key == QLatin1StringView(kProductPageKey)) return sitePage(u"plumet"_s);
    if (key == QLatin1StringView(kReleaseNotesKey)) return sitePage(u"plumet/changelog"_s);
    if (key == QLatin1StringView(kPrivacyPolicyKey)) return AppInfo::privacyPolicyURL();
    if (key == QLatin1StringView(kPixmothKey)) return sitePage(u"pixmoth"_s);
    if (key == QLatin1StringView(kTagmothKey)) return sitePage(u"tagmoth"_s);
    if (key == QLatin1StringView(kMailmothKey)) return sitePage(u"mailmoth"_s);
    return {};
}

QUrl website(const SettingsStore& store) {
    return read(store, kWebsiteKey);
}
QUrl appsFeed(const SettingsStore& store) {
    return read(store, kAppsFeedKey);
}
QUrl changelogFeed(const SettingsStore& store) {
    return read(store, kChangelogFeedKey);
}
QUrl productPage(const SettingsStore& store) {
    return read(store, kProductPageKey);
}
QUrl releaseNotes(const SettingsStore& store) {
    return read(store, kReleaseNotesKey);
}
QUrl privacyPolicy(const SettingsStore& store) {
    return read(store, kPrivacyPolicyKey);
}
QUrl pixmoth(const SettingsStore& store) {
    return read(store, kPixmothKey);
}
QUrl tagmoth(const SettingsStore& store) {
    return read(store, kTagmothKey);
}
QUrl mailmoth(const SettingsStore& store) {
    return read(store, kMailmothKey);
}

// The store is looked up on every call and nothing is cached here, so callers that keep the result
// won't notice a later change.
QUrl website() {
    return website(SettingsStore::shared());
}
QUrl appsFeed() {
    return appsFeed(SettingsStore::shared());
}
QUrl changelogFeed() {
    return changelogFeed(SettingsStore::shared());
}
QUrl productPage() {
    return productPage(SettingsStore::shared());
}
QUrl releaseNotes() {
    return releaseNotes(SettingsStore::shared());
}
QUrl privacyPolicy() {
    return privacyPolicy(SettingsStore::shared());
}
QUrl pixmoth() {
    return pixmoth(SettingsStore::shared());
}
QUrl tagmoth() {
    return tagmoth(SettingsStore::shared());
}
QUrl mailmoth() {
    return mailmoth(SettingsStore::shared());
}

QString websiteHost() {
    // Follows a stored website, not just the built-in one, and leaves out scheme, port and path.
    return website().host();
}

}  // namespace MakerLinks
