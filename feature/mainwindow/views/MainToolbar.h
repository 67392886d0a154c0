#pragma once

#include <QObject>
#include <QPointer>

class MainToolbarModel;
class QAction;
class QComboBox;
class QProgressBar;
class QToolBar;
class QToolButton;

// Fills the main window's fixed toolbar: the preset and optimization menus
// and the Quantize toggle at the leading edge, the batch progress bar (or a
// stretch) in the centre, and the five batch buttons at the trailing edge.
// While dropped folders and archives are expanded, their own bar and a
// Cancel button take the batch bar's place.
// It shows the model and forwards the user's choices.
class MainToolbar final : public QObject {
    Q_OBJECT

public:
    MainToolbar(MainToolbarModel& model, QToolBar* toolbar);

    QProgressBar* progressBar() const { return m_progress; }
    QProgressBar* expansionBar() const { return m_expansion; }
    QToolButton* cancelExpansionButton() const { return m_cancelExpansion; }

private:
    void refresh();

    MainToolbarModel& m_model;
    QPointer<QToolBar> m_toolbar;
    QComboBox* m_presets = nullptr;
    QComboBox* m_optimization = nullptr;
    QToolButton* m_quantize = nullptr;
    QProgressBar* m_progress = nullptr;
    QAction* m_progressItem = nullptr;
    QProgressBar* m_expansion = nullptr;
    QAction* m_expansionLabelItem = nullptr;
    QAction* m_expansionItem = nullptr;
    QToolButton* m_cancelExpansion = nullptr;
    QAction* m_cancelExpansionItem = nullptr;
    QAction* m_reprocess = nullptr;
    QAction* m_export = nullptr;
    QAction* m_add = nullptr;
    QAction* m_clear = nullptr;
    QAction* m_settings = nullptr;
    bool m_refreshing = false;
};
