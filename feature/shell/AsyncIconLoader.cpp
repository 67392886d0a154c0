#include "shell/AsyncIconLoader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

#include "trace/input/PngChunks.h"

AsyncIconLoader& AsyncIconLoader::shared() {
    static AsyncIconLoader* loader = [] {
        auto* made = new AsyncIconLoader;
        if (QCoreApplication* app = QCoreApplication::instance()) made->setParent(app);
        return made;
    }();
    return *loader;
}

AsyncIconLoader::AsyncIconLoader(QObject* parent) : QObject(parent) {
    m_limits.inactivity = std::chrono::seconds(15);
    m_limits.deadline = std::chrono::seconds(30);
}

QImage AsyncIconLoader::decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // A PNG reaches Qt's reader walked, as the image files do: a few bytes
    // could otherwise ask it for gigabytes.
    PngChunks chunks(buffer);
    if (chunks.refusal()) return {};
    QImageReader reader(&chunks.device());
    // The header's size decides before any pixel is decoded; an image that
    // does not tell its size is not decoded either.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide) return {};
    return reader.read();
}

void AsyncIconLoader::load(const QUrl& url) {
    if (m_cache.contains(url) || m_inFlight.contains(url)) return;
    m_inFlight.insert(url);
    FeedFetcher::shared().get(url, m_limits, this, [this, url](const FeedFetcher::Result& result) {
        m_inFlight.remove(url);
        QImage image;
        if (result.ok() &&
            (result.httpStatus == 0 || (result.httpStatus >= 200 && result.httpStatus < 300))) {
            image = decode(result.body);
        }
        // Failures are not kept, so a later showing tries again.
        if (!image.isNull()) m_cache.insert(url, image);
        emit loaded(url, image);
    });
}
