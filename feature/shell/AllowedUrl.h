#pragma once

#include <QUrl>

// The one rule for every address that comes from outside (feeds, the
// environment, stored link settings, links inside feed texts): only secure
// web addresses are fetched or opened. Plain http is allowed only to the
// loopback origin that the environment variable PLUMET_TEST_LOOPBACK_ORIGIN
// names ("http://127.0.0.1" for any port, "http://127.0.0.1:8080" for one),
// so that tests can serve feeds locally; without it, https only.
//
// Threading: any thread.
namespace AllowedUrl {

inline constexpr const char* testOriginVariable = "PLUMET_TEST_LOOPBACK_ORIGIN";

// True for a valid absolute https URL with a host, or an http URL of the
// test origin (when there is one).
bool isAllowed(const QUrl& url);
bool isAllowed(const QUrl& url, const QUrl& loopbackOrigin);

// The test origin: read from the environment once, at first use; empty
// without the variable or when it names anything but a loopback http origin.
QUrl loopbackOrigin();
// Replaces the test origin (tests only; empty for the release behaviour).
void setLoopbackOrigin(const QUrl& origin);
// `text` as a test origin, or an empty URL when it is not a loopback http one.
QUrl loopbackOriginFrom(const QString& text);

// True when `host` names the local machine's loopback interface.
bool isLoopbackHost(const QString& host);

}  // namespace AllowedUrl
