#pragma once

#include <QList>
#include <QMainWindow>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QTabWidget;

// Plain windows the application shows until the real preview and Settings
// windows are plugged into WindowManager.

class StandInPreviewWindow final : public QWidget {
    Q_OBJECT

public:
    explicit StandInPreviewWindow(const std::optional<QUuid>& taskID, QWidget* parent = nullptr);
    std::optional<QUuid> taskID() const { return m_taskID; }

private:
    std::optional<QUuid> m_taskID;
};

// Five tabs that follow `settingsSelectedTab` both ways.
class StandInSettingsWindow final : public QWidget {
    Q_OBJECT

public:
    explicit StandInSettingsWindow(QWidget* parent = nullptr);
    QString currentTab() const;

private:
    void followStoredTab();
    QTabWidget* m_tabs = nullptr;
};
