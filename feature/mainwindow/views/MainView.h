#pragma once

#include <QDialog>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <functional>

#include "shell/views/MenuBuilder.h"

class DropTargetOverlay;
class EmptyResultsView;
class MainViewModel;
class PromoBannerController;
class QAction;
class QMenu;
class QStackedWidget;
class QToolBar;
class QVBoxLayout;
class ResultsList;
class ResultsListModel;

// The main window (scene "main"): from top to bottom the promotion banners
// and a banner slot, the results area (the empty state or the results list,
// with the drop highlight over it while files are dragged over the window),
// a divider and the footer slot; the toolbar at the top. It takes drops of
// file URLs anywhere and Paste, and runs the model's start-up each time it
// is shown. Closing only hides it.
//
// Sheets are window-modal dialogs shown one at a time. Its own menu, "Edit",
// holds Paste and Delete (the results list's).
//
// Threading: GUI thread.
class MainView final : public QMainWindow, public WindowMenuProvider {
    Q_OBJECT

public:
    // `promotions` may be null (no banners).
    MainView(MainViewModel& model, PromoBannerController* promotions = nullptr, QWidget* parent = nullptr);
    ~MainView() override;

    static constexpr QSize minimumWindowSize{820, 460};

    MainViewModel& model() const { return m_model; }
    ResultsListModel& listModel() const { return *m_listModel; }
    ResultsList* resultsList() const { return m_list; }
    EmptyResultsView* emptyState() const { return m_empty; }
    DropTargetOverlay* dropOverlay() const { return m_overlay; }

    // Places for the window's other parts.
    QToolBar* toolbarArea() const { return m_toolbar; }
    QVBoxLayout* footerArea() const { return m_footer; }
    QAction* pasteAction() const { return m_paste; }
    QMenu* editMenu() const { return m_edit; }
    QList<QMenu*> windowMenus() override;

    // Opens the Open dialog (the empty state's button).
    void setSelectFilesAction(std::function<void()> action) { m_selectFiles = std::move(action); }
    void selectFiles();

    // Makes the dialog for the model's suitability and permission flags (the
    // install-location notice is the application's); while no suitability
    // factory is set, a raised flag starts the queue as if the warning were off.
    using SheetFactory = std::function<QDialog*(MainView& window)>;
    void setSuitabilitySheet(SheetFactory make) { m_suitabilitySheet = std::move(make); }
    void setPermissionSheet(SheetFactory make) { m_permissionSheet = std::move(make); }

    // Shows `sheet` window-modal once no other sheet is up (takes it); a
    // sheet whose nonModalSheetProperty is true leaves the window usable.
    void presentSheet(QDialog* sheet);
    static constexpr const char* nonModalSheetProperty = "plumetNonModalSheet";
    QDialog* currentSheet() const { return m_sheet; }

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One alert listing what the intakes could not take.
    void showRefusals();
    void updateResultsArea();
    void placeOverlay();
    void showNextSheet();
    void suitabilityFlagChanged();
    void permissionFlagChanged();

    MainViewModel& m_model;
    ResultsListModel* m_listModel = nullptr;
    QToolBar* m_toolbar = nullptr;
    QVBoxLayout* m_banners = nullptr;
    QVBoxLayout* m_footer = nullptr;
    QWidget* m_resultsArea = nullptr;
    QStackedWidget* m_stack = nullptr;
    EmptyResultsView* m_empty = nullptr;
    ResultsList* m_list = nullptr;
    DropTargetOverlay* m_overlay = nullptr;
    QAction* m_paste = nullptr;
    QMenu* m_edit = nullptr;
    std::function<void()> m_selectFiles;
    SheetFactory m_suitabilitySheet;
    SheetFactory m_permissionSheet;
    QPointer<QDialog> m_sheet;
    QList<QPointer<QDialog>> m_waitingSheets;
};
