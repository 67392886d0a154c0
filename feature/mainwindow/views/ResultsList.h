#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <optional>

#include "mainwindow/TaskRowContent.h"

class MainViewModel;
class QAction;
class QTimer;
class QuickLookPanel;
class ResultsListModel;
class TaskRowDelegate;

// The batch as a list of painted rows, with multiple selection kept in step
// with the main window's selection (ids without a row stay in it), the
// context menu, the keys (Space, Return, Delete, Backspace), the row buttons,
// the Quick Look panel and the "Save Error" alert.
//
// Threading: GUI thread.
class ResultsList final : public QListView {
    Q_OBJECT

public:
    ResultsList(ResultsListModel& model, MainViewModel& main, QWidget* parent = nullptr);

    ResultsListModel& listModel() const { return m_model; }
    TaskRowDelegate* rowDelegate() const { return m_delegate; }
    QuickLookPanel* quickLookPanel() const { return m_quickLook; }

    // The window actions Ctrl+Delete ("Remove Selected") and Ctrl+R
    // ("Re-vectorize"), enabled as the rules say.
    QAction* removeSelectedAction() const { return m_removeSelected; }
    QAction* revectorizeAction() const { return m_revectorize; }

    // The file the Quick Look panel shows while set.
    std::optional<QUrl> quickLookURL() const { return m_quickLookURL; }
    void setQuickLookURL(const std::optional<QUrl>& url);

    // The "Save Error" alert with `message`.
    void showSaveError(const QString& message);

    // Paints the running rows again (the repaint timer calls it).
    void refreshRunningRows();
    bool isRefreshingRunningRows() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void pullSelection();
    void pushSelection();
    void showContextMenu(const QPoint& position);
    void rowButtonClicked(const QModelIndex& index, TaskRowContent::Button button);
    void updateActions();
    void updateRefreshTimer();
    // The strips' fades: hover or selection moving starts a fade of the rows
    // it leaves and reaches.
    double stripOpacity(const QUuid& id) const;
    double stripTarget(const QUuid& id) const;
    void setHovered(const QUuid& id);
    void fadeStrips(const QSet<QUuid>& ids);

    ResultsListModel& m_model;
    MainViewModel& m_main;
    TaskRowDelegate* m_delegate = nullptr;
    QuickLookPanel* m_quickLook = nullptr;
    QAction* m_removeSelected = nullptr;
    QAction* m_revectorize = nullptr;
    QTimer* m_refresh = nullptr;
    std::optional<QUrl> m_quickLookURL;
    struct Fade {
        double from = 0;
        double to = 0;
        qint64 startMs = 0;
    };
    QHash<QUuid, Fade> m_fades;
    QUuid m_hovered;
    QSet<QUuid> m_shownStrips;
    QElapsedTimer m_clock;
    QTimer* m_fadeTimer = nullptr;
    bool m_pulling = false;
    bool m_focusedOnce = false;
};
