/*
 * Converts the user's preset map to and from one compact JSON byte array in the settings store.
 * Loading and saving share one strict decoder: loading turns its failure into an empty map, while
 * saving uses it to decide whether the old value must be copied aside before being overwritten. A
 * save encodes everything first, then backs up if needed, writes and announces, in that order.
 */
#include "settings/CustomPresets.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "shell/AppEvents.h"
#include "shell/Log.h"
#include "shell/SettingsStore.h"

using namespace Qt::StringLiterals;

namespace {

std::optional<CustomPresetMap> decode(const QVariant& stored) {
    // toByteArray() would also convert a string, so the stored type is tested first and only a
    // real byte array is parsed.
    if (stored.metaType().id() != QMetaType::QByteArray) return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    CustomPresetMap presets;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject()) return std::nullopt;
        std::optional<ConversionSettings> settings = ConversionSettings::fromJson(it.value().toObject());
        if (!settings) return std::nullopt;
        presets.insert(it.key(), *settings);
    }
    return presets;
}

// Keeps stored data that does not decode under a key of its own, without
// replacing an earlier backup that holds something else.
void keepUnreadable(const QVariant& stored, SettingsStore& store) {
    QString key = unreadableCustomPresetsKey;
    // Ends at a free key or at one already holding this same value, so an identical backup is
    // reused. If the plain key holds other data, ".2" is tried next.
    for (int number = 2; store.contains(key) && store.value(key) != stored; ++number)
        key = unreadableCustomPresetsKey + u'.' + QString::number(number);
    if (!store.contains(key)) store.setValue(key, stored);
    qCWarning(Log::app()).noquote() << "Stored custom presets could not be read; kept them under" << key
                                    << "before saving";
}

}  // namespace

CustomPresetMap loadCustomPresets(const SettingsStore& store) {
    if (!store.contains(customPresetsKey)) return {};
    return decode(store.value(customPresetsKey)).value_or(CustomPresetMap{});
}

bool saveCustomPresets(const CustomPresetMap& presets, SettingsStore& store) {
    QJsonObject object;
    for (auto it = presets.begin(); it != presets.end(); ++it) {
        // One preset that fails to encode ends the save here, before the store is touched.
        const std::optional<QJsonObject> encoded = it.value().toJson();
        if (!encoded) {
            qCWarning(Log::app()) << "Custom presets not saved: a preset holds a value JSON cannot carry";
            return false;
        }
        object.insert(it.key(), *encoded);
    }

    if (store.contains(customPresetsKey)) {
        const QVariant stored = store.value(customPresetsKey);
        if (!decode(stored)) keepUnreadable(stored, store);
    }
    store.setValue(customPresetsKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
    emit AppEvents::shared().customPresetsUpdated();
    return true;
}
