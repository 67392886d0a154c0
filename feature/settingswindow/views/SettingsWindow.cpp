/*
 * Assembles the settings window from five tabs and keeps the shown tab and the model's selected
 * index in step both ways. A click on a tab goes to the model and sets the window height; a change
 * in the model moves the tab widget. The window keeps only pointers to its models, so they must
 * outlive it.
 */
#include "settingswindow/views/SettingsWindow.h"

#include <QLabel>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "settingswindow/SettingsWindowModel.h"
#include "settingswindow/views/AboutTab.h"
#include "settingswindow/views/GeneralTab.h"
#include "settingswindow/views/OptimizerTab.h"
#include "settingswindow/views/PresetsTab.h"

SettingsWindow::SettingsWindow(const Models& models, QWidget* appsTab, QWidget* parent)
    : QWidget(parent, Qt::Window), m_models(models), m_tabs(new QTabWidget(this)) {
    setWindowTitle(QStringLiteral("Settings"));
    setObjectName(QStringLiteral("SettingsWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(m_tabs);
    m_tabs->setDocumentMode(true);

    m_presets = new PresetsTab(*models.presets);
    m_about = new AboutTab;
    // The model's index refers to tab positions, so an empty page stands in for a missing one.
    // Without it About would move from index 4 to 3.
    if (!appsTab) appsTab = new QWidget;
    const auto icon = [](const char* name) { return QIcon::fromTheme(QString::fromLatin1(name)); };
    m_tabs->addTab(new GeneralTab(*models.general, *models.icons), icon("preferences-system"),
                   QStringLiteral("General"));
    m_tabs->addTab(m_presets, icon("view-list-details"), QStringLiteral("Presets"));
    m_tabs->addTab(new OptimizerTab(*models.optimizer), icon("tools-wizard"), QStringLiteral("Optimizer"));
    m_tabs->addTab(appsTab, icon("view-grid"), QStringLiteral("Our Apps"));
    m_tabs->addTab(m_about, icon("help-about"), QStringLiteral("About"));

    setMinimumWidth(SettingsWindowModel::minimumWidth);
    setMaximumWidth(SettingsWindowModel::maximumWidth);
    // Selected before currentChanged is connected, so building the window does not write the index
    // back to the model.
    m_tabs->setCurrentIndex(models.window->selectedTabIndex());
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        m_models.window->selectTab(index);
        applyTabHeight(index);
    });
    // A stored tab written elsewhere (the router) switches the open window.
    connect(models.window, &SettingsWindowModel::selectedTabChanged, this, [this](int index) {
        // The tab widget may already show this index, as when the user's own click made the model
        // signal.
        if (m_tabs->currentIndex() != index) m_tabs->setCurrentIndex(index);
    });
    resize(SettingsWindowModel::idealWidth, SettingsWindowModel::tabHeight(m_tabs->currentIndex()));
}

void SettingsWindow::applyTabHeight(int index) {
    // Keeps the current width if it is within the limits and replaces only the height.
    resize(std::clamp(width(), SettingsWindowModel::minimumWidth, SettingsWindowModel::maximumWidth),
           SettingsWindowModel::tabHeight(index));
}

void SettingsWindow::showEvent(QShowEvent* event) {
    // Restored from minimised, or back on the desktop: nothing was closed,
    // so what the user typed stays.
    if (event->spontaneous()) {
        QWidget::showEvent(event);
        return;
    }
    // Runs before the index is read, so that a selection changed by it is the one shown.
    m_models.window->prepareOnAppear();
    const int index = m_models.window->selectedTabIndex();
    if (m_tabs->currentIndex() != index) m_tabs->setCurrentIndex(index);
    // Needed even when the tab stays the same: currentChanged does not fire then, and a height the
    // user dragged would remain.
    applyTabHeight(m_tabs->currentIndex());
    QWidget::showEvent(event);
}
