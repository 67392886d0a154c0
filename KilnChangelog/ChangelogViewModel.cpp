/*
 * Runs changelog loads and keeps their outcome for a view to read. appeared() and tryAgain() both
 * lead to load(), whose callback stores the feed or the error text and then calls setState(), so
 * listeners to stateChanged() find the data already in place. The constructor itself sends no
 * request.
 */
#include "KilnChangelog/ChangelogViewModel.h"

#include <QTimer>

#include "KilnChangelog/ChangelogLoader.h"
#include "KilnChangelog/InlineMarkdown.h"

using namespace Qt::StringLiterals;

ChangelogViewModel::ChangelogViewModel(const QUrl& feedURL, QObject* parent)
    : QObject(parent), m_feedURL(feedURL), m_limits(ChangelogLoader::defaultLimits()) {}

void ChangelogViewModel::appeared() {
    load();
}

void ChangelogViewModel::tryAgain() {
    setState(State::Loading);
    // Started from the event loop, like a new task, so the busy state shows first.
    QTimer::singleShot(0, this, &ChangelogViewModel::load);
}

void ChangelogViewModel::load() {
    ChangelogLoader::load(
        m_feedURL, this,
        [this](const ChangelogLoader::Result& result) {
            if (const auto* feed = std::get_if<ChangelogFeed>(&result)) {
                m_feed = *feed;
                m_errorText.clear();
                setState(State::Loaded);
            } else {
                // The feed of an earlier success stays in m_feed; the state tells which of the two
                // applies.
                m_errorText = std::get<QString>(result);
                setState(State::Failed);
            }
        },
        m_limits);
}

void ChangelogViewModel::setState(State state) {
    m_state = state;
    // Also when the state stays: a new feed or error text replaces the old.
    emit stateChanged();
}

bool ChangelogViewModel::isLatest(const ChangelogFeed::Entry& entry) const {
    // Compares versions, not positions, so an entry that repeats the first version counts too.
    return !m_feed.versions.isEmpty() && entry.version == m_feed.versions.first().version;
}

ChangelogViewModel::Tone ChangelogViewModel::toneOf(const QString& sectionType) {
    // The matches are exact and case-sensitive: "New" or an empty type ends up Neutral.
    if (sectionType == u"new"_s) return Tone::New;
    if (sectionType == u"improved"_s) return Tone::Improved;
    if (sectionType == u"fixed"_s) return Tone::Fixed;
    return Tone::Neutral;
}

QString ChangelogViewModel::itemHtml(const QString& item) {
    return InlineMarkdown::toHtml(item);
}
