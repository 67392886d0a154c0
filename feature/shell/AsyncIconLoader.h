#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUrl>

#include "shell/FeedFetcher.h"

// Loads small remote images (catalogue icons) once per URL and keeps them
// for the process. Only allowed addresses are fetched (FeedFetcher), the
// download is capped at 2 MiB, and an image whose header announces more than
// 1024 x 1024 pixels is refused before it is decoded.
//
// Threading: GUI thread; `loaded` is emitted there.
class AsyncIconLoader final : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxSide = 1024;

    static AsyncIconLoader& shared();
    explicit AsyncIconLoader(QObject* parent = nullptr);

    // The image of `url` when it has loaded; null otherwise.
    QImage cached(const QUrl& url) const { return m_cache.value(url); }
    // Starts loading `url` unless it is cached or already on its way.
    void load(const QUrl& url);

    void setLimits(const FeedFetcher::Limits& limits) { m_limits = limits; }

    // The decoded image, or null when the bytes are no image or it is too large.
    static QImage decode(const QByteArray& bytes);

signals:
    // `image` is null when the icon could not be had.
    void loaded(const QUrl& url, const QImage& image);

private:
    FeedFetcher::Limits m_limits;
    QHash<QUrl, QImage> m_cache;
    QSet<QUrl> m_inFlight;
};
