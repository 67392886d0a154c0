#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMutex>
#include <QProcess>
#include <QPromise>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>

#include "PlumetApp.h"
#include "PlumetTestPaths.h"
#include "PreviewOption.h"
#include "SignalQuit.h"
#include "batch/AsyncImageProcessingQueue.h"
#include "batch/FileError.h"
#include "mainwindow/views/MainView.h"
#include "mainwindow/views/SavePermissionOnboardingView.h"
#include "preview/PreviewSaves.h"
#include "settings/SVGOptimizationSettings.h"
#include "shell/InstanceChannel.h"
#include "shell/SettingsStore.h"
#include "shell/TaskPools.h"
#include "shell/views/MessageBoxAlerts.h"
#include "support/Corpus.h"
#include "support/PoolBlocker.h"

using namespace Qt::StringLiterals;

// The whole application, as `plumet` runs it, driven through its windows.
// Each test runs again in a child process of its own whose settings, runtime,
// cache, temporary and home folders are fresh (the parent makes them).
namespace {

constexpr int kWaitMs = 60'000;

bool inChild() {
    return qEnvironmentVariableIsSet("PLUMET_E2E_HOME");
}
QString home() {
    return qEnvironmentVariable("PLUMET_E2E_HOME");
}
QString homePath(const QString& relative) {
    return QDir(home()).filePath(relative);
}

void runInChild() {
    static int argc = 1;
    static char name[] = "plumet-e2e";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* sub : {"config", "runtime", "cache", "tmp", "home/Downloads", "data", "pictures"})
        ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromLatin1(sub)));
    QFile::setPermissions(dir.filePath(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PLUMET_E2E_HOME"_s, dir.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, dir.filePath(u"runtime"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, dir.filePath(u"cache"_s));
    environment.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
    environment.insert(u"TMPDIR"_s, dir.filePath(u"tmp"_s));
    environment.insert(u"HOME"_s, dir.filePath(u"home"_s));
    environment.insert(u"KILN_APPS_FEED_URL"_s, u"http://127.0.0.1:9/apps.json"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFile::symLinkTarget(u"/proc/self/exe"_s),
                {u"--gtest_filter=%1.%2"_s.arg(QString::fromLatin1(test->test_suite_name()),
                                               QString::fromLatin1(test->name()))});
    ASSERT_TRUE(child.waitForFinished(300'000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

// The queue's lines, as the application logs them.
QMutex logLock;
QStringList logLines;

void keepLine(QtMsgType, const QMessageLogContext&, const QString& message) {
    const QMutexLocker locked(&logLock);
    logLines << message;
    fprintf(stderr, "%s\n", qUtf8Printable(message));
}

qsizetype linesWith(const QString& text) {
    const QMutexLocker locked(&logLock);
    return std::count_if(logLines.cbegin(), logLines.cend(),
                         [&](const QString& line) { return line.contains(text); });
}

// Dialogs shown since the start, each once.
class ShownDialogs final : public QObject {
public:
    ShownDialogs() { qApp->installEventFilter(this); }
    QSet<QDialog*> dialogs;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow())
                dialogs.insert(dialog);
        return false;
    }
};

// The application in this process, started with `files` as its arguments.
class Running {
public:
    // `primary`: the single-instance channel is claimed, so that a later
    // `plumet` hands over to this one.
    explicit Running(const QStringList& files, const QMap<QString, QVariant>& settings = {},
                     bool primary = false) {
        static int argc = 1;
        static char name[] = "plumet";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        QLoggingCategory::setFilterRules(u"plumet.*.debug=false\nplumet.queue.info=true"_s);
        qInstallMessageHandler(keepLine);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            SettingsStore::shared().setValue(it.key(), it.value());
        dialogs = std::make_unique<ShownDialogs>();
        std::unique_ptr<InstanceChannel> channel;
        if (primary) {
            channel = std::make_unique<InstanceChannel>(InstanceChannel::defaultSocketPath());
            EXPECT_TRUE(channel->claimPrimary());
        }
        plumet = std::make_unique<PlumetApp>(*app, std::move(channel), QStringList{u"plumet"_s} + files);
        plumet->start();
    }

    // The application is never deleted (the process ends with the test):
    // its work ends here, as quitting ends it, so that no job still runs
    // while the process's exit takes the GUI library down.
    ~Running() { TaskPools::finishAtQuit(); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    MainView* window() const { return qobject_cast<MainView*>(plumet->windows().mainWindow()); }
    SavePermissionOnboardingView* permissionSheet() const {
        MainView* main = window();
        return main ? qobject_cast<SavePermissionOnboardingView*>(main->currentSheet()) : nullptr;
    }

    QApplication* app = nullptr;
    std::unique_ptr<ShownDialogs> dialogs;
    std::unique_ptr<PlumetApp> plumet;
};

// Small corpus images copied into the pictures folder.
QStringList pictures(int count) {
    const QStringList names = QDir(QStringLiteral(PLUMET_CORPUS_DIR "/emoji64"))
                                  .entryList({u"*.png"_s}, QDir::Files, QDir::Name)
                                  .mid(0, count);
    QStringList paths;
    for (const QString& name : names) {
        const QString path = homePath(u"pictures/"_s + name);
        QFile::copy(QStringLiteral(PLUMET_CORPUS_DIR "/emoji64/") + name, path);
        paths << path;
    }
    return paths;
}

QStringList svgsBelow(const QString& folder) {
    QStringList found;
    QDirIterator walk(folder, {u"*.svg"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) found << walk.next();
    return found;
}

QFileDialog* shownFileDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// A test whose steps run in a child process; one that takes corpus images
// is skipped (in the parent) without the corpus.
#define END_TO_END_STEPS(name, needsCorpus)     \
    void name##Steps();                         \
    TEST(EndToEnd, name) {                      \
        if (needsCorpus) PLUMET_NEEDS_CORPUS(); \
        if (inChild())                          \
            name##Steps();                      \
        else                                    \
            runInChild();                       \
    }                                           \
    void name##Steps()
#define END_TO_END(name) END_TO_END_STEPS(name, false)
#define END_TO_END_ON_CORPUS(name) END_TO_END_STEPS(name, true)

}  // namespace

// First start with two images: nothing is written while the save-folder
// sheet waits; the folder chosen there receives both.
END_TO_END_ON_CORPUS(FirstStartSavesIntoTheFolderChosenOnTheSheet) {
    Running run(pictures(2));
    SavePermissionOnboardingView* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = run.permissionSheet()) != nullptr; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([] { return linesWith(u"waits for the save location"_s) == 2; }, kWaitMs));
    EXPECT_TRUE(svgsBelow(home()).isEmpty()) << svgsBelow(home()).join(u' ').toStdString();

    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = shownFileDialog()) != nullptr; }, kWaitMs));
    const QString chosen = homePath(u"home/Vectors"_s);
    ASSERT_TRUE(QDir().mkpath(chosen));
    panel->selectFile(chosen);
    QMetaObject::invokeMethod(panel, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return svgsBelow(chosen).size() == 2; }, kWaitMs))
        << svgsBelow(home()).join(u' ').toStdString();
    EXPECT_EQ(svgsBelow(home()).size(), 2) << "nothing elsewhere";
}

// Escape keeps the stored location: both go to Downloads and the user is
// told so.
END_TO_END_ON_CORPUS(FirstStartEscapeSavesIntoDownloadsAndSaysSo) {
    Running run(pictures(2));
    SavePermissionOnboardingView* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = run.permissionSheet()) != nullptr; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([] { return linesWith(u"waits for the save location"_s) == 2; }, kWaitMs));
    EXPECT_TRUE(svgsBelow(home()).isEmpty());

    QTest::keyClick(sheet, Qt::Key_Escape);
    QMessageBox* notice = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (notice = qobject_cast<QMessageBox*>(run.window()->currentSheet())) != nullptr; },
        kWaitMs));
    EXPECT_EQ(notice->objectName(), u"SaveFolderFallbackNotice"_s);
    const QString downloads = homePath(u"home/Downloads"_s);
    EXPECT_TRUE(notice->text().contains(downloads)) << notice->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return svgsBelow(downloads).size() == 2; }, kWaitMs))
        << svgsBelow(home()).join(u' ').toStdString();
}

// Ctrl+Q on the open sheet quits the application.
END_TO_END(CtrlQQuitsWithTheSheetOpen) {
    Running run({});
    SavePermissionOnboardingView* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = run.permissionSheet()) != nullptr; }, kWaitMs));
    bool openWhenPressed = false;
    QTimer::singleShot(0, sheet, [&] {
        openWhenPressed = sheet->isVisible();
        QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier);
    });
    // A quit that never comes ends the loop with another code.
    QTimer::singleShot(kWaitMs, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(openWhenPressed);
}

// Ten images into a folder that cannot be written (a plain file took its
// place, so even root cannot): one question for all of them.
END_TO_END_ON_CORPUS(TenImagesIntoAnUnwritableFolderAskOnce) {
    const QString folder = homePath(u"home/Vectors"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    Running run({}, {{u"saveLocation"_s, u"custom"_s},
                     {u"customSavePath"_s, folder},
                     {u"customFolderURL"_s, folder},
                     {u"autoSaveEnabled"_s, true},
                     {u"suppressSuitabilityWarning"_s, true}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.window() && run.window()->isVisible(); }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(run.window()->currentSheet(), nullptr) << "the folder could be written at start";
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Handed over as by a later launch.
    run.plumet->delegate().handleForwardedArguments(pictures(10), homePath(u"pictures"_s));
    QFileDialog* question = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (question = shownFileDialog()) != nullptr; }, kWaitMs));
    AsyncImageProcessingQueue& queue = AsyncImageProcessingQueue::shared();
    // The other saves running meet the same folder while the question is up.
    ASSERT_TRUE(
        QTest::qWaitFor([] { return linesWith(u"All automatic save options failed"_s) >= 2; }, kWaitMs));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(queue.tasks().size(), 10);
    EXPECT_EQ(run.dialogs->dialogs.size(), 1);
    QMetaObject::invokeMethod(question, "reject");
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.completedCount() + queue.failedCount() == 10; }, kWaitMs));
    EXPECT_EQ(run.dialogs->dialogs.size(), 1);
    EXPECT_TRUE(svgsBelow(home()).isEmpty());
}

// A plain later launch brings back a minimised main window.
END_TO_END(APlainSecondLaunchRestoresAMinimisedMainWindow) {
    const QString folder = homePath(u"home/Vectors"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    Running run(
        {}, {{u"saveLocation"_s, u"custom"_s}, {u"customSavePath"_s, folder}, {u"customFolderURL"_s, folder}},
        true);
    MainView* main = run.window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->isVisible(); }, kWaitMs));
    main->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->isMinimized(); }, kWaitMs));

    QProcess later;
    later.start(QStringLiteral(PLUMET_BINARY_DIR "/app/plumet"), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, kWaitMs));
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main->isMinimized(); }, kWaitMs));
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == main; }, kWaitMs));
}

// SIGTERM while a preview's save waits for its trace and an alert waits for
// an answer: the alert goes unanswered, no other is shown, the wait for the
// save ends at its bound and the log says what did not finish.
END_TO_END(ASignalQuitsWithAnUnfinishedPreviewSaveAndNoAlert) {
    Running run({});
    quitOnTerminationSignals(*run.app);
    run.plumet->setSaveWaitAtQuit(std::chrono::seconds(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.permissionSheet() != nullptr; }, kWaitMs));

    QPromise<QByteArray> neverTraced;
    neverTraced.start();
    ProcessedImage shown(QUrl::fromLocalFile(homePath(u"pictures/cat.png"_s)), "<svg/>", std::nullopt, 10, 6,
                         std::nullopt, u"Balanced"_s, std::nullopt, false, std::nullopt, std::nullopt);
    PreviewSaves::of(AsyncImageProcessingQueue::shared())
        .save({std::nullopt, shown, neverTraced.future(), u"Balanced"_s, std::nullopt, false, {}});

    // Dialogs shown once the signal is sent; each is dismissed, so that a
    // quit that waits on one still ends.
    bool signalSent = false;
    QStringList shownAfter;
    class AfterSignal final : public QObject {
    public:
        AfterSignal(bool& sent, QStringList& shown) : m_sent(sent), m_shown(shown) {}

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (m_sent && event->type() == QEvent::Show && dialog && dialog->isWindow()) {
                const auto* box = qobject_cast<QMessageBox*>(dialog);
                m_shown << (box ? box->text() : QString::fromLatin1(dialog->metaObject()->className()));
                QTimer::singleShot(0, dialog, &QDialog::reject);
            }
            return false;
        }

    private:
        bool& m_sent;
        QStringList& m_shown;
    } afterSignal(signalSent, shownAfter);
    qApp->installEventFilter(&afterSignal);

    int answer = 7;
    QTimer::singleShot(0, [&] {
        MessageBoxAlerts alerts;
        answer =
            alerts.run({u"A question nobody answers"_s, {}, Alerts::Style::warning, {u"OK"_s, u"Cancel"_s}});
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (signalSent || !box || !box->isVisible()) return;
        signalSent = true;
        ::kill(::getpid(), SIGTERM);
    });
    poll.start(20);
    QTimer::singleShot(kWaitMs, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(signalSent);
    EXPECT_EQ(answer, -1);
    EXPECT_TRUE(shownAfter.isEmpty()) << shownAfter.join(u" | ").toStdString();
    EXPECT_EQ(linesWith(u"the save from the preview of cat.png did not finish"_s), 1);
    EXPECT_EQ(PreviewSaves::of(AsyncImageProcessingQueue::shared()).pendingCount(), 1);
    qApp->removeEventFilter(&afterSignal);
}

// "--preview FILE" for a file the batch has already converted opens that
// row's preview at once, without converting it again, and the window says
// in the log when its comparison shows.
END_TO_END_ON_CORPUS(APreviewOfAConvertedFileOpensItsRow) {
    const QString folder = homePath(u"home/Vectors"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString picture = pictures(1).value(0);
    Running run({picture}, {{u"saveLocation"_s, u"custom"_s},
                            {u"customSavePath"_s, folder},
                            {u"customFolderURL"_s, folder},
                            {u"suppressSuitabilityWarning"_s, true}});
    AsyncImageProcessingQueue& queue = AsyncImageProcessingQueue::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.completedCount() == 1; }, kWaitMs));
    QLoggingCategory::setFilterRules(u"plumet.*.debug=false\nplumet.ui.debug=true"_s);

    // Spelled another way, as a later launch's working folder may give it.
    const QFileInfo file(picture);
    PreviewOption::start(run.plumet->windows(), file.path() + u"/./"_s + file.fileName());
    EXPECT_EQ(queue.tasks().size(), 1);
    EXPECT_EQ(run.plumet->windows().previewWindowCount(), 1);
    const QString shown = u"Preview of %1.svg shows its comparison"_s.arg(file.completeBaseName());
    EXPECT_TRUE(QTest::qWaitFor([&] { return linesWith(shown) == 1; }, kWaitMs));
    EXPECT_EQ(queue.tasks().size(), 1);
}

namespace {

// Dialogs shown once `armed` is set, each turned down at once, so that a
// quit that waits on one still ends.
class TurnedDown final : public QObject {
public:
    explicit TurnedDown(const bool& armed) : m_armed(armed) { qApp->installEventFilter(this); }
    ~TurnedDown() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (m_armed && event->type() == QEvent::Show && dialog && dialog->isWindow()) {
            const auto* box = qobject_cast<QMessageBox*>(dialog);
            shown << (box ? box->text() : QString::fromLatin1(dialog->metaObject()->className()));
            QTimer::singleShot(0, dialog, &QDialog::reject);
        }
        return false;
    }

private:
    const bool& m_armed;
};

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Ctrl+Q while a converted image is optimized again and a save from its
// preview waits for its trace: the optimization ends during the quit's wait
// for the save, and the save is written; nothing is asked.
END_TO_END_ON_CORPUS(CtrlQWritesAPreviewSaveOfAnImageOptimizedAgain) {
    const QString folder = homePath(u"home/Vectors"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    Running run(pictures(1), {{u"saveLocation"_s, u"custom"_s},
                              {u"customSavePath"_s, folder},
                              {u"customFolderURL"_s, folder},
                              {u"suppressSuitabilityWarning"_s, true}});
    AsyncImageProcessingQueue& queue = AsyncImageProcessingQueue::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.completedCount() == 1; }, kWaitMs));
    const ProcessingTaskPtr task = queue.tasks()[0];
    ASSERT_TRUE(task->result() && task->result()->savedPath);
    const QString saved = task->result()->savedPath->toLocalFile();

    // The optimization goes on until the quit has begun.
    auto released = std::make_shared<std::atomic<bool>>(false);
    queue.setOptimizer(
        [released](const QByteArray&, const SVGOptimizationSettings&, const CancelToken& cancel) {
            while (!*released && !cancel.isCancelled()) QThread::msleep(5);
            cancel.throwIfCancelled();
            return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        });
    queue.reoptimize(task);
    ASSERT_EQ(task->state(), ProcessingState::optimizing);
    QPromise<QByteArray> traced;
    traced.start();
    const QByteArray fromPreview =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" height=\"4\" "
        "fill=\"#123456\"/></svg>";
    PreviewSaves::of(queue).save(
        {task->id(), *task->result(), traced.future(), u"Balanced"_s, std::nullopt, false, {}});

    bool quitting = false;
    TurnedDown dialogs(quitting);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!TaskPools::quitBegun()) return;
        quitting = true;
        *released = true;
        // The trace is done once the optimization is.
        if (task->state() != ProcessingState::optimizing && !traced.future().isFinished()) {
            traced.addResult(fromPreview);
            traced.finish();
        }
    });
    poll.start(10);
    QTimer::singleShot(0, run.window(),
                       [&] { QTest::keyClick(run.window(), Qt::Key_Q, Qt::ControlModifier); });
    QTimer::singleShot(kWaitMs, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(quitting);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.join(u" | ").toStdString();
    EXPECT_EQ(contents(saved), fromPreview);
    EXPECT_EQ(linesWith(u"Saving from the preview failed"_s), 0);
}

namespace {

// Three rows, "written", "failed" and "queued"; the first two converting.
std::pair<ProcessingTaskPtr, ProcessingTaskPtr> startTwoOfThree(AsyncImageProcessingQueue& queue) {
    queue.addTasks({QUrl::fromLocalFile(homePath(u"pictures/written.png"_s)),
                    QUrl::fromLocalFile(homePath(u"pictures/failed.png"_s)),
                    QUrl::fromLocalFile(homePath(u"pictures/queued.png"_s))},
                   ConversionSettings::defaults(), u"Balanced"_s, false);
    const ProcessingTaskPtr written = queue.tasks()[0], failed = queue.tasks()[1];
    written->start();
    failed->start();
    return {written, failed};
}

// The signal's quit counts two conversions left without a file, once, and
// only after the written one's file has its name.
void expectTwoCountedOnceTheWrittenFileIsNamed() {
    QStringList lines;
    {
        const QMutexLocker locked(&logLock);
        lines = logLines;
    }
    const auto at = [&](const QString& text) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text)) return i;
        return qsizetype(-1);
    };
    EXPECT_EQ(linesWith(u"conversions did not finish"_s), 1) << lines.join(u'\n').toStdString();
    const qsizetype counted = at(u"Quitting on a signal: 2 conversions did not finish"_s);
    EXPECT_GE(counted, 0) << lines.join(u'\n').toStdString();
    const qsizetype saved = at(u"Auto-saved SVG to: "_s);
    EXPECT_GE(saved, 0) << lines.join(u'\n').toStdString();
    EXPECT_GT(counted, saved) << "counted before the written file kept its name";
}

}  // namespace

// SIGTERM while one conversion's SVG is being written, another's write is
// failing (its folder gone) and a third waits its turn: the failed one asks
// nothing, the written one keeps its name, and the log counts the two left
// without a file once that is known.
END_TO_END(ASignalQuitCountsTheConversionsLeftWithoutAFile) {
    const QString folder = homePath(u"home/Vectors"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    Running run({}, {{u"saveLocation"_s, u"custom"_s},
                     {u"customSavePath"_s, folder},
                     {u"customFolderURL"_s, folder},
                     {u"suppressSuitabilityWarning"_s, true}});
    quitOnTerminationSignals(*run.app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.window() && run.window()->isVisible(); }, kWaitMs));
    QCoreApplication::processEvents();
    ASSERT_EQ(run.window()->currentSheet(), nullptr);
    // Both writes end once the quit has begun; one fails as in a folder deleted meanwhile.
    setAtomicWriteFault([](AtomicWriteStep step, const QString& path) {
        if (step != AtomicWriteStep::write) return 0;
        for (int i = 0; i < 6000 && !TaskPools::quitBegun(); ++i) QThread::msleep(10);
        return path.endsWith(u"failed.svg"_s) ? ENOENT : 0;
    });
    struct Unfault {
        ~Unfault() { setAtomicWriteFault({}); }
    } unfault;

    AsyncImageProcessingQueue& queue = AsyncImageProcessingQueue::shared();
    const auto [written, failed] = startTwoOfThree(queue);
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    queue.autoSave(svg, written, u"Balanced"_s);
    queue.autoSave(svg, failed, u"Balanced"_s);

    bool signalled = false;
    TurnedDown dialogs(signalled);
    QTimer::singleShot(0, [&] {
        signalled = true;
        ::kill(::getpid(), SIGTERM);
    });
    QTimer::singleShot(kWaitMs, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.join(u" | ").toStdString();
    EXPECT_EQ(svgsBelow(home()), QStringList{QDir(folder).filePath(u"written.svg"_s)});
    expectTwoCountedOnceTheWrittenFileIsNamed();
}

// As above, but with every thread of the user-initiated pool held until the
// quit clears its queue, so that both writes still wait for a thread when
// the quit comes; and with the tokens of their conversions cancelled by the
// quit, as it cancels every conversion's. A save begun before the quit is
// made all the same, never dropped from the queue: the written one keeps its
// name, the failed one asks nothing, and the log counts the two left
// without a file once that is known.
END_TO_END(ASignalQuitWritesTheSavesStillWaitingForAThread) {
    const QString folder = homePath(u"home/Vectors"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    Running run({}, {{u"saveLocation"_s, u"custom"_s},
                     {u"customSavePath"_s, folder},
                     {u"customFolderURL"_s, folder},
                     {u"suppressSuitabilityWarning"_s, true}});
    quitOnTerminationSignals(*run.app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.window() && run.window()->isVisible(); }, kWaitMs));
    QCoreApplication::processEvents();
    ASSERT_EQ(run.window()->currentSheet(), nullptr);
    // One write fails as in a folder deleted meanwhile.
    setAtomicWriteFault([](AtomicWriteStep step, const QString& path) {
        return step == AtomicWriteStep::write && path.endsWith(u"failed.svg"_s) ? ENOENT : 0;
    });
    struct Unfault {
        ~Unfault() { setAtomicWriteFault({}); }
    } unfault;

    AsyncImageProcessingQueue& queue = AsyncImageProcessingQueue::shared();
    const auto [written, failed] = startTwoOfThree(queue);
    const CancelToken writtenToken, failedToken;
    const TaskPools::CancelAtQuit writtenStops(writtenToken), failedStops(failedToken);
    QThreadPool* pool = TaskPools::userInitiated();
    const int threads = pool->maxThreadCount();
    PoolBlocker busy(pool);
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    const auto writing = queue.autoSave(svg, written, u"Balanced"_s, writtenToken);
    const auto failing = queue.autoSave(svg, failed, u"Balanced"_s, failedToken);
    // Queued behind both writes: the threads go free only once the quit has
    // cleared the queue, both writes unstarted.
    busy.releaseWhenCleared();

    bool signalled = false;
    TurnedDown dialogs(signalled);
    QTimer::singleShot(0, [&] {
        signalled = true;
        ::kill(::getpid(), SIGTERM);
    });
    QTimer::singleShot(kWaitMs, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(pool->maxThreadCount(), threads) << "no thread was added beside the held ones";
    EXPECT_TRUE(writtenToken.isCancelled() && failedToken.isCancelled());
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.join(u" | ").toStdString();
    EXPECT_EQ(svgsBelow(home()), QStringList{QDir(folder).filePath(u"written.svg"_s)});
    EXPECT_EQ(contents(QDir(folder).filePath(u"written.svg"_s)), svg);
    ASSERT_TRUE(writing.isFinished() && failing.isFinished());
    const auto wrote = TaskPools::resultOf(writing);
    ASSERT_TRUE(wrote) << "the write was dropped";
    EXPECT_EQ(wrote->savedPath, QUrl::fromLocalFile(QDir(folder).filePath(u"written.svg"_s)));
    const auto refused = TaskPools::resultOf(failing);
    ASSERT_TRUE(refused) << "the failing write was dropped";
    EXPECT_TRUE(refused->dropped);
    EXPECT_EQ(linesWith(u"is not saved"_s), 1);
    expectTwoCountedOnceTheWrittenFileIsNamed();
}
