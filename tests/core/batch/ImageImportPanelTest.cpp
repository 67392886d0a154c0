/*
 * Checks which files the import dialog offers and what becomes of the user's choice. The helpers
 * pick the patterns out of the dialog's name filter and test file names against them, and the last
 * test passes real paths to handleSelection and watches the shared signal.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "batch/FileQueue.h"
#include "batch/ImageImportPanel.h"
#include "batch/URLExpander.h"
#include "shell/AppEvents.h"
#include "support/GuiApplication.h"

using namespace Qt::StringLiterals;

namespace {

// The file names the dialog's one filter lets through.
bool filterMatches(const QString& fileName) {
    const QString filter = ImageImportPanel::nameFilters().constFirst();
    // Keeps what stands between the brackets: "Images (*.png *.zip)" becomes "*.png *.zip", as
    // chopped(1) drops the closing bracket.
    const QString inside = filter.mid(filter.indexOf(u'(') + 1).chopped(1);
    for (const QString& pattern : inside.split(u' ')) {
        // The converted pattern must match the whole name and minds letter case, so the filter
        // itself has to cover b.PNG and c.Jpeg.
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
        if (re.match(fileName).hasMatch()) return true;
    }
    return false;
}

void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

}  // namespace

TEST(ImageImportPanel, OffersTheExpandersExtensionsAndZip) {
    QSet<QString> expected = URLExpander::imageExtensions();
    expected.insert(u"zip"_s);
    const QStringList offered = ImageImportPanel::allowedExtensions();
    EXPECT_EQ(QSet<QString>(offered.begin(), offered.end()), expected);
    // Comparing sets hides an extension listed twice, so the length of the list is pinned as well.
    EXPECT_EQ(offered.size(), 10);
}

TEST(ImageImportPanel, TheFilterTakesAnyLetterCase) {
    for (const QString& name :
         {u"a.png"_s, u"b.PNG"_s, u"c.Jpeg"_s, u"d.TIFF"_s, u"e.zip"_s, u"f.SVG"_s, u"g.heic"_s, u"h.WebP"_s})
        EXPECT_TRUE(filterMatches(name)) << name.toStdString();
    // Near misses: tif and heif are refused although tiff and heic pass, and a bare "png" has no
    // dot.
    for (const QString& name : {u"a.tif"_s, u"b.txt"_s, u"c.heif"_s, u"png"_s})
        EXPECT_FALSE(filterMatches(name)) << name.toStdString();
}

TEST(ImageImportPanel, HandlesTheChoice) {
    plumet::test::ensureGuiApplication();
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(u"empty"_s);
    QDir(dir.path()).mkdir(u"pics"_s);
    touch(dir.filePath(u"pics/one.png"_s));
    touch(dir.filePath(u"pics/notes.txt"_s));
    touch(dir.filePath(u"two.JPG"_s));

    FileQueue queue;
    // A ready queue posts at once, so the signal can be counted right after the call without
    // running an event loop.
    queue.markReady();
    QSignalSpy posted(&AppEvents::shared(), &AppEvents::dockDroppedFiles);

    ImageImportPanel::handleSelection(false, {QUrl::fromLocalFile(dir.filePath(u"two.JPG"_s))}, queue);
    EXPECT_EQ(posted.count(), 0);

    // The choice goes on as it is: the intake expands it off the GUI thread.
    const QList<QUrl> chosen{QUrl::fromLocalFile(dir.filePath(u"pics"_s)),
                             QUrl::fromLocalFile(dir.filePath(u"two.JPG"_s))};
    ImageImportPanel::handleSelection(true, chosen, queue);
    ASSERT_EQ(posted.count(), 1);
    EXPECT_EQ(posted.at(0).at(0).value<QList<QUrl>>(), chosen);
}
