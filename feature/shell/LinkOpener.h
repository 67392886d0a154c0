#pragma once

#include <QUrl>
#include <functional>

// Opens web pages in the user's browser. Every link the application opens
// goes through here, so that only allowed addresses (AllowedUrl) ever reach
// the desktop: a feed or a stored setting cannot make the application open a
// local file or start a program through some other scheme.
//
// Tests replace the handler that does the opening.
//
// Threading: GUI thread.
namespace LinkOpener {

using Handler = std::function<void(const QUrl&)>;

// Opens `url` when it is allowed; returns whether it was handed on. The
// desktop's answer is not examined.
bool open(const QUrl& url);

// Replaces the handler (QDesktopServices::openUrl by default); an empty
// handler restores the default. Returns the previous handler.
Handler setHandler(Handler handler);

// Installs `handler` for as long as the guard lives (tests).
class ScopedHandler {
public:
    explicit ScopedHandler(Handler handler) : m_previous(setHandler(std::move(handler))) {}
    ~ScopedHandler() { setHandler(std::move(m_previous)); }
    ScopedHandler(const ScopedHandler&) = delete;
    ScopedHandler& operator=(const ScopedHandler&) = delete;

private:
    Handler m_previous;
};

}  // namespace LinkOpener
