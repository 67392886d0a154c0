#pragma once

#include <QString>
#include <QTextDocument>

// A tooltip that shows its text as typed: Qt takes text that looks like
// markup ("a <circle> or <rect>") as rich text and would swallow the tags.
inline QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
