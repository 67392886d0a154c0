#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include "KilnChangelog/ChangelogFeed.h"
#include "shell/FeedFetcher.h"

// The state behind the changelog view: loading, loaded with a feed, or failed
// with the error's text.
//
// - It starts loading when created; each appearance of the view loads again
//   without resetting what is shown; "Try Again" shows loading at once and
//   loads.
// - Every load writes its own result when it ends (the one that ends last
//   decides); hiding the view aborts nothing.
//
// Threading: GUI thread.
class ChangelogViewModel final : public QObject {
    Q_OBJECT

public:
    enum class State { Loading, Loaded, Failed };
    // The colour family of a section's badge, from its "type".
    enum class Tone { New, Improved, Fixed, Neutral };

    explicit ChangelogViewModel(const QUrl& feedURL, QObject* parent = nullptr);

    const QUrl& feedURL() const { return m_feedURL; }
    State state() const { return m_state; }
    // Meaningful while Loaded.
    const ChangelogFeed& feed() const { return m_feed; }
    // Meaningful while Failed.
    const QString& errorText() const { return m_errorText; }

    // The view came on screen: load, keeping the current state until it ends.
    void appeared();
    // "Try Again": shows loading at once, then loads.
    void tryAgain();

    // Whether `entry` carries the "Latest" badge (its version is the first's).
    bool isLatest(const ChangelogFeed::Entry& entry) const;
    static Tone toneOf(const QString& sectionType);
    // The item as rich text (InlineMarkdown).
    static QString itemHtml(const QString& item);

    // Replaces the fetch limits (tests).
    void setLimits(const FeedFetcher::Limits& limits) { m_limits = limits; }

signals:
    void stateChanged();

private:
    void load();
    void setState(State state);

    QUrl m_feedURL;
    FeedFetcher::Limits m_limits;
    State m_state = State::Loading;
    ChangelogFeed m_feed;
    QString m_errorText;
};
