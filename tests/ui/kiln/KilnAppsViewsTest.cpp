/*
 * Drives the apps menu, the apps view and single app rows, and checks what they show and which
 * pages they open. The menu and view tests seed a catalogue from a cache file in a temporary
 * folder; where they need fresh data they refresh it from a local HTTP server and wait for
 * refreshFinished before reading the widgets. Menu and view get the catalogue as a raw pointer, so
 * its owner is declared before them and outlives them. The row tests need no catalogue and build
 * their entry by hand.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "KilnApps/AppsCatalog.h"
#include "KilnApps/views/AppRow.h"
#include "KilnApps/views/KilnAppsMenu.h"
#include "KilnApps/views/KilnAppsView.h"
#include "core/IsolatedSettings.h"
#include "shell/LinkOpener.h"
#include "shell/MakerLinks.h"
#include "support/LocalHttpServer.h"
#include "ui/WidgetApplication.h"

using namespace Qt::StringLiterals;
using plumet::test::LocalHttpServer;

namespace {

class KilnAppsViewsTest : public ::testing::Test {
protected:
    void SetUp() override { plumet::test::ensureWidgetApplication(); }

    // A catalogue made from `json` as its cache.
    std::unique_ptr<AppsCatalog> catalogWith(const QByteArray& json) {
        // The cache is written before the catalogue is built, so the catalogue has its entries
        // without a refresh. An empty `json` writes no file, and the catalogue then starts from
        // whatever the folder already holds.
        AppsLoader loader(cacheRoot.path());
        if (!json.isEmpty()) loader.writeCache(json);
        return std::make_unique<AppsCatalog>(loader);
    }

    // Separators become "---", so one list comparison checks their position together with the
    // labels.
    static QStringList texts(const QMenu& menu) {
        QStringList out;
        for (QAction* action : menu.actions()) out.append(action->isSeparator() ? u"---"_s : action->text());
        return out;
    }

    IsolatedSettings settings;
    QTemporaryDir cacheRoot;
};

}  // namespace

TEST_F(KilnAppsViewsTest, MenuListsOtherAppsThenTheWebsite) {
    struct Case {
        const char* name;
        QByteArray json;
        QStringList items;
    };
    // The separator depends on the feed having entries, not on any being left once this app is
    // dropped: a feed with just this app still puts "---" first. Slug "PluMet" is dropped for
    // "plumet", so the match ignores case. "Tag & Go" expects a doubled ampersand because Qt reads
    // a single one in a menu text as a shortcut mark.
    const Case cases[] = {
        {"empty", R"({"schema":1,"apps":[]})", {u"Visit Harrowmark Website"_s}},
        {"no cache", "", {u"Visit Harrowmark Website"_s}},
        {"only this app",
         R"({"schema":1,"apps":[{"slug":"PluMet","name":"Plumet","url":"https://h.test/plumet"}]})",
         {u"---"_s, u"Visit Harrowmark Website"_s}},
        {"two others",
         R"({"schema":1,"apps":[{"slug":"plumet","name":"Plumet","url":"https://h.test/plumet"},
            {"slug":"pixmoth","name":"Pixmoth","url":"https://h.test/pixmoth"},
            {"slug":"tag","name":"Tag & Go","url":"https://h.test/tag"}]})",
         {u"Pixmoth"_s, u"Tag && Go"_s, u"---"_s, u"Visit Harrowmark Website"_s}},
    };
    for (const Case& c : cases) {
        auto catalog = catalogWith(c.json);
        KilnAppsMenu menu(u"plumet"_s, u"More Apps from Harrowmark"_s, nullptr, catalog.get());
        EXPECT_EQ(menu.title(), u"More Apps from Harrowmark"_s);
        EXPECT_EQ(texts(menu), c.items) << c.name;
    }
}

TEST_F(KilnAppsViewsTest, MenuItemsOpenTheirPagesAndFollowTheCatalogue) {
    QList<QUrl> opened;
    // The handler collects addresses in `opened`, which is declared first because the lambda holds
    // a reference to it.
    LinkOpener::ScopedHandler opener([&](const QUrl& url) { opened.append(url); });
    LocalHttpServer server;
    ASSERT_TRUE(server.start());
    server.serve(u"/apps.json"_s, 200,
                 R"({"schema":1,"apps":[{"slug":"pixmoth","name":"Pixmoth","url":"https://h.test/pixmoth"},
                        {"slug":"evil","name":"Evil","url":"file:///etc/passwd"}]})");
    // With no cached entries at the start, the apps seen later can only come from the refresh. The
    // menu is built before that refresh, so it has to follow the catalogue while it lives.
    auto catalog = catalogWith({});
    KilnAppsMenu menu(u"plumet"_s, u"More Apps from Harrowmark"_s, nullptr, catalog.get());
    // The spy is attached before the refresh starts, so the signal cannot be emitted unseen.
    QSignalSpy finished(catalog.get(), &AppsCatalog::refreshFinished);
    catalog->refresh(server.url(u"/apps.json"_s));
    ASSERT_TRUE(finished.wait(10'000));
    ASSERT_EQ(texts(menu), (QStringList{u"Pixmoth"_s, u"Evil"_s, u"---"_s, u"Visit Harrowmark Website"_s}));
    // Index 2 is the separator, which makes the website entry index 3. "Evil" is listed like any
    // other app, but its file address is refused on opening: three triggers, two recorded pages.
    menu.actions()[0]->trigger();
    menu.actions()[1]->trigger();
    menu.actions()[3]->trigger();
    // A page that is no https address is never opened.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(u"https://h.test/pixmoth"_s), MakerLinks::website()}));
}

TEST_F(KilnAppsViewsTest, ViewShowsCardsErrorOrBusyAndRefreshesWhenShown) {
    LocalHttpServer server;
    ASSERT_TRUE(server.start());
    // The status is 200, so the failure comes from reading the body and not from the request.
    server.serve(u"/apps.json"_s, 200, "not json");
    auto catalog =
        catalogWith(R"({"schema":1,"apps":[{"slug":"plumet","name":"Plumet","url":"https://h.test/p"}]})");
    KilnAppsView view(u"plumet"_s, server.url(u"/apps.json"_s), nullptr, catalog.get());
    // Only this app listed and no error: still busy.
    EXPECT_EQ(view.content(), KilnAppsView::Content::Busy);

    QSignalSpy finished(catalog.get(), &AppsCatalog::refreshFinished);
    // Nothing here calls refresh(): showing the view starts it, and the hit count of 1 proves that
    // one show makes one request.
    view.show();
    ASSERT_TRUE(finished.wait(10'000));
    EXPECT_EQ(server.hits(u"/apps.json"_s), 1);
    // The failure is silent while entries exist.
    EXPECT_EQ(view.content(), KilnAppsView::Content::Busy);

    // Without the cache file the next catalogue has no entries, which is the one difference that
    // turns the same bad answer from silent into a visible error.
    QFile::remove(*AppsLoader(cacheRoot.path()).cacheFilePath());
    auto bare = std::make_unique<AppsCatalog>(AppsLoader(cacheRoot.path()));
    KilnAppsView failing(u"plumet"_s, server.url(u"/apps.json"_s), nullptr, bare.get());
    QSignalSpy bareFinished(bare.get(), &AppsCatalog::refreshFinished);
    failing.show();
    ASSERT_TRUE(bareFinished.wait(10'000));
    ASSERT_EQ(failing.content(), KilnAppsView::Content::Error);
    QStringList labels;
    for (QLabel* label : failing.findChildren<QLabel*>()) labels.append(label->text());
    EXPECT_TRUE(labels.contains(u"Couldn't load the app list"_s));
    EXPECT_TRUE(labels.contains(*bare->loadError()));

    // The same path now gives a good answer, and the same view must move from Error to Apps
    // without being rebuilt. The entry has an empty tagline, so the row falls back to the
    // description, and an unreadable colour, so it falls back to the palette's highlight.
    server.serve(
        u"/apps.json"_s, 200,
        R"({"schema":1,"apps":[{"slug":"pixmoth","name":"Pixmoth","url":"https://h.test/x","tagline":"",
                     "description":"Shrinks photos","color":"nonsense"}]})");
    bare->refresh(server.url(u"/apps.json"_s));
    ASSERT_TRUE(bareFinished.wait(10'000));
    ASSERT_EQ(failing.content(), KilnAppsView::Content::Apps);
    const QList<AppRow*> rows = failing.findChildren<AppRow*>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->accessibleName(), u"Pixmoth, Shrinks photos"_s);
    EXPECT_EQ(rows[0]->toolTip(), u"<qt>Open Pixmoth on "_s + MakerLinks::websiteHost() + u"</qt>"_s);
    EXPECT_EQ(rows[0]->rowColor(), rows[0]->palette().color(QPalette::Highlight));
}

TEST_F(KilnAppsViewsTest, CardsDrawTheirTileInTheRowColourAndHover) {
    struct Case {
        QString color;
        bool accent;
    };
    // "red" is a colour name Qt itself would accept, yet the row is expected to treat it like an
    // empty value and use the accent.
    const Case cases[] = {{u"#FF0000"_s, false}, {u""_s, true}, {u"red"_s, true}};
    for (const Case& c : cases) {
        AppsFeed::Entry entry{u"x"_s,       u"<b>X</b>"_s, u"t"_s, u""_s, QUrl(u"https://h.test/x"_s),
                              std::nullopt, c.color};
        AppRow row(entry);
        // The row's height depends on its width, so it is asked for the same 400 it is given.
        row.resize(400, row.heightForWidth(400));
        const QColor expected = c.accent ? row.palette().color(QPalette::Highlight) : QColor(255, 0, 0);
        EXPECT_EQ(row.rowColor(), expected) << c.color.toStdString();
        // The icon square without an icon: the row colour at 0.18 over the card.
        const QImage picture = row.grab().toImage();
        const QColor tile = picture.pixelColor(12 + 24, row.height() / 2);
        const QColor base = row.palette().color(QPalette::Base);
        // Worked for one channel: with a base of 255 and a row colour of 0, the result is 0 * 0.18
        // + 255 * 0.82 = 209.1, rounded to 209. The tolerance of 2 below leaves room for rounding
        // in the painting.
        auto blend = [](int over, int under) { return qRound(over * 0.18 + under * 0.82); };
        EXPECT_NEAR(tile.red(), blend(expected.red(), base.red()), 2) << c.color.toStdString();
        EXPECT_NEAR(tile.green(), blend(expected.green(), base.green()), 2) << c.color.toStdString();
        EXPECT_NEAR(tile.blue(), blend(expected.blue(), base.blue()), 2) << c.color.toStdString();
        // A name with markup stays text in the help tag.
        EXPECT_TRUE(row.toolTip().contains(u"&lt;b&gt;X&lt;/b&gt;"_s));
    }

    AppsFeed::Entry entry{u"x"_s, u"X"_s, u""_s, u""_s, QUrl(u"https://h.test/x"_s), std::nullopt, u""_s};
    AppRow row(entry);
    row.resize(400, 80);
    row.show();
    // The events are built and sent by hand, so the test needs no real pointer. sendEvent delivers
    // before it returns, so the hover state can be read at once.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.isHovering());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_FALSE(row.isHovering());
}

TEST_F(KilnAppsViewsTest, ACardOpensItsPageByMouseOrKeyboard) {
    QList<QUrl> opened;
    LinkOpener::ScopedHandler opener([&](const QUrl& url) { opened.append(url); });
    AppsFeed::Entry entry{u"x"_s, u"X"_s, u""_s, u""_s, QUrl(u"https://h.test/x"_s), std::nullopt, u""_s};
    AppRow row(entry);
    row.resize(400, 80);
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton);
    row.setFocus();
    QTest::keyClick(&row, Qt::Key_Space);
    // The same address twice means one opening for the click and one for the Space key; a press
    // that fired twice would make the list longer.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(u"https://h.test/x"_s), QUrl(u"https://h.test/x"_s)}));
}
