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

// Plain windows the application shows until the real main, preview and
// Settings windows are plugged into WindowManager.

// Lists the files handed to it; runs `onFirstShow` (the file queue's
// markReady) when it is first shown.
class StandInMainWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit StandInMainWindow(std::function<void()> onFirstShow = {}, QWidget* parent = nullptr);

    void addFiles(const QList<QUrl>& urls);
    QStringList listedFiles() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> m_onFirstShow;
    bool m_shown = false;
    QLabel* m_empty = nullptr;
    QListWidget* m_list = nullptr;
};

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
