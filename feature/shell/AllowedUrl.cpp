#include "shell/AllowedUrl.h"

#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace AllowedUrl {

bool isLoopbackHost(const QString& host) {
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isAllowed(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    // Credentials in a link are never sent anywhere.
    if (!url.userInfo().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https"_s) return true;
    return scheme == u"http"_s && isLoopbackHost(url.host());
}

}  // namespace AllowedUrl
