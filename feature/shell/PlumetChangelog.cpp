/*
 * Keeps the one What's New presenter and the record of the last launched version. The launch check
 * hands the running version to the presenter, which without a factory only updates that record.
 */
#include "shell/PlumetChangelog.h"

#include <QCoreApplication>

#include "shell/AppInfo.h"
#include "shell/SettingsStore.h"

namespace PlumetChangelog {

namespace {

PresenterFactory& factory() {
    static PresenterFactory made;
    return made;
}

// Until a presenter is plugged in: the bookkeeping without a window.
class SilentPresenter final : public WhatsNewPresenter {
public:
    void show() override {}
    void showIfUpdated(const QString& currentVersion, SettingsStore& store) override {
        recordLaunchedVersion(currentVersion, store);
    }
};

}  // namespace

void setPresenterFactory(PresenterFactory made) {
    factory() = std::move(made);
}

WhatsNewPresenter& presenter() {
    // Built once, on the first call, so a factory set after that has no effect.
    static std::unique_ptr<WhatsNewPresenter> instance =
        factory() ? factory()(AppInfo::name(), AppInfo::changelogFeedURL())
                  : std::make_unique<SilentPresenter>();
    return *instance;
}

void showWhatsNewIfNeeded() {
    const QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) return;
    presenter().showIfUpdated(version, SettingsStore::shared());
}

bool recordLaunchedVersion(const QString& currentVersion, SettingsStore& store) {
    // Both reads must come before the write. A first launch returns false; stored 1.2 with 1.3
    // running returns true, and the next launch of 1.3 false.
    const bool seenBefore = store.contains(lastSeenVersionKey);
    const QString previous = store.stringValue(lastSeenVersionKey);
    store.setValue(lastSeenVersionKey, currentVersion);
    return seenBefore && previous != currentVersion;
}

}  // namespace PlumetChangelog
