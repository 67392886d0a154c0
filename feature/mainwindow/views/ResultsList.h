#pragma once

#include <QListView>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <optional>

#include "mainwindow/RowFades.h"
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
// the Quick Look panel and the "Save Error" alert. A row whose task changes
// state cross-fades, and its action strip fades in and out with hover and
// selection; while a fade runs only its row is painted again.
//
// Threading: GUI thread.
class ResultsList final : public QListView {
    Q_OBJECT

public:
    ResultsList(ResultsListModel& model, MainViewModel& main, QWidget* parent = nullptr);
    ~ResultsList() override;

    ResultsListModel& listModel() const { return m_model; }
    QuickLookPanel* quickLookPanel() const { return m_quickLook; }

    // The window actions Ctrl+Delete ("Remove Selected") and Ctrl+R
    // ("Re-vectorize"), enabled as the rules say.
    QAction* removeSelectedAction() const { return m_removeSelected; }
    QAction* revectorizeAction() const { return m_revectorize; }
    // The Edit menu's "Delete" (the Delete key): deletes the selection; it is
    // enabled while the list has the keyboard focus and a selection.
    QAction* deleteAction() const { return m_delete; }

    // The file the Quick Look panel shows while set.
    std::optional<QUrl> quickLookURL() const { return m_quickLookURL; }
    void setQuickLookURL(const std::optional<QUrl>& url);

    // The "Save Error" alert with `message`.
    void showSaveError(const QString& message);

    // Paints the running rows again (the repaint timer calls it).
    void refreshRunningRows();

    // The rows' fades; tests step them with their own clock.
    RowFades& rowFades() { return m_fades; }
    void setAnimationClock(RowFades::Clock clock) { m_fades.setClock(std::move(clock)); }
    bool isAnimating() const;
    // Paints the rows whose fades run (the animation timer calls it).
    void animationTick();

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
    void focusMoved(QWidget* now);
    // Hover or selection moving starts a fade of the strips it leaves and
    // reaches.
    bool stripTarget(const QUuid& id) const;
    void setHovered(const QUuid& id);
    void fadeStrips(const QSet<QUuid>& ids);
    void startStateFades(const QModelIndex& first, const QModelIndex& last);
    void updateRows(const QSet<QUuid>& ids);

    ResultsListModel& m_model;
    MainViewModel& m_main;
    TaskRowDelegate* m_delegate = nullptr;
    QuickLookPanel* m_quickLook = nullptr;
    QAction* m_removeSelected = nullptr;
    QAction* m_revectorize = nullptr;
    QAction* m_delete = nullptr;
    QTimer* m_refresh = nullptr;
    std::optional<QUrl> m_quickLookURL;
    RowFades m_fades;
    QUuid m_hovered;
    QTimer* m_fadeTimer = nullptr;
    // The list holds the keyboard focus; a menu opened over it keeps it so.
    bool m_keyFocus = false;
    bool m_pulling = false;
    bool m_focusedOnce = false;
};
