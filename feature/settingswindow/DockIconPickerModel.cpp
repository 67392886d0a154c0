/*
 * Offers the fixed icon variants and keeps the choice in the settings store, not in the model. A
 * choice is written to the store, whose change signal comes back as selectionChanged(), and the
 * picture found by the lookup goes to the icon setter. Both callbacks may be empty.
 */
#include "settingswindow/DockIconPickerModel.h"

#include <algorithm>

#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"

const QList<DockIconPickerModel::Option>& DockIconPickerModel::options() {
    static const QList<Option> list{
        {QStringLiteral("default"), QStringLiteral("Default")},
        {QStringLiteral("white"), QStringLiteral("White")},
        {QStringLiteral("black"), QStringLiteral("Black")},
        {QStringLiteral("blue"), QStringLiteral("Blue")},
        {QStringLiteral("neon"), QStringLiteral("Neon")},
    };
    return list;
}

// "default" has no line of its own: it takes the last return together with unknown ids, so an
// unrecognised stored value still names an icon.
QString DockIconPickerModel::dockIconAssetName(const QString& id) {
    if (id == u"white") return QStringLiteral("AppIconWhite");
    if (id == u"black") return QStringLiteral("AppIconBlack");
    if (id == u"blue") return QStringLiteral("AppIconBlue");
    if (id == u"neon") return QStringLiteral("AppIconNeon");
    return QStringLiteral("AppIcon");
}

int DockIconPickerModel::columnCount(int width) {
    // n tiles need 88n - 12 px, as the last has no gap after it: 340 px gives 352 / 88 = 4
    // columns, 339 px gives 3.
    return std::max(1, (width + 12) / 88);
}

QString DockIconPickerModel::helpText(const Option& option) {
    return QStringLiteral("Use the %1 taskbar icon").arg(option.name.toLower());
}

QString DockIconPickerModel::accessibleName(const Option& option) {
    return option.name + QStringLiteral(" taskbar icon");
}

DockIconPickerModel::DockIconPickerModel(SettingsStore& store, AssetLookup lookup, IconSetter setIcon,
                                         QObject* parent)
    : QObject(parent), m_store(store), m_lookup(std::move(lookup)), m_setIcon(std::move(setIcon)) {
    // Listening to the store also catches changes made outside this model.
    connect(&m_store, &SettingsStore::changed, this, [this](const QString& key) {
        if (key == StoredSettings::dockIcon.key) emit selectionChanged();
    });
}

QString DockIconPickerModel::selectedId() const {
    return StoredSettings::dockIcon.read(m_store);
}

QImage DockIconPickerModel::image(const Option& option) const {
    return m_lookup ? m_lookup(dockIconAssetName(option.id)) : QImage();
}

void DockIconPickerModel::choose(const QString& id) {
    StoredSettings::dockIcon.write(m_store, id);
    const QImage icon = m_lookup ? m_lookup(dockIconAssetName(id)) : QImage();
    // With no picture the id stays stored, but the running icon is left as it is.
    if (!icon.isNull() && m_setIcon) m_setIcon(icon);
}
