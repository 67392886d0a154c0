#pragma once

#include <QUrl>

// The one rule for every address that comes from outside (feeds, the
// environment, stored link settings, links inside feed texts): only secure
// web addresses are fetched or opened. Plain http is allowed to a loopback
// host only, so that tests can serve feeds locally.
//
// Threading: any thread.
namespace AllowedUrl {

// True for a valid absolute https URL with a host, or an http URL whose host
// is loopback (localhost, 127.0.0.0/8, ::1).
bool isAllowed(const QUrl& url);

// True when `host` names the local machine's loopback interface.
bool isLoopbackHost(const QString& host);

}  // namespace AllowedUrl
