/*
 * Saves pictures of widgets for a person to look at, in a folder chosen through an environment
 * variable.
 */
#include "ui/Shots.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace plumet::test {

QString shotsFolder() {
    const QString folder = qEnvironmentVariable("PLUMET_SHOTS_DIR");
    // mkpath also succeeds when the folder exists, so repeated calls do no harm.
    if (!folder.isEmpty()) QDir().mkpath(folder);
    return folder;
}

void saveShot(QWidget& widget, const QString& file) {
    const QString folder = shotsFolder();
    if (folder.isEmpty()) return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    widget.grab().save(QDir(folder).filePath(file));
}

}  // namespace plumet::test
