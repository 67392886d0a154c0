// ZIP archives for tests. writeZerosZip: entries that are each `size`
// bytes of zeros, deflated: a few megabytes on disk whatever they unpack
// to. The zeros are never held in memory.
#pragma once

#include <QList>
#include <QString>
#include <utility>

namespace test_support {

// Entries take the names given, in order; sizes below 4 GiB. With
// `declaredSize` of 0 or more, the headers state that many bytes instead
// (an archive that lies about its data). False when the file cannot be
// written.
bool writeZerosZip(const QString& path, const QList<QByteArray>& names, qint64 size,
                   qint64 declaredSize = -1);

// An archive of real files, stored as they are: each entry is a name and
// the file whose bytes it holds (below 4 GiB in all). False when a file
// cannot be read or the archive written.
bool writeStoredZip(const QString& path, const QList<std::pair<QByteArray, QString>>& entries);

}  // namespace test_support
