/*
 * Checks that a FileQueue holds file lists until it is marked ready and then passes them on
 * through the shared AppEvents object. The fixture's spy records each dockDroppedFiles emission,
 * and posted() turns those records into lists of URLs. The tests compare what was sent, and in
 * which order, with what is still pending.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "batch/FileQueue.h"
#include "shell/AppEvents.h"
#include "support/GuiApplication.h"

using namespace Qt::StringLiterals;

namespace {

QUrl file(const char* name) {
    return QUrl::fromLocalFile(u"/in/"_s + QString::fromUtf8(name));
}

class FileQueueTest : public testing::Test {
protected:
    void SetUp() override { plumet::test::ensureGuiApplication(); }
    QList<QList<QUrl>> posted() const {
        QList<QList<QUrl>> lists;
        for (const auto& arguments : spy) lists.append(arguments.at(0).value<QList<QUrl>>());
        return lists;
    }
    FileQueue queue;
    QSignalSpy spy{&AppEvents::shared(), &AppEvents::dockDroppedFiles};
};

}  // namespace

TEST_F(FileQueueTest, HoldsFilesUntilReadyThenHandsThemOverOnce) {
    queue.addFiles({file("a"), file("b")});
    queue.addFiles({file("b")});
    // Pending files from separate calls join into one list in order of arrival, and a repeated URL
    // stays: b is held twice and later posted twice.
    EXPECT_EQ(queue.pendingFiles(), (QList<QUrl>{file("a"), file("b"), file("b")}));
    EXPECT_EQ(spy.count(), 0);
    queue.markReady();
    EXPECT_EQ(posted(), (QList<QList<QUrl>>{{file("a"), file("b"), file("b")}}));
    EXPECT_TRUE(queue.pendingFiles().isEmpty());
    EXPECT_TRUE(queue.isReady());
}

TEST_F(FileQueueTest, MarkingReadyWithNothingPendingPostsNothing) {
    QSignalSpy ready(&queue, &FileQueue::isReadyChanged);
    queue.markReady();
    queue.markReady();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(ready.count(), 1);
}

TEST_F(FileQueueTest, WhenReadyEveryListIsPostedAtOnceEvenAnEmptyOne) {
    queue.markReady();
    queue.addFiles({file("c")});
    queue.addFiles({});
    EXPECT_EQ(posted(), (QList<QList<QUrl>>{{file("c")}, {}}));
    EXPECT_TRUE(queue.pendingFiles().isEmpty());
}

TEST_F(FileQueueTest, AReceiverAddingFilesFindsTheQueueReadyAndEmpty) {
    queue.addFiles({file("a")});
    // Starts with a file in it, so the emptiness check at the end passes only if the receiver
    // really ran.
    QList<QUrl> seenPending{file("x")};
    const auto connection = QObject::connect(&AppEvents::shared(), &AppEvents::dockDroppedFiles, &queue,
                                             [&](const QList<QUrl>& urls) {
                                                 // The nested addFiles emits d at once and enters
                                                 // this lambda again; the comparison with a stops it
                                                 // from adding files without end.
                                                 if (urls == QList<QUrl>{file("a")}) {
                                                     seenPending = queue.pendingFiles();
                                                     queue.addFiles({file("d")});
                                                 }
                                             });
    queue.markReady();
    QObject::disconnect(connection);
    EXPECT_TRUE(seenPending.isEmpty());
    EXPECT_EQ(posted(), (QList<QList<QUrl>>{{file("a")}, {file("d")}}));
}
