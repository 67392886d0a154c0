#pragma once

#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>

#include "KilnChangelog/ChangelogFeed.h"

class ChangelogViewModel;
class QLabel;
class QLayout;
class QVBoxLayout;

// One application's changelog: a busy indicator while it loads, an error
// panel with "Try Again", or the scrolling list of releases. Loads each time
// it comes on screen (ChangelogViewModel).
//
// Threading: GUI thread.
class ChangelogView final : public QStackedWidget {
    Q_OBJECT

public:
    explicit ChangelogView(const QUrl& feedURL, QWidget* parent = nullptr);

    ChangelogViewModel& model() { return *m_model; }
    QWidget* busyPage() const { return m_busy; }
    QWidget* failedPage() const { return m_failed; }
    QScrollArea* releasesPage() const { return m_releases; }
    // The item labels of the shown list, in order (tests).
    QList<QLabel*> itemLabels() const;
    // Releases whose blocks have been made so far: long histories are built
    // in batches as they scroll into view.
    qsizetype shownReleases() const { return m_shownReleases; }
    static constexpr int kReleaseBatch = 6;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();
    QWidget* buildReleaseList();
    void appendReleases();
    void appendReleasesNearEnd();
    QLayout* buildRelease(const ChangelogFeed::Entry& entry);

    ChangelogViewModel* m_model;
    QWidget* m_busy = nullptr;
    QWidget* m_failed = nullptr;
    QLabel* m_errorText = nullptr;
    QScrollArea* m_releases = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_column = nullptr;
    qsizetype m_shownReleases = 0;
};
