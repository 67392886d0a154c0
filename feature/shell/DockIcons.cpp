/*
 * Turns the stored icon choice into an image and hands it to the caller's setter. The choice
 * becomes an asset name, which is tried first through the lookup function and then as files in the
 * resources folder. The first image that loads ends the search; if none does, setIcon is not
 * called.
 */
#include "shell/DockIcons.h"

#include <QDir>
#include <QImageReader>

#include "settingswindow/DockIconPickerModel.h"
#include "shell/Log.h"
#include "shell/Resources.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"

namespace DockIcons {

Lookup applicationLookup() {
    return {[](const QString& asset) {
                const QString path =
                    Resources::dataFile(QStringLiteral("icons/") + asset + QStringLiteral(".png"));
                // A null image tells restoreDockIcon that the asset is missing and sends it on to
                // the resources folder.
                return path.isEmpty() ? QImage() : QImage(path);
            },
            Resources::dataFolder()};
}

void restoreDockIcon(const SettingsStore& store, const Lookup& lookup,
                     const std::function<void(const QImage&)>& setIcon) {
    const QString value = StoredSettings::dockIcon.read(store);
    qCDebug(Log::app(), "Restoring custom dock icon: %s", qUtf8Printable(value));
    const QString asset = DockIconPickerModel::dockIconAssetName(value);
    if (asset == u"AppIcon") return;

    if (lookup.namedAsset) {
        if (const QImage image = lookup.namedAsset(asset); !image.isNull()) {
            setIcon(image);
            qCDebug(Log::app(), "Successfully set custom dock icon: %s", qUtf8Printable(asset));
            return;
        }
    }
    if (lookup.resourcesFolder.isEmpty()) return;
    const QDir set(lookup.resourcesFolder + QStringLiteral("/Assets.xcassets/") + asset +
                   QStringLiteral(".appiconset"));
    // Without a readable 1024-mac.png the loop goes on to 512-mac.png; a missing file and a broken
    // one both read as null.
    for (int size : {1024, 512, 256, 128}) {
        QImageReader reader(set.filePath(QString::number(size) + QStringLiteral("-mac.png")));
        const QImage image = reader.read();
        if (image.isNull()) continue;
        setIcon(image);
        qCDebug(Log::app(), "Successfully loaded custom dock icon from file: %s", qUtf8Printable(asset));
        return;
    }
}

}  // namespace DockIcons
