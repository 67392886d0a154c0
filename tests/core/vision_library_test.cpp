#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "trace/input/VisionLibrary.h"

// The image processing module is found beside this build and answers.
TEST(VisionLibrary, LoadsTheBuiltModule) {
    QString why;
    const vision::Api* api = VisionLibrary::api(&why);
    ASSERT_NE(api, nullptr) << why.toStdString();
    EXPECT_EQ(api->version, vision::kApiVersion);

    // A 2 x 2 plane enlarged to 4 x 4 keeps a flat value.
    float from[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float to[16] = {};
    EXPECT_TRUE(api->resizeFloat({from, 2, 2, 2 * sizeof(float)}, {to, 4, 4, 4 * sizeof(float)},
                                 vision::Interpolation::linear)
                    .isEmpty());
    for (float value : to) EXPECT_FLOAT_EQ(value, 0.5f);
    // An inconsistent plane is refused with a reason, not a crash.
    EXPECT_FALSE(api->resizeFloat({from, 2, 2, sizeof(float)}, {to, 4, 4, 4 * sizeof(float)},
                                  vision::Interpolation::linear)
                     .isEmpty());
}

TEST(VisionLibrary, AModuleThatCannotBeLoadedSaysWhy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile junk(dir.filePath(QStringLiteral("plumet_vision.so")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();

    struct Case {
        QString path;
        const char* reason;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing.so")), "missing.so"},
        {junk.fileName(), "plumet_vision.so"},
        // Never searched for by name, so never from the working folder.
        {QStringLiteral("plumet_vision.so"), "not found"},
        {QString(), "not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString why;
        EXPECT_EQ(VisionLibrary::load(c.path, &why), nullptr);
        EXPECT_TRUE(why.contains(QString::fromLatin1(c.reason))) << why.toStdString();
    }
}
