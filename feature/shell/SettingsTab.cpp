/*
 * Maps each settings tab to a fixed text and back, the way back being a search through the shared
 * list of tabs.
 */
#include "shell/SettingsTab.h"

namespace SettingsTabs {

const QList<SettingsTab>& allCases() {
    static const QList<SettingsTab> cases{SettingsTab::general, SettingsTab::presets,
                                          SettingsTab::optimization, SettingsTab::apps, SettingsTab::about};
    return cases;
}

QString rawValue(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general:
            return QStringLiteral("general");
        case SettingsTab::presets:
            return QStringLiteral("presets");
        case SettingsTab::optimization:
            return QStringLiteral("optimization");
        case SettingsTab::apps:
            return QStringLiteral("apps");
        case SettingsTab::about:
            return QStringLiteral("about");
    }
    // Reached only by a value that is none of the enumerators, such as a cast integer.
    return {};
}

// Searches allCases(), so a new tab needs an entry there as well as in the switch.
std::optional<SettingsTab> fromRawValue(QStringView text) {
    for (SettingsTab tab : allCases())
        if (rawValue(tab) == text) return tab;
    return std::nullopt;
}

}  // namespace SettingsTabs
