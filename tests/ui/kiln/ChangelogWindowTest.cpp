/*
 * These tests load a changelog feed from a local HTTP server and check the window that shows it.
 * The presenter decides when a window appears, makes it on first use and keeps it; the view moves
 * between busy, failed and releases pages as its model's state changes. Server hit counts show
 * when the feed was fetched. Loading finishes in the event loop, so tests wait for a state change
 * or retry a comparison before they look at the pages.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "KilnChangelog/ChangelogViewModel.h"
#include "KilnChangelog/views/ChangelogView.h"
#include "KilnChangelog/views/ChangelogWindowPresenter.h"
#include "core/IsolatedSettings.h"
#include "support/LocalHttpServer.h"
#include "ui/WidgetApplication.h"

using namespace Qt::StringLiterals;
using plumet::test::LocalHttpServer;

namespace {

// The first release has three items: Markdown bold, raw HTML and a heading mark. The second has no
// sections, so the view should make exactly three item labels.
const QByteArray kFeed = R"({"schema":1,"app":"Plumet","versions":[
  {"version":"1.3","build":130,"date":"2024-03-07","sections":[
    {"name":"New","type":"new","items":["**a**","<b>x</b>","# h"]}]},
  {"version":"1.2","build":120,"date":"2024-01-15","sections":[]}]})";

class ChangelogWindowTest : public ::testing::Test {
protected:
    // The server must be running before feedURL is used. A test can serve the same path again to
    // replace this good answer.
    void SetUp() override {
        plumet::test::ensureWidgetApplication();
        ASSERT_TRUE(server.start());
        server.serve(u"/plumet/changelog.json"_s, 200, kFeed);
    }
    QUrl feedURL() const { return server.url(u"/plumet/changelog.json"_s); }

    IsolatedSettings settings;
    LocalHttpServer server;
};

}  // namespace

TEST_F(ChangelogWindowTest, ShowIfUpdatedOpensOnceForEachChangeOfVersion) {
    const QString key = QString::fromLatin1(ChangelogWindowPresenter::kLastSeenVersionKey);
    struct Case {
        std::optional<QString> recorded;
        QString running;
        bool shows;
    };
    // With no recorded version, as on a first run, nothing is shown but the version is stored.
    // After that any difference in the text counts, so going back from 1.3 to 1.2 opens the
    // window, and so does 1.2 to 1.2.0.
    const Case cases[] = {
        {std::nullopt, u"1.2"_s, false}, {u"1.2"_s, u"1.2"_s, false},  {u"1.2"_s, u"1.3"_s, true},
        {u"1.3"_s, u"1.2"_s, true},      {u"1.2"_s, u"1.2.0"_s, true},
    };
    for (const Case& c : cases) {
        SettingsStore& store = settings.store();
        if (c.recorded) {
            store.setValue(key, *c.recorded);
        } else {
            store.remove(key);
        }
        // A new presenter for each case starts without a window, so a window left from an earlier
        // case cannot pass for a new one.
        ChangelogWindowPresenter presenter(u"Plumet"_s, feedURL());
        presenter.showIfUpdated(c.running, store);
        EXPECT_EQ(store.stringValue(key), c.running);
        EXPECT_EQ(presenter.window() != nullptr, c.shows)
            << c.recorded.value_or(u"-"_s).toStdString() << " -> " << c.running.toStdString();
    }
}

TEST_F(ChangelogWindowTest, OneWindowMadeOnFirstShowAndKeptWhenClosed) {
    ChangelogWindowPresenter presenter(u"Plumet"_s, feedURL());
    EXPECT_EQ(presenter.window(), nullptr);
    presenter.show();
    QWidget* window = presenter.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), u"What's New in Plumet"_s);
    EXPECT_EQ(window->size(), QSize(480, 560));
    EXPECT_TRUE(window->isVisible());
    // Compared again after reopening, to show that no second window was made.
    const int topLevels = int(QApplication::topLevelWidgets().size());

    window->resize(500, 600);
    window->close();
    EXPECT_FALSE(window->isVisible());
    presenter.show();
    // Showing a window that is already visible must not load again: the first show and the
    // reopening make the 2 hits expected below.
    presenter.show();
    EXPECT_EQ(presenter.window(), window);
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), topLevels);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(500, 600));
    // Each appearance loaded the feed again.
    QTRY_COMPARE(server.hits(u"/plumet/changelog.json"_s), 2);
}

TEST_F(ChangelogWindowTest, EscapeAndCtrlWClose) {
    ChangelogWindowPresenter presenter(u"Plumet"_s, feedURL());
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        presenter.show();
        QWidget* window = presenter.window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keySequence(window, keys);
        EXPECT_FALSE(window->isVisible()) << keys.toString().toStdString();
    }
    // The presenter is reused, so each of the two key sequences closes one appearance, and each
    // appearance fetched the feed once.
    QTRY_COMPARE(server.hits(u"/plumet/changelog.json"_s), 2);
}

TEST_F(ChangelogWindowTest, ItemsShowMarkdownFormattedAndHtmlLiterally) {
    ChangelogView view(feedURL());
    // The spy is attached before the view is shown, because showing starts the load.
    QSignalSpy changed(&view.model(), &ChangelogViewModel::stateChanged);
    view.show();
    ASSERT_TRUE(changed.wait(10'000));
    ASSERT_EQ(view.currentWidget(), view.releasesPage());
    const QList<QLabel*> items = view.itemLabels();
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[0]->text().contains(u"<b>a</b>"_s));
    // Tags from the feed are escaped so that they appear as text, while Markdown bold becomes real
    // formatting. The heading mark in the third item stays as typed.
    EXPECT_TRUE(items[1]->text().contains(u"&lt;b&gt;x&lt;/b&gt;"_s));
    EXPECT_TRUE(items[2]->text().contains(u"# h"_s));
    // The "Latest" badge marks the first release only.
    int latest = 0;
    for (QLabel* label : view.releasesPage()->widget()->findChildren<QLabel*>()) {
        if (label->text() == u"Latest"_s) ++latest;
    }
    EXPECT_EQ(latest, 1);
}

TEST_F(ChangelogWindowTest, AFailedLoadOffersTryAgainWhichShowsBusyAtOnce) {
    server.serve(u"/plumet/changelog.json"_s, 404, "<html>Not Found</html>", "text/html");
    ChangelogView view(feedURL());
    QSignalSpy changed(&view.model(), &ChangelogViewModel::stateChanged);
    view.show();
    ASSERT_TRUE(changed.wait(10'000));
    ASSERT_EQ(view.currentWidget(), view.failedPage());
    QStringList texts;
    for (QLabel* label : view.failedPage()->findChildren<QLabel*>()) texts.append(label->text());
    EXPECT_TRUE(texts.contains(u"Couldn't load the changelog"_s));
    EXPECT_TRUE(texts.contains(view.model().errorText()));

    // The good feed has to be in place before the click, since the click starts the next request.
    server.serve(u"/plumet/changelog.json"_s, 200, kFeed);
    QPushButton* tryAgain = view.failedPage()->findChild<QPushButton*>();
    ASSERT_NE(tryAgain, nullptr);
    EXPECT_EQ(tryAgain->text(), u"Try Again"_s);
    QTest::mouseClick(tryAgain, Qt::LeftButton);
    // No events are processed between the click and this check, so the click itself must switch to
    // the busy page.
    EXPECT_EQ(view.currentWidget(), view.busyPage());
    QTRY_COMPARE(view.currentWidget(), view.releasesPage());
}

TEST_F(ChangelogWindowTest, ALongHistoryIsBuiltAsItScrollsIntoView) {
    // Builds 60 releases from 1.60 down to 1.1 with two items each, which gives the 120 labels
    // expected at the end.
    QByteArray feed = R"({"schema":1,"app":"Plumet","versions":[)";
    for (int i = 60; i > 0; --i) {
        feed +=
            R"({"version":"1.)" + QByteArray::number(i) +
            R"(","build":1,"date":"2024-01-01","sections":[{"name":"Fixed","type":"fixed","items":["One","Two"]}]})";
        // A comma follows each release but the last, where i is 1, because JSON allows no trailing
        // comma.
        if (i > 1) feed += ',';
    }
    feed += "]}";
    server.serve(u"/long.json"_s, 200, feed);
    ChangelogView view(server.url(u"/long.json"_s));
    view.resize(480, 560);
    QSignalSpy changed(&view.model(), &ChangelogViewModel::stateChanged);
    view.show();
    ASSERT_TRUE(changed.wait(10'000));
    QApplication::processEvents();
    // The first screen holds at least one batch but not the whole history.
    EXPECT_GE(view.shownReleases(), ChangelogView::kReleaseBatch);
    EXPECT_LT(view.shownReleases(), 60);
    QScrollBar* bar = view.releasesPage()->verticalScrollBar();
    // Each jump to the bottom lets the view add more releases once events are processed. The limit
    // of 60 steps ends the loop even if none are added, and the check below then fails instead of
    // the test hanging.
    for (int step = 0; step < 60 && view.shownReleases() < 60; ++step) {
        bar->setValue(bar->maximum());
        QApplication::processEvents();
    }
    EXPECT_EQ(view.shownReleases(), 60);
    EXPECT_EQ(view.itemLabels().size(), 120);
}
