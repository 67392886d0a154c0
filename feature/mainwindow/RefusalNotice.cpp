/*
 * Turns a list of refused items into the alert's message and detail lines. make() names each item
 * through displayName(), which passes it through escapedControls() so that a name cannot break its
 * line.
 */
#include "mainwindow/RefusalNotice.h"

#include <QFileInfo>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace RefusalNotice {

QString escapedControls(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\n')
            shown += u"\\n"_s;
        else if (code == u'\r')
            shown += u"\\r"_s;
        else if (code == u'\t')
            shown += u"\\t"_s;
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            shown += u"\\u%1"_s.arg(uint(code), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QString displayName(const QUrl& item) {
    const QString raw = item.isLocalFile() ? QFileInfo(item.toLocalFile()).fileName() : item.toString();
    const QString shown = escapedControls(raw);
    // A local path ending in a slash has no file name, so the whole URL is shown instead.
    return shown.isEmpty() ? item.toString() : shown;
}

Text make(const QList<URLExpander::Refusal>& refused) {
    Text text;
    text.message = refused.size() == 1
                       ? u"An item could not be added."_s
                       : u"%1 items could not be added."_s.arg(QLocale().toString(refused.size()));
    QStringList lines;
    // Both places are filled in one pass, so a "%2" inside a file name stays as it is.
    for (qsizetype i = 0; i < refused.size() && i < kMaxListed; ++i)
        lines << u"\u201C%1\u201D: %2"_s.arg(displayName(refused[i].item), refused[i].reason);
    // With 23 refusals, 20 are listed and the last line reads "And 3 more."
    if (refused.size() > kMaxListed)
        lines << u"And %1 more."_s.arg(QLocale().toString(refused.size() - kMaxListed));
    text.details = lines.join(u'\n');
    return text;
}

}  // namespace RefusalNotice
