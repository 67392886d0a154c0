#pragma once

#include <QList>
#include <QWidget>

class AppLinkRow;
class AppsListModel;
class QLabel;
class QProgressBar;
class QVBoxLayout;

// The Settings window's Our Apps tab: "More from Harrowmark" with a link row
// per other application of the catalogue; while there is none, a fixed
// sentence when the list could not be loaded (never the error's own text),
// else a busy indicator. The footer links to the maker's site. Each showing
// of the tab refreshes the catalogue.
//
// Threading: GUI thread.
class OurAppsTab final : public QWidget {
    Q_OBJECT

public:
    explicit OurAppsTab(AppsListModel& model, QWidget* parent = nullptr);

    AppsListModel& model() const { return m_model; }
    QList<AppLinkRow*> rows() const { return m_rows; }
    // The status row's sentence and busy indicator (shown only without rows).
    QLabel* errorLabel() const { return m_errorLabel; }
    QProgressBar* busyIndicator() const { return m_busy; }
    QLabel* footer() const { return m_footer; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    AppsListModel& m_model;
    QVBoxLayout* m_rowsLayout = nullptr;
    QWidget* m_status = nullptr;
    QLabel* m_errorLabel = nullptr;
    QProgressBar* m_busy = nullptr;
    QLabel* m_footer = nullptr;
    QList<AppLinkRow*> m_rows;
};
