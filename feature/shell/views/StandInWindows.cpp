#include "shell/views/StandInWindows.h"

#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "shell/SettingsStore.h"
#include "shell/SettingsTab.h"

StandInMainWindow::StandInMainWindow(std::function<void()> onFirstShow, QWidget* parent)
    : QMainWindow(parent), m_onFirstShow(std::move(onFirstShow)) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* title = new QLabel(tr("Files opened with Plumet"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    m_empty = new QLabel(tr("Open images with Plumet to list them here."));
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("openedFiles"));
    m_list->setVisible(false);
    m_list->setIconSize(QSize(40, 40));
    m_list->setSpacing(4);
    layout->addWidget(title);
    layout->addWidget(m_empty);
    layout->addWidget(m_list, 1);
    layout->addStretch();
    setCentralWidget(content);
    setMinimumSize(640, 420);
}

void StandInMainWindow::addFiles(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        auto* item =
            new QListWidgetItem(QIcon(url.toLocalFile()), QFileInfo(url.toLocalFile()).fileName(), m_list);
        item->setToolTip(url.toLocalFile());
    }
    const bool any = m_list->count() > 0;
    m_list->setVisible(any);
    m_empty->setVisible(!any);
    static_cast<QVBoxLayout*>(centralWidget()->layout())->setStretch(3, any ? 0 : 1);
}

QStringList StandInMainWindow::listedFiles() const {
    QStringList paths;
    for (int row = 0; row < m_list->count(); ++row) paths.append(m_list->item(row)->toolTip());
    return paths;
}

void StandInMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    if (m_onFirstShow) m_onFirstShow();
}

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
    const QStringList titles{tr("General"), tr("Presets"), tr("Optimization"), tr("Our Apps"), tr("About")};
    for (SettingsTab tab : SettingsTabs::allCases()) {
        auto* page = new QLabel(titles.value(static_cast<int>(tab)));
        page->setAlignment(Qt::AlignCenter);
        page->setObjectName(SettingsTabs::rawValue(tab));
        m_tabs->addTab(page, titles.value(static_cast<int>(tab)));
    }
    layout->addWidget(m_tabs);
    resize(560, 480);
    followStoredTab();
    connect(&SettingsStore::shared(), &SettingsStore::changed, this, [this](const QString& key) {
        if (key == SettingsTabs::selectedTabKey) followStoredTab();
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        const QString raw = currentTab();
        if (SettingsStore::shared().stringValue(SettingsTabs::selectedTabKey, QStringLiteral("general")) !=
            raw)
            SettingsStore::shared().setValue(SettingsTabs::selectedTabKey, raw);
    });
}

QString StandInSettingsWindow::currentTab() const {
    return m_tabs->currentWidget() ? m_tabs->currentWidget()->objectName() : QString();
}

void StandInSettingsWindow::followStoredTab() {
    const auto tab = SettingsTabs::fromRawValue(
        SettingsStore::shared().stringValue(SettingsTabs::selectedTabKey, QStringLiteral("general")));
    const QSignalBlocker blocker(m_tabs);
    m_tabs->setCurrentIndex(tab ? static_cast<int>(*tab) : 0);
}
