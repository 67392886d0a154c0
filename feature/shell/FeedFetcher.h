#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

class QNetworkAccessManager;

// The application's only network path: a plain GET of a feed, an icon or
// another small document from the maker.
//
// - Only allowed addresses (AllowedUrl) are fetched; each redirect is checked
//   again, at most `maxRedirects` of them.
// - The body is capped: a larger one fails the fetch (it is never handed on).
// - A fetch fails when no data arrives for `inactivity` or when it has not
//   ended by `deadline`: Qt itself has no time-out.
// - An answer with an HTTP status is a response, whatever the status: the
//   caller's decoder judges the body. Only transport failures are errors.
//
// Threading: GUI thread. One QNetworkAccessManager serves every fetch; the
// callback runs on the GUI thread, once, unless its context object is
// destroyed first (which aborts the request).
class FeedFetcher final : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qint64 maxBytes = 2 * 1024 * 1024;
        std::chrono::milliseconds inactivity{60'000};
        std::chrono::milliseconds deadline{120'000};
        int maxRedirects = 5;
    };

    struct Result {
        // Empty on success, else a sentence for people.
        QString error;
        QByteArray body;
        int httpStatus = 0;
        bool ok() const { return error.isEmpty(); }
    };

    using Callback = std::function<void(const Result&)>;

    static FeedFetcher& shared();

    explicit FeedFetcher(QObject* parent = nullptr);
    ~FeedFetcher() override;

    // Starts a GET of `url`; `done` gets the outcome.
    void get(const QUrl& url, const Limits& limits, QObject* context, Callback done);

    // Whether a fetch has started and not yet ended.
    bool hasFetchesInFlight() const;
    // The same for the shared fetcher; false when it was never made.
    static bool sharedHasFetchesInFlight();

    // Texts of the failures this class makes itself.
    static QString notAllowedText();
    static QString timedOutText();
    static QString tooLargeText();
    static QString tooManyRedirectsText();

private:
    QNetworkAccessManager* m_network = nullptr;
};
