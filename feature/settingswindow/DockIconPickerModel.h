#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class SettingsStore;

// The taskbar icon picker: five variants of the application icon, the choice
// stored under "dockIcon" and applied to the running application at once.
//
// Threading: GUI thread.
class DockIconPickerModel final : public QObject {
    Q_OBJECT

public:
    struct Option {
        QString id;    // the stored value
        QString name;  // shown under the tile
    };

    // Looks an icon asset up by name; a null image when there is none.
    using AssetLookup = std::function<QImage(const QString& assetName)>;
    // Makes an image the application's icon.
    using IconSetter = std::function<void(const QImage&)>;

    static const QList<Option>& options();
    // "white" -> "AppIconWhite" and so on; every other id -> "AppIcon".
    static QString dockIconAssetName(const QString& id);
    // Columns of 76 px tiles with 12 px gaps that fit `width`, at least one.
    static int columnCount(int width);
    static QString helpText(const Option& option);
    static QString accessibleName(const Option& option);

    DockIconPickerModel(SettingsStore& store, AssetLookup lookup, IconSetter setIcon,
                        QObject* parent = nullptr);

    QString selectedId() const;
    bool isSelected(const Option& option) const { return selectedId() == option.id; }
    // The tile's picture; null when the asset is missing (a placeholder shows).
    QImage image(const Option& option) const;
    // Stores the id, then sets the icon when its asset exists.
    void choose(const QString& id);

signals:
    void selectionChanged();

private:
    SettingsStore& m_store;
    AssetLookup m_lookup;
    IconSetter m_setIcon;
};
