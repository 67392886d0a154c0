#pragma once

#include <QByteArray>

#include "trace/records/TraceQuality.h"

// The last adjustment of every engine's SVG. Full quality: the root gets a
// viewBox and, when `responsive` (the user default "svgResponsive"), loses
// its width and height. Proxy: the root announces the requested input's own
// size while its viewBox keeps the reduced coordinates, so a proxy displays
// at the size of the full trace.
QByteArray finishSVG(const QByteArray& svg, const TraceQuality& quality, int width, int height,
                     bool responsive);
// The same with `responsive` read from the shared settings store.
QByteArray finishSVG(const QByteArray& svg, const TraceQuality& quality, int width, int height);

// Sets the root's width and height to the given integers when it has a viewBox.
QByteArray settingRootSize(const QByteArray& svg, int width, int height);
