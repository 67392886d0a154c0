#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "shell/WhatsNewPresenter.h"

class SettingsStore;

// The application's side of What's New: one presenter, made on first use
// with "Plumet" and https://<update host>/plumet/changelog.json, and the
// launch check.
//
// Threading: GUI thread only.
namespace PlumetChangelog {

using PresenterFactory =
    std::function<std::unique_ptr<WhatsNewPresenter>(const QString& appName, const QUrl& feedURL)>;

// Set once at start-up, before the presenter is first used.
void setPresenterFactory(PresenterFactory factory);
WhatsNewPresenter& presenter();

// The launch check with the running version (QCoreApplication's
// applicationVersion); nothing when there is none.
void showWhatsNewIfNeeded();

// The last-seen bookkeeping of the changelog package: stores `currentVersion`
// under `KilnChangelog.LastSeenVersion` and returns whether a different
// version had been stored before (exact text comparison).
bool recordLaunchedVersion(const QString& currentVersion, SettingsStore& store);

inline const QString lastSeenVersionKey = QStringLiteral("KilnChangelog.LastSeenVersion");

}  // namespace PlumetChangelog
