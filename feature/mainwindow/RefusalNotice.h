#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include "batch/URLExpander.h"

// The alert that tells the user which items of their intakes could not be
// added, and why: one line per item, the item named by its file name (a
// link by its text), control characters shown escaped so a name holding a
// newline shows whole on its one line.
namespace RefusalNotice {

// Lines listed before the rest is summed up.
inline constexpr qsizetype kMaxListed = 20;

struct Text {
    QString message;
    QString details;
};

Text make(const QList<URLExpander::Refusal>& refused);

// The item's name for that list.
QString displayName(const QUrl& item);

// `text` with its control and format characters shown escaped ("\n",
// "\u200e"), so that a name shows whole on one line, as it is.
QString escapedControls(const QString& text);

}  // namespace RefusalNotice
