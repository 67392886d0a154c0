#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <algorithm>
#include <csignal>
#include <cstdio>

#include "PlumetTestPaths.h"
#include "memory/Sanitized.h"
#include "support/BytesRead.h"
#include "support/HugePng.h"
#include "support/ZerosZip.h"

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

// `large` large and `small` small images in `root`/in, named large<i>.png
// and small<i>.png.
bool writeInputs(const QDir& root, int large, int small) {
    if (!root.mkpath(u"in"_s)) return false;
    for (int i = 0; i < large; ++i)
        if (!writeLarge(root.filePath(u"in/large%1.png"_s.arg(i)))) return false;
    for (int i = 0; i < small; ++i)
        if (!writeSmall(root.filePath(u"in/small%1.png"_s.arg(i)), i)) return false;
    return true;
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

// A home of its own for one `plumet` and the folder it saves into, with the
// environment a user's start gives it.
struct Home {
    QString path;
    QString out;
    QProcessEnvironment environment;
};

bool makeHome(const QDir& root, const QString& name, Home* made) {
    for (const char* sub : {"home", "config/Kiln", "runtime", "cache", "data", "tmp", "out"})
        if (!root.mkpath(name + u'/' + QString::fromLatin1(sub))) return false;
    made->path = root.filePath(name);
    QFile::setPermissions(made->path + u"/runtime"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    made->out = made->path + u"/out"_s;
    QFile conf(made->path + u"/config/Kiln/Plumet.conf"_s);
    if (!conf.open(QIODevice::WriteOnly)) return false;
    conf.write(
        u"[General]\nsaveLocation=custom\ncustomSavePath=%1\ncustomFolderURL=%1\n"
        "suppressSuitabilityWarning=true\n"_s.arg(made->out)
            .toUtf8());
    QProcessEnvironment& environment = made->environment;
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, made->path + u"/home"_s);
    environment.insert(u"XDG_CONFIG_HOME"_s, made->path + u"/config"_s);
    environment.insert(u"XDG_RUNTIME_DIR"_s, made->path + u"/runtime"_s);
    environment.insert(u"XDG_CACHE_HOME"_s, made->path + u"/cache"_s);
    environment.insert(u"XDG_DATA_HOME"_s, made->path + u"/data"_s);
    environment.insert(u"TMPDIR"_s, made->path + u"/tmp"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"QT_LOGGING_RULES"_s, u"plumet.files.debug=true"_s);
    environment.insert(u"KILN_APPS_FEED_URL"_s, u"http://127.0.0.1:9/apps.json"_s);
    return true;
}

// Starts `plumet` with `arguments` in `home`, its log in `log`.
void start(QProcess& plumet, const Home& home, const QString& log, const QStringList& arguments) {
    plumet.setProcessEnvironment(home.environment);
    plumet.setWorkingDirectory(home.path);
    plumet.setProcessChannelMode(QProcess::MergedChannels);
    plumet.setStandardOutputFile(log);
    plumet.start(QStringLiteral(PLUMET_BINARY_DIR "/app/plumet"), arguments);
}

bool logHas(const QString& log, const QByteArray& text) {
    QFile file(log);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
}

QString readLog(const QString& log) {
    QFile file(log);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

qsizetype savedCount(const QString& out) {
    return QDir(out).entryList({u"*.svg"_s}, QDir::Files).size();
}

// Whether process `pid` has its own handler for SIGTERM yet.
bool catchesSigterm(qint64 pid) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

}  // namespace quit_during_work

TEST(QuitDuringWork, SigtermAtAnyMomentExitsWithStatusZeroAndLeavesOnlyWholeSVGs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    ASSERT_TRUE(quit_during_work::writeInputs(root, 6, 12));

    for (const int afterMs : {300, 1500, 4000}) {
        SCOPED_TRACE(afterMs);
        quit_during_work::Home home;
        ASSERT_TRUE(quit_during_work::makeHome(root, u"run%1"_s.arg(afterMs), &home));
        const QString out = home.out;
        const QString log = home.path + u"/log"_s;
        QProcess plumet;
        quit_during_work::start(plumet, home, log, {root.filePath(u"in"_s)});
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

// A quit that lands after a later launch's archive was unpacked, while the
// running plumet lists and starts its images: it ends within its bound, and
// nothing is saved after the signal but a file whose write had begun
// before it (which keeps its name).
TEST(QuitDuringWork, ASignalJustAfterAZipIsUnpackedStartsNothingNew) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    ASSERT_TRUE(quit_during_work::writeInputs(root, 1, 12));
    QList<std::pair<QByteArray, QString>> entries;
    for (int i = 0; i < 8; ++i)
        entries.append({"large/l" + QByteArray::number(i) + ".png", root.filePath(u"in/large0.png"_s)});
    for (int i = 0; i < 1500; ++i)
        entries.append({"small/f" + QByteArray::number(i / 100) + "/s" + QByteArray::number(i) + ".png",
                        root.filePath(u"in/small%1.png"_s.arg(i % 12))});
    const QString archive = root.filePath(u"intake.zip"_s);
    ASSERT_TRUE(test_support::writeStoredZip(archive, entries));

    for (const int afterMs : {50, 300}) {
        SCOPED_TRACE(afterMs);
        quit_during_work::Home home;
        ASSERT_TRUE(quit_during_work::makeHome(root, u"zip%1"_s.arg(afterMs), &home));
        const QString log = home.path + u"/log"_s;
        QProcess plumet, later;
        quit_during_work::start(plumet, home, log, {root.filePath(u"in/small0.png"_s)});
        ASSERT_TRUE(plumet.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return quit_during_work::savedCount(home.out) == 1; }, 120000))
            << quit_during_work::readLog(log).toStdString();
        quit_during_work::start(later, home, home.path + u"/later.log"_s, {archive});
        ASSERT_TRUE(QTest::qWaitFor([&] { return quit_during_work::logHas(log, "Extracted zip"); }, 120000))
            << quit_during_work::readLog(log).toStdString();
        QTest::qSleep(afterMs);
        // Saved, or written and still to be named.
        const qsizetype before = QDir(home.out).entryList(QDir::Files | QDir::Hidden).size();
        QElapsedTimer quitting;
        quitting.start();
        ::kill(pid_t(plumet.processId()), SIGTERM);
        const bool ended = plumet.waitForFinished(kQuitBoundMs);
        const qint64 tookMs = quitting.elapsed();
        const std::string output = quit_during_work::readLog(log).toStdString();
        if (!ended) {
            plumet.kill();
            plumet.waitForFinished();
        }
        later.waitForFinished(20000);
        if (later.state() != QProcess::NotRunning) later.kill();
        later.waitForFinished();
        ASSERT_TRUE(ended) << "still running " << kQuitBoundMs << " ms after SIGTERM\n" << output;
        EXPECT_EQ(plumet.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(plumet.exitCode(), 0) << output;
        const qsizetype saved = quit_during_work::savedCount(home.out);
        EXPECT_LE(saved, before) << "saved after the signal\n" << output;
        for (const QString& name : QDir(home.out).entryList(QDir::Files | QDir::Hidden)) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(name.endsWith(u".svg"_s)) << "no partial file is left";
        }
        std::printf(
            "SIGTERM %d ms after the ZIP was unpacked: exit status %d after %lld ms, %lld SVGs (%lld "
            "before)\n",
            afterMs, plumet.exitCode(), static_cast<long long>(tookMs), static_cast<long long>(saved),
            static_cast<long long>(before));
    }
}

// A launch with files, ended at once (as soon as it listens for the
// signal): it exits within its bound, having saved nothing.
TEST(QuitDuringWork, ALaunchWithFilesQuitAtOnceEnds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    ASSERT_TRUE(quit_during_work::writeInputs(root, 4, 8));
    for (const int afterMs : {0, 100}) {
        SCOPED_TRACE(afterMs);
        quit_during_work::Home home;
        ASSERT_TRUE(quit_during_work::makeHome(root, u"now%1"_s.arg(afterMs), &home));
        const QString log = home.path + u"/log"_s;
        QProcess plumet;
        quit_during_work::start(plumet, home, log, {root.filePath(u"in"_s)});
        ASSERT_TRUE(plumet.waitForStarted());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return quit_during_work::catchesSigterm(plumet.processId()); }, 60000));
        QTest::qSleep(afterMs);
        ::kill(pid_t(plumet.processId()), SIGTERM);
        const bool ended = plumet.waitForFinished(kQuitBoundMs);
        const std::string output = quit_during_work::readLog(log).toStdString();
        if (!ended) {
            plumet.kill();
            plumet.waitForFinished();
        }
        ASSERT_TRUE(ended) << "still running after SIGTERM\n" << output;
        EXPECT_EQ(plumet.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(plumet.exitCode(), 0) << output;
        EXPECT_EQ(quit_during_work::savedCount(home.out), 0) << output;
    }
}

// A launch with forty large 16-bit PNGs (about 50 MB each, as the check
// script makes them: one file under forty names), quit just after they are
// listed, while their metadata is scanned, their rows graded and
// thumbnailed and the first traced: it ends within its bound.
TEST(QuitDuringWork, ALaunchWithFortyLargePngsQuitJustAfterTheyAreListedEnds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(u"in"_s));
    QByteArray row;
    for (int x = 0; x < 4000; ++x) {
        const quint16 samples[] = {quint16(x * 37), 20000, quint16(x * 11), 65535};
        for (const quint16 sample : samples) row.append(char(sample >> 8)).append(char(sample & 0xff));
    }
    const QString first = root.filePath(u"in/large0.png"_s);
    ASSERT_TRUE(test_support::writeHugePng(first, 4000, 4000, 16, 6, row, {}, test_support::Deflate::fast));
    ASSERT_GT(QFileInfo(first).size(), 40'000'000);
    for (int i = 1; i < 40; ++i)
        ASSERT_EQ(::link(QFile::encodeName(first).constData(),
                         QFile::encodeName(root.filePath(u"in/large%1.png"_s.arg(i))).constData()),
                  0);

    quit_during_work::Home home;
    ASSERT_TRUE(quit_during_work::makeHome(root, u"forty"_s, &home));
    const QString log = home.path + u"/log"_s;
    QProcess plumet;
    quit_during_work::start(plumet, home, log, {root.filePath(u"in"_s)});
    ASSERT_TRUE(plumet.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit_during_work::logHas(log, "Adding 40 tasks"); }, 120000))
        << quit_during_work::readLog(log).toStdString();
    QTest::qSleep(100);
    // What the process reads from the signal on (the last count seen before
    // it ends): the files' data is the scan's, the gradings' and the traces',
    // none of which the quit keeps.
    const qint64 pid = plumet.processId();
    const qint64 atSignal = test_support::bytesReadByProcess(pid);
    qint64 lastSeen = atSignal;
    QElapsedTimer quitting;
    quitting.start();
    ::kill(pid_t(pid), SIGTERM);
    bool ended = false;
    while (!ended && quitting.elapsed() < kQuitBoundMs) {
        lastSeen = std::max(lastSeen, test_support::bytesReadByProcess(pid));
        ended = plumet.waitForFinished(10);
    }
    const qint64 tookMs = quitting.elapsed();
    const std::string output = quit_during_work::readLog(log).toStdString();
    if (!ended) {
        plumet.kill();
        plumet.waitForFinished();
    }
    ASSERT_TRUE(ended) << "still running " << kQuitBoundMs << " ms after SIGTERM\n" << output;
    EXPECT_EQ(plumet.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(plumet.exitCode(), 0) << output;
    ASSERT_GE(atSignal, 0);
    const qint64 readMB = (lastSeen - atSignal) >> 20;
    // A decode a trace began may read its file on (four at a time): never the forty.
    EXPECT_LT(readMB, 500) << "read during the quit";
    std::printf(
        "SIGTERM 100 ms after forty large PNGs were listed: exit status %d after %lld ms, %lld MiB read "
        "meanwhile\n",
        plumet.exitCode(), static_cast<long long>(tookMs), static_cast<long long>(readMB));
}
