/*
 * Passes a link that AllowedUrl accepts to the handler in place, or to the desktop when that
 * handler is empty.
 */
#include "shell/LinkOpener.h"

#include <QDesktopServices>

#include "shell/AllowedUrl.h"
#include "shell/Log.h"

namespace LinkOpener {
namespace {

Handler& currentHandler() {
    static Handler handler;
    return handler;
}

}  // namespace

bool open(const QUrl& url) {
    if (!AllowedUrl::isAllowed(url)) {
        qCInfo(Log::ui()) << "Refused to open a link that is not https:"
                          << Log::privateText(url.toString(QUrl::RemoveUserInfo));
        return false;
    }
    if (const Handler& handler = currentHandler()) {
        handler(url);
    } else {
        QDesktopServices::openUrl(url);
    }
    return true;
}

Handler setHandler(Handler handler) {
    // A moved-from std::function has an unspecified value, so the assignment below is needed even
    // when the new handler is empty.
    Handler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

}  // namespace LinkOpener
