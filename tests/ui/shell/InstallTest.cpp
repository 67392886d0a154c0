/*
 * Checks the built program from outside with command line tools: one test installs it into a
 * temporary folder and inspects the result, the other lists the libraries it loads at start. Both
 * need a finished build in PLUMET_BINARY_DIR, with cmake and ldd on the search path.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "PlumetTestPaths.h"
#include "trace/input/VisionLibrary.h"

// `cmake --install` of this build into a fresh prefix.
TEST(Install, PutsTheProgramItsDataAndTheDesktopEntryInPlace) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(PLUMET_BINARY_DIR),
                                            QStringLiteral("--prefix"), prefix.path()});
    // Also false when cmake cannot be started at all, not only after two minutes.
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const QString entry = QStringLiteral("share/applications/com.harrowmark.plumet.desktop");
    // These checks are not fatal, so one run names every missing file.
    for (const char* file :
         {"bin/plumet", "share/plumet/shapewell", "share/plumet/shapewell-imageio", "share/plumet/optimize",
          "share/plumet/sounds/upload.wav", "share/plumet/sounds/complete.wav",
          "share/plumet/icons/AppIcon.png", "share/plumet/icons/MenuBarIcon.png",
          "share/plumet/icons/AppIconNeon.png", "share/icons/hicolor/256x256/apps/com.harrowmark.plumet.png",
          "share/icons/hicolor/scalable/apps/com.harrowmark.plumet.svg",
          "share/applications/com.harrowmark.plumet.desktop"})
        EXPECT_TRUE(QFileInfo::exists(prefix.filePath(QString::fromLatin1(file)))) << file;
    for (const char* program : {"bin/plumet", "share/plumet/shapewell", "share/plumet/optimize"})
        EXPECT_TRUE(QFileInfo(prefix.filePath(QString::fromLatin1(program))).isExecutable()) << program;

    // The image processing module, where the installed program looks for it.
    const QString module =
        prefix.filePath(QStringLiteral("share/plumet/") + QString::fromLatin1(vision::kModuleFileName));
    QString why;
    // The module is really loaded, not just looked for, and `why` puts the reason into the failure
    // message.
    EXPECT_NE(VisionLibrary::load(module, &why), nullptr) << why.toStdString();

    QFile desktop(prefix.filePath(entry));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(desktop.readAll());
    // The entry must hold the full path under the chosen prefix: for /tmp/x the line is
    // "Exec=/tmp/x/bin/plumet %U". The line break in the search text makes sure nothing follows
    // %U.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=") + prefix.filePath(QStringLiteral("bin/plumet")) +
                              QStringLiteral(" %U\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("x-scheme-handler/plumet;")));

    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The validator is optional. The skip stands after the other checks, so they have run by then,
    // and a failure among them still counts.
    if (validate.isEmpty()) GTEST_SKIP() << "desktop-file-validate is not installed (scripts/deps.sh)";
    QProcess check;
    check.start(validate, {prefix.filePath(entry)});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    // Warnings can come with exit code 0, so the output must be empty too. It is still unread
    // here, because the message above is only built when its check fails.
    EXPECT_TRUE(check.readAllStandardOutput().trimmed().isEmpty());
}

// libheif and OpenCV (with the codecs and maths libraries they pull in) load
// only when a file or a feature needs them, not at every start.
TEST(Install, TheProgramStartsWithoutTheHeavyImageLibraries) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(PLUMET_BINARY_DIR "/app/plumet")});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    ASSERT_EQ(ldd.exitCode(), 0) << ldd.readAllStandardError().toStdString();
    const QByteArray libraries = ldd.readAllStandardOutput();
    // Shows that ldd gave a real list; on empty output the checks below would pass without proving
    // anything.
    EXPECT_TRUE(libraries.contains("libQt6Core")) << libraries.toStdString();
    // Matched as parts of names, so "libopencv" covers each library whose name begins that way,
    // such as libopencv_core.
    for (const char* name : {"libheif", "libopencv", "libde265", "libx265"})
        EXPECT_FALSE(libraries.contains(name)) << name;
}
