#pragma once

#include <QString>

class QWidget;

namespace plumet::test {

// Where pictures of views go: $PLUMET_SHOTS_DIR, made when missing; empty
// when it is not set, and then tests save nothing.
QString shotsFolder();

// Saves a picture of the widget as FILE (e.g. "x.png") in the shots folder,
// after the pending layout passes; does nothing without a folder.
void saveShot(QWidget& widget, const QString& file);

}  // namespace plumet::test
