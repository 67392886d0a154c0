#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// The tabs of the Settings window. The raw values are the case names; the
// window tags its tabs with them and keeps the selection under
// `settingsSelectedTab`.
enum class SettingsTab { general, presets, optimization, apps, about };

namespace SettingsTabs {

// The key of the stored tab selection ("general" when absent).
inline const QString selectedTabKey = QStringLiteral("settingsSelectedTab");

// general, presets, optimization, apps, about.
const QList<SettingsTab>& allCases();
QString rawValue(SettingsTab tab);
// The tab whose raw value is exactly `rawValue`; empty for any other text.
std::optional<SettingsTab> fromRawValue(QStringView rawValue);

}  // namespace SettingsTabs
