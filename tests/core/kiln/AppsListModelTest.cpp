/*
 * Checks what a list of the other apps shows: entries, a busy state or an error. The model takes
 * its entries from an AppsCatalog, leaves out the running app by slug, and asks for a refresh when
 * the list appears. Entries win over an error, and an empty list without an error counts as busy.
 * The catalogue is filled from a cache file first and from a local server afterwards.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "KilnApps/AppsCatalog.h"
#include "KilnApps/AppsListModel.h"
#include "core/IsolatedSettings.h"
#include "support/GuiApplication.h"
#include "support/LocalHttpServer.h"

using namespace Qt::StringLiterals;
using plumet::test::LocalHttpServer;
using Content = AppsListModel::Content;

namespace {

// This app stands in the middle and in mixed case, so leaving it out has to ignore case and keep
// the order of its neighbours.
const QByteArray kThreeApps = R"({"schema":1,"apps":[
  {"slug":"pixmoth","name":"Pixmoth","url":"https://h.test/pixmoth"},
  {"slug":"PluMet","name":"Plumet","url":"https://h.test/plumet"},
  {"slug":"tagmoth","name":"Tagmoth","url":"https://h.test/tagmoth"}]})";
const QByteArray kOnlyThisApp =
    R"({"schema":1,"apps":[{"slug":"PLUMET","name":"Plumet","url":"https://h.test/plumet"}]})";

// Holds the settings, cache folder and server for one case; the rows of a table inside a case
// share them.
class AppsListModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        plumet::test::ensureGuiApplication();
        ASSERT_TRUE(server.start());
    }

    // A catalogue starting from `cache` (none when empty).
    std::unique_ptr<AppsCatalog> catalogWith(const QByteArray& cache) {
        AppsLoader loader(cacheRoot.path());
        // The cache has to be written before the catalogue is made, as its constructor is what
        // reads it.
        if (!cache.isEmpty()) loader.writeCache(cache);
        return std::make_unique<AppsCatalog>(loader);
    }

    // Shows the list once and waits for the refresh to end.
    static void appearAndWait(AppsListModel& model) {
        // The spy must exist before the refresh starts in order to see its end. The assertion
        // leaves this helper, not the calling test.
        QSignalSpy finished(&model.catalog(), &AppsCatalog::refreshFinished);
        model.appeared();
        ASSERT_TRUE(finished.wait(10'000));
    }

    static QStringList slugs(const AppsListModel& model) {
        QStringList out;
        for (const AppsFeed::Entry& entry : model.apps()) out.append(entry.slug);
        return out;
    }

    IsolatedSettings settings;
    QTemporaryDir cacheRoot;
    LocalHttpServer server;
};

}  // namespace

// No list has appeared yet, so nothing is fetched and the content comes from the cache alone. When
// this app is the sole entry, the filtered list is empty and shows as busy, just like no cache.
TEST_F(AppsListModelTest, ListsTheOtherAppsOrIsBusyUntilThereAreAny) {
    struct Case {
        const char* name;
        QByteArray cache;
        QStringList slugs;
        Content content;
    };
    const Case cases[] = {
        {"others around this app", kThreeApps, {u"pixmoth"_s, u"tagmoth"_s}, Content::Apps},
        {"only this app, any case", kOnlyThisApp, {}, Content::Busy},
        {"no cache", {}, {}, Content::Busy},
    };
    for (const Case& c : cases) {
        auto catalog = catalogWith(c.cache);
        AppsListModel model(*catalog, u"plumet"_s, server.url(u"/apps.json"_s));
        EXPECT_EQ(slugs(model), c.slugs) << c.name;
        EXPECT_EQ(model.content(), c.content) << c.name;
        EXPECT_TRUE(model.loadError().isEmpty()) << c.name;
    }
}

// The answer fails because its HTML body does not decode; the 500 status alone would not be
// enough.
TEST_F(AppsListModelTest, AFailedLoadShowsOnlyWhenThereIsNothingElse) {
    server.serve(u"/apps.json"_s, 500, "<html>Internal Server Error</html>", "text/html");
    struct Case {
        const char* name;
        QByteArray cache;
        Content content;
    };
    const Case cases[] = {
        {"no cache", {}, Content::Error},
        // The catalogue holds entries, so it keeps no error: busy for good.
        {"only this app cached", kOnlyThisApp, Content::Busy},
        {"others cached", kThreeApps, Content::Apps},
    };
    for (const Case& c : cases) {
        auto catalog = catalogWith(c.cache);
        AppsListModel model(*catalog, u"plumet"_s, server.url(u"/apps.json"_s));
        appearAndWait(model);
        EXPECT_EQ(model.content(), c.content) << c.name;
        EXPECT_EQ(model.loadError().isEmpty(), c.content != Content::Error) << c.name;
        // Keeps the cached list of one row from reaching the next, since the rows share the cache
        // folder.
        QFile::remove(*AppsLoader(cacheRoot.path()).cacheFilePath());
    }
}

// The second appearance joins the running refresh, so the server sees one hit. A later appearance
// fetches again, whatever the outcome of the first.
TEST_F(AppsListModelTest, EachAppearanceRefreshesUnlessOneIsRunning) {
    server.serve(u"/apps.json"_s, 200, "garbage");
    auto catalog = catalogWith({});
    AppsListModel model(*catalog, u"plumet"_s, server.url(u"/apps.json"_s));
    QSignalSpy changed(&model, &AppsListModel::changed);
    QSignalSpy finished(catalog.get(), &AppsCatalog::refreshFinished);
    model.appeared();
    model.appeared();  // still on its way: asks nothing
    ASSERT_TRUE(finished.wait(10'000));
    EXPECT_EQ(server.hits(u"/apps.json"_s), 1);
    EXPECT_EQ(model.content(), Content::Error);
    // The failed refresh is announced once, as the content goes from busy to error.
    EXPECT_EQ(changed.count(), 1);

    // The next showing fetches again; a good list replaces the error.
    server.serve(u"/apps.json"_s, 200, kThreeApps);
    appearAndWait(model);
    EXPECT_EQ(server.hits(u"/apps.json"_s), 2);
    EXPECT_EQ(model.content(), Content::Apps);
    EXPECT_EQ(slugs(model), (QStringList{u"pixmoth"_s, u"tagmoth"_s}));
    // A lower bound, so the good refresh may send more than one change signal.
    EXPECT_GE(changed.count(), 2);
}
