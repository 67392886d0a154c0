#pragma once

#include <QCheckBox>
#include <QImage>

#include "core/IsolatedSettings.h"
#include "settingswindow/CustomFolderService.h"
#include "settingswindow/DockIconPickerModel.h"
#include "settingswindow/GeneralTabModel.h"
#include "settingswindow/OptimizerTabModel.h"
#include "settingswindow/PresetsTabModel.h"
#include "settingswindow/SettingsWindowModel.h"
#include "settingswindow/views/SettingsWindow.h"

namespace plumet::test {

// The folder panel, answered at once: cancelled while `answer` is empty,
// else `answer` is chosen and stored as the bookmark manager stores it.
class ScriptedFolders final : public CustomFolderService {
public:
    explicit ScriptedFolders(SettingsStore& store) : m_store(store) {}
    std::optional<QString> answer;
    std::optional<QString> resolveCustomFolder() override { return std::nullopt; }
    void selectCustomFolder(std::function<void(bool)> completion) override {
        if (answer) m_store.setValue(QStringLiteral("customFolderURL"), *answer);
        completion(answer.has_value());
    }

private:
    SettingsStore& m_store;
};

// A Settings window over an isolated store, with `appsTab` as its Our Apps
// content (an empty page when null).
struct TestSettingsWindow {
    IsolatedSettings settings;
    ScriptedFolders folders{settings.store()};
    SettingsWindowModel window{settings.store()};
    GeneralTabModel general{settings.store(), folders, [](bool) {}};
    OptimizerTabModel optimizer{settings.store()};
    PresetsTabModel presets{settings.store(), window};
    DockIconPickerModel icons{settings.store(), [](const QString&) { return QImage(); },
                              [](const QImage&) {}};
    SettingsWindow view;

    explicit TestSettingsWindow(QWidget* appsTab = nullptr)
        : view({&window, &general, &optimizer, &presets, &icons}, appsTab) {}

    QCheckBox* checkBox(const QString& text) {
        for (QCheckBox* box : view.findChildren<QCheckBox*>())
            if (box->text() == text) return box;
        return nullptr;
    }
};

}  // namespace plumet::test
