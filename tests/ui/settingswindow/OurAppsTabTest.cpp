/*
 * Tests the settings tab that lists the maker's other apps, with a local HTTP server in place of
 * the real feed. The feed passes through a catalogue and a list model to the rows, the busy
 * indicator or the error sentence. A test first sets the server's answer, then calls make(), and
 * then shows the tab inside refreshedBy(), because showing it is what starts a request. The
 * server's hit counter tells how many requests were made.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "KilnApps/AppsCatalog.h"
#include "KilnApps/AppsListModel.h"
#include "settingswindow/SettingsWindowModel.h"
#include "settingswindow/views/AppLinkRow.h"
#include "settingswindow/views/OurAppsTab.h"
#include "shell/LinkOpener.h"
#include "shell/MakerLinks.h"
#include "support/LocalHttpServer.h"
#include "ui/Shots.h"
#include "ui/WidgetApplication.h"
#include "ui/settingswindow/TestSettingsWindow.h"

using namespace Qt::StringLiterals;
using plumet::test::LocalHttpServer;

namespace {

// Used both as an index into the tab widget and, through make(), into the list of tab tags, so the
// two must keep the same order.
constexpr int kAppsTab = 3;

// A rounded square in `color`, as a PNG.
QByteArray iconPng(const QColor& color) {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the corners outside the rounded square must be
    // cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(20, 20, 24, 24));
    // Painting has to be finished before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class OurAppsTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        plumet::test::ensureWidgetApplication();
        // A failed assertion in SetUp keeps the test body from running, so no test goes on without
        // its server.
        ASSERT_TRUE(server.start());
        server.serve(u"/pixmoth.png"_s, 200, iconPng(QColor(0x13, 0xA8, 0x9E)), "image/png");
        server.serve(u"/tagmoth.png"_s, 200, iconPng(QColor(0xE0, 0x7A, 0x10)), "image/png");
    }

    // The catalogue's feed, with icons from this test's server.
    QByteArray feed() const {
        // The four entries cover separate cases: a tagline with an icon, this app itself, an empty
        // tagline with a description to fall back on, and neither text nor icon. The two-argument
        // arg() fills both places in one pass, so a percent sign in the first address is not taken
        // for a placeholder.
        return uR"({"schema":1,"apps":[
  {"slug":"pixmoth","name":"Pixmoth","url":"https://h.test/pixmoth","tagline":"Shrink large photos losslessly","icon":"%1"},
  {"slug":"plumet","name":"Plumet","url":"https://h.test/plumet","tagline":"Raster to SVG"},
  {"slug":"tagmoth","name":"Tagmoth","url":"https://h.test/tagmoth","tagline":"","icon":"%2",
   "description":"Read, edit and strip the metadata of your images before you share them with anyone at all, anywhere"},
  {"slug":"mailmoth","name":"Mailmoth","url":"https://h.test/mailmoth"}]})"_s
            .arg(server.url(u"/pixmoth.png"_s).toString(), server.url(u"/tagmoth.png"_s).toString())
            .toUtf8();
    }

    // A Settings window set to open on `tab`, its catalogue made from `cache`
    // (none when empty) and refreshing from this test's server.
    void make(const QByteArray& cache, int tab) {
        AppsLoader loader(cacheRoot.path());
        if (!cache.isEmpty()) loader.writeCache(cache);
        catalog = std::make_unique<AppsCatalog>(loader);
        list = std::make_unique<AppsListModel>(*catalog, u"plumet"_s, server.url(u"/apps.json"_s));
        appsTab = new OurAppsTab(*list);
        window = std::make_unique<plumet::test::TestSettingsWindow>(appsTab);
        // The selected tab is stored as its tag, not its number, so the index is translated first.
        window->settings.store().setValue(u"settingsSelectedTab"_s, SettingsWindowModel::tabTags().at(tab));
    }

    // Runs `action` and waits for the catalogue's refresh that it starts.
    void refreshedBy(const std::function<void()>& action) {
        QSignalSpy finished(catalog.get(), &AppsCatalog::refreshFinished);
        action();
        ASSERT_TRUE(finished.wait(10'000));
    }

    QStringList rowNames() const {
        QStringList names;
        for (AppLinkRow* row : appsTab->rows()) names.append(row->app().name);
        return names;
    }

    // Destroyed from the bottom up: the window goes before the list its tab was built on, the list
    // before its catalogue, and the server and cache folder last.
    QTemporaryDir cacheRoot;
    LocalHttpServer server;
    std::unique_ptr<AppsCatalog> catalog;
    std::unique_ptr<AppsListModel> list;
    std::unique_ptr<plumet::test::TestSettingsWindow> window;
    OurAppsTab* appsTab = nullptr;
};

}  // namespace

TEST_F(OurAppsTabTest, RowsOfTheOtherAppsAndARefreshOnEveryShowing) {
    server.serve(u"/apps.json"_s, 200, feed());
    make({}, 0);
    window->view.show();
    EXPECT_EQ(server.hits(u"/apps.json"_s), 0);
    // The tab is not in front yet, so plain isVisible() would be false. isVisibleTo() asks whether
    // the indicator would show if the tab did.
    EXPECT_TRUE(appsTab->busyIndicator()->isVisibleTo(appsTab));

    refreshedBy([&] { window->view.tabs()->setCurrentIndex(kAppsTab); });
    EXPECT_EQ(window->view.height(), 480);
    EXPECT_EQ(server.hits(u"/apps.json"_s), 1);
    // Four entries give three rows: the entry with this app's own slug is left out, and the others
    // keep the feed's order.
    ASSERT_EQ(rowNames(), (QStringList{u"Pixmoth"_s, u"Tagmoth"_s, u"Mailmoth"_s}));
    EXPECT_FALSE(appsTab->busyIndicator()->isVisibleTo(appsTab));
    EXPECT_FALSE(appsTab->errorLabel()->isVisibleTo(appsTab));

    // Subtitle: the tagline, else the description; nothing when both are empty.
    const QList<AppLinkRow*> rows = appsTab->rows();
    EXPECT_EQ(rows[0]->accessibleName(), u"Pixmoth, Shrink large photos losslessly"_s);
    EXPECT_TRUE(rows[1]->accessibleName().startsWith(u"Tagmoth, Read, edit and strip"_s));
    // With neither tagline nor description the name is still followed by the comma and space, with
    // nothing after them.
    EXPECT_EQ(rows[2]->accessibleName(), u"Mailmoth, "_s);
    EXPECT_EQ(rows[0]->toolTip(), u"<qt>Open Pixmoth on "_s + MakerLinks::websiteHost() + u"</qt>"_s);
    // Icons load from the shared loader; without one the tile stays.
    QTRY_VERIFY(rows[0]->hasIcon() && rows[1]->hasIcon());
    EXPECT_FALSE(rows[2]->hasIcon());
    EXPECT_EQ(rows[0]->iconRect().size(), QSize(36, 36));
    // A long subtitle takes two lines and is not cut below them.
    EXPECT_GT(rows[1]->height(), rows[0]->height());

    // Away and back: one more request each time.
    window->view.tabs()->setCurrentIndex(0);
    refreshedBy([&] { window->view.tabs()->setCurrentIndex(kAppsTab); });
    EXPECT_EQ(server.hits(u"/apps.json"_s), 2);
    window->view.hide();
    refreshedBy([&] { window->view.show(); });
    EXPECT_EQ(server.hits(u"/apps.json"_s), 3);
}

TEST_F(OurAppsTabTest, BusyWhileOnlyThisAppIsListed) {
    // The slug differs from the list's own "plumet" in its capital letter and is still taken as
    // this app, so the comparison ignores case. That leaves no rows, which counts as busy and not
    // as an error.
    server.serve(u"/apps.json"_s, 200,
                 R"({"schema":1,"apps":[{"slug":"Plumet","name":"Plumet","url":"https://h.test/p"}]})");
    make({}, kAppsTab);
    refreshedBy([&] { window->view.show(); });
    EXPECT_EQ(server.hits(u"/apps.json"_s), 1);
    EXPECT_TRUE(appsTab->rows().isEmpty());
    EXPECT_TRUE(appsTab->busyIndicator()->isVisible());
    EXPECT_FALSE(appsTab->errorLabel()->isVisible());
}

TEST_F(OurAppsTabTest, AFailedLoadShowsOnlyTheFixedSentence) {
    server.serve(u"/apps.json"_s, 500, "<html>Internal Server Error</html>", "text/html");
    make({}, kAppsTab);
    refreshedBy([&] { window->view.show(); });
    // Also makes the dereference in the loop below valid.
    ASSERT_TRUE(catalog->loadError().has_value());
    EXPECT_TRUE(appsTab->errorLabel()->isVisible());
    EXPECT_EQ(appsTab->errorLabel()->text(), u"Couldn't load the app list."_s);
    EXPECT_FALSE(appsTab->busyIndicator()->isVisible());
    // The catalogue's own error text is kept for the code; no label in the tab may show any
    // message that contains it.
    for (QLabel* label : appsTab->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(*catalog->loadError())) << label->text().toStdString();

    // A later good list replaces the sentence by rows.
    server.serve(u"/apps.json"_s, 200, feed());
    window->view.tabs()->setCurrentIndex(0);
    refreshedBy([&] { window->view.tabs()->setCurrentIndex(kAppsTab); });
    EXPECT_FALSE(appsTab->errorLabel()->isVisible());
    EXPECT_EQ(rowNames().size(), 3);
}

TEST_F(OurAppsTabTest, RowsAndTheFooterOpenOnlyAllowedPages) {
    QList<QUrl> opened;
    // Catches opened links while it is in scope. The list it fills is declared first and so
    // outlives it.
    LinkOpener::ScopedHandler opener([&](const QUrl& url) { opened.append(url); });
    // An answer that cannot be parsed leaves the cached list in place, so the rows below come from
    // the cache given to make().
    server.serve(u"/apps.json"_s, 200, "garbage");
    make(R"({"schema":1,"apps":[{"slug":"pixmoth","name":"Pixmoth","url":"https://h.test/pixmoth"},
             {"slug":"evil","name":"Evil","url":"file:///etc/passwd"}]})",
         kAppsTab);
    refreshedBy([&] { window->view.show(); });
    ASSERT_EQ(rowNames(), (QStringList{u"Pixmoth"_s, u"Evil"_s}));
    QTest::mouseClick(appsTab->rows()[0], Qt::LeftButton);
    // The row is shown like any other, but its file URL must not reach the opener, so this click
    // adds nothing to the list.
    QTest::mouseClick(appsTab->rows()[1], Qt::LeftButton);
    // A key event should go to the row that has the focus, as it would for a keyboard user.
    appsTab->rows()[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(appsTab->rows()[0], Qt::Key_Space);
    EXPECT_TRUE(appsTab->footer()->text().contains(u"Every app runs on your computer."_s));
    emit appsTab->footer()->linkActivated(u"site"_s);
    // Three entries from four actions: the click on the first row, Space on the same row, and the
    // footer link. The second row is missing.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(u"https://h.test/pixmoth"_s), QUrl(u"https://h.test/pixmoth"_s),
                                   MakerLinks::website()}));
}

// Writes pictures of the tab with rows (icons loaded, one tile) and busy
// when PLUMET_SHOTS_DIR names a folder.
TEST_F(OurAppsTabTest, Renders) {
    const QString dir = plumet::test::shotsFolder();
    server.serve(u"/apps.json"_s, 200, feed());
    make({}, kAppsTab);
    refreshedBy([&] { window->view.show(); });
    // The size is tested first, so the rows are not indexed before they exist.
    QTRY_VERIFY(appsTab->rows().size() == 3 && appsTab->rows()[0]->hasIcon() &&
                appsTab->rows()[1]->hasIcon());
    // Lets pending layout and paint work finish before the window is grabbed.
    QCoreApplication::processEvents();
    const QImage rows = window->view.grab().toImage();
    // The picture is taken and checked even when no folder is named; only the saving depends on
    // it.
    EXPECT_FALSE(rows.isNull());
    if (!dir.isEmpty()) rows.save(QDir(dir).filePath(u"settings-apps-rows.png"_s));

    // A valid but empty list gives no rows, which brings the tab back to its busy look for the
    // second picture.
    server.serve(u"/apps.json"_s, 200, R"({"schema":1,"apps":[]})");
    window->view.tabs()->setCurrentIndex(0);
    refreshedBy([&] { window->view.tabs()->setCurrentIndex(kAppsTab); });
    QCoreApplication::processEvents();
    const QImage busy = window->view.grab().toImage();
    EXPECT_FALSE(busy.isNull());
    if (!dir.isEmpty()) busy.save(QDir(dir).filePath(u"settings-apps-busy.png"_s));
}
