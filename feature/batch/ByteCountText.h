#pragma once

#include <QString>
#include <QtGlobal>

// Byte counts as people read them, in decimal units (1 KB = 1,000 bytes):
// below 1,000 "n bytes" ("1 byte"); whole KB while they round below 1,000;
// then MB with one decimal while below 1,000 MB; then GB with two. Halves
// round away from zero, trailing decimal zeros are dropped, and the decimal
// separator and grouping are those of the user's locale (`QLocale()`).
namespace ByteCountText {

QString file(qint64 bytes);

}  // namespace ByteCountText
