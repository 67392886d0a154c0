#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

const QString kTool = QStringLiteral(PLUMET_BINARY_DIR "/tools/shapewell/shapewell");

struct ToolRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray err;
};

ToolRun runTool(const QStringList& args) {
    QProcess p;
    p.start(kTool, args);
    EXPECT_TRUE(p.waitForStarted());
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), p.exitStatus(), p.readAllStandardError()};
}

QString writeTwoColourPng(const QTemporaryDir& dir) {
    QImage img(24, 16, QImage::Format_RGBA8888);
    img.fill(QColor(255, 255, 255));
    for (int y = 4; y < 12; ++y)
        for (int x = 6; x < 18; ++x) img.setPixelColor(x, y, QColor(200, 20, 30));
    const QString path = dir.filePath(QStringLiteral("in.png"));
    EXPECT_TRUE(img.save(path));
    return path;
}

bool isOneLineReason(const QByteArray& err) {
    return !err.isEmpty() && err.endsWith('\n') && err.count('\n') == 1;
}

QStringList leftovers(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".out.svg."));
}

}  // namespace

TEST(ShapewellTool, TracesAPngToSvgWithViewBoxAndSize) {
    QTemporaryDir dir;
    const QString in = writeTwoColourPng(dir);
    const QString out = dir.filePath(QStringLiteral("out.svg"));
    const ToolRun r = runTool({QStringLiteral("--input"), in, QStringLiteral("--output"), out, QStringLiteral("--mode"),
                           QStringLiteral("polygon"), QStringLiteral("--path_precision"), QStringLiteral("-1")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray svg = f.readAll();
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 24 16\"")) << svg.toStdString();
    EXPECT_TRUE(svg.contains("width=\"24\""));
    EXPECT_TRUE(svg.contains("height=\"16\""));
    EXPECT_TRUE(svg.contains("<path"));
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

TEST(ShapewellTool, FailuresExitNonZeroWithOneLineReason) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.svg"));
    const QString text = dir.filePath(QStringLiteral("note.png"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not an image\n");
    }
    const QString good = writeTwoColourPng(dir);
    struct Case {
        QStringList args;
        const char* needle;
    };
    const std::vector<Case> cases = {
        {{QStringLiteral("--input"), dir.filePath(QStringLiteral("missing.png")), QStringLiteral("--output"), out},
         "missing.png"},
        {{QStringLiteral("--input"), text, QStringLiteral("--output"), out}, "note.png"},
        {{QStringLiteral("--input"), good, QStringLiteral("--output"), out, QStringLiteral("--bogus"),
          QStringLiteral("1")},
         "--bogus"},
        {{QStringLiteral("--input"), good, QStringLiteral("--output"),
          dir.filePath(QStringLiteral("no/such/folder/out.svg"))},
         "no/such/folder"},
    };
    for (const Case& c : cases) {
        const ToolRun r = runTool(c.args);
        EXPECT_EQ(r.status, QProcess::NormalExit);
        EXPECT_NE(r.exitCode, 0) << c.needle;
        EXPECT_NE(r.exitCode, 126);
        EXPECT_NE(r.exitCode, 127);
        EXPECT_TRUE(isOneLineReason(r.err)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.needle)) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

TEST(ShapewellTool, DiesPromptlyOnSigtermLeavingNothing) {
    const QString sheet = QStringLiteral(PLUMET_CORPUS_DIR "/large/emoji-sheet-4092.png");
    if (!QFile::exists(sheet)) GTEST_SKIP() << "corpus sheet not present";
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.svg"));
    QProcess p;
    p.setReadChannel(QProcess::StandardError);  // waitForReadyRead follows the progress lines
    p.start(kTool, {QStringLiteral("--input"), sheet, QStringLiteral("--output"), out, QStringLiteral("--progress")});
    ASSERT_TRUE(p.waitForStarted());
    // Wait until it is tracing (first progress line), then stop it.
    while (!p.readAllStandardError().contains("progress") && p.state() == QProcess::Running)
        p.waitForReadyRead(30000);
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    const qint64 pid = p.processId();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

TEST(ShapewellTool, HelpListsTheOptions) {
    QProcess p;
    p.start(kTool, {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray help = p.readAllStandardOutput();
    for (const char* opt : {"--colormode", "--hierarchical", "--segment_length", "--fit_gradients",
                            "--color_quantization_colors", "--progress"})
        EXPECT_TRUE(help.contains(opt)) << opt;
}
