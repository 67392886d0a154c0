#pragma once

#include <QMap>
#include <QString>

#include "settings/ConversionSettings.h"

class SettingsStore;

// The user's own presets: a JSON object from preset name to the JSON form of
// ConversionSettings, stored as data under "CustomPresets".
using CustomPresetMap = QMap<QString, ConversionSettings>;

inline const QString customPresetsKey = QStringLiteral("CustomPresets");

// Where stored presets that could not be read are kept before they would be
// replaced; a second such backup gets ".2", ".3", ...
inline const QString unreadableCustomPresetsKey = QStringLiteral("CustomPresets.unreadable");

// The stored presets; empty when the key is absent or the data does not decode
// as a whole (one bad entry is enough). Reports nothing.
CustomPresetMap loadCustomPresets(const SettingsStore& store);

// Stores the whole map under "CustomPresets", replacing what was there, then
// emits AppEvents::customPresetsUpdated. Stored data that does not decode is
// first kept under `unreadableCustomPresetsKey` (and logged), so that a save
// never silently destroys presets this version could not read. Returns false,
// storing and announcing nothing, when the map cannot be encoded.
bool saveCustomPresets(const CustomPresetMap& presets, SettingsStore& store);
