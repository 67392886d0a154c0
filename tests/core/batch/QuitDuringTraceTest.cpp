#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

#include "batch/AsyncImageProcessingQueue.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "core/IsolatedSettings.h"
#include "memory/Sanitized.h"
#include "session/stages.h"
#include "session/steps.h"
#include "settings/PresetManager.h"
#include "shell/TaskPools.h"
#include "support/ChildProcess.h"
#include "trace/engines/ImageVectorizer.h"

using namespace Qt::StringLiterals;
using shapewell::steps::Step;

namespace quit_during_trace {

// A photo-like picture at the size from which the default preset traces
// without enlarging: ramps, a few shapes, some noise.
bool writePicture(const QString& path) {
    QImage image(640, 400, QImage::Format_RGB32);
    QLinearGradient ramp(0, 0, 640, 400);
    ramp.setColorAt(0, QColor(40, 90, 160));
    ramp.setColorAt(1, QColor(230, 190, 120));
    QPainter painter(&image);
    painter.fillRect(image.rect(), ramp);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(200, 40, 40));
    painter.drawEllipse(QRectF(80, 60, 220, 220));
    painter.setBrush(QColor(20, 120, 40));
    painter.drawRect(QRectF(380, 120, 180, 200));
    painter.end();
    QRandomGenerator noise(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(noise.bounded(9)) - 4;
            row[x] = qRgb(std::clamp(qRed(row[x]) + n, 0, 255), std::clamp(qGreen(row[x]) + n, 0, 255),
                          std::clamp(qBlue(row[x]) + n, 0, 255));
        }
    }
    return image.save(path, "PNG");
}

// Holds the trace as `at` first begins, after asking the application to
// quit, until the trace's flag is set (the quit's cancel has reached the
// engine); notes every step that begins after that.
class HoldAt final : public shapewell::steps::Watcher {
public:
    explicit HoldAt(Step at) : m_at(at) { shapewell::steps::watch(this); }
    ~HoldAt() override { shapewell::steps::watch(nullptr); }
    HoldAt(const HoldAt&) = delete;
    HoldAt& operator=(const HoldAt&) = delete;

    void begun(Step step, const shapewell::CancelFlag& cancel) override {
        if (held) {
            after.push_back(step);
            return;
        }
        if (step != m_at) return;
        held = true;
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        QElapsedTimer waited;
        waited.start();
        while (!cancel.cancelled() && waited.elapsed() < 60'000) QThread::msleep(1);
        cancelledThere = cancel.cancelled();
    }

    // Written on the trace's thread; read once the quit has waited for it
    // (held also before, to see a conversion that ended without it).
    std::atomic<bool> held = false;
    bool cancelledThere = false;
    std::vector<Step> after;

private:
    Step m_at;
};

}  // namespace quit_during_trace

// Run in a child process of its own (below): the application quits while
// the conversion of a picture in the default preset is inside one of the
// trace's long steps, held there until the quit's cancel has reached the
// engine. The quit, as the application makes it, waits for no later step:
// the trace ends in the step it was in, the quit within its bound, and
// nothing is saved.
TEST(QuitDuringTrace, DISABLED_AQuitInsideALongStepEndsTheTraceThereInAChild) {
    alarm(240);  // a trace that never sees the quit fails the run rather than holding it
    const QDir dir(qEnvironmentVariable("PLUMET_QUIT_DIR"));
    const auto at = static_cast<Step>(qEnvironmentVariableIntValue("PLUMET_QUIT_STEP"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "plumet-quit";
    static char* argv[] = {name, nullptr};
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    {
        IsolatedSettings settings;
        SettingsStore& store = settings.store();
        store.setValue(u"saveLocation"_s, u"custom"_s);
        SecurityScopedBookmarkManager bookmarks(&store, [] { return false; });
        bookmarks.createBookmark(dir.filePath(u"out"_s));
        ImageVectorizer vectorizer(ImageVectorizer::makeEngine());
        AsyncImageProcessingQueue queue(store, &vectorizer);
        queue.setBookmarkManager(&bookmarks);
        queue.setSandboxed(false);

        quit_during_trace::HoldAt hold(at);
        qint64 quitMs = -1;
        QObject::connect(app.get(), &QCoreApplication::aboutToQuit, [&] {
            QElapsedTimer quitting;
            quitting.start();
            // What the application does as it quits.
            TaskPools::beginQuit();
            queue.cancelConversions();
            queue.cancelAll();
            TaskPools::finishAtQuit();
            quitMs = quitting.elapsed();
        });
        const std::optional<ConversionSettings> balanced = PresetManager::settings(u"Balanced"_s);
        ASSERT_TRUE(balanced);
        queue.addTasks({QUrl::fromLocalFile(dir.filePath(u"picture.png"_s))}, *balanced, u"Balanced"_s, true);
        // A conversion that ends without reaching the step ends the run too.
        QTimer ended;
        ended.callOnTimeout([&] {
            if (!hold.held && queue.allTasksComplete() && !queue.isProcessingActive())
                QCoreApplication::quit();
        });
        ended.start(50);
        EXPECT_EQ(app->exec(), 0);

        ASSERT_TRUE(hold.held) << "the trace never reached the step";
        EXPECT_TRUE(hold.cancelledThere) << "the quit's cancel never reached the trace";
        EXPECT_TRUE(hold.after.empty()) << "a later step began: " << static_cast<int>(hold.after.front());
        EXPECT_GE(quitMs, 0);
        EXPECT_LT(quitMs, kQuitBoundMs);
        EXPECT_TRUE(QDir(dir.filePath(u"out"_s)).entryList(QDir::Files | QDir::Hidden).isEmpty());
        std::printf("the quit took %lld ms\n", static_cast<long long>(quitMs));
    }
    app.reset();
}

TEST(QuitDuringTrace, AQuitInsideALongStepEndsTheTraceThere) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    ASSERT_TRUE(quit_during_trace::writePicture(root.filePath(u"picture.png"_s)));
    for (const char* sub : {"out", "config", "runtime", "cache"})
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(sub)));
    QFile::setPermissions(root.filePath(u"runtime"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Inside the watershed front end, and inside the mosaic's gradient fit.
    for (const Step step : {Step::WatershedBasins, Step::MosaicGradients}) {
        SCOPED_TRACE(static_cast<int>(step));
        const test_support::ChildRun run = test_support::runThisTestInAChild(
            "QuitDuringTrace.DISABLED_AQuitInsideALongStepEndsTheTraceThereInAChild",
            {{"PLUMET_QUIT_DIR", root.path()},
             {"PLUMET_QUIT_STEP", QString::number(static_cast<int>(step))},
             {"XDG_CONFIG_HOME", root.filePath(u"config"_s)},
             {"XDG_RUNTIME_DIR", root.filePath(u"runtime"_s)},
             {"XDG_CACHE_HOME", root.filePath(u"cache"_s)}});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    }
}
