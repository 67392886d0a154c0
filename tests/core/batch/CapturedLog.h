/*
 * Takes over Qt's process-wide message handler and gathers messages in a list behind a mutex. The
 * handler is a plain function, so it finds the live object through a static pointer, which has
 * room for one instance at a time.
 */
#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// Collects the lines logged while it lives (any thread), with their category
// and level.
class CapturedLog {
public:
    struct Line {
        QString category;
        QtMsgType type;
        QString text;
        bool operator==(const Line&) const = default;
    };

    CapturedLog() {
        // The pointer is set before the handler goes in, so the first message already finds its
        // log. The destructor undoes both in reverse order.
        current() = this;
        m_previous = qInstallMessageHandler(&CapturedLog::handle);
    }
    ~CapturedLog() {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    QList<Line> lines() const {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // The lines of one category, texts only.
    QStringList texts(const QString& category) const {
        QStringList result;
        for (const Line& line : lines())
            if (line.category == category) result << line.text;
        return result;
    }

private:
    static CapturedLog*& current() {
        static CapturedLog* instance = nullptr;
        return instance;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        // Messages are kept here and not passed on to the previous handler.
        if (CapturedLog* log = current()) {
            QMutexLocker lock(&log->m_mutex);
            log->m_lines.append({QString::fromUtf8(context.category ? context.category : ""), type, text});
        }
    }

    mutable QMutex m_mutex;
    QList<Line> m_lines;
    QtMessageHandler m_previous = nullptr;
};
