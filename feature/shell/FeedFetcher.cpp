/*
 * Runs each permitted GET as a job object that is a child of the fetcher and deletes itself when
 * done. A job collects the body as it arrives, checks and follows redirects with a new request per
 * hop, and is watched by two timers. Success, failure, time-out and a vanished context all lead to
 * end(), which lets only the first outcome through and calls the callback at most once. A refused
 * address gets no job; its error is delivered through a zero timer instead.
 */
#include "shell/FeedFetcher.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>

#include "shell/AllowedUrl.h"
#include "shell/Log.h"

namespace {

// One fetch in flight: its current reply, its two timers and the body so
// far. Redirects are followed here, one new request per hop, so that every
// target is checked before anything is sent to it.
class FetchJob final : public QObject {
public:
    // Owned by the fetcher: a fetch still running when the fetcher goes ends with it, unanswered.
    FetchJob(QNetworkAccessManager* network, const QUrl& url, const FeedFetcher::Limits& limits,
             QObject* context, FeedFetcher::Callback done, QObject* owner)
        : QObject(owner), m_network(network), m_limits(limits), m_context(context), m_done(std::move(done)) {
        m_inactivity.setSingleShot(true);
        m_inactivity.setInterval(limits.inactivity);
        m_deadline.setSingleShot(true);
        m_deadline.setInterval(limits.deadline);
        connect(&m_inactivity, &QTimer::timeout, this, [this] { fail(FeedFetcher::timedOutText()); });
        connect(&m_deadline, &QTimer::timeout, this, [this] { fail(FeedFetcher::timedOutText()); });
        // Without a context there is no lifetime to watch, and the callback runs whatever else has
        // been destroyed.
        if (context) {
            // The caller is gone: nobody wants the answer any more.
            connect(context, &QObject::destroyed, this, [this] {
                m_done = nullptr;
                end(FeedFetcher::Result{});
            });
        }
        // Started once for the whole fetch: request() restarts only the inactivity timer, so
        // redirects share one deadline and cannot stretch it.
        m_deadline.start();
        request(url);
    }

private:
    void request(const QUrl& url) {
        // Kept as the base against which a relative Location of this hop is resolved.
        m_url = url;
        m_body.clear();
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        m_reply = m_network->get(request);
        // As a child of the job the reply is deleted with it, also when the fetcher is destroyed
        // in mid-transfer.
        m_reply->setParent(this);
        connect(m_reply, &QNetworkReply::readyRead, this, &FetchJob::readMore);
        // The announced total can fail the fetch before the body has come in. Qt reports -1 when
        // the size is unknown; that passes here, and readMore() then enforces the cap on the bytes
        // received.
        connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64, qint64 total) {
            m_inactivity.start();
            if (total > m_limits.maxBytes) fail(FeedFetcher::tooLargeText());
        });
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { m_inactivity.start(); });
        connect(m_reply, &QNetworkReply::finished, this, &FetchJob::finish);
        m_inactivity.start();
    }

    void readMore() {
        m_inactivity.start();
        if (m_ended) return;
        m_body += m_reply->readAll();
        if (m_body.size() > m_limits.maxBytes) fail(FeedFetcher::tooLargeText());
    }

    // A 3xx answer with a Location: the next hop, checked first.
    bool followRedirect(int status) {
        // 304 means Not Modified and names no new place to go, so it is passed on as an ordinary
        // response.
        if (status < 300 || status > 399 || status == 304) return false;
        const QVariant location = m_reply->header(QNetworkRequest::LocationHeader);
        if (!location.isValid()) return false;
        // A Location may be relative: "/b" keeps the scheme and host of the current address. The
        // check below needs the full address.
        const QUrl target = m_url.resolved(location.toUrl());
        // Counted before the comparison: with a limit of 5 the fifth redirect is followed, and the
        // sixth makes the count 6 and fails.
        if (++m_redirects > m_limits.maxRedirects) {
            fail(FeedFetcher::tooManyRedirectsText());
        } else if (!AllowedUrl::isAllowed(target)) {
            fail(FeedFetcher::notAllowedText());
        } else {
            // The old reply must go first, because request() overwrites m_reply and dropReply()
            // reaches only the current one.
            dropReply();
            request(target);
        }
        // True also after a refusal: fail() has already ended the job, and finish() must not go on
        // to build a result.
        return true;
    }

    void finish() {
        if (m_ended) return;
        // Takes in bytes that no readyRead has delivered yet. They can push the body over the cap
        // and end the job, hence the second check of m_ended.
        readMore();
        if (m_ended) return;
        FeedFetcher::Result result;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A 404 gives ContentNotFoundError (203), which is not below ContentAccessDenied (201), so
        // it goes on to the status branch; a refused connection (1) stops at the first.
        const QNetworkReply::NetworkError error = m_reply->error();
        // Codes below 200 are the connection's and the proxy's failures: the
        // body, if any, is cut short.
        if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) {
            result.error = m_reply->errorString();
        } else if (status.isValid()) {
            if (followRedirect(status.toInt())) return;
            // 404 and 500 are reply errors to Qt, but they carry a body that
            // the caller's decoder judges.
            result.httpStatus = status.toInt();
            result.body = std::move(m_body);
        } else if (error != QNetworkReply::NoError) {
            result.error = m_reply->errorString();
        } else {
            result.body = std::move(m_body);
        }
        end(result);
    }

    void fail(const QString& text) {
        if (m_ended) return;
        FeedFetcher::Result result;
        result.error = text;
        end(result);
    }

    // The single way out of a job. The flag is set before anything else, so a later timer or reply
    // signal finds the job ended. Deletion is deferred because this usually runs inside a signal
    // from one of the job's own children or members.
    void end(const FeedFetcher::Result& result) {
        if (m_ended) return;
        m_ended = true;
        m_inactivity.stop();
        m_deadline.stop();
        dropReply();
        deleteLater();
        FeedFetcher::Callback done = std::move(m_done);
        m_done = nullptr;
        // A null m_context alone is ambiguous: it may never have been given or may have been
        // destroyed. Only the second case silences the callback.
        if (done && !(m_hadContext && m_context.isNull())) done(result);
    }

    void dropReply() {
        if (!m_reply) return;
        // Disconnecting comes before abort(), which emits finished at once and would otherwise
        // re-enter finish() for a reply being thrown away.
        m_reply->disconnect(this);
        if (m_reply->isRunning()) m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    QNetworkAccessManager* m_network;
    QNetworkReply* m_reply = nullptr;
    QUrl m_url;
    FeedFetcher::Limits m_limits;
    QPointer<QObject> m_context;
    // Initialised from m_context, so it must stay declared after it.
    bool m_hadContext = !m_context.isNull();
    FeedFetcher::Callback m_done;
    QTimer m_inactivity;
    QTimer m_deadline;
    QByteArray m_body;
    int m_redirects = 0;
    bool m_ended = false;
};

}  // namespace

namespace {
// Lets sharedHasFetchesInFlight() look at the shared fetcher without creating it, which a call to
// shared() would do.
std::atomic<FeedFetcher*> g_shared{nullptr};
}

FeedFetcher& FeedFetcher::shared() {
    static FeedFetcher* fetcher = [] {
        auto* made = new FeedFetcher;
        // Lives as long as the application object.
        if (QCoreApplication* app = QCoreApplication::instance()) made->setParent(app);
        g_shared = made;
        return made;
    }();
    return *fetcher;
}

bool FeedFetcher::sharedHasFetchesInFlight() {
    const FeedFetcher* fetcher = g_shared;
    return fetcher && fetcher->hasFetchesInFlight();
}

FeedFetcher::FeedFetcher(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this)) {
    // Redirects are followed by hand, each target checked first.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

FeedFetcher::~FeedFetcher() {
    FeedFetcher* self = this;
    // Clears the pointer only if it refers to this object; destroying a separately made fetcher
    // leaves the shared one registered.
    g_shared.compare_exchange_strong(self, nullptr);
    // Jobs and their replies go before the network manager they came from.
    const QObjectList owned = children();
    // Walks a copy of the child list, because deleting a job removes it from the real one.
    for (QObject* child : owned) {
        if (auto* job = dynamic_cast<FetchJob*>(child)) delete job;
    }
}

void FeedFetcher::get(const QUrl& url, const Limits& limits, QObject* context, Callback done) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!AllowedUrl::isAllowed(url)) {
        qCInfo(Log::app()) << "Refused to fetch an address that is not https:"
                           << Log::privateText(url.toString(QUrl::RemoveUserInfo));
        Result result;
        result.error = notAllowedText();
        // Always asynchronous, like a real answer.
        QPointer<QObject> guard(context);
        // Remembers whether a context was given, since an empty guard alone would also match a
        // caller that passed none.
        const bool hadContext = context != nullptr;
        QTimer::singleShot(0, this, [guard, hadContext, result, done = std::move(done)] {
            if (hadContext && guard.isNull()) return;
            if (done) done(result);
        });
        return;
    }
    // Not leaked: the fetcher is its parent, and end() schedules its deletion.
    new FetchJob(m_network, url, limits, context, std::move(done), this);
}

bool FeedFetcher::hasFetchesInFlight() const {
    const QObjectList owned = children();
    return std::any_of(owned.begin(), owned.end(),
                       [](const QObject* child) { return dynamic_cast<const FetchJob*>(child) != nullptr; });
}

QString FeedFetcher::notAllowedText() {
    return tr("The address is not allowed: only secure (https) addresses are fetched.");
}
QString FeedFetcher::timedOutText() {
    return tr("The request timed out.");
}
QString FeedFetcher::tooLargeText() {
    return tr("The server sent more data than allowed.");
}
QString FeedFetcher::tooManyRedirectsText() {
    return tr("The server redirected the request too many times.");
}
