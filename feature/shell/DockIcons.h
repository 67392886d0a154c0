#pragma once

#include <QImage>
#include <QString>
#include <functional>

class SettingsStore;

// The application icon variants the user can choose (`dockIcon`: "default",
// "white", "black", "blue", "neon"), named as the Settings window's icon
// picker names them (DockIconPickerModel::dockIconAssetName).
//
// Threading: GUI thread only.
namespace DockIcons {

// Where the icon images are found.
struct Lookup {
    // The named asset's image (null when there is none): the application's
    // data file icons/<asset>.png by default.
    std::function<QImage(const QString& asset)> namedAsset;
    // The resources folder holding Assets.xcassets/<asset>.appiconset/
    // <size>-mac.png, tried for 1024, 512, 256 and 128 when the asset is
    // missing.
    QString resourcesFolder;
};
Lookup applicationLookup();

// At launch: puts back the chosen variant with `setIcon`; "default" and
// unknown values leave the icon alone. Logs under "plumet.app".
void restoreDockIcon(const SettingsStore& store, const Lookup& lookup,
                     const std::function<void(const QImage&)>& setIcon);

}  // namespace DockIcons
