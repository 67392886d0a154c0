// Stored settings: ConversionSettings and SVGOptimizationSettings decoded
// from JSON (and encoded back), and the start-up migration of stored presets.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

#include "FuzzChecks.h"
#include "settings/ConversionSettings.h"
#include "settings/CustomPresets.h"
#include "settings/PresetManager.h"
#include "settings/SVGOptimizationSettings.h"
#include "shell/SettingsStore.h"

namespace {

// What decodes encodes again, and reads back as the same record.
template <class Settings>
void roundTrip(const QJsonObject& object) {
    const std::optional<Settings> decoded = Settings::fromJson(object);
    // A refused object is a valid outcome: the checks below bind only records that decode.
    if (!decoded) return;
    const std::optional<QJsonObject> encoded = decoded->toJson();
    if (!encoded) return;  // a double that is not finite has no JSON text
    const std::optional<Settings> again = Settings::fromJson(*encoded);
    fuzz::require(again.has_value(), "an encoded record does not decode");
    // Compares the two encodings, not the input object, which may hold keys or values the record
    // doesn't carry over. A second encoding that fails is an empty optional, so it counts as a
    // difference too.
    fuzz::require(again->toJson() == encoded, "a record changed on its way through JSON");
}

SettingsStore& store() {
    // Declared before the settings so that it is destroyed after them; one store and its folder
    // serve every input of the process.
    static QTemporaryDir folder;
    static SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")));
    return settings;
}

void migration(const QByteArray& presets, const QString& selection, bool selected) {
    SettingsStore& s = store();
    // The store outlives each input, so keys left by the previous one must go before this one is
    // seeded.
    s.remove(customPresetsKey);
    s.remove(unreadableCustomPresetsKey);
    s.remove(PresetManager::conversionPresetKey);
    s.setValue(customPresetsKey, presets);
    if (selected) s.setValue(PresetManager::conversionPresetKey, selection);

    // Counted through the loader, so only presets it can read from the raw bytes must survive.
    const qsizetype before = loadCustomPresets(s).size();
    PresetManager::migrateStoredPresets(s);
    const CustomPresetMap once = loadCustomPresets(s);
    const QVariant selectedOnce = s.value(PresetManager::conversionPresetKey);
    fuzz::require(once.size() == before, "a stored preset was lost");
    for (const PresetMetadata& builtIn : PresetManager::builtInPresets())
        fuzz::require(!once.contains(builtIn.name), "a user preset still has a built-in name");

    PresetManager::migrateStoredPresets(s);
    fuzz::require(loadCustomPresets(s) == once, "a second migration changed the presets");
    fuzz::require(s.value(PresetManager::conversionPresetKey) == selectedOnce,
                  "a second migration changed the selection");
}

}  // namespace

// Byte 0 gives the flags and byte 1 the selection length modulo 32: a 34 there takes the next 2
// bytes as the selection and leaves the rest as JSON.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in(data, size);
    const uint8_t flags = in.byte();
    const uint8_t selectionLength = in.byte() % 32;
    QByteArray selection;
    for (uint8_t i = 0; i < selectionLength; ++i) selection.append(char(in.byte()));
    const QByteArray json = in.rest();

    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (document.isObject()) {
        roundTrip<ConversionSettings>(document.object());
        roundTrip<SVGOptimizationSettings>(document.object());
    }
    // Takes the raw bytes, so malformed JSON and arrays reach the migration as well.
    migration(json, QString::fromUtf8(selection), flags & 1);
    return 0;
}
