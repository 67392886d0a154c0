#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include "shell/AsyncIconLoader.h"
#include "shell/LinkOpener.h"
#include "support/GuiApplication.h"
#include "support/LocalHttpServer.h"

using namespace Qt::StringLiterals;
using plumet::test::LocalHttpServer;

namespace {

QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class AsyncIconLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        plumet::test::ensureGuiApplication();
        ASSERT_TRUE(server.start());
    }

    // Loads `url` and returns the image the loader announced for it.
    QImage loadAndWait(const QUrl& url) {
        QSignalSpy loaded(&icons, &AsyncIconLoader::loaded);
        icons.load(url);
        EXPECT_TRUE(loaded.wait(10'000));
        if (loaded.isEmpty()) return {};
        EXPECT_EQ(loaded.first().at(0).toUrl(), url);
        return loaded.first().at(1).value<QImage>();
    }

    LocalHttpServer server;
    AsyncIconLoader icons;
};

}  // namespace

TEST_F(AsyncIconLoaderTest, LoadsOncePerUrlAndKeepsTheImage) {
    server.serve(u"/icon.png"_s, 200, png(64, 32), "image/png");
    const QUrl url = server.url(u"/icon.png"_s);
    const QImage image = loadAndWait(url);
    EXPECT_EQ(image.size(), QSize(64, 32));
    EXPECT_EQ(icons.cached(url).size(), QSize(64, 32));
    // Cached: no second request.
    QSignalSpy loaded(&icons, &AsyncIconLoader::loaded);
    icons.load(url);
    QCoreApplication::processEvents();
    EXPECT_TRUE(loaded.isEmpty());
    EXPECT_EQ(server.hits(u"/icon.png"_s), 1);
}

TEST_F(AsyncIconLoaderTest, RefusesLargeImagesErrorPagesAndDisallowedAddresses) {
    server.serve(u"/wide.png"_s, 200, png(1025, 4), "image/png");
    server.serve(u"/edge.png"_s, 200, png(1024, 1024), "image/png");
    server.serve(u"/missing.png"_s, 404, png(8, 8), "image/png");
    server.serve(u"/huge.png"_s, 200, QByteArray(3 * 1024 * 1024, 'x'), "image/png");
    server.serve(u"/text.png"_s, 200, "not an image", "image/png");
    EXPECT_TRUE(loadAndWait(server.url(u"/wide.png"_s)).isNull());
    EXPECT_EQ(loadAndWait(server.url(u"/edge.png"_s)).size(), QSize(1024, 1024));
    EXPECT_TRUE(loadAndWait(server.url(u"/missing.png"_s)).isNull());
    EXPECT_TRUE(loadAndWait(server.url(u"/huge.png"_s)).isNull());
    EXPECT_TRUE(loadAndWait(server.url(u"/text.png"_s)).isNull());
    EXPECT_TRUE(loadAndWait(QUrl(u"http://harrowmark.com/icon.png"_s)).isNull());
    EXPECT_TRUE(icons.cached(server.url(u"/wide.png"_s)).isNull());
}

TEST(LinkOpener, HandsOnlyAllowedAddressesToTheDesktop) {
    QList<QUrl> opened;
    LinkOpener::ScopedHandler handler([&](const QUrl& url) { opened.append(url); });
    EXPECT_TRUE(LinkOpener::open(QUrl(u"https://harrowmark.com/pixmoth"_s)));
    for (const char* refused : {"file:///etc/passwd", "http://harrowmark.com/", "mailto:a@b.test",
                                "smb://host/share", "javascript:alert(1)", "/usr/bin/xterm"}) {
        EXPECT_FALSE(LinkOpener::open(QUrl(QString::fromUtf8(refused)))) << refused;
    }
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://harrowmark.com/pixmoth"_s)});
}
