/*
 * Decides whether a web address may be fetched or opened, and holds the one loopback http origin
 * exempt from the https rule. The origin is shared by all threads behind a mutex; a check copies
 * it first and then compares without holding the lock.
 */
#include "shell/AllowedUrl.h"

#include <QHostAddress>
#include <QMutex>

using namespace Qt::StringLiterals;

namespace AllowedUrl {

namespace {

struct Origin {
    QMutex mutex;
    QUrl url = loopbackOriginFrom(qEnvironmentVariable(testOriginVariable));
};

Origin& origin() {
    // Built once, at the first call, even when threads race for it; later changes to the
    // environment variable go unseen.
    static Origin state;
    return state;
}

}  // namespace

bool isLoopbackHost(const QString& host) {
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0) return true;
    // No name lookup happens: only a literal address parses, and another host name gives a null
    // address.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl loopbackOriginFrom(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"http"_s || !isLoopbackHost(url.host()) ||
        !url.userInfo().isEmpty() || !(url.path().isEmpty() || url.path() == u"/"_s) || url.hasQuery() ||
        url.hasFragment())
        return QUrl();
    return url;
}

QUrl loopbackOrigin() {
    Origin& state = origin();
    const QMutexLocker lock(&state.mutex);
    return state.url;
}

void setLoopbackOrigin(const QUrl& url) {
    Origin& state = origin();
    const QMutexLocker lock(&state.mutex);
    state.url = url;
}

bool isAllowed(const QUrl& url) {
    return isAllowed(url, loopbackOrigin());
}

bool isAllowed(const QUrl& url, const QUrl& testOrigin) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    // Credentials in a link are never sent anywhere.
    if (!url.userInfo().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https"_s) return true;
    // Plain http reaches the test origin and nothing else.
    if (scheme != u"http"_s || testOrigin.isEmpty()) return false;
    if (url.host().compare(testOrigin.host(), Qt::CaseInsensitive) != 0) return false;
    // An origin without a port matches any port. With origin port 8080, a URL that names no port
    // counts as 80 and is refused.
    return testOrigin.port() < 0 || url.port(80) == testOrigin.port(80);
}

}  // namespace AllowedUrl
