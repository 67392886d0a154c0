#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

// Small shell-script tools written at test time.
class ToolScripts {
public:
    QString dir() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Writes "#!/bin/sh" and `body` to `name` with the given mode.
    QString write(const QString& name, const QByteArray& body, QFile::Permissions mode = executable()) const {
        const QString file = path(name);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
        out.write("#!/bin/sh\n" + body + "\n");
        out.close();
        out.setPermissions(mode);
        return file;
    }

    // A named pipe the tools announce their start through.
    QString fifo(const QString& name) const {
        const QString file = path(name);
        ::mkfifo(QFile::encodeName(file).constData(), 0600);
        return file;
    }

    static QFile::Permissions executable() {
        return QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
    }

private:
    QTemporaryDir m_dir;
};

// Blocks until a tool has opened the pipe and written its line.
inline QByteArray waitForLine(const QString& fifo) {
    QFile pipe(fifo);
    if (!pipe.open(QIODevice::ReadOnly)) return {};
    return pipe.readLine().trimmed();
}
