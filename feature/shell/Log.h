#pragma once

#include <QLoggingCategory>
#include <QString>

// The application's log categories, each defined once. Lines go through Qt's
// logging (`QT_LOGGING_RULES` filters them): debug -> qCDebug, info and the
// default level -> qCInfo, error -> qCCritical.
//
// Shared categories are "plumet.<name>". Classes with a category of their own
// log as "plumet.<Class>", except the save panel and the folder bookmarks,
// which log under the second prefix ("kiln.support.<Class>") so that their
// lines never show among the application's.
//
// Text values a line does not mark public go through `privateText`: they read
// "<private>" unless debug output of "plumet.private" is on.
//
// Threading: any thread; every category is made once, on first use.
namespace Log {

const QLoggingCategory& queue();
const QLoggingCategory& vectorizer();
const QLoggingCategory& optimizer();
const QLoggingCategory& ui();
const QLoggingCategory& files();
const QLoggingCategory& app();

// Categories named after their class.
const QLoggingCategory& tempDirectoryManager();
const QLoggingCategory& appRelocator();
const QLoggingCategory& savePanelHelper();
const QLoggingCategory& securityScopedBookmarkManager();

// The prefixes of the two log subsystems.
inline constexpr const char* kAppPrefix = "plumet";
inline constexpr const char* kSupportPrefix = "kiln.support";

// `value` when private values may be shown, else "<private>".
QString privateText(const QString& value);
// Whether private values are shown (debug of "plumet.private" enabled).
bool showsPrivate();

}  // namespace Log
