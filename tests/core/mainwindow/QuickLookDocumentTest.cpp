#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "mainwindow/QuickLookDocument.h"
#include "shell/TaskPools.h"
#include "support/GuiApplication.h"
#include "support/PoolBlocker.h"

namespace {

QString writeQuickLookFile(const QTemporaryDir& dir, const QByteArray& svg) {
    const QString path = dir.filePath(QStringLiteral("look.svg"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(svg);
    return path;
}

const QByteArray kWideRed =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20 10\"><rect width=\"20\" height=\"10\" "
    "fill=\"#c00\"/></svg>";

class QuickLookDocumentTest : public testing::Test {
protected:
    void SetUp() override { plumet::test::ensureGuiApplication(); }
    QTemporaryDir dir;
};

// The picture is drawn on the pool, never on the GUI thread: while the pool
// is busy there is none, and once drawn it fits the area, its shape kept;
// a new area size draws it again.
TEST_F(QuickLookDocumentTest, DrawsThePictureOffTheGuiThreadForTheAreaSize) {
    QuickLookDocument document;
    document.setAreaSize(QSize(200, 200));
    {
        PoolBlocker busy(TaskPools::userInitiated());
        document.load(writeQuickLookFile(dir, kWideRed));
        QTest::qWait(50);
        EXPECT_TRUE(document.isLoading());
        EXPECT_TRUE(document.picture().isNull());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document.picture().isNull(); }, 20000));
    EXPECT_FALSE(document.isLoading());
    EXPECT_EQ(document.picture().size(), QSize(200, 100));
    EXPECT_EQ(document.picture().pixelColor(100, 50), QColor(0xcc, 0, 0));
    EXPECT_EQ(document.documentSize(), QSizeF(20, 10));

    document.setAreaSize(QSize(100, 160));
    ASSERT_TRUE(QTest::qWaitFor([&] { return document.picture().width() == 100; }, 20000));
    EXPECT_EQ(document.picture().size(), QSize(100, 50));
}

// Closing the panel clears the document: the work waiting or under way is
// dropped, and nothing arrives afterwards.
TEST_F(QuickLookDocumentTest, ClearingDropsTheWork) {
    QuickLookDocument document;
    document.setAreaSize(QSize(200, 200));
    PoolBlocker busy(TaskPools::userInitiated());
    document.load(writeQuickLookFile(dir, kWideRed));
    document.clear();
    QSignalSpy changed(&document, &QuickLookDocument::changed);
    busy.release();
    QTest::qWait(300);
    TaskPools::userInitiated()->waitForDone(20000);
    QTest::qWait(50);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(document.picture().isNull());
    EXPECT_FALSE(document.isLoading());

    // A file that is no SVG: no picture, no longer loading.
    document.load(writeQuickLookFile(dir, "not an svg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document.isLoading(); }, 20000));
    EXPECT_TRUE(document.picture().isNull());
}

}  // namespace
