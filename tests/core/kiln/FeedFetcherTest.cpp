#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <optional>

#include "shell/AllowedUrl.h"
#include "shell/AsyncIconLoader.h"
#include "shell/FeedFetcher.h"
#include "support/GuiApplication.h"
#include "support/LocalHttpServer.h"

using namespace Qt::StringLiterals;
using plumet::test::LocalHttpServer;

namespace {

class FeedFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        plumet::test::ensureGuiApplication();
        ASSERT_TRUE(server.start());
    }

    // Fetches and waits for the one answer.
    FeedFetcher::Result fetch(const QUrl& url, FeedFetcher::Limits limits = {}) {
        std::optional<FeedFetcher::Result> answer;
        int calls = 0;
        fetcher.get(url, limits, nullptr, [&](const FeedFetcher::Result& result) {
            answer = result;
            ++calls;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10'000));
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        return answer.value_or(FeedFetcher::Result{u"no answer"_s, {}, 0});
    }

    LocalHttpServer server;
    FeedFetcher fetcher;
};

}  // namespace

TEST(AllowedUrl, OnlyHttpsOrTheTestOrigin) {
    struct Case {
        const char* url;
        bool allowed;
        bool withOrigin;  // with the test origin http://127.0.0.1:8080
    };
    const Case cases[] = {
        {"https://harrowmark.com/apps.json", true, true},
        {"HTTPS://harrowmark.com/", true, true},
        {"http://127.0.0.1:8080/x", false, true},
        {"http://127.0.0.1:8081/x", false, false},
        {"http://127.1.2.3/x", false, false},
        {"http://localhost:8080/x", false, false},
        {"http://[::1]:99/x", false, false},
        {"http://harrowmark.com/apps.json", false, false},
        {"http://10.0.0.1/x", false, false},
        {"file:///etc/passwd", false, false},
        {"ftp://harrowmark.com/x", false, false},
        {"javascript:alert(1)", false, false},
        {"https://user:secret@harrowmark.com/", false, false},
        {"http://user:secret@127.0.0.1:8080/", false, false},
        {"https:///nohost", false, false},
        {"/relative/path", false, false},
        {"", false, false},
    };
    const QUrl origin = AllowedUrl::loopbackOriginFrom(u"http://127.0.0.1:8080"_s);
    ASSERT_FALSE(origin.isEmpty());
    for (const Case& c : cases) {
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(AllowedUrl::isAllowed(url, QUrl()), c.allowed) << c.url;
        EXPECT_EQ(AllowedUrl::isAllowed(url, origin), c.withOrigin) << c.url;
    }
    // Without a port the origin takes any port of its host.
    EXPECT_TRUE(AllowedUrl::isAllowed(QUrl(u"http://127.0.0.1:9/x"_s),
                                      AllowedUrl::loopbackOriginFrom(u"http://127.0.0.1"_s)));
}

TEST(AllowedUrl, TheTestOriginIsLoopbackHttpOnly) {
    for (const char* text : {"http://127.0.0.1", "http://localhost:631", "http://[::1]:8080/"})
        EXPECT_FALSE(AllowedUrl::loopbackOriginFrom(QString::fromUtf8(text)).isEmpty()) << text;
    for (const char* text : {"", "127.0.0.1", "http://10.0.0.1", "http://harrowmark.com", "https://127.0.0.1",
                             "http://127.0.0.1/feeds", "http://u:p@127.0.0.1", "file:///tmp"})
        EXPECT_TRUE(AllowedUrl::loopbackOriginFrom(QString::fromUtf8(text)).isEmpty()) << text;
}

namespace {

// The test origin for one test, put back afterwards.
class OriginScope {
public:
    explicit OriginScope(const QUrl& origin) : m_saved(AllowedUrl::loopbackOrigin()) {
        AllowedUrl::setLoopbackOrigin(origin);
    }
    ~OriginScope() { AllowedUrl::setLoopbackOrigin(m_saved); }

private:
    QUrl m_saved;
};

}  // namespace

// A hostile feed must not reach local services: loopback http is reached
// only as the test origin, never by a redirect or an icon address elsewhere.
TEST_F(FeedFetcherTest, LoopbackHttpIsReachedOnlyAsTheTestOrigin) {
    LocalHttpServer local;
    ASSERT_TRUE(local.start());
    local.serve(u"/feed.json"_s, 200, "{}");
    local.serve(u"/icon.png"_s, 200, "png");
    server.redirect(u"/hop"_s, local.url(u"/feed.json"_s));
    {
        // The feed's own server is the origin; the local service is not.
        QUrl origin = server.url(u""_s);
        origin.setPath(QString());
        const OriginScope scope(origin);
        EXPECT_EQ(fetch(server.url(u"/hop"_s)).error, FeedFetcher::notAllowedText());
        AsyncIconLoader icons;
        QSignalSpy loaded(&icons, &AsyncIconLoader::loaded);
        icons.load(local.url(u"/icon.png"_s));
        ASSERT_TRUE(loaded.wait(10'000));
        EXPECT_TRUE(loaded.first().at(1).value<QImage>().isNull());
    }
    {
        const OriginScope release{QUrl()};
        EXPECT_EQ(fetch(local.url(u"/feed.json"_s)).error, FeedFetcher::notAllowedText());
    }
    EXPECT_EQ(local.hits(u"/feed.json"_s), 0);
    EXPECT_EQ(local.hits(u"/icon.png"_s), 0);
    {
        const OriginScope tests(AllowedUrl::loopbackOriginFrom(u"http://127.0.0.1"_s));
        EXPECT_EQ(fetch(server.url(u"/hop"_s)).body, "{}");
    }
}

TEST_F(FeedFetcherTest, ErrorStatusesStillHandTheBodyOn) {
    server.serve(u"/missing"_s, 404, "<html>not here</html>", "text/html");
    server.serve(u"/broken"_s, 500, "{\"schema\":1}");
    const FeedFetcher::Result missing = fetch(server.url(u"/missing"_s));
    EXPECT_TRUE(missing.ok()) << missing.error.toStdString();
    EXPECT_EQ(missing.httpStatus, 404);
    EXPECT_EQ(missing.body, "<html>not here</html>");
    const FeedFetcher::Result broken = fetch(server.url(u"/broken"_s));
    EXPECT_TRUE(broken.ok());
    EXPECT_EQ(broken.httpStatus, 500);
    EXPECT_EQ(broken.body, "{\"schema\":1}");
}

TEST_F(FeedFetcherTest, LimitsEndAFetchAsAFailure) {
    server.serve(u"/huge"_s, 200, QByteArray(3 * 1024 * 1024, ' '));
    server.stall(u"/stall"_s);
    server.drip(u"/drip"_s);

    const FeedFetcher::Result huge = fetch(server.url(u"/huge"_s));
    EXPECT_EQ(huge.error, FeedFetcher::tooLargeText());
    EXPECT_TRUE(huge.body.isEmpty());

    FeedFetcher::Limits quick;
    quick.inactivity = std::chrono::milliseconds(200);
    EXPECT_EQ(fetch(server.url(u"/stall"_s), quick).error, FeedFetcher::timedOutText());

    // Data keeps coming, so only the total deadline ends it.
    FeedFetcher::Limits deadline;
    deadline.deadline = std::chrono::milliseconds(300);
    const FeedFetcher::Result drip = fetch(server.url(u"/drip"_s), deadline);
    EXPECT_EQ(drip.error, FeedFetcher::timedOutText());
    EXPECT_TRUE(drip.body.isEmpty());
}

TEST_F(FeedFetcherTest, RedirectsAreCheckedAndCounted) {
    server.serve(u"/feed"_s, 200, "ok");
    server.redirect(u"/hop"_s, server.url(u"/feed"_s));
    server.redirect(u"/away"_s, QUrl(u"http://harrowmark.com/feed"_s));
    server.redirect(u"/file"_s, QUrl(u"file:///etc/passwd"_s));
    server.redirect(u"/loop"_s, server.url(u"/loop"_s));

    const FeedFetcher::Result hop = fetch(server.url(u"/hop"_s));
    EXPECT_TRUE(hop.ok()) << hop.error.toStdString();
    EXPECT_EQ(hop.body, "ok");
    EXPECT_EQ(fetch(server.url(u"/away"_s)).error, FeedFetcher::notAllowedText());
    EXPECT_FALSE(fetch(server.url(u"/file"_s)).ok());
    EXPECT_FALSE(fetch(server.url(u"/loop"_s)).ok());
    EXPECT_EQ(server.hits(u"/loop"_s), 6);
}

TEST_F(FeedFetcherTest, DisallowedAddressesAndDownServersFailWithoutARequest) {
    EXPECT_EQ(fetch(QUrl(u"http://harrowmark.com/apps.json"_s)).error, FeedFetcher::notAllowedText());
    EXPECT_EQ(fetch(QUrl(u"file:///etc/hostname"_s)).error, FeedFetcher::notAllowedText());
    const QUrl gone = server.url(u"/feed"_s);
    server.stop();
    const FeedFetcher::Result down = fetch(gone);
    EXPECT_FALSE(down.ok());
    EXPECT_FALSE(down.error.isEmpty());
}

TEST_F(FeedFetcherTest, AGoneContextGetsNoAnswer) {
    server.serve(u"/feed"_s, 200, "ok");
    auto* context = new QObject;
    bool called = false;
    fetcher.get(server.url(u"/feed"_s), {}, context, [&](const FeedFetcher::Result&) { called = true; });
    delete context;
    // A second fetch's answer shows the first had its chance to arrive.
    EXPECT_TRUE(fetch(server.url(u"/feed"_s)).ok());
    EXPECT_FALSE(called);
}
