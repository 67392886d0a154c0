/*
 * Reads one counter out of the Linux proc file system; the callers differ only in which io file
 * they name.
 */
#include "support/BytesRead.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace test_support {
namespace {

qint64 readCount(const QString& path) {
    QFile io(path);
    if (!io.open(QIODevice::ReadOnly)) return -1;
    // mid(6) drops the label with its colon, so "rchar: 4096" gives 4096.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

}  // namespace

qint64 bytesReadByThisProcess() {
    return readCount(QStringLiteral("/proc/self/io"));
}

qint64 bytesReadByThisThread() {
    return readCount(QStringLiteral("/proc/thread-self/io"));
}

qint64 bytesReadByProcess(qint64 pid) {
    return readCount(QStringLiteral("/proc/%1/io").arg(pid));
}

}  // namespace test_support
