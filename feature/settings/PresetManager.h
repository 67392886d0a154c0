#pragma once

#include <QMap>
#include <QString>
#include <optional>
#include <vector>

#include "settings/PresetMetadata.h"

class SettingsStore;

// The preset catalogue: seven built-in presets, the names earlier versions
// used, and the lookups the windows share. The statics are built once, safely
// under concurrent first use, and never change afterwards.
namespace PresetManager {

inline const QString conversionPresetKey = QStringLiteral("conversionPreset");
inline const QString advancedModeKey = QStringLiteral("advancedMode");

// The seven built-in presets in catalogue order.
const std::vector<PresetMetadata>& builtInPresets();

// Names earlier versions used -> current names.
const QMap<QString, QString>& legacyNames();

// The current name for a legacy name, else the name unchanged.
QString canonicalName(const QString& name);

// The built-in preset named (after legacy mapping) exactly `name`.
std::optional<PresetMetadata> preset(const QString& name);

// The settings of `preset(name)`.
std::optional<ConversionSettings> settings(const QString& name);

// Whether the preset is hidden while advanced mode is off. Names outside the
// catalogue (the user's own presets) are never advanced-only.
bool isAdvancedOnly(const QString& name, bool advancedMode);

// The built-in presets offered in this mode, in catalogue order.
std::vector<PresetMetadata> presets(bool advancedMode);

// `advancedModeKey` in the shared settings store; false when absent.
bool isAdvancedModeEnabled();
bool isAdvancedModeEnabled(const SettingsStore& store);

// Brings stored preset names up to date at start: a legacy selection gets its
// current name, and a user preset whose name a built-in preset now takes is
// renamed "<name> (Mine)" (or "<name> (Mine) 2", 3, ...), the selection
// following it. Writes the user presets (and announces them) only when a name
// changed; running it again changes nothing.
void migrateStoredPresets(SettingsStore& store);

}  // namespace PresetManager
