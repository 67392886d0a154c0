/*
 * Routes what the application is asked to open, at launch or by a later launch, to the file intake
 * and the window router. classify sorts raw arguments into files and link texts; files then pass
 * through handleFileOpening, which expands the list at once and adds the result on a later event
 * loop turn, after opening the main window. A link to the main window only opens that window,
 * while other links go to the intake as well, so that the user hears about them. Hooks and launch
 * steps must be set before the calls that use them.
 */
#include "shell/AppDelegate.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>

#include "shell/Log.h"
#include "shell/SettingsStore.h"
#include "shell/WindowRouter.h"

namespace {

// RFC 3986 scheme: a letter, then letters, digits, "+", "-" or ".".
qsizetype schemeLength(const QString& text) {
    // The result is the index of the colon, which is also the scheme's length: "plumet:x" gives 6,
    // and "a b:c" gives -1 at the space. The 0x7f limit is needed because isLetter also accepts
    // letters outside ASCII.
    if (text.isEmpty() || !text.front().isLetter() || text.front().unicode() > 0x7f) return -1;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u':') return i;
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                        c == u'+' || c == u'-' || c == u'.';
        if (!ok) return -1;
    }
    return -1;
}

// The host of a URL text as written: the authority after "//" without user
// information and port.
QString rawHost(const QString& text, qsizetype schemeEnd) {
    // Traced for a rest of "//me@new:80/x": cutting at the slash leaves "me@new:80", dropping the
    // user part leaves "new:80", and dropping the port leaves "new".
    const QString rest = text.mid(schemeEnd + 1);
    if (!rest.startsWith(u"//")) return {};
    QString authority = rest.mid(2);
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0) authority.truncate(end);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) authority.remove(0, at + 1);
    // A bracketed IPv6 host has colons of its own, so it must not be cut at the first one.
    if (!authority.startsWith(u'[')) {
        if (const qsizetype colon = authority.indexOf(u':'); colon >= 0) authority.truncate(colon);
    }
    return authority;
}

// The window to bring forward: the focused one, else the first visible
// ordinary window; none when no window is visible. A tray icon's own
// window (it bypasses the window manager) is no window of the user's, and a
// minimised window shows nothing: with only those, the main window is
// brought back.
QWindow* visibleWindow() {
    const auto isUsers = [](const QWindow* window) {
        const Qt::WindowType type = window->type();
        return window->isVisible() && !(window->windowStates() & Qt::WindowMinimized) &&
               (type == Qt::Window || type == Qt::Dialog) &&
               !(window->flags() & Qt::X11BypassWindowManagerHint);
    };
    QWindow* focused = QGuiApplication::focusWindow();
    if (focused && isUsers(focused)) return focused;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows)
        if (isUsers(window)) return window;
    return nullptr;
}

}  // namespace

AppDelegate::AppDelegate(QStringList launchArguments, QObject* parent)
    : QObject(parent), m_launchArguments(std::move(launchArguments)) {}

void AppDelegate::setFileIntake(FileIntake intake) {
    // With no hooks set, handleFileOpening still opens the main window and answers, but adds
    // nothing.
    m_intake = std::move(intake);
}

void AppDelegate::setActivateApplication(std::function<void()> activate) {
    m_activate = std::move(activate);
}

void AppDelegate::addDidFinishLaunchingStep(std::function<void()> step) {
    m_didFinishSteps.append(std::move(step));
}

AppDelegate::Items AppDelegate::classify(const QStringList& arguments, const QString& workingFolder) {
    Items items;
    const QDir base(workingFolder);
    // A folder that is no absolute path resolves nothing (it may come from a
    // later launch).
    const bool baseUsable = QDir::isAbsolutePath(workingFolder);
    for (const QString& argument : arguments) {
        if (argument.isEmpty()) continue;
        if (argument.startsWith(u'-')) {
            // An option, unless it names a file that is there ("-x.png").
            const QString named = QDir::cleanPath(baseUsable ? base.absoluteFilePath(argument) : argument);
            // An option that names no existing file is dropped silently, and isFile keeps a folder
            // with such a name from being taken.
            if ((baseUsable || QDir::isAbsolutePath(argument)) && QFileInfo(named).isFile())
                items.files.append(QUrl::fromLocalFile(named));
            continue;
        }
        // Without a usable folder a relative name such as "a.png" is skipped, while an absolute
        // path or a text with a scheme goes on.
        if (!baseUsable && !QDir::isAbsolutePath(argument) && schemeLength(argument) <= 0) continue;
        const QString path = QDir::cleanPath(baseUsable ? base.absoluteFilePath(argument) : argument);
        // The disk is asked before the scheme, so an existing file called "shot:1.png" is a file
        // and not a link with the scheme "shot".
        if (QFileInfo::exists(path)) {
            items.files.append(QUrl::fromLocalFile(path));
            continue;
        }
        const qsizetype scheme = schemeLength(argument);
        if (scheme > 0) {
            if (argument.left(scheme).compare(u"file", Qt::CaseInsensitive) == 0) {
                const QUrl url(argument, QUrl::StrictMode);
                // Only an empty host or localhost means this machine. A file URL with another host
                // stays a link text, as does one that fails strict parsing.
                const QString host = url.host();
                if (url.isValid() && url.isLocalFile() && (host.isEmpty() || host == u"localhost"))
                    items.files.append(QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile())));
                else
                    items.urls.append(argument);
            } else {
                items.urls.append(argument);
            }
            continue;
        }
        // A path that does not exist is still listed as a file, so the intake can report it
        // instead of the argument vanishing.
        items.files.append(QUrl::fromLocalFile(path));
    }
    return items;
}

void AppDelegate::handleLaunchArguments(const QStringList& arguments, const QString& workingFolder) {
    const Items items = classify(arguments, workingFolder);
    // A single file goes through openFile, which opens nothing under --uitesting; several go
    // through openFiles, which makes no such test.
    if (items.files.size() == 1) {
        openFile(items.files.front().toLocalFile());
    } else if (items.files.size() > 1) {
        QStringList paths;
        for (const QUrl& url : items.files) paths.append(url.toLocalFile());
        openFiles(paths);
    }
    openLinks(items.urls);
}

void AppDelegate::handleForwardedArguments(const QStringList& arguments, const QString& workingFolder,
                                           const Answer& answer) {
    qCDebug(Log::app(), "AppDelegate: a later launch handed over %lld arguments",
            static_cast<long long>(arguments.size()));
    const Items items = classify(arguments, workingFolder);
    // One intake for the launch: its refusals, links included, in one alert.
    QList<QUrl> given = items.files;
    bool opensWindow = false;
    for (const QString& link : items.urls) {
        // Opens the main window for a main window link and only logs any other, which is why the
        // others are collected for the intake below.
        handleOpenURL(link);
        if (isMainWindowURL(link))
            opensWindow = true;
        else
            given.append(QUrl(link));
    }
    if (!given.isEmpty()) {
        // The answer is given in one place only. If a link has opened the main window, the launch
        // counts as done and the caller gets an empty text at once, while the intake runs without
        // a callback; otherwise the callback travels with the files.
        open(given, opensWindow ? Answer() : answer);
        if (opensWindow && answer) answer(QString());
        return;
    }
    // A plain second launch asks for the application: bring the main window.
    if (items.files.isEmpty() && items.urls.isEmpty()) reopen();
    // Reached for main window links alone and for a launch with nothing to open. An empty text
    // means that nothing went wrong.
    if (answer) answer(QString());
}

void AppDelegate::openLinks(const QStringList& links) {
    QList<QUrl> unhandled;
    for (const QString& link : links) {
        handleOpenURL(link);
        if (!isMainWindowURL(link)) unhandled.append(QUrl(link));
    }
    // A link that opens nothing reaches the intake, which tells the user
    // it could not be added, as it does a missing file.
    if (!unhandled.isEmpty()) handleFileOpening(unhandled);
}

void AppDelegate::reopen() {
    QTimer::singleShot(0, this, [] {
        // Like a click on a running application: a visible window comes
        // forward; only with none is the main window opened.
        if (QWindow* window = visibleWindow()) {
            window->raise();
            // raise changes only the stacking order; the keyboard focus has to be requested
            // separately.
            window->requestActivate();
        } else {
            WindowRouter::shared().openMain();
        }
    });
}

bool AppDelegate::openFile(const QString& path) {
    qCDebug(Log::app(), "AppDelegate: openFile called with: %s", qUtf8Printable(path));
    // Tests the arguments this process was started with, not those of a later launch.
    if (m_launchArguments.contains(QStringLiteral("--uitesting"))) {
        qCDebug(Log::app(), "Skipping file opening in UI testing mode");
        return false;
    }
    return handleFileOpening({QUrl::fromLocalFile(path)});
}

void AppDelegate::openFiles(const QStringList& paths) {
    qCDebug(Log::app(), "AppDelegate: openFiles called with %lld files",
            static_cast<long long>(paths.size()));
    QList<QUrl> urls;
    for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
    handleFileOpening(urls);
}

void AppDelegate::open(const QList<QUrl>& urls, const Answer& answer) {
    qCDebug(Log::app(), "AppDelegate: application(_:open:) called with %lld URLs",
            static_cast<long long>(urls.size()));
    handleFileOpening(urls, answer);
}

bool AppDelegate::handleFileOpening(const QList<QUrl>& urls, const Answer& answer) {
    qCDebug(Log::app(), "AppDelegate: handleFileOpening called with %lld URLs",
            static_cast<long long>(urls.size()));
    // Without an expand hook the URLs pass unchanged. The expanded list decides the outcome: when
    // it is empty, the answer carries the reason and no window is opened here.
    const QList<QUrl> files = m_intake.expand ? m_intake.expand(urls) : urls;
    qCDebug(Log::app(), "Valid image files after expansion: %lld", static_cast<long long>(files.size()));
    if (files.isEmpty()) {
        qCDebug(Log::app(), "No valid image files found");
        if (answer) answer(QStringLiteral("No valid image files found"));
        return false;
    }
    // Because the work is deferred, a true result means that files were found, not that they have
    // been added. The list and the callback are captured by value, since the caller's references
    // may be gone by then, and the call is dropped if this object is destroyed first.
    QTimer::singleShot(0, this, [this, files, answer] {
        WindowRouter::shared().openMain();
        // addFilesAnswering takes over the duty to answer, hence the return. Plain addFiles takes
        // no callback, so an empty answer follows it.
        if (answer && m_intake.addFilesAnswering) {
            m_intake.addFilesAnswering(files, answer);
            return;
        }
        if (m_intake.addFiles) m_intake.addFiles(files);
        if (answer) answer(QString());
    });
    return true;
}

bool AppDelegate::isMainWindowURL(const QString& text) {
    const qsizetype scheme = schemeLength(text);
    if (scheme <= 0 || text.left(scheme) != u"plumet") return false;
    const QString host = rawHost(text, scheme);
    return host == u"new" || host == u"main";
}

void AppDelegate::handleOpenURL(const QString& text) {
    qCDebug(Log::app(), "Received URL: %s", qUtf8Printable(text));
    if (isMainWindowURL(text)) {
        WindowRouter::shared().openMain();
        return;
    }
    qCDebug(Log::app(), "Unhandled URL: %s", qUtf8Printable(text));
}

void AppDelegate::willFinishLaunching() {
    qCDebug(Log::app(), "AppDelegate: applicationWillFinishLaunching");
}

void AppDelegate::didFinishLaunching() {
    qCDebug(Log::app(), "AppDelegate: applicationDidFinishLaunching");
    // Steps run in the order they were added. The list is read when the timer fires, so a step
    // added after this call but before that turn still runs; one added later does not.
    QTimer::singleShot(0, this, [this] {
        for (const auto& step : std::as_const(m_didFinishSteps)) step();
    });
}

void AppDelegate::finishAppleEventsSetup() {
    // Activation happens at most once, so a hook set after the first call is not used.
    if (m_hasSetupAppleEvents) {
        qCDebug(Log::app(), "AppDelegate: Apple Events already set up, skipping");
        return;
    }
    m_hasSetupAppleEvents = true;
    qCDebug(Log::app(), "AppDelegate: finishAppleEventsSetup - UI is ready");
    if (m_activate) m_activate();
    qCDebug(Log::app(), "AppDelegate: Apple Events setup complete");
}

void AppDelegate::willTerminate() {
    qCDebug(Log::app(), "AppDelegate: applicationWillTerminate - cleaning up");
    // Runs before the intake's cleanup, so trouble there cannot keep the settings from being
    // synced.
    SettingsStore::shared().sync();
    if (m_intake.cleanup) m_intake.cleanup();
}
