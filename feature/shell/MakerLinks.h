#pragma once

#include <QString>
#include <QUrl>

class SettingsStore;

// The maker's addresses the application uses. Each is a stored setting whose
// reader default is the built-in value of this build (AppInfo); a stored value
// that is not an allowed address (AllowedUrl) reads as the built-in value too.
//
// Threading: any thread (reads go through the settings store).
namespace MakerLinks {

// Setting keys.
inline constexpr const char* kWebsiteKey = "MakerLinks.website";
inline constexpr const char* kAppsFeedKey = "MakerLinks.appsFeed";
inline constexpr const char* kChangelogFeedKey = "MakerLinks.changelogFeed";
inline constexpr const char* kProductPageKey = "MakerLinks.productPage";
inline constexpr const char* kReleaseNotesKey = "MakerLinks.releaseNotes";
inline constexpr const char* kPrivacyPolicyKey = "MakerLinks.privacyPolicy";
inline constexpr const char* kPixmothKey = "MakerLinks.pixmoth";
inline constexpr const char* kTagmothKey = "MakerLinks.tagmoth";
inline constexpr const char* kMailmothKey = "MakerLinks.mailmoth";

// The maker's web site, root page.
QUrl website(const SettingsStore& store);
// "https://<site>/apps.json": the app catalogue feed.
QUrl appsFeed(const SettingsStore& store);
// "https://<update host>/plumet/changelog.json": the changelog feed.
QUrl changelogFeed(const SettingsStore& store);
// About links: Plumet's product page, its release notes, the privacy policy.
QUrl productPage(const SettingsStore& store);
QUrl releaseNotes(const SettingsStore& store);
QUrl privacyPolicy(const SettingsStore& store);
// Product pages of the promoted applications.
QUrl pixmoth(const SettingsStore& store);
QUrl tagmoth(const SettingsStore& store);
QUrl mailmoth(const SettingsStore& store);

// The same, read from the shared store.
QUrl website();
QUrl appsFeed();
QUrl changelogFeed();
QUrl productPage();
QUrl releaseNotes();
QUrl privacyPolicy();
QUrl pixmoth();
QUrl tagmoth();
QUrl mailmoth();

// The web site's host name as shown to people ("harrowmark.com").
QString websiteHost();

// The built-in value behind `key`, whatever is stored; invalid for unknown keys.
QUrl builtIn(const QString& key);

}  // namespace MakerLinks
