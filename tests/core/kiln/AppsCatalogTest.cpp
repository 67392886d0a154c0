/*
 * Checks how a list of apps is downloaded, decoded, cached and shown, using a local HTTP server
 * and a temporary cache folder. AppsLoader fetches and decodes a feed and writes the downloaded
 * bytes to its cache when they decode; AppsCatalog starts from that cache and replaces its list
 * after a good refresh. Answers arrive through the event loop, so the cases wait on a callback or
 * a signal spy made before the request. The choice of feed address, from the environment or from
 * stored settings, is covered as well.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "KilnApps/AppsCatalog.h"
#include "KilnApps/AppsLoader.h"
#include "core/IsolatedSettings.h"
#include "shell/AppInfo.h"
#include "shell/FeedFetcher.h"
#include "shell/MakerLinks.h"
#include "shell/TaskPools.h"
#include "support/GuiApplication.h"
#include "support/LocalHttpServer.h"

using namespace Qt::StringLiterals;
using plumet::test::LocalHttpServer;

namespace {

const QByteArray kTwoApps = R"({"schema":1,"apps":[
  {"slug":"plumet","name":"Plumet","url":"https://harrowmark.test/plumet"},
  {"slug":"pixmoth","name":"Pixmoth","url":"https://harrowmark.test/pixmoth","tagline":"Shrink photos"}]})";

// Gives a case its own cache folder and server, so no cached file or hit count carries over to the
// next.
class AppsLoaderTest : public ::testing::Test {
protected:
    // The application object comes first because network replies and the waits below need an event
    // loop. A failed assertion here keeps the test body from running.
    void SetUp() override {
        plumet::test::ensureGuiApplication();
        ASSERT_TRUE(server.start());
        loader = AppsLoader(cacheRoot.path());
    }

    // The marker tells a missing file from an empty one. The loader must have a cache root, since
    // the path is dereferenced unchecked.
    QByteArray cacheBytes() const {
        QFile file(*loader.cacheFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

    // Turns the callback into a return value by running the event loop for up to 10 seconds. On a
    // timeout the result is a text, the same alternative as a failed fetch, but the expectation
    // has already marked the case as failed.
    AppsLoader::Result fetch(const QString& path) {
        std::optional<AppsLoader::Result> answer;
        loader.fetch(server.url(path), nullptr, [&](const AppsLoader::Result& result) { answer = result; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10'000));
        return answer.value_or(AppsLoader::Result(u"no answer"_s));
    }

    QTemporaryDir cacheRoot;
    // Starts without a cache root; SetUp() replaces it with one that points into the temporary
    // folder.
    AppsLoader loader{QString()};
    LocalHttpServer server;
};

// Adds nothing to the loader's fixture; it gives the catalogue cases a suite name of their own.
class AppsCatalogTest : public AppsLoaderTest {};

}  // namespace

// The odd spacing and the unknown member would be lost if the cache were written from the decoded
// feed, so equal bytes show that the download itself is stored.
TEST_F(AppsLoaderTest, CachesTheExactBytesOfAGoodDownload) {
    const QByteArray body = "{ \"schema\" : 1,\n  \"apps\" : [ ], \"extra\": {\"kept\": true} }\n";
    server.serve(u"/apps.json"_s, 200, body);
    const AppsLoader::Result result = fetch(u"/apps.json"_s);
    ASSERT_TRUE(std::holds_alternative<AppsFeed>(result));
    EXPECT_TRUE(std::get<AppsFeed>(result).apps.isEmpty());
    EXPECT_EQ(cacheBytes(), body);
    EXPECT_TRUE(loader.cacheFilePath()->endsWith(u"/com.harrowmark.plumet/kiln-apps.json"_s));
    EXPECT_EQ(loader.loadCached(), std::get<AppsFeed>(result));
}

// The body decides, not the HTTP status: a 500 whose document decodes is used and cached like a
// 200.
TEST_F(AppsLoaderTest, AnErrorStatusWithAValidDocumentIsAccepted) {
    server.serve(u"/apps.json"_s, 500, kTwoApps);
    const AppsLoader::Result result = fetch(u"/apps.json"_s);
    ASSERT_TRUE(std::holds_alternative<AppsFeed>(result));
    EXPECT_EQ(std::get<AppsFeed>(result).apps.size(), 2);
    EXPECT_EQ(cacheBytes(), kTwoApps);
}

// Covers a feed with one empty address, a body of 3 * 1024 * 1024 = 3145728 spaces, bytes that are
// not JSON, and a server that stops answering. A good cache must survive them all.
TEST_F(AppsLoaderTest, FailuresLeaveThePreviousCacheAlone) {
    loader.writeCache(kTwoApps);
    QByteArray bad = kTwoApps;
    bad.replace("https://harrowmark.test/pixmoth", "");
    server.serve(u"/empty-url"_s, 200, bad);
    server.serve(u"/huge"_s, 200, QByteArray(3 * 1024 * 1024, ' '));
    server.serve(u"/garbage"_s, 200, "\x89PNG not json");
    server.stall(u"/stall"_s);
    FeedFetcher::Limits quick = loader.limits();
    // The stalled request has to fail by itself well before the 10 second wait in fetch() runs
    // out.
    quick.inactivity = std::chrono::milliseconds(200);
    loader.setLimits(quick);

    for (const QString& path : {u"/empty-url"_s, u"/huge"_s, u"/garbage"_s, u"/stall"_s}) {
        const AppsLoader::Result result = fetch(path);
        EXPECT_TRUE(std::holds_alternative<QString>(result)) << path.toStdString();
        EXPECT_EQ(cacheBytes(), kTwoApps) << path.toStdString();
    }
}

TEST_F(AppsLoaderTest, ADamagedOrMissingCacheReadsAsNone) {
    EXPECT_FALSE(loader.loadCached());
    // Valid JSON, but without the apps member the document is rejected, so a cache file that
    // exists can still read as none.
    loader.writeCache("{\"schema\":1}");
    EXPECT_FALSE(loader.loadCached());
    EXPECT_FALSE(AppsLoader(QString()).cacheFilePath());
    // Writing without a cache root is silently nothing.
    AppsLoader(QString()).writeCache(kTwoApps);
}

// The caller is deleted between the end of the download and the end of the decode. The answer is
// then dropped, while the cache is still written.
TEST_F(AppsLoaderTest, ACallerThatGoesWhileTheFeedIsDecodedHearsNothing) {
    server.serve(u"/apps.json"_s, 200, kTwoApps);
    // Every worker of the pool busy, so the decode waits in its queue.
    QThreadPool* pool = TaskPools::utility();
    const int workers = pool->maxThreadCount();
    QSemaphore started;
    QSemaphore release;
    for (int i = 0; i < workers; ++i) {
        pool->start([&] {
            started.release();
            release.acquire();
        });
    }
    // Frees the workers when an assertion leaves the function early; they would otherwise block on
    // a semaphore that is gone. Declared after both semaphores, the guard runs before they are
    // destroyed. On the normal path it releases a second time, which merely leaves unused permits.
    const auto freeWorkers = qScopeGuard([&] {
        release.release(workers);
        pool->waitForDone();
    });
    // Waits until the blocking tasks are really running; a worker still free could decode the feed
    // before the caller is deleted.
    ASSERT_TRUE(started.tryAcquire(workers, 10'000));

    auto* caller = new QObject;
    bool answered = false;
    loader.fetch(server.url(u"/apps.json"_s), caller, [&](const AppsLoader::Result&) { answered = true; });
    // The download has ended and its decode is queued.
    ASSERT_TRUE(QTest::qWaitFor([] { return !FeedFetcher::sharedHasFetchesInFlight(); }, 10'000));
    // Must come before the release, since the decode may finish as soon as a worker is free.
    delete caller;
    release.release(workers);
    pool->waitForDone();
    // Delivers anything the decode posted to this thread, so an answer that was sent by mistake
    // would be seen by the check below.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(answered);
    // The download itself was good and is kept.
    EXPECT_EQ(cacheBytes(), kTwoApps);
}

TEST(AppsLoaderFeedURL, EnvironmentOverridesOnlyWithAnAllowedAddress) {
    const QUrl setting(u"https://harrowmark.test/apps.json"_s);
    struct Case {
        std::optional<QString> environment;
        QUrl expected;
    };
    const Case cases[] = {
        {std::nullopt, setting},
        {u""_s, setting},
        {u"http://127.0.0.1:9/apps.json"_s, QUrl(u"http://127.0.0.1:9/apps.json"_s)},
        {u"https://mirror.test/apps.json"_s, QUrl(u"https://mirror.test/apps.json"_s)},
        {u"http://mirror.test/apps.json"_s, setting},
        {u"file:///tmp/apps.json"_s, setting},
        {u"not a url at all"_s, setting},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppsLoader::feedURLFrom(c.environment, setting), c.expected)
            << c.environment.value_or(u"<unset>"_s).toStdString();
    }
}

TEST_F(AppsCatalogTest, NoCacheAndNoServerGivesAnErrorAndNothingLoaded) {
    // The address is taken while the server still listens, so that the request later goes to a
    // port nobody answers.
    const QUrl gone = server.url(u"/apps.json"_s);
    server.stop();
    AppsCatalog catalog(loader);
    QSignalSpy finished(&catalog, &AppsCatalog::refreshFinished);
    catalog.loadIfNeeded(gone);
    // Loading is flagged at once, before the event loop has run, so the end of the refresh cannot
    // slip past the wait below.
    EXPECT_TRUE(catalog.isLoading());
    ASSERT_TRUE(finished.wait(10'000));
    EXPECT_TRUE(catalog.apps().isEmpty());
    ASSERT_TRUE(catalog.loadError().has_value());
    EXPECT_FALSE(catalog.loadError()->isEmpty());
    EXPECT_FALSE(catalog.hasLoaded());
    EXPECT_FALSE(catalog.isLoading());
}

// The constructor fills the list from the cache, but hasLoaded() refers to a successful download
// and stays false. With entries to show, a failed refresh sets no error.
TEST_F(AppsCatalogTest, ACachedListShowsFirstAndFailuresStaySilent) {
    loader.writeCache(kTwoApps);
    AppsCatalog catalog(loader);
    ASSERT_EQ(catalog.apps().size(), 2);
    EXPECT_EQ(catalog.apps()[0].slug, u"plumet"_s);
    EXPECT_FALSE(catalog.hasLoaded());

    server.serve(u"/apps.json"_s, 200, "not json");
    QSignalSpy finished(&catalog, &AppsCatalog::refreshFinished);
    catalog.refresh(server.url(u"/apps.json"_s));
    ASSERT_TRUE(finished.wait(10'000));
    EXPECT_EQ(catalog.apps().size(), 2);
    EXPECT_FALSE(catalog.loadError().has_value());
    EXPECT_FALSE(catalog.hasLoaded());
}

// Three requests in a row lead to one download, because a refresh under way absorbs the others.
// After the success loadIfNeeded() does nothing more.
TEST_F(AppsCatalogTest, RefreshInFlightAsksOnceAndLoadIfNeededStopsAfterSuccess) {
    server.serve(u"/apps.json"_s, 200, R"({"schema":1,"apps":[]})");
    loader.writeCache(kTwoApps);
    AppsCatalog catalog(loader);
    QSignalSpy finished(&catalog, &AppsCatalog::refreshFinished);
    QSignalSpy appsChanged(&catalog, &AppsCatalog::appsChanged);
    const QUrl url = server.url(u"/apps.json"_s);
    catalog.refresh(url);
    catalog.refresh(url);
    catalog.loadIfNeeded(url);
    ASSERT_TRUE(finished.wait(10'000));
    EXPECT_EQ(server.hits(u"/apps.json"_s), 1);
    EXPECT_EQ(finished.size(), 1);
    // An empty download empties the list.
    EXPECT_TRUE(catalog.apps().isEmpty());
    EXPECT_EQ(appsChanged.size(), 1);
    EXPECT_TRUE(catalog.hasLoaded());

    catalog.loadIfNeeded(url);
    EXPECT_FALSE(catalog.isLoading());
    // Gives a request started by mistake a chance to go out before the hits are counted again.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.hits(u"/apps.json"_s), 1);
}

// A failure does not count as loaded, so the same call fetches again, and the good answer clears
// the error.
TEST_F(AppsCatalogTest, LoadIfNeededTriesAgainAfterAFailure) {
    server.serve(u"/apps.json"_s, 200, "nope");
    AppsCatalog catalog(loader);
    QSignalSpy finished(&catalog, &AppsCatalog::refreshFinished);
    const QUrl url = server.url(u"/apps.json"_s);
    catalog.loadIfNeeded(url);
    ASSERT_TRUE(finished.wait(10'000));
    EXPECT_TRUE(catalog.loadError().has_value());

    server.serve(u"/apps.json"_s, 200, kTwoApps);
    catalog.loadIfNeeded(url);
    ASSERT_TRUE(finished.wait(10'000));
    EXPECT_EQ(server.hits(u"/apps.json"_s), 2);
    EXPECT_EQ(catalog.apps().size(), 2);
    EXPECT_FALSE(catalog.loadError().has_value());
}

// "PLUMET" leaves out the entry with slug "plumet"; a slug that matches no entry leaves the list
// whole.
TEST_F(AppsCatalogTest, ExcludingTheRunningAppIgnoresCase) {
    loader.writeCache(kTwoApps);
    AppsCatalog catalog(loader);
    const QList<AppsFeed::Entry> others = catalog.apps(u"PLUMET"_s);
    ASSERT_EQ(others.size(), 1);
    EXPECT_EQ(others[0].slug, u"pixmoth"_s);
    EXPECT_EQ(catalog.apps(u"nobody"_s), catalog.apps());
}

TEST(MakerLinks, StoredAddressesOverrideOnlyWhenAllowed) {
    IsolatedSettings settings;
    SettingsStore& store = settings.store();
    const QUrl builtInFeed(AppInfo::websiteURL().toString() + u"/apps.json"_s);
    EXPECT_EQ(MakerLinks::appsFeed(store), builtInFeed);
    EXPECT_EQ(MakerLinks::changelogFeed(store),
              QUrl(u"https://"_s + AppInfo::updateHost() + u"/plumet/changelog.json"_s));
    EXPECT_EQ(MakerLinks::website(store), AppInfo::websiteURL());

    store.setValue(QString::fromLatin1(MakerLinks::kAppsFeedKey), u"https://mirror.test/apps.json"_s);
    EXPECT_EQ(MakerLinks::appsFeed(store), QUrl(u"https://mirror.test/apps.json"_s));
    // A good override was stored just before, so these values also show that a refused address
    // leads back to the built-in feed and not to the last accepted one.
    for (const QString& refused : {u"http://mirror.test/apps.json"_s, u"file:///tmp/apps.json"_s, u""_s}) {
        store.setValue(QString::fromLatin1(MakerLinks::kAppsFeedKey), refused);
        EXPECT_EQ(MakerLinks::appsFeed(store), builtInFeed) << refused.toStdString();
    }
}
