/*
 * Runs the shapewell executable as a child process and judges it from outside: by its exit code,
 * its standard error and the files it leaves. Input images are written into a temporary folder
 * that goes away with the test. A failed conversion must exit normally with a non-zero code and
 * one line of reason. The last two tests run a copy of the tool in a folder of their own, because
 * it looks for its decoder program beside itself; so the test decides whether there is a decoder
 * and what it answers.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "PlumetTestPaths.h"

namespace {

// PLUMET_BINARY_DIR must be a string literal, since it is joined to the rest of the path at
// compile time.
const QString kShapewellTool = QStringLiteral(PLUMET_BINARY_DIR "/tools/shapewell/shapewell");
// The file name the tool expects for its decoder. The tests use it to place a script of their own
// and to find the decoder named in an error.
const QString kImageioHelper = QStringLiteral("shapewell-imageio");

// The starting values describe a crash, so a run that was never filled in cannot pass for a
// success.
struct ShapewellRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray err;
};

// Blocks until the tool ends, for two minutes at most. The waits are EXPECTs because a gtest
// ASSERT needs a function that returns void, so after a failed start the lines below still run.
// The exit code means something only when the status is NormalExit, which is why failure tests
// look at both.
ShapewellRun runTool(const QStringList& args, const QString& tool = kShapewellTool) {
    QProcess p;
    p.start(tool, args);
    EXPECT_TRUE(p.waitForStarted());
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), p.exitStatus(), p.readAllStandardError()};
}

// A white 24x16 image with a red rectangle of 12x8 at (6,4): x runs from 6 to 17 and y from 4 to
// 11. Width and height differ so that swapped sides would show in the SVG.
QString writeTwoColourPng(const QTemporaryDir& dir) {
    QImage img(24, 16, QImage::Format_RGBA8888);
    img.fill(QColor(255, 255, 255));
    for (int y = 4; y < 12; ++y)
        for (int x = 6; x < 18; ++x) img.setPixelColor(x, y, QColor(200, 20, 30));
    const QString path = dir.filePath(QStringLiteral("in.png"));
    EXPECT_TRUE(img.save(path));
    return path;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The destructor of f closes the file on return, which flushes the bytes before a child
    // process reads them.
    f.write(bytes);
    return path;
}

// A file that cannot be opened gives an empty array, so a contains() check on the result fails
// instead of stopping the test.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Asks for one newline, at the very end: "a\n" passes, while "", "a" and "a\nb\n" do not.
bool isOneLineReason(const QByteArray& err) {
    return !err.isEmpty() && err.endsWith('\n') && err.count('\n') == 1;
}

// Finds files with ".out.svg." inside their name, hidden ones included, because such a name may
// begin with a dot. The finished out.svg does not match, having no dot before or after it, so this
// also works after a successful run.
QStringList leftovers(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".out.svg."));
}

}  // namespace

TEST(ShapewellTool, TracesAPngToSvgWithViewBoxAndSize) {
    QTemporaryDir dir;
    const QString in = writeTwoColourPng(dir);
    const QString out = dir.filePath(QStringLiteral("out.svg"));
    // The -1 is an argument of its own and must be taken as the value of --path_precision,
    // although it starts with a dash.
    const ShapewellRun r =
        runTool({QStringLiteral("--input"), in, QStringLiteral("--output"), out, QStringLiteral("--mode"),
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

// The rows share one output path and nothing removes it between runs, so the checks after the loop
// cover all of them: a single row that leaves an output file or a leftover fails the test.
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
    const QByteArray png = readFile(good);
    // Still begins as a PNG but lacks its last 30 bytes, so the fault shows only once the tool
    // reads on past the start.
    const QString cutPng = writeFile(dir, QStringLiteral("cut.png"), png.left(png.size() - 30));
    // P4 packs eight pixels into a byte, so 16 rows of 16 pixels need 32 bytes of data; far fewer
    // follow the header.
    const QString cutPbm = writeFile(dir, QStringLiteral("cut.pbm"), QByteArray("P4\n16 16\n\xff\x00\x0f"));
    // P2 holds its samples as text. A 2x1 image needs two numbers, and a word stands in place of
    // the second.
    const QString badPgm = writeFile(dir, QStringLiteral("bad.pgm"), QByteArray("P2\n2 1\n255\n12 oops\n"));
    struct Case {
        QStringList args;
        // Text the reason must contain: the file, option or folder that caused the failure.
        const char* needle;
    };
    const std::vector<Case> cases = {
        {{QStringLiteral("--input"), dir.filePath(QStringLiteral("missing.png")), QStringLiteral("--output"),
          out},
         "missing.png"},
        {{QStringLiteral("--input"), text, QStringLiteral("--output"), out}, "note.png"},
        {{QStringLiteral("--input"), cutPng, QStringLiteral("--output"), out}, "cut.png"},
        {{QStringLiteral("--input"), cutPbm, QStringLiteral("--output"), out}, "cut.pbm"},
        {{QStringLiteral("--input"), badPgm, QStringLiteral("--output"), out}, "bad.pgm"},
        {{QStringLiteral("--input"), good, QStringLiteral("--output"), out, QStringLiteral("--bogus"),
          QStringLiteral("1")},
         "--bogus"},
        {{QStringLiteral("--input"), good, QStringLiteral("--output"),
          dir.filePath(QStringLiteral("no/such/folder/out.svg"))},
         "no/such/folder"},
    };
    for (const Case& c : cases) {
        const ShapewellRun r = runTool(c.args);
        // A crash can also give a non-zero code, so the status is checked as well. By shell
        // convention 126 and 127 mean a command that could not be run or found, and the tool must
        // not report its own failures with them.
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
    // The image must take long enough to trace for the signal to land in mid-run. If the tool has
    // already finished, the check for Running below fails.
    const QString sheet = QStringLiteral(PLUMET_CORPUS_DIR "/large/emoji-sheet-4092.png");
    if (!QFile::exists(sheet)) GTEST_SKIP() << "corpus sheet not present";
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.svg"));
    QProcess p;
    p.setReadChannel(QProcess::StandardError);  // waitForReadyRead follows the progress lines
    p.start(kShapewellTool, {QStringLiteral("--input"), sheet, QStringLiteral("--output"), out,
                             QStringLiteral("--progress")});
    ASSERT_TRUE(p.waitForStarted());
    // Wait until it is tracing (first progress line), then stop it.
    while (!p.readAllStandardError().contains("progress") && p.state() == QProcess::Running)
        p.waitForReadyRead(30000);
    // The loop above also ends when the process does, for example after an early error, so the
    // state is checked again before a signal is sent.
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    const qint64 pid = p.processId();
    // processId gives 0 when no process is running, and kill with 0 would signal the test's own
    // process group.
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    // The exit status is not checked, so the tool may either catch the signal and exit or be ended
    // by it. Either way the output must not exist and no partial file may remain.
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

TEST(ShapewellTool, HelpListsTheOptions) {
    QProcess p;
    p.start(kShapewellTool, {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    // Help that was asked for belongs on standard output, whereas reasons for a failure go to
    // standard error.
    const QByteArray help = p.readAllStandardOutput();
    for (const char* opt : {"--colormode", "--hierarchical", "--segment_length", "--fit_gradients",
                            "--color_quantization_colors", "--progress"})
        EXPECT_TRUE(help.contains(opt)) << opt;
}

TEST(ShapewellTool, OtherFormatsGoThroughTheQtDecoder) {
    QTemporaryDir dir;
    QImage img(30, 20, QImage::Format_RGB32);
    img.fill(QColor(255, 255, 255));
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 25; ++x) img.setPixelColor(x, y, QColor(20, 30, 200));
    // JPEG content under a .png name: the first bytes decide, not the name.
    const QString jpeg = dir.filePath(QStringLiteral("photo.png"));
    // The explicit format overrides the one QImage::save would otherwise take from the .png
    // ending.
    ASSERT_TRUE(img.save(jpeg, "JPEG"));
    const QString out = dir.filePath(QStringLiteral("out.svg"));
    const ShapewellRun r = runTool({QStringLiteral("--input"), jpeg, QStringLiteral("--output"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray svg = readFile(out);
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 30 20\"")) << svg.toStdString();
    EXPECT_TRUE(svg.contains("<path"));
}

TEST(ShapewellTool, PngAndPnmNeedNoDecoderAndAMissingDecoderIsNamed) {
    QTemporaryDir dir;
    // The executable alone, without the decoder program beside it.
    const QString tool = dir.filePath(QStringLiteral("shapewell"));
    // QFile::copy carries the permissions over, so the copy can be run as it is.
    ASSERT_TRUE(QFile::copy(kShapewellTool, tool));
    ASSERT_FALSE(QFile::exists(dir.filePath(kImageioHelper)));
    const QString png = writeTwoColourPng(dir);
    // A plain-text bitmap under a .jpg name. It must be recognised by its content, since going by
    // the name would send it to the decoder, which is not there.
    const QString pbmAsJpg =
        writeFile(dir, QStringLiteral("mark.jpg"), QByteArray("P1\n4 3\n0110\n1111\n0110\n"));
    const QString out = dir.filePath(QStringLiteral("out.svg"));
    for (const QString& in : {png, pbmAsJpg}) {
        const ShapewellRun r =
            runTool({QStringLiteral("--input"), in, QStringLiteral("--output"), out}, tool);
        EXPECT_EQ(r.exitCode, 0) << in.toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(readFile(out).contains("<svg")) << in.toStdString();
        // Removed so that the second input cannot pass on the first one's output, and so that the
        // final check for no output holds.
        QFile::remove(out);
    }

    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(QColor(10, 200, 10));
    const QString bmp = dir.filePath(QStringLiteral("in.bmp"));
    ASSERT_TRUE(img.save(bmp, "BMP"));
    // BMP is neither PNG nor PNM, so this run does need the decoder. The reason must name both the
    // program that is absent and the image it was wanted for.
    const ShapewellRun r = runTool({QStringLiteral("--input"), bmp, QStringLiteral("--output"), out}, tool);
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(isOneLineReason(r.err)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(kImageioHelper.toUtf8())) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("in.bmp")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

// Stand-in decoders beside a copy of the tool: what each writes decides the
// outcome, and one that breaks the protocol is named in a one-line reason.
TEST(ShapewellTool, TheDecoderProgramsAnswerIsCheckedBeforeUse) {
    QTemporaryDir dir;
    const QString tool = dir.filePath(QStringLiteral("shapewell"));
    ASSERT_TRUE(QFile::copy(kShapewellTool, tool));
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(QColor(10, 200, 10));
    const QString bmp = dir.filePath(QStringLiteral("in.bmp"));
    ASSERT_TRUE(img.save(bmp, "BMP"));
    const QString out = dir.filePath(QStringLiteral("out.svg"));

    // printf octal escapes: header fields are little-endian 32-bit numbers.
    const QByteArray header = "printf 'SWIMGIO1'; ";
    struct Case {
        QByteArray script;
        int exitCode;
        // Looked for in the SVG when the expected exit code is 0, and otherwise in the reason,
        // which must name the input too.
        const char* needle;
    };
    // Sixteen header bytes make four fields. The 2x1 row has 2 and 1 in the second and third, then
    // eight bytes, four for each pixel; the "damaged" row has 7 in the fourth, the length of that
    // text. The row with two fours would need 4 * 4 * 4 = 64 bytes of pixels but sends five. In
    // the last row the shell ends itself with a signal.
    const std::vector<Case> cases = {
        // A 2x1 image: one black, one white pixel.
        {header + "printf '\\0\\0\\0\\0\\2\\0\\0\\0\\1\\0\\0\\0\\0\\0\\0\\0'; "
                  "printf '\\0\\0\\0\\377\\377\\377\\377\\377'",
         0, "viewBox=\"0 0 2 1\""},
        {header + "printf '\\1\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\7\\0\\0\\0'; printf 'damaged'", 3,
         "damaged"},
        {header + "printf '\\2\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0'", 3, "cannot convert image"},
        {"echo this is not the protocol", 3, "shapewell-imageio gave no image"},
        {header + "printf '\\0\\0\\0\\0\\4\\0\\0\\0\\4\\0\\0\\0\\0\\0\\0\\0'; printf 'short'", 3,
         "gave a cut image"},
        {"kill -SEGV $$", 3, "signal"},
    };
    for (const Case& c : cases) {
        const QString helper = dir.filePath(kImageioHelper);
        // All rows use the same path, so the script of the previous row has to go first.
        QFile::remove(helper);
        writeFile(dir, kImageioHelper, "#!/bin/sh\n" + c.script + "\n");
        // A newly written file is not executable. Without this the tool could not start the
        // script, and each row would test that failure instead of its own.
        ASSERT_TRUE(QFile::setPermissions(
            helper, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const ShapewellRun r =
            runTool({QStringLiteral("--input"), bmp, QStringLiteral("--output"), out}, tool);
        // Holds for the signal row too: the decoder may crash, but the tool must still exit by
        // itself.
        EXPECT_EQ(r.status, QProcess::NormalExit) << c.script.toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.script.toStdString() << ": " << r.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_TRUE(readFile(out).contains(c.needle)) << readFile(out).toStdString();
        } else {
            EXPECT_TRUE(isOneLineReason(r.err)) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(c.needle)) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains("in.bmp")) << r.err.toStdString();
        }
        QFile::remove(out);
    }
}
