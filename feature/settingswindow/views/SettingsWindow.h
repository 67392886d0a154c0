#pragma once

#include <QWidget>

class AboutTab;
class DockIconPickerModel;
class GeneralTabModel;
class OptimizerTabModel;
class PresetsTab;
class PresetsTabModel;
class QTabWidget;
class SettingsWindowModel;

// The Settings window: five tabs whose every control writes its key at once.
// The window follows "settingsSelectedTab", so the router can switch it while
// it is open; each showing runs the model's appearance work.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    struct Models {
        SettingsWindowModel* window;
        GeneralTabModel* general;
        OptimizerTabModel* optimizer;
        PresetsTabModel* presets;
        DockIconPickerModel* icons;
    };
    // `appsTab` is the Our Apps content (made by the caller); may be null.
    SettingsWindow(const Models& models, QWidget* appsTab, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return m_tabs; }
    AboutTab* aboutTab() const { return m_about; }
    PresetsTab* presetsTab() const { return m_presets; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyTabHeight(int index);

    Models m_models;
    QTabWidget* m_tabs;
    AboutTab* m_about;
    PresetsTab* m_presets;
};
