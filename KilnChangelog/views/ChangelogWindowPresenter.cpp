/*
 * Builds a top-level window around a ChangelogView on demand and decides at launch, from a stored
 * version string, whether to open it. Both routes end in show(), which builds once and afterwards
 * only presents the same window again. Only the launch check touches the settings store, so
 * opening the window by hand leaves the recorded version alone.
 */
#include "KilnChangelog/views/ChangelogWindowPresenter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include "KilnChangelog/views/ChangelogView.h"
#include "shell/SettingsStore.h"

ChangelogWindowPresenter::ChangelogWindowPresenter(const QString& appName, const QUrl& feedURL,
                                                   QObject* parent)
    : QObject(parent), m_appName(appName), m_feedURL(feedURL) {}

// Defined here, where QWidget is a complete type; the header only forward-declares it, and
// unique_ptr needs the full type to delete the window.
ChangelogWindowPresenter::~ChangelogWindowPresenter() = default;

void ChangelogWindowPresenter::show() {
    if (!m_window) {
        m_window = std::make_unique<QWidget>(nullptr, Qt::Window);
        m_window->setWindowTitle(tr("What's New in %1").arg(m_appName));
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window owns the view as its Qt parent, so m_view stays valid exactly as long as
        // m_window.
        m_view = new ChangelogView(m_feedURL, m_window.get());
        m_view->setMinimumSize(400, 320);
        layout->addWidget(m_view);
        // Closing only hides it; the presenter keeps it for good.
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        // A plain window has no Close command of its own: these keys close it.
        for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            auto* shortcut = new QShortcut(keys, m_window.get());
            connect(shortcut, &QShortcut::activated, m_window.get(), &QWidget::close);
        }
        m_window->resize(480, 560);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    // show() alone would leave an already visible window behind others, hence the raise and
    // activation.
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ChangelogWindowPresenter::showIfUpdated(const QString& currentVersion, SettingsStore& store) {
    const QString key = QString::fromLatin1(kLastSeenVersionKey);
    std::optional<QString> previous;
    if (store.contains(key)) previous = SettingsStore::scalarText(store.value(key));
    // Recorded always, before deciding anything.
    store.setValue(key, currentVersion);
    // Only equality counts: stored "1.2" and running "1.3" opens the window, and so does going
    // back to "1.2".
    if (!previous || *previous == currentVersion) return;
    show();
}
