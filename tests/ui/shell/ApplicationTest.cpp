#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "PlumetTestPaths.h"
#include "support/Corpus.h"

namespace {

const QString program = QStringLiteral(PLUMET_BINARY_DIR "/app/plumet");

// Runs `plumet` with folders of its own: settings, runtime (the instance
// socket), cache and temporary files.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        for (const char* sub : {"config", "runtime", "cache", "tmp", "pictures"})
            QDir(home.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(path(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile image(path(QStringLiteral("pictures/a.png")));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        // Saved files (Downloads) and the trash stay inside the test folder too.
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        // The app catalogue's feed: a closed loopback port, never the network.
        environment.insert(QStringLiteral("KILN_APPS_FEED_URL"),
                           QStringLiteral("http://127.0.0.1:9/apps.json"));
        environment.insert(QStringLiteral("PLUMET_TEST_LOOPBACK_ORIGIN"),
                           QStringLiteral("http://127.0.0.1:9"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("plumet.app.debug=true"));
    }
    QString path(const QString& relative) const { return home.filePath(relative); }
    QString socket() const { return path(QStringLiteral("runtime/com.harrowmark.plumet.instance")); }

    void start(QProcess& process, const QStringList& arguments) {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(path(QStringLiteral("pictures")));
        process.start(program, arguments);
    }
    // Runs a later launch to its end; its exit code.
    int runToEnd(const QStringList& arguments, QByteArray* errors = nullptr) {
        QProcess process;
        start(process, arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        if (errors) *errors = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    static bool waitForLine(QProcess& process, QByteArray& seen, const QByteArray& line) {
        QSignalSpy spy(&process, &QProcess::readyReadStandardError);
        for (int i = 0; i < 60 && !seen.contains(line); ++i) {
            seen += process.readAllStandardError();
            if (!seen.contains(line)) spy.wait(500);
        }
        seen += process.readAllStandardError();
        return seen.contains(line);
    }

    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

}  // namespace

TEST_F(ApplicationTest, LaterLaunchesHandTheirItemsToTheRunningOne) {
    ASSERT_TRUE(QFileInfo(program).isExecutable());
    QProcess first;
    start(first, {});
    QByteArray log;
    ASSERT_TRUE(waitForLine(first, log, "AppDelegate: applicationDidFinishLaunching")) << log.toStdString();
    EXPECT_TRUE(log.contains("Set default showInMenuBar = true"));

    EXPECT_EQ(runToEnd({QStringLiteral("a.png")}), 0);
    EXPECT_TRUE(waitForLine(first, log, "AppDelegate: application(_:open:) called with 1 URLs"))
        << log.toStdString();
    EXPECT_EQ(runToEnd({}), 0);
    EXPECT_TRUE(waitForLine(first, log, "AppDelegate: a later launch handed over 0 arguments"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("a later launch handed over 1 arguments"));

    // Ends through its normal quit: cleans up and gives up the socket.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    log += first.readAllStandardError();
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(log.contains("AppDelegate: applicationWillTerminate - cleaning up")) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(socket()));
}

// A later launch none of whose items can be added fails and says why, as
// the running window lists them; one usable item is enough to succeed.
TEST_F(ApplicationTest, ALaterLaunchWhoseItemsAreAllRefusedSaysWhyAndFails) {
    QFile notes(path(QStringLiteral("pictures/notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    QProcess first;
    start(first, {});
    QByteArray log;
    ASSERT_TRUE(waitForLine(first, log, "AppDelegate: applicationDidFinishLaunching")) << log.toStdString();

    QByteArray errors;
    EXPECT_EQ(runToEnd({QStringLiteral("gone.png"), QStringLiteral("https://example.com/a.png"),
                        QStringLiteral("notes.txt")},
                       &errors),
              1);
    const QString said = QString::fromUtf8(errors);
    EXPECT_TRUE(said.contains(QStringLiteral("could not add any of the items"))) << errors.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("\u201Cgone.png\u201D: The file could not be found.")))
        << errors.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Only files on this computer can be added.")));
    EXPECT_TRUE(
        said.contains(QStringLiteral("\u201Cnotes.txt\u201D: Plumet cannot convert this type of file.")));
    // The running one still heard them, and lists them in its window.
    EXPECT_TRUE(waitForLine(first, log, "a later launch handed over 3 arguments")) << log.toStdString();

    errors.clear();
    EXPECT_EQ(runToEnd({QStringLiteral("gone.png"), QStringLiteral("a.png")}, &errors), 0)
        << errors.toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
}

// Folders and archives are judged by their expansion: a later launch whose
// folder holds no image and whose archive is refused fails with both
// reasons, once the running one has looked inside them.
TEST_F(ApplicationTest, ALaterLaunchWhoseFolderAndArchiveYieldNothingFails) {
    ASSERT_TRUE(QDir(path(QStringLiteral("pictures"))).mkpath(QStringLiteral("empty")));
    QFile damaged(path(QStringLiteral("pictures/broken.zip")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("this is no archive");
    damaged.close();
    QProcess first;
    start(first, {});
    QByteArray log;
    ASSERT_TRUE(waitForLine(first, log, "AppDelegate: applicationDidFinishLaunching")) << log.toStdString();

    QByteArray errors;
    EXPECT_EQ(runToEnd({QStringLiteral("empty"), QStringLiteral("broken.zip")}, &errors), 1)
        << errors.toStdString();
    const QString said = QString::fromUtf8(errors);
    EXPECT_TRUE(said.contains(QStringLiteral("could not add any of the items"))) << errors.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("\u201Cempty\u201D: The folder holds no images.")))
        << errors.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("\u201Cbroken.zip\u201D: Nothing from this archive was added.")))
        << errors.toStdString();

    // With an image beside them the launch succeeds.
    errors.clear();
    EXPECT_EQ(runToEnd({QStringLiteral("empty"), QStringLiteral("a.png")}, &errors), 0)
        << errors.toStdString();

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
}

// "--preview FILE" handed to the running Plumet opens the preview there, as
// it does at launch.
TEST_F(ApplicationTest, APreviewHandedToTheRunningOneOpensThere) {
    PLUMET_NEEDS_CORPUS();
    ASSERT_TRUE(QFile::copy(QStringLiteral(PLUMET_CORPUS_DIR "/emoji64/1f340.png"),
                            path(QStringLiteral("pictures/clover.png"))));
    // A stored save location: no first-start sheet holds the conversion back.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("config/Kiln")));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("home/Downloads")));
    QFile conf(path(QStringLiteral("config/Kiln/Plumet.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[General]\nsaveLocation=downloads\n");
    conf.close();
    QProcess first;
    start(first, {});
    QByteArray log;
    ASSERT_TRUE(waitForLine(first, log, "AppDelegate: applicationDidFinishLaunching")) << log.toStdString();

    EXPECT_EQ(runToEnd({QStringLiteral("--preview"), QStringLiteral("clover.png")}), 0);
    EXPECT_TRUE(waitForLine(first, log, "--preview: showing the preview of clover.png")) << log.toStdString();

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(ApplicationTest, ALaterLaunchThatGetsNoAnswerSaysSoAndFails) {
    // A primary that holds the lock but never listens.
    QLockFile lock(socket() + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.tryLock(0));
    QByteArray errors;
    EXPECT_EQ(runToEnd({QStringLiteral("a.png")}, &errors), 1);
    // It names what failed: nobody listens.
    EXPECT_TRUE(errors.contains("could not be reached")) << errors.toStdString();
}

TEST_F(ApplicationTest, AnswersVersionWithoutTouchingTheRunningOne) {
    QProcess process;
    start(process, {QStringLiteral("--version")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().startsWith("Plumet "));
    EXPECT_FALSE(QFileInfo::exists(socket() + QStringLiteral(".lock")));
}

// Without a runtime folder the instance socket would go into the private
// temporary root; one that is not ours is never used.
TEST_F(ApplicationTest, AnInstanceFolderThatIsNotOursIsRefusedAndPlumetStillRuns) {
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString elsewhere = path(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, path(QStringLiteral("tmp/plumet-%1").arg(::geteuid()))));
    QProcess first;
    start(first, {});
    QByteArray log;
    EXPECT_TRUE(waitForLine(first, log, "running without single instance")) << log.toStdString();
    EXPECT_TRUE(waitForLine(first, log, "AppDelegate: applicationDidFinishLaunching")) << log.toStdString();
    EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "nothing was made in the other folder";
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
}
