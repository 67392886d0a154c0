/*
 * Collects Qt's log output in memory by swapping the process-wide message handler for the lifetime
 * of one object. Qt takes a plain function as handler, so the static handler finds the object
 * through a shared pointer; captures must therefore not overlap.
 */
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records the log lines written while it lives (debug lines of "plumet.*"
// turned on) and passes nothing on.
class LogCapture {
public:
    struct Line {
        QString category;
        QtMsgType type;
        QString text;
    };

    LogCapture() {
        // Set before the handler is installed, so that the first line already finds its capture.
        current() = this;
        QLoggingCategory::setFilterRules(QStringLiteral("plumet.*.debug=true\nkiln.*.debug=true"));
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        // The old handler returns before the pointer is cleared, the reverse of the constructor's
        // order.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        current() = nullptr;
    }
    // The shared pointer holds this object's address, and a copy's destructor would undo the
    // capture early.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QList<Line>& lines() const { return m_lines; }
    // The texts of `category` ("plumet.app"), in order.
    QStringList texts(const QString& category = QStringLiteral("plumet.app")) const {
        QStringList out;
        for (const Line& line : m_lines)
            if (line.category == category) out.append(line.text);
        return out;
    }
    // Counts exact matches of the whole text, in any category and of any type.
    int count(const QString& text) const {
        int n = 0;
        for (const Line& line : m_lines) n += line.text == text ? 1 : 0;
        return n;
    }
    void clear() { m_lines.clear(); }

private:
    static LogCapture*& current() {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (LogCapture* capture = current())
            capture->m_lines.append(
                {QString::fromUtf8(context.category ? context.category : ""), type, text});
    }

    QtMessageHandler m_previous = nullptr;
    QList<Line> m_lines;
};
