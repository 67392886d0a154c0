/*
 * Provides two placeholder windows, one naming the task it would preview and one with a tab per
 * settings section. The settings window keeps its current tab and the stored selection equal:
 * store changes arrive through followStoredTab(), tab changes are written back by the
 * currentChanged handler.
 */
#include "shell/views/StandInWindows.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "shell/SettingsStore.h"
#include "shell/SettingsTab.h"
#include "shell/StoredSettings.h"

StandInPreviewWindow::StandInPreviewWindow(const std::optional<QUuid>& taskID, QWidget* parent)
    : QWidget(parent), m_taskID(taskID) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(taskID ? tr("Preview of task %1").arg(taskID->toString(QUuid::WithoutBraces))
                                    : tr("No task to preview"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

StandInSettingsWindow::StandInSettingsWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(tr("Settings"));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget;
    // Indexed by the numeric value of SettingsTab, so the order must match that enum; value()
    // gives an empty title for an index out of range.
    const QStringList titles{tr("General"), tr("Presets"), tr("Optimization"), tr("Our Apps"), tr("About")};
    for (SettingsTab tab : SettingsTabs::allCases()) {
        auto* page = new QLabel(titles.value(static_cast<int>(tab)));
        page->setAlignment(Qt::AlignCenter);
        // The object name carries the stored form of the tab, which currentTab() reads back.
        page->setObjectName(SettingsTabs::rawValue(tab));
        m_tabs->addTab(page, titles.value(static_cast<int>(tab)));
    }
    layout->addWidget(m_tabs);
    resize(560, 480);
    // Must precede the currentChanged connection below, and so must the adding of tabs: the first
    // tab added already emits that signal, which would overwrite the stored choice.
    followStoredTab();
    connect(&SettingsStore::shared(), &SettingsStore::changed, this, [this](const QString& key) {
        if (key == SettingsTabs::selectedTabKey) followStoredTab();
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        const QString raw = currentTab();
        if (StoredSettings::settingsSelectedTab.read(SettingsStore::shared()) != raw)
            StoredSettings::settingsSelectedTab.write(SettingsStore::shared(), raw);
    });
}

QString StandInSettingsWindow::currentTab() const {
    return m_tabs->currentWidget() ? m_tabs->currentWidget()->objectName() : QString();
}

void StandInSettingsWindow::followStoredTab() {
    const auto tab =
        SettingsTabs::fromRawValue(StoredSettings::settingsSelectedTab.read(SettingsStore::shared()));
    // Blocks currentChanged while the stored tab is applied, so following the store does not write
    // to it. An unknown stored value selects the first tab.
    const QSignalBlocker blocker(m_tabs);
    m_tabs->setCurrentIndex(tab ? static_cast<int>(*tab) : 0);
}
