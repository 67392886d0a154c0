#include <gtest/gtest.h>
#include <sys/types.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <csignal>
#include <cstdio>

#include "PlumetTestPaths.h"
#include "support/HugePng.h"

using namespace Qt::StringLiterals;

// `plumet`, as a user starts it, on large 16-bit PNGs (graded, thumbnailed
// and traced slowly) and small images, ended by SIGTERM at several moments
// of that work: it exits with status 0 every time, and what it saved is
// whole.
namespace quit_during_work {

// A large 16-bit RGBA PNG with some texture, about 2 MB on disk.
bool writeLarge(const QString& path) {
    QByteArray row;
    for (int x = 0; x < 2500; ++x) {
        const quint16 samples[] = {quint16(x * 37), 20000, quint16(x * 11), 65535};
        for (const quint16 sample : samples) row.append(char(sample >> 8)).append(char(sample & 0xff));
    }
    return test_support::writeHugePng(path, 2500, 2500, 16, 6, row);
}

bool writeSmall(const QString& path, int shade) {
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv((shade * 37) % 360, 200, 220));
    painter.drawEllipse(QRectF(8, 8, 80, 64 + shade % 16));
    painter.end();
    return image.save(path, "PNG");
}

// Why `path` is not a whole SVG document; empty when it is.
QString notWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return u"unreadable"_s;
    QXmlStreamReader reader(&file);
    bool root = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && !root) {
            if (reader.name() != u"svg") return u"its root is not svg"_s;
            root = true;
        }
    }
    if (reader.hasError()) return reader.errorString();
    return root ? QString() : u"empty"_s;
}

}  // namespace quit_during_work

TEST(QuitDuringWork, SigtermAtAnyMomentExitsWithStatusZeroAndLeavesOnlyWholeSVGs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(u"in"_s));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(quit_during_work::writeLarge(root.filePath(u"in/large%1.png"_s.arg(i))));
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(quit_during_work::writeSmall(root.filePath(u"in/a-small%1.png"_s.arg(i)), i));

    for (const int afterMs : {300, 1500, 4000}) {
        SCOPED_TRACE(afterMs);
        const QString run = u"run%1"_s.arg(afterMs);
        for (const char* sub : {"home", "config/Kiln", "runtime", "cache", "data", "tmp", "out"})
            ASSERT_TRUE(root.mkpath(run + u'/' + QString::fromLatin1(sub)));
        const QString home = root.filePath(run);
        QFile::setPermissions(home + u"/runtime"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString out = home + u"/out"_s;
        {
            QFile conf(home + u"/config/Kiln/Plumet.conf"_s);
            ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
            conf.write(
                u"[General]\nsaveLocation=custom\ncustomSavePath=%1\ncustomFolderURL=%1\n"
                "suppressSuitabilityWarning=true\n"_s.arg(out)
                    .toUtf8());
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, home + u"/home"_s);
        environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, home + u"/runtime"_s);
        environment.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
        environment.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
        environment.insert(u"TMPDIR"_s, home + u"/tmp"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"KILN_APPS_FEED_URL"_s, u"http://127.0.0.1:9/apps.json"_s);
        QProcess plumet;
        plumet.setProcessEnvironment(environment);
        plumet.setWorkingDirectory(home);
        plumet.setProcessChannelMode(QProcess::MergedChannels);
        const QString log = home + u"/log"_s;
        plumet.setStandardOutputFile(log);
        plumet.start(QStringLiteral(PLUMET_BINARY_DIR "/app/plumet"), {root.filePath(u"in"_s)});
        ASSERT_TRUE(plumet.waitForStarted());
        // Timed from the moment the drop is queued: a slow start (the
        // sanitizers) is not counted.
        const auto logged = [&log] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("Adding 18 tasks");
        };
        EXPECT_TRUE(QTest::qWaitFor(logged, 120000));
        QTest::qSleep(afterMs);
        ::kill(pid_t(plumet.processId()), SIGTERM);
        const bool ended = plumet.waitForFinished(120000);
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        const std::string output = file.readAll().toStdString();
        if (!ended) {
            plumet.kill();
            plumet.waitForFinished();
        }
        ASSERT_TRUE(ended) << "still running two minutes after SIGTERM\n" << output;
        EXPECT_EQ(plumet.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(plumet.exitCode(), 0) << output;
        const QStringList saved = QDir(out).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : saved) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(name.endsWith(u".svg"_s)) << "no partial file is left";
            EXPECT_EQ(quit_during_work::notWhole(QDir(out).filePath(name)), QString());
        }
        std::printf("SIGTERM %d ms after the drop: exit status %d, %lld SVGs saved\n", afterMs,
                    plumet.exitCode(), static_cast<long long>(saved.size()));
    }
}
