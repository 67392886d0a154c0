#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// `cmake --install` of this build into a fresh prefix.
TEST(Install, PutsTheProgramItsDataAndTheDesktopEntryInPlace) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(PLUMET_BINARY_DIR),
                                            QStringLiteral("--prefix"), prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const QString entry = QStringLiteral("share/applications/com.harrowmark.plumet.desktop");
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

    QFile desktop(prefix.filePath(entry));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(desktop.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=") + prefix.filePath(QStringLiteral("bin/plumet")) +
                              QStringLiteral(" %U\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("x-scheme-handler/plumet;")));

    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validate.isEmpty()) GTEST_SKIP() << "desktop-file-validate is not installed (scripts/deps.sh)";
    QProcess check;
    check.start(validate, {prefix.filePath(entry)});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    EXPECT_TRUE(check.readAllStandardOutput().trimmed().isEmpty());
}
