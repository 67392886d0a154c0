#pragma once

#include <QColor>
#include <QString>
#include <optional>

// Reads a catalogue colour: optional "#" and exactly six hex digits (either
// case), spaces and tabs around it ignored; anything else gives none and the
// caller uses its own default (the accent colour).
//
// Threading: pure; any thread.
std::optional<QColor> colorFromHex(const QString& text);
